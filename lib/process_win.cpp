/*
 * Starts a child process from a command line and, when asked, waits for it and returns its exit
 * code. The option bits choose the working folder, the window's show state, handle inheritance,
 * creation flags, a message box on failure and the kind of wait. launchFailureText builds that
 * box's text, and waitPumpingMessages keeps this thread's windows answering during the wait. The
 * result is kLaunchNotStarted with the system error left as the last error, kLaunchExitCodeUnknown
 * when there was no wait or no code could be read, or else the child's exit code.
 */
#include "lib/process.h"

#include <windows.h>

#include <vector>

#include "lib/file.h"
#include "lib/wide_format.h"
#include "lib/handles.h"
#include "lib/win32.h"

namespace {

// The system's text, with this module's own wording when the system has none.
std::u16string systemErrorText(uint32_t error) {
    // When the system has no text, the number is used instead, so error 2 gives "Error 2".
    std::u16string text = systemMessageText(error);
    if (text.empty()) text = formatWide(u"Error %u", unsigned(error));
    return text;
}

// The build stops if the system headers give these constants numbers other than the ones written
// here.
static_assert(NORMAL_PRIORITY_CLASS == 0x20 && IDLE_PRIORITY_CLASS == 0x40 && HIGH_PRIORITY_CLASS == 0x80 &&
              CREATE_NEW_CONSOLE == 0x10);
static_assert(SW_HIDE == 0 && SW_SHOWMAXIMIZED == 3 && SW_MINIMIZE == 6);

// Waits for the process while dispatching this thread's window messages, so that pages
// stay responsive; messages already queued are handled before the first wait.
bool waitPumpingMessages(HANDLE process) {
    bool quit = false;
    WPARAM quitCode = 0;
    DWORD result;
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // Keep the quit request for the caller's own loop.
                quit = true;
                quitCode = msg.wParam;
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // This call wakes at least every 75 ms and whenever new input arrives, which hands control
        // back to the draining loop above. Any result other than the process ending or a failure
        // just loops again.
        result = MsgWaitForMultipleObjects(1, &process, FALSE, 75, QS_ALLINPUT);
        if (result == WAIT_OBJECT_0 || result == WAIT_FAILED) break;
    }
    // Only one quit is re-posted, carrying the last code seen, and only after the wait is over.
    if (quit) PostQuitMessage(int(quitCode));
    // The result is false when the wait itself failed, so the caller reads no exit code.
    return result == WAIT_OBJECT_0;
}

}  // namespace

std::u16string launchFailureText(std::u16string_view commandLine, uint32_t error) {
    std::u16string text = u"Unable to create process:\r\n";
    text += commandLine;
    text += u"\r\n\r\n";
    text += systemErrorText(error);
    return text;
}

uint32_t launchProcess(std::u16string_view commandLine, uint32_t options, std::u16string_view workingFolder) {
    // CreateProcessW may write into the command line buffer.
    std::vector<wchar_t> command(commandLine.begin(), commandLine.end());
    // The copy ends in a zero because CreateProcessW takes the command line as a zero-terminated
    // string.
    command.push_back(L'\0');

    std::u16string folder(workingFolder);
    if (options & kLaunchOwnFolder) folder = programFolderOf(commandLine);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // A negative show command sets no show flag in STARTUPINFOW, so the child gets the system's
    // default.
    if (int show = launchShowCommand(options); show >= 0) {
        startup.dwFlags |= STARTF_USESHOWWINDOW;
        startup.wShowWindow = WORD(show);
    }
    PROCESS_INFORMATION info{};
    // An empty folder is passed as null, so the child starts in this process's current folder.
    BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr,
                                  (options & kLaunchInheritHandles) ? TRUE : FALSE, launchCreationFlags(options),
                                  nullptr, folder.empty() ? nullptr : wc(folder), &startup, &info);
    if (!started) {
        // The error is read at once because the message box below may set a new last error. It is
        // put back before returning so the caller still sees the launch failure.
        DWORD error = GetLastError();
        if (options & kLaunchShowFailure) {
            std::u16string text = launchFailureText(commandLine, error);
            MessageBoxW(nullptr, wc(text), L"Error", MB_OK | MB_ICONERROR);
        }
        SetLastError(error);
        return kLaunchNotStarted;
    }
    UniqueHandle thread(info.hThread), process(info.hProcess);
    // Only the process handle is used below, so the thread's owner is reset right away.
    thread.reset();

    uint32_t result = kLaunchExitCodeUnknown;
    if (options & kLaunchWait) {
        bool ended = (options & kLaunchPumpMessages) ? waitPumpingMessages(process.get())
                                                     : WaitForSingleObject(process.get(), INFINITE) == WAIT_OBJECT_0;
        DWORD exitCode;
        // The result stays kLaunchExitCodeUnknown without kLaunchWait, when the wait failed, or
        // when GetExitCodeProcess fails.
        if (ended && GetExitCodeProcess(process.get(), &exitCode)) result = exitCode;
    }
    return result;
}
