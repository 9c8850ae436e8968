/*
 * Test helpers that reach files, folders, the registry and the environment directly through Win32
 * calls, not through the code under test. Paths are UTF-16 strings handed to the API through wc
 * and read back through fromWide. removeTree walks the entries that listFolder returns, and
 * freshFolder builds on removeTree. FileHolder starts a helper program, passing it a file and a
 * base event name, and waits for a ready event; release signals a second event and collects the
 * helper's exit code. SavedRegistryValue and SavedEnvironmentVariable capture a value, or its
 * absence, when constructed and restore it when destroyed, which undoes any set, remove or unset a
 * test makes.
 */
#include "tests/win32/support.h"

#include <gtest/gtest.h>

#include <iterator>

std::u16string testName() {
    // This reads the current test's info, so it is only meaningful while a test body is running.
    return utf8ToUtf16(::testing::UnitTest::GetInstance()->current_test_info()->name());
}

std::u16string testProgramFolder() {
    // The buffer holds twice MAX_PATH wide characters, leaving room for module paths longer than
    // the classic limit.
    wchar_t path[MAX_PATH * 2];
    // On success n is the number of characters written, not counting the terminator, and fromWide
    // uses it as the length.
    DWORD n = GetModuleFileNameW(nullptr, path, DWORD(std::size(path)));
    std::u16string text = fromWide(path, n);
    // Cuts at the last backslash, dropping it and the file name: C:\t\win32_tests.exe gives C:\t.
    return text.substr(0, text.find_last_of(u'\\'));
}

// Any attributes count as a hit, so this is true for folders as well as files.
bool exists(const std::u16string& path) { return GetFileAttributesW(wc(path)) != INVALID_FILE_ATTRIBUTES; }

void writeRaw(const std::u16string& path, const std::string& bytes) {
    // CREATE_ALWAYS truncates an existing file, and share mode 0 keeps other opens out while
    // writing.
    HANDLE h = CreateFileW(wc(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // An ASSERT failure returns from this helper, not from the calling test, so the caller carries
    // on unless it checks for a fatal failure.
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << utf8(path);
    DWORD n = 0;
    // A single WriteFile call writes the whole buffer; n receives the count actually written and
    // is checked only after the handle is closed.
    WriteFile(h, bytes.data(), DWORD(bytes.size()), &n, nullptr);
    CloseHandle(h);
    // A short write shows up here as a mismatch with the requested size.
    ASSERT_EQ(n, bytes.size());
}

std::string readRaw(const std::u16string& path) {
    // Full sharing lets this read succeed next to other handles that allow reading.
    HANDLE h = CreateFileW(wc(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    // The sentinel makes a content comparison also reveal a missing file, for example an expected
    // "ran\r\n" shown against "<missing>".
    if (h == INVALID_HANDLE_VALUE) return "<missing>";
    std::string data;
    char buffer[65536];
    DWORD n = 0;
    while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n) data.append(buffer, n);
    CloseHandle(h);
    return data;
}

std::vector<std::u16string> listFolder(const std::u16string& folder, const char16_t* pattern) {
    std::vector<std::u16string> names;
    WIN32_FIND_DATAW found;
    // The pattern follows a backslash, so the default u"*" lists every entry in the folder.
    HANDLE h = FindFirstFileW(wc(folder + u"\\" + pattern), &found);
    // A folder that is missing or unreadable gives an empty list, not an error.
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        std::u16string name = fromWide(found.cFileName);
        // The dot entries are skipped so that removeTree's recursion never revisits the folder
        // itself or climbs to its parent.
        if (name != u"." && name != u"..") names.push_back(name);
    } while (FindNextFileW(h, &found));
    FindClose(h);
    return names;
}

void removeTree(const std::u16string& folder) {
    for (const auto& name : listFolder(folder)) {
        std::u16string path = folder + u"\\" + name;
        // The attributes are read before the reset so the directory check uses the entry's own
        // flags.
        DWORD attributes = GetFileAttributesW(wc(path));
        // Clearing read-only first lets DeleteFileW remove files that tests marked read-only.
        SetFileAttributesW(wc(path), FILE_ATTRIBUTE_NORMAL);
        // Subfolders are emptied recursively first, because RemoveDirectoryW only removes empty
        // folders.
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) removeTree(path);
        else DeleteFileW(wc(path));
    }
    // Failures are ignored, so a folder still in use simply stays; freshFolder notices only
    // through CreateDirectoryW.
    RemoveDirectoryW(wc(folder));
}

bool freshFolder(const std::u16string& folder) {
    removeTree(folder);
    // Returns false when creation fails, and that includes the case where removal left the folder
    // in place.
    return CreateDirectoryW(wc(folder), nullptr) != FALSE;
}

FileHolder::FileHolder(const std::u16string& file) {
    // The counter keeps event names distinct within one process, and the process id keeps them
    // apart across runs that overlap.
    static int serial = 0;
    std::u16string event = u"ventrolo-hold-" + numberText(GetCurrentProcessId()) + u"-" + numberText(++serial);
    // Both events are manual-reset and start unsignalled. Only the base name goes on the command
    // line; the ready event carries a .ready suffix.
    release_ = CreateEventW(nullptr, TRUE, FALSE, wc(event));
    ready_ = CreateEventW(nullptr, TRUE, FALSE, wc(event + u".ready"));
    std::u16string exe = testProgramFolder() + u"\\hold_file.exe";
    // The command line is the quoted program, the quoted file, the event base name and 60000.
    std::u16string command = u"\"" + exe + u"\" \"" + file + u"\" " + event + u" 60000";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write into the command buffer, so command.data() gives it a writable one.
    // Handles are not inherited.
    if (!CreateProcessW(wc(exe), wc(command.data()), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        error_ = "cannot start " + utf8(exe);
        return;
    }
    // Only the process handle is kept; the thread handle is closed at once.
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    HANDLE waitFor[2] = {ready_, process_};
    // Waits up to 30 seconds for either the ready event or the helper's exit. Only WAIT_OBJECT_0,
    // the ready event, counts as success, so an early exit or a timeout sets an error.
    if (WaitForMultipleObjects(2, waitFor, FALSE, 30000) != WAIT_OBJECT_0) error_ = "helper did not take the file";
}

DWORD FileHolder::release() {
    // DWORD(-1) is returned when no helper was ever started.
    DWORD code = DWORD(-1);
    if (process_) {
        // Signalling release_ tells the helper to let go and exit. Waiting first keeps
        // GetExitCodeProcess from reporting STILL_ACTIVE, unless the 30 seconds run out.
        SetEvent(release_);
        WaitForSingleObject(process_, 30000);
        GetExitCodeProcess(process_, &code);
        CloseHandle(process_);
        process_ = nullptr;
    }
    if (release_) CloseHandle(release_);
    if (ready_) CloseHandle(ready_);
    // With the handles nulled, a second call, such as the destructor's after an explicit release,
    // does nothing and returns -1.
    release_ = ready_ = nullptr;
    return code;
}

SavedRegistryValue::SavedRegistryValue(HKEY root, std::u16string key, std::u16string name)
    : root_(root), key_(std::move(key)), name_(std::move(name)) {
    HKEY handle;
    // If the key cannot be opened, existed_ stays false, so the destructor removes the value
    // instead of restoring one.
    if (RegOpenKeyExW(root_, wc(key_), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) return;
    DWORD bytes = 0;
    // This first query passes no buffer; it only learns the value's type and its size in bytes.
    existed_ = RegQueryValueExW(handle, wc(name_), nullptr, &type_, nullptr, &bytes) == ERROR_SUCCESS;
    if (existed_) {
        data_.resize(bytes);
        RegQueryValueExW(handle, wc(name_), nullptr, &type_, data_.data(), &bytes);
        // The second resize trims the buffer to the size the read actually returned.
        data_.resize(bytes);
    }
    RegCloseKey(handle);
}

SavedRegistryValue::~SavedRegistryValue() {
    HKEY handle;
    // RegCreateKeyExW opens the key, or creates it if it is missing, before the restore.
    if (RegCreateKeyExW(root_, wc(key_), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr) != ERROR_SUCCESS)
        return;
    if (existed_)
        RegSetValueExW(handle, wc(name_), 0, type_, data_.data(), DWORD(data_.size()));
    else
        RegDeleteValueW(handle, wc(name_));
    RegCloseKey(handle);
}

void SavedRegistryValue::set(const std::u16string& text) {
    HKEY handle;
    // If the key cannot be opened, the assertion ends this method before anything is written.
    ASSERT_EQ(RegCreateKeyExW(root_, wc(key_), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(handle, wc(name_), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   DWORD((text.size() + 1) * 2));
    RegCloseKey(handle);
}

void SavedRegistryValue::remove() {
    HKEY handle;
    // A missing key means the value is absent already, so there is nothing to delete.
    if (RegOpenKeyExW(root_, wc(key_), 0, KEY_SET_VALUE, &handle) != ERROR_SUCCESS) return;
    RegDeleteValueW(handle, wc(name_));
    RegCloseKey(handle);
}

SavedEnvironmentVariable::SavedEnvironmentVariable(const wchar_t* name) : name_(name) {
    // Called with no buffer, this returns the size needed; a return of 0 is treated as the
    // variable being absent.
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n > 0) {
        std::vector<wchar_t> buffer(n + 1);
        GetEnvironmentVariableW(name, buffer.data(), DWORD(buffer.size()));
        saved_ = fromWide(buffer.data());
        existed_ = true;
    }
}

SavedEnvironmentVariable::~SavedEnvironmentVariable() {
    // Passing nullptr deletes the variable, so one that was absent before becomes absent again.
    SetEnvironmentVariableW(name_, existed_ ? wc(saved_) : nullptr);
}

void SavedEnvironmentVariable::set(const std::u16string& value) { SetEnvironmentVariableW(name_, wc(value)); }

// A null value removes the variable from this process's environment.
void SavedEnvironmentVariable::unset() { SetEnvironmentVariableW(name_, nullptr); }
