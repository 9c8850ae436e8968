// Test helper for the process launcher: reports how it was started.
//   launch_probe <report file> [exit code] [inheritable event handle, decimal]
// Writes UTF-16 lines "cwd=<current folder>" and
// "show=<wShowWindow, or - without STARTF_USESHOWWINDOW>" and, when a handle is given,
// sets that event (which works only if it was inherited). Exits with the given code.
#include <windows.h>

#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 99;
    wchar_t folder[MAX_PATH * 2] = {};
    GetCurrentDirectoryW(DWORD(std::size(folder)), folder);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    wchar_t show[16] = L"-";
    if (startup.dwFlags & STARTF_USESHOWWINDOW) swprintf(show, 16, L"%u", unsigned(startup.wShowWindow));

    std::wstring report = std::wstring(L"cwd=") + folder + L"\nshow=" + show + L"\n";
    HANDLE file = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 98;
    DWORD written;
    WriteFile(file, report.data(), DWORD(report.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(file);

    if (argc > 3) SetEvent(reinterpret_cast<HANDLE>(std::wcstoul(argv[3], nullptr, 10)));
    return argc > 2 ? int(std::wcstoul(argv[2], nullptr, 10)) : 0;
}
