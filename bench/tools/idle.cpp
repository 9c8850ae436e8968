// A small idle Windows process that keeps Wine's desktop (explorer.exe /desktop) alive for
// the whole benchmark: without one, Wine starts the desktop on demand and closes it a few
// seconds after the last process, which adds about a second to some runs at random.
//
//   idle.exe <stop file>
//
// Owns a hidden window (so the desktop is started now, not during a measured run) and
// waits until <stop file> exists.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    GetDesktopWindow();
    HWND window = CreateWindowExW(0, L"STATIC", L"ventrolo bench idle", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        if (GetFileAttributesW(argv[1]) != INVALID_FILE_ATTRIBUTES) break;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 250, QS_ALLINPUT);
    }
    if (window) DestroyWindow(window);
    return 0;
}
