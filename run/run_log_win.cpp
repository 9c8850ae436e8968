/*
 * Keeps the log collection in a temporary file once it is opened. Entries collected earlier are
 * moved into the file and later ones are appended. readCollected replays the file from its start,
 * then returns the write position to its end. Closing removes the file.
 */
#include "run/run_log.h"

#include <windows.h>

#include <vector>

#include "lib/file_paths.h"
#include "lib/win32.h"

namespace {
bool writeAll(HANDLE handle, const char* data, size_t size) {
    while (size > 0) {
        // Writes at most 1 MiB per call so that the size fits a DWORD. A call that writes nothing
        // ends the loop as a failure instead of looping forever.
        DWORD piece = size > 0x100000 ? 0x100000 : DWORD(size), done = 0;
        if (!WriteFile(handle, data, piece, &done, nullptr) || done == 0) return false;
        data += done;
        size -= done;
    }
    return true;
}
}  // namespace

RunLog::~RunLog() { CloseCollection(); }

bool RunLog::OpenCollection() {
    if (open_) return true;
    std::u16string path = temporaryFileName({});
    if (path.empty()) return false;
    // The file is opened for reading as well as writing, so that readCollected can read back
    // through the same handle.
    HANDLE handle = CreateFileW(wc(path), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        LastErrorKeeper keep;
        DeleteFileW(wc(path));
        return false;
    }
    file_ = handle;
    open_ = true;
    path_ = path;
    std::string pending;
    // pending_ is emptied before collect runs, so the earlier entries go into the file rather than
    // back into memory.
    pending.swap(pending_);
    collect(pending);
    return true;
}

void RunLog::CloseCollection() {
    if (open_) CloseHandle(static_cast<HANDLE>(file_));
    file_ = nullptr;
    open_ = false;
    if (!path_.empty()) DeleteFileW(wc(path_));
    path_.clear();
    pending_.clear();
}

bool RunLog::collectionIsOpen() const { return open_; }

void RunLog::collect(std::string_view utf8) {
    if (utf8.empty()) return;
    if (open_) writeAll(static_cast<HANDLE>(file_), utf8.data(), utf8.size());
    else pending_ += utf8;
}

bool RunLog::readCollected(const std::function<bool(const char*, size_t)>& sink) const {
    if (!open_) return pending_.empty() || sink(pending_.data(), pending_.size());
    HANDLE handle = static_cast<HANDLE>(file_);
    LARGE_INTEGER zero = {};
    bool ok = SetFilePointerEx(handle, zero, nullptr, FILE_BEGIN) != FALSE;
    std::vector<char> buffer(0x10000);
    while (ok) {
        DWORD done = 0;
        if (!ReadFile(handle, buffer.data(), DWORD(buffer.size()), &done, nullptr)) ok = false;
        if (!ok || done == 0) break;
        if (!sink(buffer.data(), size_t(done))) ok = false;
    }
    // Later entries go to the end again.
    SetFilePointerEx(handle, zero, nullptr, FILE_END);
    return ok;
}
