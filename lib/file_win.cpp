/*
 * Implements File on Win32. open turns its flags into CreateFileW access, sharing and creation,
 * retries while the file is locked, and can load the whole file into memory; from then on reads,
 * writes, seeks and size work on that buffer, not the handle. Failures are stored as text in
 * lastError_, and system codes map to the file layer's codes, which index kErrorTexts. close
 * releases the view, mapping, locks and handle and resets every per-open field; openName calls it
 * first, so each open starts from the same state.
 */
#include "lib/file.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "lib/fatal.h"
#include "lib/file_paths.h"
#include "lib/text.h"
#include "lib/win32.h"

namespace {

// fileErrorText indexes this table by code, so each entry's position is its code; entry 1 also
// serves any code out of range.
const char* const kErrorTexts[] = {
    "Success.",
    "An unknown error occurred.",
    "The filename is invalid.",
    "The file was not found.",
    "The directory does not exist.",
    "The file is locked by another application.",
    "Failed to read the file into memory.",
    "Failed to write data to the file.",
    "Too many files are already open.",
    "An invalid parameter was used.",
    "The file already exists.",
    "Too many indexed files exist.",
    "Access denied.",
    "The file's Read-Only attribute is set.",
    "The file's contents are corrupted.",
    "Deletion failed.",
    "The file is too large to load into memory.",
    "Aborted by the user.",
    "Failed to create the directory.",
    "The network path is not valid.",
    "The device is not ready (usually because no disk is inserted).",
    "The drive does not exist.",
    "Erasure verification failed.",
};

constexpr int kMaxSharingRetries = 5;
constexpr DWORD kSharingRetryPause = 100;
constexpr DWORD kRetryOncePause = 150;

// path[1] is read only after path[0] has proved to be a letter, so an empty text stops at its
// terminator.
bool startsWithDriveLetter(const char16_t* path) {
    char16_t c = path[0];
    return ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) && path[1] == u':';
}

bool driveExists(char16_t letter) {
    wchar_t root[] = {wchar_t(letter), L':', L'\\', 0};
    // DRIVE_NO_ROOT_DIR is what a letter with no volume behind it gives.
    return GetDriveTypeW(root) != DRIVE_NO_ROOT_DIR;
}

}  // namespace

const char* fileErrorText(int code) {
    if (code < 0 || code >= int(sizeof kErrorTexts / sizeof kErrorTexts[0])) return kErrorTexts[1];
    return kErrorTexts[code];
}

std::u16string fileErrorTextWide(int code) { return ansiToWide(fileErrorText(code)); }

std::u16string systemMessageText(uint32_t systemError) {
    wchar_t* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // through the pointer passed, hence the cast of &buffer and the LocalFree below. Language 0
    // lets the system choose.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, systemError, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::u16string text;
    if (n && buffer) text.assign(c16(buffer), n);
    if (buffer) LocalFree(buffer);
    // Callers end their own lines.
    while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' '))
        text.pop_back();
    return text;
}

std::u16string systemErrorMessage(uint32_t systemError) {
    std::u16string text = systemMessageText(systemError);
    // A code with no system text still yields a message, of the form "System error 12345".
    if (text.empty()) {
        char fallback[48];
        std::snprintf(fallback, sizeof fallback, "System error %lu", static_cast<unsigned long>(systemError));
        text = wideCopy(fallback);
    }
    return text;
}

int fileErrorFromSystemError(uint32_t systemError, const char16_t* widePath, bool wantWrite) {
    LastErrorKeeper keep;
    // Only a path that starts with a drive letter can show a drive to be missing; a null path
    // never does.
    auto driveMissing = [widePath] { return widePath && startsWithDriveLetter(widePath) && !driveExists(widePath[0]); };
    switch (systemError) {
    // Windows reports a missing drive as ERROR_PATH_NOT_FOUND; Wine reports a file in the
    // root of a missing drive as ERROR_FILE_NOT_FOUND. Both mean the drive is gone.
    case ERROR_FILE_NOT_FOUND: return driveMissing() ? kFileNoDrive : kFileNotFound;
    case ERROR_PATH_NOT_FOUND: return driveMissing() ? kFileNoDrive : kFileNoDirectory;
    case ERROR_INVALID_DRIVE: return kFileNoDrive;
    case ERROR_TOO_MANY_OPEN_FILES: return kFileTooManyOpen;
    case ERROR_ACCESS_DENIED:
        // Read-only is told apart only for an opening that wants to write and has a path. Denied
        // access to a file with FILE_ATTRIBUTE_READONLY gives kFileReadOnly; anything else gives
        // kFileAccessDenied.
        if (wantWrite && widePath) {
            DWORD attributes = GetFileAttributesW(wc(widePath));
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
                return kFileReadOnly;
        }
        return kFileAccessDenied;
    case ERROR_NOT_READY: return kFileNotReady;
    case ERROR_SHARING_VIOLATION: return kFileLocked;
    // Network failures by number: 51, 53, 64, 65, 67 and 1222.
    case ERROR_REM_NOT_LIST:
    case ERROR_BAD_NETPATH:
    case ERROR_NETNAME_DELETED:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_BAD_NET_NAME:
    case ERROR_NO_NETWORK:
        return kFileBadNetworkPath;
    case ERROR_FILE_EXISTS: return kFileExists;
    case ERROR_INVALID_PARAMETER: return kFileBadParameter;
    case ERROR_INVALID_NAME: return kFileBadName;
    default: return kFileUnknown;
    }
}

File::File() = default;

File::~File() { close(); }

void File::close() {
    LastErrorKeeper keep;
    // The view is unmapped before the mapping is closed. The locks are released before the handle
    // is closed, since they belong to that handle.
    if (view_) UnmapViewOfFile(view_);
    if (mapping_) CloseHandle(mapping_);
    view_ = mapping_ = nullptr;
    if (handle_) {
        for (const auto& r : lockedRanges_)
            UnlockFile(handle_, DWORD(r.offset), DWORD(r.offset >> 32), DWORD(r.count), DWORD(r.count >> 32));
        CloseHandle(handle_);
        handle_ = nullptr;
    }
    lockedRanges_.clear();
    // These are the defaults a fresh open starts from; openName then sets the access flags again
    // from its own flags.
    readAccess_ = writeAccess_ = true;
    memoryMode_ = false;
    memoryChanged_ = false;
    memory_.clear();
    // shrink_to_fit releases the loaded buffer's memory, not just its contents.
    memory_.shrink_to_fit();
    memoryPosition_ = 0;
}

void* File::systemCreate(const char16_t* path, uint32_t access, uint32_t share, uint32_t creation,
                         uint32_t attributes) {
    HANDLE h = CreateFileW(wc(path), access, share, nullptr, creation, attributes, nullptr);
    // INVALID_HANDLE_VALUE becomes null, so throughout the class a null handle_ means no file is
    // open.
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

bool File::systemRead(void* buffer, uint32_t count, uint32_t* done) {
    DWORD n = 0;
    BOOL ok = ReadFile(handle_, buffer, count, &n, nullptr);
    *done = n;
    return ok != FALSE;
}

bool File::systemWrite(const void* buffer, uint32_t count, uint32_t* done) {
    DWORD n = 0;
    BOOL ok = WriteFile(handle_, buffer, count, &n, nullptr);
    *done = n;
    return ok != FALSE;
}

bool File::systemFlush() { return FlushFileBuffers(handle_) != FALSE; }

void File::pause(uint32_t milliseconds) { Sleep(milliseconds); }

void File::fail(const char* text) { lastError_ = String(text); }

void File::failFormat(const char* format, int value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    lastError_ = String(text);
}

void File::failWithSystemMessage() {
    lastError_ = String(narrowCopy(systemErrorMessage(GetLastError())));
}

int File::open(const char* name, uint32_t flags, uint32_t attributes) {
    // Setting or clearing kOpenWideName here tells openName how to read the untyped name pointer,
    // so the caller cannot set it wrongly.
    return openName(name, flags & ~uint32_t(kOpenWideName), attributes);
}

int File::open(const char16_t* name, uint32_t flags, uint32_t attributes) {
    return openName(name, flags | kOpenWideName, attributes);
}

bool File::resolveName(const void* name, uint32_t flags, uint32_t* creation) {
    uint32_t kind = flags & kNameKindMask;
    std::u16string given;
    if (name) {
        if (flags & kOpenWideName) given = static_cast<const char16_t*>(name);
        else given = wideCopy(static_cast<const char*>(name));
    }
    std::u16string path;
    // The name is not used here: temporaryFileName has already created an empty file, which
    // CREATE_ALWAYS then opens and truncates.
    if (kind == kNameNewTempFile) {
        path = temporaryFileName(std::u16string_view());
        if (path.empty()) return false;
        *creation = CREATE_ALWAYS;
    } else if (kind == kNameInTempFolder) {
        // An empty name sets ERROR_INVALID_NAME, which fileErrorFromSystemError turns into
        // kFileBadName.
        if (given.empty()) { SetLastError(ERROR_INVALID_NAME); return false; }
        // The temporary folder ends in a backslash, so "setup.log" becomes "<temp>\setup.log".
        path = systemTempFolder() + given;
        *creation = CREATE_ALWAYS;
    } else {
        if (given.empty()) { SetLastError(ERROR_INVALID_NAME); return false; }
        path = given;
    }
    wideName_ = String(std::u16string_view(path));
    // A narrow name given as such is kept as given; otherwise the convention's copy.
    if (kind == kNameIsPath && !(flags & kOpenWideName) && name) name_ = String(static_cast<const char*>(name));
    else name_ = String(narrowCopy(path));
    return true;
}

int File::openName(const void* name, uint32_t flags, uint32_t attributes) {
    // A reused object drops its previous file before anything else.
    close();
    name_.clear();
    wideName_.clear();
    readAccess_ = !(flags & kOpenNoRead);
    writeAccess_ = !(flags & kOpenNoWrite);

    DWORD access = (readAccess_ ? GENERIC_READ : 0) | (writeAccess_ ? GENERIC_WRITE : 0);
    DWORD share = ((flags & kOpenShareRead) ? FILE_SHARE_READ : 0) | ((flags & kOpenShareWrite) ? FILE_SHARE_WRITE : 0);
    // Sharing is widened for the access the caller does not take. Opened without read but sharing
    // write also shares read; opened without write but sharing read also shares write.
    if (!readAccess_ && (share & FILE_SHARE_WRITE)) share |= FILE_SHARE_READ;
    if (!writeAccess_ && (share & FILE_SHARE_READ)) share |= FILE_SHARE_WRITE;

    // The creation bits index this table: 0 opens or creates, 1 needs an existing file, 2 needs a
    // new one, and 3 creates or truncates. The temporary-name kinds override it with
    // CREATE_ALWAYS.
    static const DWORD kCreation[4] = {OPEN_ALWAYS, OPEN_EXISTING, CREATE_NEW, CREATE_ALWAYS};
    uint32_t creation = kCreation[flags & kCreationMask];

    int code = kFileOk;
    if (!resolveName(name, flags, &creation)) {
        // No path is passed, because no usable name was formed that could be tested for a missing
        // drive.
        code = fileErrorFromSystemError(GetLastError(), nullptr, writeAccess_);
    } else {
        int retries = 0;
        for (;;) {
            handle_ = systemCreate(wideName_.w_str(), access, share, creation, attributes);
            if (handle_) break;
            DWORD error = GetLastError();
            // The retry-once pause applies to any error and counts toward the sharing limit. A
            // file that stays locked therefore gets six attempts either way: 1 + 1 + 4 with the
            // flag, 1 + 5 without.
            if ((flags & kOpenRetryOnce) && retries == 0) {
                ++retries;
                pause(kRetryOncePause);
                continue;
            }
            if (error == ERROR_SHARING_VIOLATION && !(flags & kOpenNoSharingRetry) && retries < kMaxSharingRetries) {
                ++retries;
                pause(kSharingRetryPause);
                continue;
            }
            SetLastError(error);
            break;
        }
        if (!handle_) {
            code = fileErrorFromSystemError(GetLastError(), wideName_.w_str(), writeAccess_);
        } else if ((flags & kOpenLoadIntoMemory) && !loadIntoMemory()) {
            close();
            code = kFileReadIntoMemory;
        }
    }

    if (code != kFileOk) {
        fail(fileErrorText(code));
        if (flags & kOpenRequired) {
            // A required file's failure goes to fatalStopWide with the path and the error text; a
            // path never formed is shown blank.
            fatalStopWide(u"Failed to open required file:\r\n%s\r\n\r\n%s",
                          wideName_.empty() ? u"" : wideName_.w_str(), fileErrorTextWide(code).c_str());
        }
        return code;
    }
    if (flags & kOpenAppend) seekFromEnd(0);
    // With kOpenCloseAfter the open only checks or creates the file, and kFileOk is returned with
    // nothing left open.
    if (flags & kOpenCloseAfter) close();
    return kFileOk;
}

bool File::loadIntoMemory() {
    int64_t bytes = size();
    // Sizes above 0x7FFFFFFF are refused, and a failed allocation is caught, so an oversized file
    // fails the open instead of throwing.
    if (bytes < 0 || bytes > 0x7FFFFFFF) return false;
    std::vector<uint8_t> data;
    try {
        data.resize(size_t(bytes));
    } catch (const std::bad_alloc&) {
        return false;
    }
    size_t done = 0;
    while (done < data.size()) {
        uint32_t piece = uint32_t(data.size() - done < size_t(kFileWritePiece) ? data.size() - done : kFileWritePiece);
        uint32_t n = 0;
        // Reads in pieces of at most kFileWritePiece. A read that returns 0 before the buffer is
        // full means the file ended early, and the load fails.
        if (!systemRead(data.data() + done, piece, &n) || n == 0) return false;
        done += n;
    }
    memory_ = std::move(data);
    // The handle stays open. From here on memoryPosition_ never exceeds memory_.size(): every seek
    // is checked, reads advance by what they copy, and writes move it to the end.
    memoryPosition_ = 0;
    memoryMode_ = true;
    memoryChanged_ = false;
    return true;
}

bool File::checkReadable() {
    if (!readAccess_) { fail("Read access denied"); return false; }
    if (!handle_ && !memoryMode_) { fail("File not open"); return false; }
    return true;
}

bool File::readExact(void* buffer, int32_t count) {
    if (count == 0) return true;
    if (count < 0) { failFormat("Illegal block size %d", count); return false; }
    if (!buffer) { fail("read(NULL)"); return false; }
    if (!checkReadable()) return false;
    if (memoryMode_) {
        // In memory the read is all or nothing: with 10 bytes left, a read of 16 fails and the
        // position does not move.
        if (memory_.size() - memoryPosition_ < size_t(count)) { fail("Read past end of file"); return false; }
        std::memcpy(buffer, memory_.data() + memoryPosition_, size_t(count));
        memoryPosition_ += size_t(count);
        return true;
    }
    uint32_t n = 0;
    if (!systemRead(buffer, uint32_t(count), &n)) { failWithSystemMessage(); return false; }
    // On a handle a short read still fails, but the position has already moved past the bytes that
    // were read.
    if (n != uint32_t(count)) { fail("Read past end of file"); return false; }
    return true;
}

// Unlike readExact, a count of 0 is an error here. The result 0 stands both for the end of the
// data and for any failure.
int32_t File::readSome(void* buffer, int32_t count) {
    if (count <= 0) { failFormat("Illegal block size %d", count); return 0; }
    if (!buffer) { fail("NULL block pointer"); return 0; }
    if (!checkReadable()) return 0;
    if (memoryMode_) {
        size_t n = memory_.size() - memoryPosition_;
        if (n > size_t(count)) n = size_t(count);
        if (n) std::memcpy(buffer, memory_.data() + memoryPosition_, n);
        memoryPosition_ += n;
        return int32_t(n);
    }
    uint32_t n = 0;
    if (!systemRead(buffer, uint32_t(count), &n)) { failWithSystemMessage(); return 0; }
    return int32_t(n);
}

bool File::write(const void* buffer, int32_t count) {
    if (count == 0) return true;
    if (count < 0) { failFormat("Illegal block size %d", count); return false; }
    if (!buffer) { fail("NULL block pointer"); return false; }
    if (!writeAccess_) { fail("Write access denied"); return false; }
    if (memoryMode_) {
        auto* p = static_cast<const uint8_t*>(buffer);
        // Memory writes always append, whatever the position: with 100 bytes and position 0,
        // writing 10 gives 110 bytes and position 110.
        memory_.insert(memory_.end(), p, p + count);
        memoryPosition_ = memory_.size();
        memoryChanged_ = true;
        return true;
    }
    if (!handle_) { fail("File not open"); return false; }
    auto* p = static_cast<const uint8_t*>(buffer);
    int32_t left = count;
    while (left > 0) {
        uint32_t piece = uint32_t(left < kFileWritePiece ? left : kFileWritePiece);
        uint32_t n = 0;
        if (!systemWrite(p, piece, &n)) { failWithSystemMessage(); return false; }
        // A short write is retried: the next call names the cause (a full disk).
        if (n == 0) { fail("Not all data could be written"); return false; }
        p += n;
        left -= int32_t(n);
    }
    // With flushAfterWrite_, the data is flushed once per call, after all pieces.
    if (flushAfterWrite_ && !systemFlush()) { failWithSystemMessage(); return false; }
    return true;
}

namespace {
int64_t moveMemoryPosition(size_t* position, size_t size, int64_t base, int64_t offset) {
    int64_t target = base + offset;
    // Targets outside 0 to size are refused and the position is kept: size 100, base 90 and offset
    // 20 give 110, so the result is -1. A handle may be moved past the end; memory may not.
    if (target < 0 || target > int64_t(size)) return -1;
    *position = size_t(target);
    return target;
}

int64_t moveHandle(HANDLE h, int64_t offset, DWORD method) {
    LARGE_INTEGER distance, result;
    distance.QuadPart = offset;
    if (!SetFilePointerEx(h, distance, &result, method)) return -1;
    return result.QuadPart;
}
}  // namespace

int64_t File::seek(int64_t offset) {
    if (memoryMode_) return moveMemoryPosition(&memoryPosition_, memory_.size(), 0, offset);
    if (!handle_) return -1;
    return moveHandle(handle_, offset, FILE_BEGIN);
}

int64_t File::seekRelative(int64_t offset) {
    if (memoryMode_) return moveMemoryPosition(&memoryPosition_, memory_.size(), int64_t(memoryPosition_), offset);
    if (!handle_) return -1;
    return moveHandle(handle_, offset, FILE_CURRENT);
}

int64_t File::seekFromEnd(int64_t offset) {
    if (memoryMode_) return moveMemoryPosition(&memoryPosition_, memory_.size(), int64_t(memory_.size()), offset);
    if (!handle_) return -1;
    return moveHandle(handle_, offset, FILE_END);
}

int64_t File::tell() {
    if (memoryMode_) return int64_t(memoryPosition_);
    if (!handle_) return -1;
    return moveHandle(handle_, 0, FILE_CURRENT);
}

int64_t File::size() {
    if (memoryMode_) return int64_t(memory_.size());
    if (!handle_) return -1;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle_, &info)) return -1;
    // The two 32-bit halves are joined: high 1 and low 0 give 4,294,967,296.
    return (int64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

bool File::readWhole(String& out) {
    int64_t total = size();
    int64_t position = tell();
    if (total < 0 || position < 0) {
        if (!handle_ && !memoryMode_) fail("File not open");
        else failWithSystemMessage();
        return false;
    }
    if (position > total) { fail("Read past end of file"); return false; }
    // Reads from the current position to the end, not the whole file: size 1000 at position 200
    // gives 800 bytes.
    int64_t bytes = total - position;
    // Anything above 0x7FFFFF00 bytes is refused as kFileTooLarge before any buffer is sized.
    if (bytes > 0x7FFFFF00) { fail(fileErrorText(kFileTooLarge)); return false; }
    out.setLength(int32_t(bytes));
    if (bytes == 0) return true;
    if (!readExact(const_cast<uint8_t*>(out.bytes()), int32_t(bytes))) {
        // On failure `out` is emptied, so it never holds a partial read.
        out.clear();
        return false;
    }
    return true;
}

bool File::writeWhole(const void* data, int32_t count) {
    if (count < 0) { failFormat("Illegal block size %d", count); return false; }
    if (!writeAccess_) { fail("Write access denied"); return false; }
    if (memoryMode_) {
        // In memory, the buffer is emptied and written anew.
        memory_.clear();
        memoryPosition_ = 0;
        memoryChanged_ = true;
        return write(data, count);
    }
    if (!handle_) { fail("File not open"); return false; }
    if (seek(0) != 0) { failWithSystemMessage(); return false; }
    if (!write(data, count)) return false;
    // SetEndOfFile cuts the file at the end of the new data: a 100-byte file rewritten with 40
    // bytes ends at 40, and a count of 0 empties it.
    if (!SetEndOfFile(handle_)) { failWithSystemMessage(); return false; }
    return true;
}

bool File::lockRange(int64_t offset, int64_t count) {
    if (count <= 0 || offset < 0) { fail(fileErrorText(kFileBadParameter)); return false; }
    if (!handle_) { fail("File not open"); return false; }
    // Offset and count are split into low and high 32-bit halves.
    if (!LockFile(handle_, DWORD(offset), DWORD(offset >> 32), DWORD(count), DWORD(count >> 32))) {
        failWithSystemMessage();
        return false;
    }
    // Recorded so that close can release every lock still held before it closes the handle.
    lockedRanges_.push_back({offset, count});
    return true;
}

bool File::unlockRange(int64_t offset, int64_t count) {
    if (count <= 0 || offset < 0) { fail(fileErrorText(kFileBadParameter)); return false; }
    if (!handle_) { fail("File not open"); return false; }
    if (!UnlockFile(handle_, DWORD(offset), DWORD(offset >> 32), DWORD(count), DWORD(count >> 32))) {
        failWithSystemMessage();
        return false;
    }
    // Only the first record with the same offset and count is removed.
    for (size_t i = 0; i < lockedRanges_.size(); ++i) {
        if (lockedRanges_[i].offset == offset && lockedRanges_[i].count == count) {
            lockedRanges_.erase(lockedRanges_.begin() + std::ptrdiff_t(i));
            break;
        }
    }
    return true;
}

// Maps the whole file (sizes 0), with rights that follow writeAccess_; later calls return the
// cached view.
void* File::mapView() {
    if (view_) return view_;
    if (!handle_) { fail("File not open"); return nullptr; }
    DWORD protect = writeAccess_ ? PAGE_READWRITE : PAGE_READONLY;
    DWORD viewAccess = writeAccess_ ? FILE_MAP_WRITE : FILE_MAP_READ;
    mapping_ = CreateFileMappingW(handle_, nullptr, protect, 0, 0, nullptr);
    if (!mapping_) { failWithSystemMessage(); return nullptr; }
    view_ = MapViewOfFile(mapping_, viewAccess, 0, 0, 0);
    // When the view fails, the mapping is closed as well, so both stay null and a later call
    // starts over.
    if (!view_) {
        failWithSystemMessage();
        LastErrorKeeper keep;
        CloseHandle(mapping_);
        mapping_ = nullptr;
    }
    return view_;
}
