/*
 * Parses and reports on file specification text: the text is split into numbered lines, each line
 * into semicolon-separated pieces, and pieces are resolved against a folder; message builders
 * produce the error texts that quote a piece and, when it is numbered, its line. finishFileResults
 * sorts the collected records by date or by case-folded path and shortens the names of the records
 * added last.
 */
#include "install/file_specifications.h"

#include <algorithm>

#include "lib/hash_list.h"

namespace {

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
bool isLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

std::u16string_view trimmed(std::u16string_view text) {
    size_t start = 0, end = text.size();
    while (start < end && isBlank(text[start])) ++start;
    while (end > start && isBlank(text[end - 1])) --end;
    return text.substr(start, end - start);
}

// True for a line ending in " /s" or " /S"; the blank before the slash is required, so "x/s" does
// not count.
bool endsWithSubfolderSwitch(std::u16string_view line) {
    return line.size() >= 3 && line[line.size() - 3] == u' ' && line[line.size() - 2] == u'/' &&
           (line.back() == u's' || line.back() == u'S');
}

std::u16string quoted(std::u16string_view text) { return u"\"" + std::u16string(text) + u"\""; }

bool hasWildcard(std::u16string_view text) { return text.find_first_of(u"*?") != std::u16string_view::npos; }

// Compares field by field from year to second; only these six fields take part.
int compareDates(const DateTime& a, const DateTime& b) {
    const int32_t left[] = {a.year, a.month, a.day, a.hour, a.minute, a.second};
    const int32_t right[] = {b.year, b.month, b.day, b.hour, b.minute, b.second};
    for (int i = 0; i < 6; ++i)
        if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
    return 0;
}

// Case is folded per character; when one path is a prefix of the other the shorter sorts first, so
// "a\b" comes before "A\B\c".
int comparePathKeys(const std::u16string& a, const std::u16string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char16_t x = foldCase(a[i]), y = foldCase(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace



std::vector<SpecificationLine> splitSpecificationLines(std::u16string_view text, uint32_t flags) {
    std::vector<SpecificationLine> lines;
    int number = 0;
    size_t pos = 0;
    // The loop also runs when pos equals the size, so empty text is read once as an empty line and
    // yields nothing.
    while (pos <= text.size()) {
        size_t end = text.find_first_of(u"\r\n", pos);
        if (end == std::u16string_view::npos) end = text.size();
        std::u16string_view raw = text.substr(pos, end - pos);
        ++number;
        std::u16string_view line = trimmed(raw);
        // Comment lines are recognized only with kSpecCommentLines, and they still use up a line
        // number.
        bool comment = (flags & kSpecCommentLines) && !line.empty() && line[0] == u';';
        if (!line.empty() && !comment) {
            SpecificationLine entry;
            entry.number = number;
            entry.subfolders = (flags & kSpecSubfolders) != 0;
            // A trailing " /s" is cut off and turns on subfolders for this line alone.
            if (endsWithSubfolderSwitch(line)) {
                line = trimmed(line.substr(0, line.size() - 3));
                entry.subfolders = true;
            }
            entry.text = std::u16string(line);
            // Line 1 is numbered only when more non-blank text follows it.
            entry.numbered = !(flags & kSpecNoLineNumbers) &&
                             (number > 1 || (end < text.size() && hasVisibleText(text.substr(end))));
            if (!entry.text.empty()) lines.push_back(std::move(entry));
        }
        if (end >= text.size()) break;
        pos = end + ((text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ? 2 : 1);
    }
    return lines;
}

std::u16string lineNumberText(const SpecificationLine& line) {
    if (!line.numbered) return {};
    std::string digits = std::to_string(line.number);
    return u"on line " + std::u16string(digits.begin(), digits.end()) + u" ";
}

// Empty pieces are dropped: "a;;b" gives "a" and "b".
std::vector<std::u16string> splitSpecificationPieces(std::u16string_view line) {
    std::vector<std::u16string> pieces;
    size_t pos = 0;
    while (true) {
        size_t end = line.find(u';', pos);
        std::u16string_view piece = trimmed(line.substr(pos, end == std::u16string_view::npos ? end : end - pos));
        if (!piece.empty()) pieces.emplace_back(piece);
        if (end == std::u16string_view::npos) break;
        pos = end + 1;
    }
    return pieces;
}

// Takes the last piece holding a backslash, cut just after it; failing that, the last piece
// starting with a drive letter and colon, so "D:x.txt" gives "D:\"; otherwise empty.
std::u16string specificationFolderPart(std::u16string_view line) {
    std::vector<std::u16string> pieces = splitSpecificationPieces(line);
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        size_t slash = it->rfind(u'\\');
        if (slash != std::u16string::npos) return it->substr(0, slash + 1);
    }
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it)
        if (it->size() >= 2 && isLetter((*it)[0]) && (*it)[1] == u':') return it->substr(0, 2) + u"\\";
    return {};
}

// Paths isAbsolutePath accepts stay as they are, "D:x" becomes "D:\x", a leading backslash keeps
// only the folder's drive, and anything else is appended to the folder.
std::u16string resolveAgainstFolder(std::u16string_view folder, std::u16string_view path) {
    if (isAbsolutePath(path)) return std::u16string(path);
    if (path.size() >= 2 && isLetter(path[0]) && path[1] == u':')
        return std::u16string(path.substr(0, 2)) + u"\\" + std::u16string(path.substr(2));
    if (!path.empty() && path[0] == u'\\') {
        // Root-relative: the folder's drive (or share) with this path.
        if (folder.size() >= 2 && isLetter(folder[0]) && folder[1] == u':')
            return std::u16string(folder.substr(0, 2)) + std::u16string(path);
        // When the folder has no drive letter the path is returned unchanged.
        return std::u16string(path);
    }
    std::u16string out(folder);
    // Folder "C:\A" with "b.txt" gives "C:\A\b.txt"; an empty folder leaves the path relative.
    if (!out.empty() && out.back() != u'\\') out += u'\\';
    return out + std::u16string(path);
}

std::u16string defaultPathMissingText(std::u16string_view path) {
    return u"The default path " + quoted(path) + u" does not exist.\r\n";
}

std::u16string noFilesSpecifiedText() { return u"No files were specified.\r\n"; }

std::u16string notAbsoluteText(std::u16string_view piece, const SpecificationLine& line) {
    return u"The file specification " + quoted(piece) + u" " + lineNumberText(line) +
           u"is not an absolute path.  Please include the drive and directory.\r\n";
}

std::u16string duplicateFileText(std::u16string_view path) {
    return u"The file " + quoted(path) + u" occurs more than once.\r\n";
}

std::u16string noMatchText(std::u16string_view piece, const SpecificationLine& line) {
    bool wildcard = hasWildcard(piece);
    std::u16string text = (!piece.empty() && piece.back() == u'\\') ? u"The folder" : u"The file";
    if (wildcard) text += u" specification";
    text += u" " + quoted(piece) + u" " + lineNumberText(line);
    text += wildcard ? u"does not match any files.\r\n" : u"does not exist.\r\n";
    return text;
}

// Records from firstNew on count as new; earlier records are sorted along with them but keep their
// names.
void finishFileResults(Array<FileInformation>& result, int32_t firstNew, uint32_t flags) {
    // Records keep a mark of whether this call added them: the name rules apply only to
    // those (stripping an extension twice would lose part of a name).
    std::vector<std::pair<FileInformation, bool>> records;
    records.reserve(size_t(result.count()));
    for (int32_t i = 0; i < result.count(); ++i) records.emplace_back(std::move(result[i]), i >= firstNew);
    bool byDate = (flags & kSpecSortByDate) != 0, byKey = (flags & kSpecSortByKey) != 0;
    // Sorting happens only when exactly one of the date and key flags is set; with both or
    // neither, the collected order stays.
    if (byDate != byKey) {
        bool descending = (flags & kSpecSortDescending) != 0;
        std::stable_sort(records.begin(), records.end(), [&](const auto& a, const auto& b) {
            int order = byDate ? compareDates(a.first.modified, b.first.modified)
                               : comparePathKeys(a.first.path, b.first.path);
            // Descending flips the comparison, so the stable sort still keeps equal records in
            // their existing order.
            return descending ? order > 0 : order < 0;
        });
    }
    for (size_t i = 0; i < records.size(); ++i) {
        std::u16string& path = records[i].first.path;
        // Names-only runs before extension stripping, so "C:\d\a.b.txt" becomes "a.b".
        if (records[i].second && (flags & kSpecNamesOnly)) path = fileNameOf(path);
        if (records[i].second && (flags & kSpecNoExtension)) {
            size_t dot = path.rfind(u'.');
            // A dot before the last backslash belongs to a folder and is left alone:
            // "C:\v1.2\readme" keeps its name.
            size_t slash = path.rfind(u'\\');
            if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)) path.erase(dot);
        }
        // Records are written back in sorted order, replacing result's contents position by
        // position.
        result[int32_t(i)] = std::move(records[i].first);
    }
}
