#include "setup/stops.h"

#include <windows.h>
#include <ole2.h>

#include "lib/fatal.h"
#include "lib/win32.h"
#include "setup/command_line.h"
#include "setup/run_state.h"

RunState& runState() {
    static RunState state;
    return state;
}

namespace {
CaptionSource g_captionSource = nullptr;
LONG g_fatalShowing = 0;

void showFatal(const std::u16string& text) {
    // A second fatal error while the first is on screen only ends the process.
    if (InterlockedExchange(&g_fatalShowing, 1) != 0) ExitProcess(1);
    std::u16string caption = g_captionSource ? g_captionSource() : std::u16string();
    if (caption.empty()) caption = u"Error";
    MessageBoxW(nullptr, wc(text), wc(caption), MB_ICONERROR | MB_OK | MB_SETFOREGROUND);
    orderlyExit(1);
}

}  // namespace

void setFatalCaptionSource(CaptionSource source) { g_captionSource = source; }

void installFatalHandler() { setFatalHandler(showFatal); }

void usageStop(const std::u16string& message) {
    wchar_t path[MAX_PATH * 4];
    DWORD n = GetModuleFileNameW(nullptr, path, sizeof path / sizeof path[0]);
    std::u16string program = fromWide(path, n);
    size_t slash = program.find_last_of(u"\\/");
    if (slash != std::u16string::npos) program.erase(0, slash + 1);
    std::u16string text = usageText(message, program);
    if (text.size() > 8191) text.resize(8191);
    fatalStopText(text);
}

void orderlyExit(int code) {
    RunState& run = runState();
    if (run.progressWindow) {
        DestroyWindow(run.progressWindow);
        run.progressWindow = nullptr;
    }
    if (run.backgroundWindow) {
        ShowWindow(run.backgroundWindow, SW_MINIMIZE);
        DestroyWindow(run.backgroundWindow);
        run.backgroundWindow = nullptr;
    }
    pumpPendingMessages();
    if (run.temporaryWorkingHandle != INVALID_HANDLE_VALUE) {
        CloseHandle(run.temporaryWorkingHandle);
        run.temporaryWorkingHandle = INVALID_HANDLE_VALUE;
    }
    if (!run.temporaryWorkingFile.empty()) DeleteFileW(wc(run.temporaryWorkingFile));
    if (run.notificationThread) {
        WaitForSingleObject(run.notificationThread, INFINITE);
        CloseHandle(run.notificationThread);
        run.notificationThread = nullptr;
    }
    // The firewall entry that a notification needed is removed with the firewall code.
    OleUninitialize();
    ExitProcess(UINT(code));
}
