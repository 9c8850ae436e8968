// Test helper: opens a file with no sharing and holds it until the test sets the named
// event, or the timeout runs out.
//   hold_file <path> <event name> [timeout ms] [ready file]
// Once the file is open it sets "<event name>.ready" (for Windows callers) and creates the
// ready file (for scripts). Exit code: 0 released, 2 open failed, 3 timed out, 4 bad
// arguments.
#include <windows.h>

#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 4;
    DWORD timeout = argc > 3 ? DWORD(std::wcstoul(argv[3], nullptr, 10)) : 30000;
    HANDLE file = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 2;
    std::wstring readyName = std::wstring(argv[2]) + L".ready";
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, readyName.c_str());
    HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, argv[2]);
    if (ready) SetEvent(ready);
    if (argc > 4) {
        HANDLE marker = CreateFileW(argv[4], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
    }
    DWORD waited = release ? WaitForSingleObject(release, timeout) : (Sleep(timeout), WAIT_TIMEOUT);
    CloseHandle(file);
    if (ready) CloseHandle(ready);
    if (release) CloseHandle(release);
    return waited == WAIT_OBJECT_0 ? 0 : 3;
}
