/*
 * Writes installer files so that a destination is never left half-written, and arranges file moves
 * and deletions for the next restart. WriteFileWithRetry writes and optionally verifies a
 * temporary file beside the destination, then renames it over the destination. When that keeps
 * failing, it hands the temporary file to MoveFileAtRestart. MoveFileAtRestart and
 * DeleteFileAtRestart use the delayed-move routine, or the [rename] section of wininit.ini on
 * Windows 9x or when that routine fails. CleanPendingOperations drops entries from the session
 * manager's pending-rename list that name paths of this run. g_windowsFolder and g_delayedMove,
 * changed only through their setters, decide where the wininit files are looked for and which
 * routine performs delayed moves.
 */
#include "install/reboot_operations.h"

#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <vector>

#include "install/folder_variables.h"
#include "install/install_log.h"
#include "lib/datetime_win.h"
#include "lib/fatal.h"
#include "lib/file.h"
#include "lib/file_paths.h"
#include "lib/handles.h"
#include "lib/registry.h"
#include "lib/text.h"
#include "lib/wide_format.h"
#include "lib/win32.h"
#include "package/container.h"
#include "package/product_flags.h"
#include "run/messages.h"
#include "run/run_context.h"

namespace {

// Each write is tried three times with a 50 ms pause between tries, so a failing file costs at
// most two pauses (100 ms).
constexpr int kWriteAttempts = 3;
constexpr DWORD kRetryPause = 50;
// Passed as the package-damage code when a negative content length arrives.
constexpr int kNegativeSizeCode = 71;
// 1 GiB, so each piece fits the int32 length of File::write; a 2.5 GiB file goes out as pieces of
// 1, 1 and 0.5 GiB.
constexpr int64_t kWriteChunk = 0x40000000;
// Verification reads back 1 MiB at a time, so the compare buffer never exceeds that however large
// the file is.
constexpr int32_t kVerifyPiece = 0x100000;

// Set by setRebootWindowsFolder; decides where wininit.ini and wininit.exe are looked for.
std::u16string g_windowsFolder;   // empty: the system's
// Null means the MoveFileExW resolved from kernel32; setDelayedMoveRoutine swaps in another
// routine for every delayed move and deletion.
DelayedMoveRoutine g_delayedMove = nullptr;

// The top bit of GetVersion's result is set on Windows 95/98/Me, which this file serves through
// wininit.ini alone.
bool isWindows9x() { return (GetVersion() & 0x80000000u) != 0; }

std::u16string inWindowsFolder(const char16_t* name) {
    return joinFolder(g_windowsFolder.empty() ? windowsFolder() : g_windowsFolder, name);
}

// Without wininit.exe in the Windows folder, a failed delayed move is not retried through
// wininit.ini.
bool wininitExeExists() {
    return GetFileAttributesW(wc(inWindowsFolder(u"wininit.exe").c_str())) != INVALID_FILE_ATTRIBUTES;
}

bool moveFileExFromKernel(const char16_t* source, const char16_t* target, uint32_t flags) {
    using MoveFileExRoutine = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, DWORD);
    // Resolved once, on the first call, and kept for the process; a kernel32 without the
    // MoveFileExW export leaves it null.
    static const MoveFileExRoutine moveFileEx = [] {
        HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        return kernel ? reinterpret_cast<MoveFileExRoutine>(
                            reinterpret_cast<void*>(GetProcAddress(kernel, "MoveFileExW")))
                      : nullptr;
    }();
    if (!moveFileEx) {
        // Callers treat this like any other failed delayed move, for example by falling back to
        // wininit.ini.
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return false;
    }
    // A null target stays null, which together with MOVEFILE_DELAY_UNTIL_REBOOT registers a
    // deletion.
    return moveFileEx(wc(source), target ? wc(target) : nullptr, flags) != FALSE;
}

bool delayedMove(const std::u16string& source, const std::u16string* target, uint32_t flags) {
    DelayedMoveRoutine routine = g_delayedMove ? g_delayedMove : moveFileExFromKernel;
    return routine(source.c_str(), target ? target->c_str() : nullptr, flags);
}

// wininit.ini wants 8.3 names in the ANSI code page; a path without a short form (or not
// there yet) is taken as it is.
std::string shortAnsiPath(const std::u16string& path) {
    LastErrorKeeper keep;
    wchar_t buffer[MAX_PATH + 1];
    DWORD n = GetShortPathNameW(wc(path.c_str()), buffer, MAX_PATH + 1);
    // A result above MAX_PATH is the buffer size the short name would need, so that case also
    // falls back to the long path.
    if (n == 0 || n > MAX_PATH) return wideToAnsi(path);
    return wideToAnsi(std::u16string_view(c16(buffer), n));
}

// Keeps everything before the last backslash or slash: "C:\a\b.dll" gives "C:\a", "C:\x" gives
// "C:", and a bare name gives an empty string.
std::u16string folderOf(std::u16string_view path) {
    size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(0, slash));
}

void clearProtectionAttributes(const std::u16string& path) {
    DWORD attributes = GetFileAttributesW(wc(path.c_str()));
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    // Example: READONLY|ARCHIVE (0x21) becomes ARCHIVE (0x20); a file with only READONLY becomes
    // 0, which is written as NORMAL, the value that stands alone for no attributes.
    DWORD cleared = attributes & ~DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    if (cleared != attributes) SetFileAttributesW(wc(path.c_str()), cleared ? cleared : FILE_ATTRIBUTE_NORMAL);
}

// A zero length writes nothing and succeeds.
bool writeContent(File& file, const uint8_t* data, int64_t length) {
    for (int64_t done = 0; done < length;) {
        int64_t piece = length - done < kWriteChunk ? length - done : kWriteChunk;
        if (!file.write(data + done, int32_t(piece))) return false;
        done += piece;
    }
    return true;
}

void setFileDate(File& file, const DateTime* fileDate) {
    if (!fileDate || !fileDate->isKnown() || !file.handle()) return;
    FILETIME time;
    // Creation and last-write time both get the date; the last-access time is passed as null and
    // so stays unchanged.
    if (fileTimeFromUtcDateTime(*fileDate, time)) SetFileTime(file.handle(), &time, nullptr, &time);
}

// The file read back equals the content. When it does not, the last error says why: the
// system's error of a failed open or read, or ERROR_CRC for a file that reads back
// different (no call failed then, so the error would otherwise be left over from an
// earlier one).
bool sameContent(const std::u16string& path, const uint8_t* data, int64_t length) {
    File file;
    if (file.open(path.c_str(), kOpenExisting | kOpenNoWrite | kOpenShareRead) != kFileOk) return false;
    auto differs = [] {
        SetLastError(ERROR_CRC);
        return false;
    };
    if (file.size() != length) return differs();
    // The buffer holds min(length, 1 MiB) bytes; a zero-length file gives an empty buffer, skips
    // the loop and matches.
    std::vector<uint8_t> piece(size_t(length < kVerifyPiece ? length : kVerifyPiece));
    for (int64_t done = 0; done < length;) {
        int32_t n = int32_t(length - done < kVerifyPiece ? length - done : kVerifyPiece);
        // A short read returns false with the read's own error, not ERROR_CRC.
        if (!file.readExact(piece.data(), n)) return false;
        if (std::memcmp(piece.data(), data + done, size_t(n)) != 0) return differs();
        done += n;
    }
    return true;
}

void applyAttributes(const std::u16string& path, uint32_t given) {
    // kKeepAttributes leaves the attributes the replacement produced.
    if (given == kKeepAttributes) return;
    DWORD current = GetFileAttributesW(wc(path.c_str()));
    if (current == INVALID_FILE_ATTRIBUTES) return;
    // NORMAL is only valid alone; it is not one of the bits a caller chooses.
    DWORD kept = current & ~DWORD(kWrittenAttributeMask | FILE_ATTRIBUTE_NORMAL);
    // Bits in kWrittenAttributeMask come from the caller; all other bits stay as the file has
    // them.
    DWORD wanted = kept | (given & kWrittenAttributeMask);
    // Nothing is set when the result equals the current attributes with NORMAL ignored.
    if (wanted == (current & ~DWORD(FILE_ATTRIBUTE_NORMAL))) return;
    SetFileAttributesW(wc(path.c_str()), wanted ? wanted : FILE_ATTRIBUTE_NORMAL);
}

bool driveMissing(const std::u16string& path) {
    // Only "X:" paths are checked, so UNC and relative paths never count as a missing drive;
    // DRIVE_NO_ROOT_DIR for the root "X:\" means there is no such drive.
    if (path.size() < 2 || path[1] != u':') return false;
    char root[] = {char(path[0]), ':', '\\', 0};
    return GetDriveTypeA(root) == DRIVE_NO_ROOT_DIR;
}


// Writes the content into `temporary` (an existing empty file) with the dates. False with
// the system's error; a short write counts as ERROR_WRITE_FAULT.
bool writeInto(const std::u16string& temporary, const uint8_t* data, int64_t length, const DateTime* fileDate) {
    File file;
    if (file.open(temporary.c_str(), kOpenExisting | kOpenNoRead | kOpenNoSharingRetry) != kFileOk) return false;
    // Cleared first, so that a write failing without setting any error can be told apart from a
    // leftover code.
    SetLastError(ERROR_SUCCESS);
    if (!writeContent(file, data, length)) {
        if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_WRITE_FAULT);
        return false;
    }
    setFileDate(file, fileDate);
    return true;
}

// Why a replacement failed. Renaming over a file that another program holds open reports
// "access denied"; the user learns more from "sharing violation", so that is what an open
// of the destination finds is reported.
DWORD replacementError(const std::u16string& path) {
    DWORD error = GetLastError();
    if (error != ERROR_ACCESS_DENIED) return error;
    // The probe asks only for DELETE access and shares everything; FILE_FLAG_BACKUP_SEMANTICS lets
    // a folder path open as well. Its handle closes when it leaves scope.
    UniqueFileHandle probe(CreateFileW(wc(path), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return !probe && GetLastError() == ERROR_SHARING_VIOLATION ? ERROR_SHARING_VIOLATION : error;
}

void removeTemporary(std::u16string& temporary) {
    if (temporary.empty()) return;
    LastErrorKeeper keep;
    DeleteFileW(wc(temporary));
    // Clearing the string marks that no temporary file remains; the callers test for empty
    // afterwards.
    temporary.clear();
}

// Writes the content to a new temporary file beside the destination (the system's
// temporary folder when that fails); its path, or empty with the system's error.
std::u16string writeTemporaryCopy(const std::u16string& destination, const uint8_t* data, int64_t length,
                                  const DateTime* fileDate) {
    std::u16string temporary = temporaryFileName(folderOf(destination));
    if (temporary.empty()) return {};
    // On a failed write the file is deleted and the emptied string is returned, so an empty result
    // leaves the caller nothing to clean up.
    if (!writeInto(temporary, data, length, fileDate)) removeTemporary(temporary);
    return temporary;
}

}  // namespace

void reportReplacementRegistered(RunContext& run, const std::u16string& target, const std::u16string& temporary) {
    // The run's restart flag is set first, then the target and its waiting temporary file are
    // logged.
    run.setRestartFlag();
    run.log.LogWide(formatWide(
        u"\"%s\" was successfully registered for replacement.\r\nTemporary file is \"%s\"\r\nReboot will be required.\r\n\r\n",
        target.c_str(), temporary.c_str()));
}

// Returns true only when the destination was replaced now. False covers both failure and a
// replacement deferred to restart; replacementPending, when given, tells those apart, and only the
// deferred case leaves the temporary file on disk.
bool WriteFileWithRetry(RunContext& run, std::u16string_view destination, const void* content, int64_t length,
                        const DateTime* fileDate, uint32_t attributes, bool allowRestartReplacement,
                        bool* replacementPending) {
    if (replacementPending) *replacementPending = false;
    // Only a damaged package can hand over a negative size (its own code for that).
    if (length < 0) corruptPackageStop(run.settings, kNegativeSizeCode);
    const auto* data = static_cast<const uint8_t*>(content);
    std::u16string path(destination);

    // The content goes to a temporary file beside the destination first and replaces it in
    // one step, so a full disk or a failed verification never leaves half a file where a
    // good one was. The attempts retry what failed: the temporary file, its content, the
    // replacement (a destination in use).
    DWORD error = ERROR_SUCCESS;
    std::u16string temporary;   // written and verified, waiting to replace the destination
    for (int attempt = 1; attempt <= kWriteAttempts; ++attempt) {
        bool failedStep = false;
        // A temporary file that was written and verified is reused on later attempts, so a
        // destination that is only in use is not rewritten each time.
        if (temporary.empty()) {
            std::u16string fresh = temporaryFileName(folderOf(path), {}, true);
            if (fresh.empty() || !writeInto(fresh, data, length, fileDate)) {
                removeTemporary(fresh);
                failedStep = true;
            } else if (run.productFlag(kFlagVerifyWrittenFiles) && !sameContent(fresh, data, length)) {
                removeTemporary(fresh);
                if (attempt == kWriteAttempts) {
                    AddFailure(run, path);
                    return false;
                }
                if (attempt < kWriteAttempts) Sleep(kRetryPause);
                continue;
            } else {
                temporary = fresh;
            }
        }
        if (!failedStep) {
            // The rename carries the temporary file's own attributes, so the requested attributes
            // are applied to the result afterwards.
            if (MoveFileExW(wc(temporary), wc(path), MOVEFILE_REPLACE_EXISTING)) {
                applyAttributes(path, attributes);
                return true;
            }
        }
        // A failed write reports its own error; a failed rename goes through replacementError,
        // which may turn access denied into a sharing violation.
        error = failedStep ? GetLastError() : replacementError(path);
        // Repairs run only after the first failure, so attempts two and three retry with the
        // folders made and the protection bits gone.
        if (attempt == 1) {
            // No temporary file in a folder that is not there yet: make the folders.
            if (error == ERROR_PATH_NOT_FOUND || (failedStep && !folderExists(folderOf(path))))
                createFolderTree(folderOf(path));
            if (run.productFlag(kFlagOverwriteProtectedFiles)) clearProtectionAttributes(path);
        }
        if (attempt < kWriteAttempts) Sleep(kRetryPause);
    }

    std::u16string report = u"\r\n" + run.message(kMessageCannotWrite) + u" " + path + u"\r\n";
    // With a missing drive, no restart replacement is tried.
    if (driveMissing(path)) {
        report += formatWide(u"Drive %c: is not present.\r\n", int(path[0]));
    } else {
        report += systemErrorMessage(error) + u"\r\n\r\n";
        // Restart replacement needs the caller's permission or the package flag, and is never
        // tried for ERROR_INVALID_NAME.
        bool allowed = allowRestartReplacement || run.productFlag(kFlagReplaceAnyFileAtRestart);
        if (allowed && error != ERROR_INVALID_NAME) {
            // The content already waits beside the destination when only the replacement failed.
            if (temporary.empty()) temporary = writeTemporaryCopy(path, data, length, fileDate);
            if (temporary.empty()) {
                report += formatWide(
                    u"Failed to register '%s' for replacement because no temporary file could be created.\r\n%s\r\n\r\n",
                    path.c_str(), systemErrorMessage(GetLastError()).c_str());
            } else if (MoveFileAtRestart(temporary, path)) {
                reportReplacementRegistered(run, path, temporary);
                if (replacementPending) *replacementPending = true;
                return false;
            } else {
                report += formatWide(u"Failed to register '%s' for replacement with temporary file '%s'\r\n%s\r\n\r\n",
                                     path.c_str(), temporary.c_str(), systemErrorMessage(GetLastError()).c_str());
            }
        }
    }
    // Any leftover temporary copy is deleted here, before the report goes to the failure text.
    removeTemporary(temporary);
    run.log.addFailureText(report);
    return false;
}

bool WriteFileWithRetry(RunContext& run, std::string_view destination, const void* data, int64_t length,
                        const DateTime* fileDate, uint32_t attributes, bool allowRestartReplacement,
                        bool* replacementPending) {
    // The converted path lives until the call returns, so the callee must not keep the view.
    return WriteFileWithRetry(run, std::u16string_view(wideCopy(destination)), data, length, fileDate, attributes,
                              allowRestartReplacement, replacementPending);
}

bool MoveFileAtRestart(std::u16string_view source, std::u16string_view target) {
    std::u16string from(source), to(target);
    bool registered;
    if (isWindows9x()) {
        // wininit.ini lines read target=source, so the target comes first.
        registered = AddWininitRename(shortAnsiPath(to), shortAnsiPath(from));
    } else {
        registered = delayedMove(from, &to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT);
        // A failed delayed move falls back to wininit.ini only when wininit.exe is present;
        // otherwise the move's own error is restored and returned.
        if (!registered) {
            DWORD error = GetLastError();
            if (!wininitExeExists()) {
                SetLastError(error);
                return false;
            }
            registered = AddWininitRename(shortAnsiPath(to), shortAnsiPath(from));
        }
    }
    // Success leaves ERROR_BUSY as the last error, so a caller that reads it finds that code
    // rather than one left by the calls above.
    if (registered) SetLastError(ERROR_BUSY);
    return registered;
}

bool DeleteFileAtRestart(std::u16string_view path) {
    std::u16string file(path);
    // A deletion is written with "NUL" as the wininit.ini target. The fallback rules match
    // MoveFileAtRestart, but success here sets no last error.
    if (isWindows9x()) return AddWininitRename("NUL", shortAnsiPath(file));
    if (delayedMove(file, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) return true;
    DWORD error = GetLastError();
    if (!wininitExeExists()) {
        SetLastError(error);
        return false;
    }
    return AddWininitRename("NUL", shortAnsiPath(file));
}

bool AddWininitRename(std::string_view target, std::string_view source) {
    if (target.empty() || source.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    File file;
    if (file.open(inWindowsFolder(u"wininit.ini").c_str(), kOpenAlways) != kFileOk) return false;
    String content;
    if (!file.readWhole(content)) return false;
    std::string text(content.narrow());
    std::string line = std::string(target) + "=" + std::string(source);
    // The header is found case-insensitively, and the new line goes right after it (8 is the
    // length of "[rename]"). "[Rename]\r\nA=B" becomes "[Rename]\r\nT=S\r\nA=B".
    size_t section = toLowerAscii(text).find("[rename]");
    if (section == std::string::npos) {
        // Without a section, one is appended at the end, after a CRLF when the text does not end
        // with a line break.
        if (!text.empty() && text.back() != '\n') text += "\r\n";
        text += "[rename]\r\n" + line;
    } else {
        text.insert(section + 8, "\r\n" + line);
    }
    // The whole text, old and new, is written back in one call, so its size must fit int32.
    return file.writeWhole(text.data(), int32_t(text.size()));
}

namespace {

const char16_t kSessionManagerKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
// Holds source/target pairs; an empty target means the source is to be deleted.
const char16_t kPendingValue[] = u"PendingFileRenameOperations";

// The strings of a multi-string value, empty ones included: an empty target marks a
// deletion, so the list cannot stop at the first empty string; it ends with the data.
std::vector<std::u16string> splitMultiString(const std::vector<char16_t>& data) {
    size_t n = data.size();
    // The list's own terminator follows the last string's.
    if (n >= 2 && data[n - 1] == 0 && data[n - 2] == 0) --n;
    std::vector<std::u16string> strings;
    // Example: a,\0,\0,b,\0,\0 (n = 6) trims to 5 and yields "a", "", "b".
    for (size_t pos = 0; pos < n;) {
        size_t end = pos;
        while (end < n && data[end] != 0) ++end;
        strings.emplace_back(data.data() + pos, end - pos);
        pos = end + 1;
    }
    return strings;
}

// Inverse of splitMultiString: each string gets its terminator and one more ends the list. {"a",
// ""} gives a,\0,\0,\0, and an empty list gives a single \0.
std::vector<char16_t> joinMultiString(const std::vector<std::u16string>& strings) {
    std::vector<char16_t> data;
    for (const auto& s : strings) {
        data.insert(data.end(), s.begin(), s.end());
        data.push_back(0);
    }
    data.push_back(0);
    return data;
}

// "\??\C:\x" and "!\??\C:\x" (replace existing) both become "C:\x".
std::u16string stripObjectPrefix(const std::u16string& path) {
    // A string made only of prefix characters gives an empty result, which the callers treat as no
    // path.
    size_t start = path.find_first_not_of(u"\\?!");
    return start == std::u16string::npos ? std::u16string() : path.substr(start);
}

void moveToRecycleBin(const std::u16string& path) {
    std::u16string from = path;
    from.push_back(0);   // the list of names ends with an empty one
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = wc(from.c_str());
    // FOF_ALLOWUNDO sends the file to the Recycle Bin rather than deleting it; the other flags
    // suppress prompts and error dialogs. The result is not checked.
    operation.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
    SHFileOperationW(&operation);
}

bool readPendingList(const RegistryKey& key, std::vector<std::u16string>& strings) {
    auto bytes = key.readBytes(kPendingValue);
    if (!bytes || bytes->empty()) return false;
    // An odd byte count drops the last byte. A missing or empty value, or one with no strings,
    // yields false and leaves nothing to clean.
    std::vector<char16_t> data(bytes->size() / 2);
    std::memcpy(data.data(), bytes->data(), data.size() * 2);
    strings = splitMultiString(data);
    return !strings.empty();
}

}  // namespace

std::u16string lowerCasePath(std::u16string_view path) {
    std::u16string lower(path);
    // CharLowerBuffW lowers in place by the system's case rules.
    if (!lower.empty()) CharLowerBuffW(wc(lower.data()), DWORD(lower.size()));
    return lower;
}

std::u16string lowerCasePath(std::string_view path) { return lowerCasePath(std::u16string_view(wideCopy(path))); }

// Entries of `paths` must be in lowerCasePath form, because every registry entry is lowered before
// the lookup.
void CleanPendingOperations(RunContext& run, const HashSet<std::u16string>& paths) {
    RegistryKey key;
    // A nonzero result from open ends the cleanup without touching anything.
    if (key.open(RegistryRoot::LocalMachine, kSessionManagerKey, KEY_QUERY_VALUE | KEY_SET_VALUE)) return;
    std::vector<std::u16string> strings;
    if (!readPendingList(key, strings)) return;
    // An uninstalling run changes the list in the same way but logs nothing.
    const bool logging = !run.uninstalling;
    if (logging) run.log.LogWide(u"\r\n");
    // An odd count gets an empty target, so the last source is read as a deletion; if kept, it is
    // written back as one.
    if (strings.size() % 2) strings.emplace_back();

    std::vector<std::u16string> kept;
    bool removed = false;
    for (size_t i = 0; i < strings.size(); i += 2) {
        const std::u16string& source = strings[i];
        const std::u16string& target = strings[i + 1];
        if (!target.empty()) {
            // Prefixes are stripped only for the comparison; kept pairs are written back exactly
            // as read.
            std::u16string movedOver = lowerCasePath(stripObjectPrefix(target));
            if (paths.contains(movedOver)) {
                if (logging)
                    run.log.LogWide(formatWide(u"File \"%s\" was removed from the list of pending moves.\r\n", movedOver.c_str()));
                // The replacement content would overwrite what this run placed; drop it.
                std::u16string stale = lowerCasePath(stripObjectPrefix(source));
                if (!stale.empty()) moveToRecycleBin(stale);
                removed = true;
                continue;
            }
        } else {
            std::u16string deleted = lowerCasePath(stripObjectPrefix(source));
            // A pair with an empty source is dropped without a log line.
            if (deleted.empty() || paths.contains(deleted)) {
                if (logging && !deleted.empty())
                    run.log.LogWide(formatWide(u"File \"%s\" was removed from the list of pending deletions.\r\n", deleted.c_str()));
                removed = true;
                continue;
            }
        }
        kept.push_back(source);
        kept.push_back(target);
    }
    // The value is rewritten only when a pair was dropped; an emptied list is written as a lone
    // terminator.
    if (removed) {
        std::vector<char16_t> data = joinMultiString(kept);
        key.writeBytes(kPendingValue, REG_MULTI_SZ, data.data(), data.size() * sizeof(char16_t));
    }
}

// Now tries only the immediate delete, and AtRestart only registers. Any other mode falls back to
// a restart deletion unless the file or its folder is missing, in which case it returns false. A
// registered deletion returns true with *deferred set and the restart flag raised.
bool deleteFile(RunContext& run, std::u16string_view path, DeleteMode mode, bool* deferred) {
    if (deferred) *deferred = false;
    std::u16string file(path);
    if (mode != DeleteMode::AtRestart) {
        if (DeleteFileW(wc(file.c_str()))) return true;
        DWORD error = GetLastError();
        if (mode == DeleteMode::Now || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
    }
    if (!DeleteFileAtRestart(file)) return false;
    run.setRestartFlag();
    if (deferred) *deferred = true;
    return true;
}

bool removeProductFolder(RunContext& run, std::u16string_view folder) {
    // Each file handed over by removeDirectory is deleted now or, failing that, at restart.
    return removeDirectory(folder, 0, [&run](const char16_t* path) {
        return deleteFile(run, path, DeleteMode::NowOrAtRestart);
    });
}

// An empty folder restores the system Windows folder for wininit.ini and wininit.exe.
void setRebootWindowsFolder(std::u16string_view folder) { g_windowsFolder.assign(folder); }

// Null restores the kernel's MoveFileExW.
void setDelayedMoveRoutine(DelayedMoveRoutine routine) { g_delayedMove = routine; }
