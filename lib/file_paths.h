#pragma once
// Path helpers of the file layer: directory removal, free space, temporary file names
// and "(n)" numbered names.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "lib/string.h"

// The system's temporary folder (GetTempPath; "c:\temp" when that is empty), always
// ending in '\'. Wide text.
std::u16string systemTempFolder();

// Deletes one file; the caller's choice of how (at once, or at the next restart too).
using FileDeleteRoutine = std::function<bool(const char16_t* path)>;

// Removes an empty directory. Drive roots and other paths of three characters or fewer
// are refused (last error ERROR_BAD_PATHNAME). Unless bit 0 of `flags` is set,
// "thumbs.db" and "desktop.ini" inside are deleted first, with `deleteShellFile` when
// given (DeleteFileW otherwise). A missing directory reports ERROR_PATH_NOT_FOUND.
bool removeDirectory(std::u16string_view path, uint32_t flags, const FileDeleteRoutine& deleteShellFile = {});
bool removeDirectory(std::string_view path, uint32_t flags, const FileDeleteRoutine& deleteShellFile = {});

// Creates the folder and its missing parents; `created` hears of each folder made, parents
// first. True when the folder exists afterwards; an existing file of that name is a
// failure (ERROR_ALREADY_EXISTS), and so is any other error, which stays in GetLastError.
bool createFolderTree(std::u16string_view folder,
                      const std::function<void(const std::u16string&)>& created = {});

// Free and total bytes of the drive named by the path's first letter.
bool diskFreeSpace(std::u16string_view path, uint64_t* freeBytes, uint64_t* totalBytes);
bool diskFreeSpace(std::string_view path, uint64_t* freeBytes, uint64_t* totalBytes);
// The same through GetDiskFreeSpaceA only (the fallback when the Ex form is missing).
bool diskFreeSpaceByClusters(std::u16string_view path, uint64_t* freeBytes, uint64_t* totalBytes);

// Creates a new empty file named "KWT????.tmp" (or with `extension` instead of "tmp")
// in `folder` (the system's temporary folder when empty) and returns its path, or an
// empty text. When creation fails in the given folder the system's temporary folder is
// used instead, unless `noFallback`.
std::u16string temporaryFileName(std::u16string_view folder, std::u16string_view extension = {},
                                 bool noFallback = false);

// Turns "report.txt" into "report (n).txt" and returns n. A base that already ends in
// "(k)" has that part replaced. With bit 0 of `flags`, such a k sets where counting
// starts: n is at least k + 1.
int numberName(std::u16string& name, int number, uint32_t flags);
int numberName(std::string& name, int number, uint32_t flags);
