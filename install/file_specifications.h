#pragma once
// File specifications: lines of paths separated by ';', wildcards in the last component,
// an optional " /s" for subfolders. They expand to the list of existing files, with
// plain-English diagnostics for specifications that are relative, match nothing or name
// a file twice. The text rules are portable; the directory search is Win32.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/paths.h"

#include "lib/array.h"
#include "lib/datetime.h"

enum FileSpecificationFlags : uint32_t {
    kSpecReportFolders = 0x1,       // folders too; a line ending in '\' without ';' is relative to the default path
    kSpecSubfolders = 0x2,          // every line as if it ended in " /s"
    kSpecNamesOnly = 0x4,           // keep only the file name of each result
    kSpecNoExtension = 0x8,         // remove the extension (from the last '.')
    kSpecAppend = 0x10,             // append to the result instead of clearing it
    kSpecSortDescending = 0x20,
    kSpecSortByDate = 0x40,
    kSpecSortByKey = 0x80,          // the path, without regard to case
    kSpecNoLineNumbers = 0x100,
    kSpecAllowDuplicates = 0x200,
    kSpecRequireFiles = 0x400,      // an empty or blank text is an error
    kSpecClearMessages = 0x800,
    kSpecResetCallback = 0x2000,
    kSpecNoMessagePump = 0x4000,
    kSpecFoldersOnly = 0x10000,
    kSpecIncludeSkipped = 0x20000,  // keep entries whose names the directory filter would drop
    kSpecCommentLines = 0x40000,    // lines beginning with ';' are comments
    kSpecSkipShellFiles = 0x80000,  // leave out thumbs.db and desktop.ini
    kSpecQuietNoMatch = 0x80000000u,
};

constexpr int64_t kSearchAborted = -2;
constexpr uint32_t kErrorRequestAborted = 1235;  // ERROR_REQUEST_ABORTED

struct FileInformation {
    std::u16string path;     // full path; the name alone with kSpecNamesOnly
    uint64_t size = 0;
    DateTime modified;       // last write, local time
    uint32_t attributes = 0; // FILE_ATTRIBUTE_* bits
    bool isFolder() const { return (attributes & 0x10) != 0; }
};

// Called once for every file added, with the number of the line it came from.
class FileSpecificationCallback {
public:
    virtual ~FileSpecificationCallback() = default;
    virtual void reset() {}   // kSpecResetCallback
    virtual void fileAdded(const FileInformation& file, int lineNumber) = 0;
};

// Called once per file with the folder of the specification that produced it.
using SpecificationFolderCallback =
    std::function<void(const FileInformation& file, const std::u16string& folder)>;

// The directory search: one open search handle at a time. Its abort flag may be set by
// its owner, also from a window-message handler run while the search pumps messages.
class DirectorySearch {
public:
    DirectorySearch() = default;
    virtual ~DirectorySearch();
    DirectorySearch(const DirectorySearch&) = delete;
    DirectorySearch& operator=(const DirectorySearch&) = delete;

    void abort() { aborted_ = true; }
    void clearAbort() { aborted_ = false; }
    bool aborted() const { return aborted_; }

    // Searches one specification (wildcards in the last component, optional " /s") and
    // fills `result` (appending with kSpecAppend). Honours kSpecReportFolders,
    // kSpecSubfolders, kSpecNamesOnly, kSpecNoMessagePump, kSpecFoldersOnly,
    // kSpecIncludeSkipped, kSpecSkipShellFiles. Returns the total size of the entries
    // reported, or kSearchAborted with the last error ERROR_REQUEST_ABORTED.
    int64_t search(std::u16string_view specification, Array<FileInformation>& result, uint32_t flags);

private:
    int64_t searchFolder(const std::u16string& folder, const std::u16string& pattern, bool subfolders,
                         Array<FileInformation>& result, uint32_t flags);
    void closeHandle();

    void* handle_ = nullptr;
    volatile bool aborted_ = false;
};

struct FileSpecificationRequest {
    std::u16string text;                          // one or more lines
    Array<FileInformation>* result = nullptr;     // required
    std::u16string defaultPath;                   // relative specifications; current directory when empty
    std::u16string* messages = nullptr;           // diagnostics; none means silent
    FileSpecificationCallback* perFile = nullptr;
    uint64_t* totalSize = nullptr;
    uint32_t flags = 0;
    SpecificationFolderCallback folderCallback;
    DirectorySearch* search = nullptr;            // its abort flag stops the expansion; a private one when null
};

// Expands the specifications into request.result. Returns false when the search was
// aborted (the result then holds what was found so far, the last error is
// ERROR_REQUEST_ABORTED); true otherwise, whatever the diagnostics.
bool expandFileSpecifications(const FileSpecificationRequest& request);

// True when the path, after an optional leading '|', starts with "\\" or with a letter,

// ---- Text rules of the expansion (portable) ----

struct SpecificationLine {
    int number = 0;              // from 1
    std::u16string text;         // trimmed, without " /s"
    bool subfolders = false;     // the line ended in " /s" (or kSpecSubfolders)
    bool numbered = false;       // the text has more than one line: diagnostics name the line
};

// Splits at CR LF, LF or CR; trims; leaves out blank lines and, with kSpecCommentLines,
// comment lines. `numbered` follows kSpecNoLineNumbers.
std::vector<SpecificationLine> splitSpecificationLines(std::u16string_view text, uint32_t flags);

// "on line %d " for a numbered line, else empty.
std::u16string lineNumberText(const SpecificationLine& line);

// True for a text that is empty or only blanks, CR, LF and tabs.

// The line's own folder part: up to and including the last '\' of its last piece that
// has one, or "X:\" for a bare drive letter and colon; empty when there is none.
std::u16string specificationFolderPart(std::u16string_view line);

// `path` taken relative to `folder` unless it is absolute; "X:name" and "\name" keep
// their drive. No "." or ".." folding here.
std::u16string resolveAgainstFolder(std::u16string_view folder, std::u16string_view path);

std::vector<std::u16string> splitSpecificationPieces(std::u16string_view line);

// The diagnostics, each ending in "\r\n".
std::u16string defaultPathMissingText(std::u16string_view path);
std::u16string noFilesSpecifiedText();
std::u16string notAbsoluteText(std::u16string_view piece, const SpecificationLine& line);
std::u16string duplicateFileText(std::u16string_view path);
std::u16string noMatchText(std::u16string_view piece, const SpecificationLine& line);

// Sorting (exactly one of kSpecSortByDate / kSpecSortByKey) of the whole result, then
// kSpecNamesOnly and kSpecNoExtension on the records from `firstNew` on.
void finishFileResults(Array<FileInformation>& result, int32_t firstNew, uint32_t flags);

