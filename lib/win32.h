#pragma once
// Small Windows-only helpers shared by the engine's *_win.cpp files and the Win32 tests:
// the casts between portable wide text and Windows' wide text, a keeper for the thread's
// last error, existence checks for paths and a message pump.
#include <windows.h>

#include <cstddef>
#include <string>

// Portable code keeps wide text as char16_t; Windows takes the same 16-bit units as wchar_t.
inline const wchar_t* wc(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
inline const wchar_t* wc(const std::u16string& text) { return wc(text.c_str()); }
inline wchar_t* wc(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }
inline const char16_t* c16(const wchar_t* text) { return reinterpret_cast<const char16_t*>(text); }

// A copy of a zero-terminated, or of a counted, Windows wide text.
inline std::u16string fromWide(const wchar_t* text) { return std::u16string(c16(text)); }
inline std::u16string fromWide(const wchar_t* text, size_t length) { return std::u16string(c16(text), length); }

// Keeps the thread's last error across clean-up calls, so the caller still sees the
// error of the operation that failed.
class LastErrorKeeper {
public:
    LastErrorKeeper() : error_(GetLastError()) {}
    ~LastErrorKeeper() { SetLastError(error_); }
    DWORD error() const { return error_; }
    LastErrorKeeper(const LastErrorKeeper&) = delete;
    LastErrorKeeper& operator=(const LastErrorKeeper&) = delete;

private:
    DWORD error_;
};

// An existing file that is not a folder.
inline bool fileExists(const std::u16string& path) {
    DWORD attributes = GetFileAttributesW(wc(path));
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// An existing folder.
inline bool folderExists(const std::u16string& path) {
    DWORD attributes = GetFileAttributesW(wc(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Dispatches the window messages already waiting for this thread, so that its windows
// stay responsive during long work.
inline void pumpPendingMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}
