// Starts one command line exactly as given (quotes included), waits for it and passes its
// exit code on. From a Unix shell, Wine re-quotes every argument, so a test that needs a
// particular command line (such as /d:"C:\Some Dir") hands it over whole through this.
//   run_command "<command line>"
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 255;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, argv[1], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 254;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 253;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return int(code);
}
