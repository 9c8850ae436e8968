/*
 * Checks path texts and directory entry names against fixed character rules, with one template
 * body shared by narrow and UTF-16 text. pathValid trims or refuses surrounding blanks, then drops
 * double quotes and checks a leading drive letter. Finally it tests each remaining character
 * against the forbidden set that the two low flag bits select.
 */
#include "lib/path_validity.h"

#include <string>

namespace {

// Indexed by flags & 3: bit 0 removes '*' and bit 1 removes '?', so index 3 forbids neither.
const char* const kForbidden[4] = {
    "/\"<>|*?;",
    "/\"<>|?:;",
    "/\"<>|*:;",
    "/\"<>|:;",
};

template <typename Char>
bool isBlank(Char c) {
    return c == ' ' || c == '\r' || c == '\n' || c == '\t';
}

template <typename Char>
bool inSet(Char c, const char* set) {
    for (const char* p = set; *p; ++p)
        if (c == Char(static_cast<unsigned char>(*p))) return true;
    return false;
}

template <typename Char>
bool isAsciiLetter(Char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

template <typename Char>
bool pathValid(std::basic_string_view<Char> path, uint32_t flags, bool narrow) {
    if (flags & kPathTrimBlanks) {
        while (!path.empty() && isBlank(path.front())) path.remove_prefix(1);
        while (!path.empty() && isBlank(path.back())) path.remove_suffix(1);
    } else if (!path.empty() && (isBlank(path.front()) || isBlank(path.back()))) {
        return false;
    }
    if (path.empty()) return false;
    if (path.back() == '\\' && !(flags & kPathAllowTrailingBackslash)) return false;

    std::basic_string<Char> text;
    text.reserve(path.size());
    // Quotes are removed rather than refused, so a quoted path is judged by its content.
    for (Char c : path)
        if (c != '"') text += c;

    size_t checkFrom = 0;
    // For "C:\x", checkFrom 2 lets the loop skip the drive's colon, which it would otherwise
    // refuse.
    if (text.size() >= 2 && text[1] == ':') {
        if (!isAsciiLetter(text[0])) return false;
        // A drive letter is followed by its root or nothing; "a:b" names a path relative
        // to another drive's current folder, which an installer never means.
        if (text.size() > 2 && text[2] != '\\') return false;
        checkFrom = 2;
    }

    // With the UTF-8 mark flag set, any narrow path containing '|' is accepted without character
    // checks.
    if (narrow && (flags & kPathPipeMarksUtf8) && text.find(Char('|')) != std::basic_string<Char>::npos)
        return true;

    const char* forbidden = kForbidden[flags & 3];
    for (size_t i = checkFrom; i < text.size(); ++i) {
        Char c = text[i];
        if (c == ':' || inSet(c, forbidden)) return false;
        // Only a network path's leading "\\" may double the separator.
        if (c == '\\' && i > 0 && text[i - 1] == '\\' && i != 1) return false;
    }
    return true;
}

template <typename Char>
bool entryNameAcceptable(std::basic_string_view<Char> name) {
    if (name.empty()) return false;
    // "." and ".." name the folder itself and its parent, not entries in it.
    if (name.size() == 1 && name[0] == '.') return false;
    if (name.size() == 2 && name[0] == '.' && name[1] == '.') return false;
    for (Char c : name)
        if (inSet(c, kForbidden[0])) return false;
    return true;
}

}  // namespace

const char* pathForbiddenCharacters(uint32_t flags) { return kForbidden[flags & 3]; }

bool isPathValid(std::string_view path, uint32_t flags) { return pathValid(path, flags, true); }
bool isPathValid(std::u16string_view path, uint32_t flags) { return pathValid(path, flags, false); }

bool isAcceptableDirectoryEntryName(std::string_view name) { return entryNameAcceptable(name); }
bool isAcceptableDirectoryEntryName(std::u16string_view name) { return entryNameAcceptable(name); }
