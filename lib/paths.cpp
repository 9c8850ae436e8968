/*
 * Pure text operations on Windows paths with backslash separators, never calling the file system.
 * The cutting functions keep a drive root such as "C:\" whole, so repeated cuts stop there instead
 * of leaving a bare "C:".
 */
#include "lib/paths.h"

namespace {
bool isLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

template <typename Char>
bool isAbsolutePathImpl(std::basic_string_view<Char> path) {
    // A leading '|' is skipped so that a narrow path carrying that mark is judged by what follows
    // it.
    if (!path.empty() && path[0] == Char('|')) path.remove_prefix(1);
    if (path.size() >= 2 && path[0] == Char('\\') && path[1] == Char('\\')) return true;
    return path.size() >= 3 && isLetter(char16_t(path[0])) && path[1] == Char(':') && path[2] == Char('\\');
}

}  // namespace

bool isAbsolutePath(std::string_view path) { return isAbsolutePathImpl(path); }
bool isAbsolutePath(std::u16string_view path) { return isAbsolutePathImpl(path); }

std::u16string withoutTrailingBackslash(std::u16string text) {
    // The size limit keeps "C:\" (3 characters) intact, while "C:\x\" becomes "C:\x".
    if (text.size() >= 4 && text.back() == u'\\') text.pop_back();
    return text;
}

std::u16string joinFolder(std::u16string_view folder, std::u16string_view name) {
    if (folder.empty()) return std::u16string(name);
    if (name.empty()) return std::u16string(folder);
    std::u16string out(folder);
    if (out.back() != u'\\') out += u'\\';
    out += name;
    return out;
}

std::u16string withoutLastElements(std::u16string_view path, int count) {
    std::u16string out(path);
    for (int i = 0; i < count; ++i) {
        out = withoutTrailingBackslash(out);
        size_t slash = out.rfind(u'\\');
        if (slash == std::u16string::npos) return {};
        // "C:\x" keeps "C:\"; "\\server\share" style roots are not cut further than "\".
        out.erase(slash == 2 && out[1] == u':' ? 3 : slash);
    }
    return out;
}

std::u16string driveWithColon(std::u16string_view folder) {
    if (folder.size() < 2 || !isLetter(folder[0]) || folder[1] != u':') return {};
    // Upper-cases by subtracting 32, the ASCII distance between the cases: "d:\x" gives "D:".
    char16_t letter = folder[0] >= u'a' ? char16_t(folder[0] - 32) : folder[0];
    return std::u16string{letter, u':'};
}

std::u16string parentFolder(std::u16string_view path) {
    size_t slash = path.find_last_of(u'\\');
    if (slash == std::u16string_view::npos) return {};
    if (slash == 2 && path.size() > 1 && path[1] == u':') return std::u16string(path.substr(0, 3));
    return std::u16string(path.substr(0, slash));
}

std::u16string fileNameOf(std::u16string_view path) {
    // Either separator counts. Without one, "C:x" gives "x", and a text without a colon comes back
    // whole.
    size_t slash = path.find_last_of(u"\\/");
    if (slash != std::u16string_view::npos) return std::u16string(path.substr(slash + 1));
    size_t colon = path.find(u':');
    return std::u16string(colon == std::u16string_view::npos ? path : path.substr(colon + 1));
}
