/*
 * Expands file specifications into lists of existing files with the Win32 find functions.
 * expandFileSpecifications splits the text into lines, expands environment variables and works out
 * each line's folder against the default path. It then hands every ';'-separated piece to a
 * DirectorySearch: search turns the piece into a folder and a name pattern, and searchFolder lists
 * the matches and, for " /s", recurses into subfolders. The search keeps at most one find handle
 * open, in handle_, and checks its abort flag between entries, so a message handler run by the
 * pump can stop the whole expansion.
 */
#include "install/file_specifications.h"

#include <windows.h>

#include "lib/datetime_win.h"
#include "lib/hash_list.h"
#include "lib/path_validity.h"
#include "lib/win32.h"

namespace {

// GetFullPathNameW returns the length without the terminator when the path fits, or the size
// needed with the terminator when it does not; the loop grows the buffer to that size and tries
// again. On failure (0) the path comes back unchanged, so the caller still has something to
// search.
std::u16string fullPath(const std::u16string& path) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD n = GetFullPathNameW(wc(path), DWORD(buffer.size()), buffer.data(), nullptr);
        if (n == 0) return path;
        if (n < buffer.size()) return fromWide(buffer.data(), n);
        buffer.resize(n + 1);
    }
}

// The first call gives the size needed including the terminator; if the second call reports a
// length that no longer fits, the result is empty rather than truncated.
std::u16string currentDirectory() {
    DWORD n = GetCurrentDirectoryW(0, nullptr);
    std::vector<wchar_t> buffer(n + 1);
    n = GetCurrentDirectoryW(DWORD(buffer.size()), buffer.data());
    return fromWide(buffer.data(), n < buffer.size() ? n : 0);
}

// Environment variables in a line; the line stays as it is when the result would exceed
// 32,000 characters or the call fails.
std::u16string expandEnvironment(const std::u16string& text) {
    constexpr DWORD kLimit = 32000;
    std::vector<wchar_t> buffer(kLimit + 1);
    DWORD n = ExpandEnvironmentStringsW(wc(text), buffer.data(), kLimit + 1);
    // ExpandEnvironmentStringsW returns the size needed including the terminator, so any value
    // above kLimit + 1 means the expansion did not fit.
    if (n == 0 || n > kLimit + 1) return text;
    return fromWide(buffer.data());
}

// Ordinal comparison of two terminated strings, ignoring case and without locale rules.
bool equalsIgnoreCase(const wchar_t* a, const char16_t* b) {
    return CompareStringOrdinal(a, -1, wc(b), -1, TRUE) == CSTR_EQUAL;
}

FileInformation informationOf(const WIN32_FIND_DATAW& data, const std::u16string& folder, bool nameOnly) {
    FileInformation info;
    std::u16string name = fromWide(data.cFileName);
    info.path = nameOnly ? name : folder + name;
    // The 64-bit size is rebuilt from its two 32-bit halves.
    info.size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    info.modified = localDateTimeFromFileTime(data.ftLastWriteTime);
    info.attributes = data.dwFileAttributes;
    return info;
}

}  // namespace

DirectorySearch::~DirectorySearch() { closeHandle(); }

// Resetting handle_ makes a second call harmless, which the destructor and every early return rely
// on.
void DirectorySearch::closeHandle() {
    if (handle_) FindClose(handle_);
    handle_ = nullptr;
}

int64_t DirectorySearch::search(std::u16string_view specification, Array<FileInformation>& result, uint32_t flags) {
    // Keeps the pages responsive; a handler may set the search's abort flag.
    if (!(flags & kSpecNoMessagePump)) pumpPendingMessages();
    // expandFileSpecifications never passes kSpecAppend here, so each piece is searched into an
    // empty array.
    if (!(flags & kSpecAppend)) result.clear();
    std::u16string pattern(specification);
    bool subfolders = (flags & kSpecSubfolders) != 0;
    // For example "C:\Data\*.txt /s" becomes the pattern "C:\Data\*.txt" with subfolders on; the
    // suffix must be exactly space, slash, lower-case s at the very end.
    if (pattern.size() >= 3 && pattern.compare(pattern.size() - 3, 3, u" /s") == 0) {
        pattern.resize(pattern.size() - 3);
        subfolders = true;
    }
    // A folder stands for everything in it.
    bool wildcard = pattern.find_first_of(u"*?") != std::u16string::npos;
    if (!pattern.empty() && pattern.back() != u'\\' && !wildcard && folderExists(pattern)) pattern += u'\\';
    bool folderOnly = !pattern.empty() && pattern.back() == u'\\';
    // folderOnly remembers that the text named a folder, so if the full path comes back without
    // its trailing backslash the backslash is restored and the name becomes "*".
    pattern = fullPath(pattern);
    if (folderOnly && (pattern.empty() || pattern.back() != u'\\')) pattern += u'\\';
    size_t slash = pattern.rfind(u'\\');
    // Without any backslash the folder is empty and the whole text is the name, so FindFirstFileW
    // resolves it against the current directory.
    std::u16string folder = slash == std::u16string::npos ? std::u16string() : pattern.substr(0, slash + 1);
    std::u16string name = slash == std::u16string::npos ? pattern : pattern.substr(slash + 1);
    if (name.empty()) name = u"*";
    return searchFolder(folder, name, subfolders, result, flags);
}

int64_t DirectorySearch::searchFolder(const std::u16string& folder, const std::u16string& pattern, bool subfolders,
                                      Array<FileInformation>& result, uint32_t flags) {
    bool pump = !(flags & kSpecNoMessagePump);
    bool foldersOnly = (flags & kSpecFoldersOnly) != 0;
    // kSpecFoldersOnly implies reporting folders, so it works without kSpecReportFolders.
    bool reportFolders = foldersOnly || (flags & kSpecReportFolders);
    int64_t total = 0;
    WIN32_FIND_DATAW data;
    // Closes any find left open by an earlier call, keeping to one handle at a time.
    closeHandle();
    HANDLE found = FindFirstFileW(wc(folder + pattern), &data);
    if (found != INVALID_HANDLE_VALUE) {
        handle_ = found;
        do {
            if (pump) pumpPendingMessages();
            // The flag is checked after pumping, so a handler that set it stops the search before
            // the next entry is added; the handle is closed and the last error set before
            // returning.
            if (aborted_) {
                closeHandle();
                SetLastError(kErrorRequestAborted);
                return kSearchAborted;
            }
            std::u16string_view name(c16(data.cFileName));
            // In a do-while, continue jumps to the FindNextFileW condition, so skipped entries
            // still advance the search.
            if (name.empty() || name == u"." || name == u"..") continue;
            if (!(flags & kSpecIncludeSkipped) && !isAcceptableDirectoryEntryName(name)) continue;
            bool isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            // A folder is kept only when folders are reported; a file is dropped when only folders
            // are wanted.
            if (isFolder ? !reportFolders : foldersOnly) continue;
            if (!isFolder && (flags & kSpecSkipShellFiles) &&
                (equalsIgnoreCase(data.cFileName, u"thumbs.db") || equalsIgnoreCase(data.cFileName, u"desktop.ini")))
                continue;
            FileInformation info = informationOf(data, folder, (flags & kSpecNamesOnly) != 0);
            total += int64_t(info.size);
            result.add(std::move(info));
        } while (FindNextFileW(handle_, &data));
        closeHandle();
    }
    if (!subfolders) return total;

    // The subfolders are listed first so that only one search handle is open at a time.
    std::vector<std::u16string> children;
    // Subfolders are found with "*.*" whatever the pattern, so "*.txt /s" still descends into
    // folders whose names do not match; the pattern is applied again inside each one.
    found = FindFirstFileW(wc(folder + u"*.*"), &data);
    if (found != INVALID_HANDLE_VALUE) {
        handle_ = found;
        do {
            std::u16string_view name(c16(data.cFileName));
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name == u"." || name == u"..") continue;
            // A junction can point back up the tree; following it could loop for ever.
            if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
            children.emplace_back(name);
        } while (FindNextFileW(handle_, &data));
        closeHandle();
    }
    for (const std::u16string& child : children) {
        // The listing loop above neither pumps nor checks the flag; the check happens before each
        // child, and a child's kSearchAborted is passed straight up.
        if (aborted_) {
            SetLastError(kErrorRequestAborted);
            return kSearchAborted;
        }
        int64_t part = searchFolder(folder + child + u"\\", pattern, true, result, flags);
        if (part == kSearchAborted) return kSearchAborted;
        total += part;
    }
    return total;
}

// For each line and each piece: resolve a path, search it, report pieces that are relative or
// match nothing, drop case-insensitive duplicates and call the callbacks. finishFileResults runs
// even after an abort, so a partial result is still sorted and trimmed.
bool expandFileSpecifications(const FileSpecificationRequest& request) {
    const uint32_t flags = request.flags;
    std::u16string* messages = request.messages;
    Array<FileInformation>& result = *request.result;
    if (messages && (flags & kSpecClearMessages)) messages->clear();
    // A missing default path is only reported; the expansion still goes on with it.
    if (messages && !request.defaultPath.empty() && !folderExists(request.defaultPath))
        *messages += defaultPathMissingText(request.defaultPath);
    // This early return comes before the result is cleared, so the result, the callback and
    // totalSize are left untouched.
    if ((flags & kSpecRequireFiles) && !hasVisibleText(request.text)) {
        if (messages) *messages += noFilesSpecifiedText();
        return true;
    }
    if (!(flags & kSpecAppend)) result.clear();
    if (request.perFile && (flags & kSpecResetCallback)) request.perFile->reset();
    uint64_t total = 0;
    if (request.totalSize) *request.totalSize = 0;
    // Records before firstNew, kept by kSpecAppend, are sorted with the rest but not trimmed by
    // kSpecNamesOnly or kSpecNoExtension.
    const int32_t firstNew = result.count();

    const bool callerGaveFolder = !request.defaultPath.empty();
    std::u16string defaultPath = callerGaveFolder ? fullPath(request.defaultPath) : currentDirectory();
    if (!defaultPath.empty() && defaultPath.back() != u'\\') defaultPath += u'\\';

    // Duplicates are found across all lines and compared as full paths, because kSpecNamesOnly is
    // applied only afterwards by finishFileResults.
    HashSet<std::u16string> seen(81, KeyCase::Insensitive);
    DirectorySearch ownSearch;
    DirectorySearch& search = request.search ? *request.search : ownSearch;
    // kSpecAppend and kSpecNamesOnly are left out, so each search starts from an empty array and
    // returns full paths; subfolders are added per line below.
    const uint32_t searchFlags =
        flags & (kSpecReportFolders | kSpecNoMessagePump | kSpecFoldersOnly | kSpecIncludeSkipped | kSpecSkipShellFiles);
    bool aborted = false;

    for (const SpecificationLine& line : splitSpecificationLines(request.text, flags)) {
        std::u16string text = expandEnvironment(line.text);
        std::u16string folderPart = specificationFolderPart(text);
        // With kSpecReportFolders, a single-piece line ending in '\' is taken relative to the
        // default path; for example "Docs\" is searched inside the default path instead of getting
        // a line folder of its own.
        bool lineIsFolder = (flags & kSpecReportFolders) && !text.empty() && text.back() == u'\\' &&
                            text.find(u';') == std::u16string::npos;
        bool hasFolder = !folderPart.empty() || lineIsFolder;
        std::u16string lineFolder = (folderPart.empty() || lineIsFolder)
                                        ? defaultPath
                                        : fullPath(resolveAgainstFolder(defaultPath, folderPart));
        if (!lineFolder.empty() && lineFolder.back() != u'\\') lineFolder += u'\\';

        for (const std::u16string& piece : splitSpecificationPieces(text)) {
            // A relative piece is rejected only when neither its line nor the caller gives a
            // folder; when no default path was given, lines with a folder part are resolved
            // against the current directory.
            if (!hasFolder && !callerGaveFolder && !isAbsolutePath(piece)) {
                if (messages) *messages += notAbsoluteText(piece, line);
                continue;
            }
            // A piece with a folder of its own is taken from the default path; a bare
            // name from the line's folder.
            bool ownFolder = piece.find(u'\\') != std::u16string::npos;
            // For example, in "C:\Data\a.txt;b.txt" the piece "b.txt" is searched as
            // "C:\Data\b.txt".
            std::u16string path = resolveAgainstFolder(ownFolder ? defaultPath : lineFolder, piece);
            Array<FileInformation> found;
            int64_t size = search.search(path, found, searchFlags | (line.subfolders ? uint32_t(kSpecSubfolders) : 0u));
            // An abort ends both loops at once, and this piece's entries are discarded.
            if (size == kSearchAborted) {
                aborted = true;
                break;
            }
            if (found.empty()) {
                if (messages && !(flags & kSpecQuietNoMatch)) *messages += noMatchText(piece, line);
                continue;
            }
            total += uint64_t(size);
            for (FileInformation& file : found) {
                if (!(flags & kSpecAllowDuplicates) && !seen.add(file.path)) {
                    if (messages) *messages += duplicateFileText(file.path);
                    continue;
                }
                // The callbacks see the record as stored, still with its full path; names-only
                // trimming comes later.
                FileInformation& added = result.add(std::move(file));
                if (request.perFile) request.perFile->fileAdded(added, line.number);
                if (request.folderCallback) request.folderCallback(added, lineFolder);
            }
        }
        if (aborted) break;
    }
    if (request.totalSize) *request.totalSize = total;
    finishFileResults(result, firstNew, flags);
    // The last error is set after finishFileResults, so it is the last one the caller sees.
    if (aborted) SetLastError(kErrorRequestAborted);
    return !aborted;
}
