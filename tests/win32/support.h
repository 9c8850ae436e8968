#pragma once
// Helpers shared by the Win32 tests: raw file access that bypasses the engine's file
// layer, scratch folders, a helper process that holds a file, and guards that put
// registry values and environment variables back. The wide-text casts (wc, c16,
// fromWide) come from lib/win32.h.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lib/text.h"
#include "lib/win32.h"

inline std::string utf8(const std::u16string& text) { return utf16ToUtf8(text); }
// A number in decimal digits.
inline std::u16string numberText(uint64_t n) { return utf8ToUtf16(std::to_string(n)); }

// The running test's name, for folders of its own.
std::u16string testName();
// The folder of win32_tests.exe, where the helper programs are built too.
std::u16string testProgramFolder();

bool exists(const std::u16string& path);
// Creates or replaces the file with exactly these bytes (a failed assertion otherwise).
void writeRaw(const std::u16string& path, const std::string& bytes);
// The file's bytes; "<missing>" when it cannot be opened.
std::string readRaw(const std::u16string& path);
// Names in the folder that match the pattern, without "." and "..".
std::vector<std::u16string> listFolder(const std::u16string& folder, const char16_t* pattern = u"*");
// Removes the folder with everything in it, read-only files included.
void removeTree(const std::u16string& folder);
// Removes what an earlier run left at the path and creates an empty folder there.
bool freshFolder(const std::u16string& folder);

// Starts tests/tools/hold_file.exe, which opens the file without sharing in another
// process, and waits until it holds it.
class FileHolder {
public:
    explicit FileHolder(const std::u16string& file);
    ~FileHolder() { release(); }
    FileHolder(const FileHolder&) = delete;
    FileHolder& operator=(const FileHolder&) = delete;
    // Empty once the helper holds the file.
    const std::string& error() const { return error_; }
    // Lets the file go and returns the helper's exit code.
    DWORD release();

private:
    HANDLE release_ = nullptr;
    HANDLE ready_ = nullptr;
    HANDLE process_ = nullptr;
    std::string error_;
};

// Keeps a registry value (or its absence) byte for byte and puts it back at the end.
class SavedRegistryValue {
public:
    SavedRegistryValue(HKEY root, std::u16string key, std::u16string name);
    ~SavedRegistryValue();
    SavedRegistryValue(const SavedRegistryValue&) = delete;
    SavedRegistryValue& operator=(const SavedRegistryValue&) = delete;
    // Sets the value to a REG_SZ text, creating the key when needed.
    void set(const std::u16string& text);
    void remove();

private:
    HKEY root_;
    std::u16string key_, name_;
    bool existed_ = false;
    DWORD type_ = 0;
    std::vector<BYTE> data_;
};

// Keeps an environment variable of this process (or its absence) and puts it back at the end.
class SavedEnvironmentVariable {
public:
    explicit SavedEnvironmentVariable(const wchar_t* name);
    ~SavedEnvironmentVariable();
    SavedEnvironmentVariable(const SavedEnvironmentVariable&) = delete;
    SavedEnvironmentVariable& operator=(const SavedEnvironmentVariable&) = delete;
    void set(const std::u16string& value);
    void unset();

private:
    const wchar_t* name_;
    std::u16string saved_;
    bool existed_ = false;
};
