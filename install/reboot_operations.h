#pragma once
// Work left to the next start of Windows: writing files with retries and, when the
// destination stays locked, replacing it at restart; deleting at restart; and pruning the
// pending-operations list of entries that the current run has made obsolete.
//
// On the NT line registrations go through MoveFileExW (the PendingFileRenameOperations
// value); when that fails and wininit.exe exists they go to the [rename] section of
// wininit.ini, which is also the only way on the 9x line.
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/datetime.h"
#include "lib/hash_list.h"

struct RunContext;

constexpr uint32_t kKeepAttributes = 0xFFFFFFFFu;
// Read-only, hidden, system, archive, temporary, offline: the attributes a written file
// takes from the caller; its other attributes are kept.
constexpr uint32_t kWrittenAttributeMask = 0x1127;

// Writes the whole content to `destination` (narrow form: '|' + UTF-8, or ANSI), up to
// three attempts 50 ms apart. True when the file now holds the content; then `fileDate`
// (UTC, when given and known) becomes its creation and last-write time and
// `attributes` (unless kKeepAttributes) are applied through kWrittenAttributeMask.
// After the third failure the report goes to the run's failure summary, unless the
// content could be registered for replacement at restart (allowed by
// `allowRestartReplacement` or ProductFlags bit 11): then the report goes to the log, the
// restart flag is set, the result is false and *replacementPending is true. A negative
// length is a corrupt installation and ends the program.
bool WriteFileWithRetry(RunContext& run, std::u16string_view destination, const void* data, int64_t length,
                        const DateTime* fileDate, uint32_t attributes, bool allowRestartReplacement,
                        bool* replacementPending);
bool WriteFileWithRetry(RunContext& run, std::string_view destination, const void* data, int64_t length,
                        const DateTime* fileDate, uint32_t attributes, bool allowRestartReplacement,
                        bool* replacementPending);

// After `temporary` was registered to replace `target` at the next start: sets the restart
// flag and logs the "successfully registered for replacement" text.
void reportReplacementRegistered(RunContext& run, const std::u16string& target, const std::u16string& temporary);

// Registers moving `source` over `target` at the next start. On success the thread's last
// error is ERROR_BUSY (170), which tells "pending" from "done"; on failure it is the
// system's error. Does not set the restart flag: that is the caller's to decide.
bool MoveFileAtRestart(std::u16string_view source, std::u16string_view target);

// Registers deleting `path` at the next start.
bool DeleteFileAtRestart(std::u16string_view path);

// Adds "target=source" as the first line of the [rename] section of wininit.ini in the
// Windows folder, creating the file or the section as needed. Texts are ANSI; both must
// be non-empty.
bool AddWininitRename(std::string_view target, std::string_view source);

// Removes from PendingFileRenameOperations every pair whose target (for a move) or
// source (for a deletion) is one of `paths`, which hold lower-case full paths as
// lowerCasePath makes them. A removed move's source goes to the Recycle Bin. Logs each
// removal during an installation; silent during an uninstallation.
void CleanPendingOperations(RunContext& run, const HashSet<std::u16string>& paths);

// The system's lower-case form of a path, the form CleanPendingOperations compares.
std::u16string lowerCasePath(std::u16string_view path);
std::u16string lowerCasePath(std::string_view path);   // narrow convention

// The general file deletion with its restart fallback.
enum class DeleteMode {
    Now,              // delete now only
    AtRestart,        // only register the deletion for the next start
    NowOrAtRestart,   // delete now; if that fails for a reason other than the file or its
                      // folder missing, register the deletion for the next start
};
// True when the file is gone or its deletion is registered (then *deferred is true and
// the run's restart flag is set).
bool deleteFile(RunContext& run, std::u16string_view path, DeleteMode mode, bool* deferred = nullptr);

// Removes an empty folder of the product (see removeDirectory); a held "thumbs.db" or
// "desktop.ini" inside is deleted at the next restart, so that it does not keep the
// folder alive after it.
bool removeProductFolder(RunContext& run, std::u16string_view folder);

// Test seams. The Windows folder that holds wininit.ini and wininit.exe (empty: the
// system's), and the routine that stands for MoveFileExW (null: the one looked up in
// kernel32). Each returns nothing and lasts until changed again.
void setRebootWindowsFolder(std::u16string_view folder);
using DelayedMoveRoutine = bool (*)(const char16_t* source, const char16_t* target, uint32_t flags);
void setDelayedMoveRoutine(DelayedMoveRoutine routine);
