/*
 * Enumerates the top-level windows once for each installation rule and acts on the matching
 * windows according to the rule's mode. A mode posts close or quit, asks the user until the window
 * is gone, or ends the process. Afterwards only rules with flag bit 1 stay in the settings, and a
 * short message pump gives the closing windows time.
 */
#include "setup/auto_close.h"

#include <windows.h>

#include "install/folder_variables.h"
#include "lib/message_format.h"
#include "lib/text.h"
#include "lib/win32.h"
#include "package/messages.h"
#include "setup/dialogs.h"
#include "setup/run_state.h"

namespace {
std::u16string windowText(HWND h, bool className) {
    wchar_t buf[1024];
    int n = className ? GetClassNameW(h, buf, 1024) : GetWindowTextW(h, buf, 1024);
    return fromWide(buf, size_t(n > 0 ? n : 0));
}

bool ruleMatches(const AutoCloseApp& rule, HWND h) {
    std::u16string cls = wideCopy(rule.windowClass), title = wideCopy(rule.windowTitle);
    // Unlike autoCloseTextMatches, a rule with neither a class nor a title matches no window, so
    // such a rule can never close every window.
    if (cls.empty() && title.empty()) return false;
    if (!cls.empty() && !autoCloseTextMatches(cls, windowText(h, true))) return false;
    if (!title.empty() && !autoCloseTextMatches(title, windowText(h, false))) return false;
    return true;
}

struct Visit {
    const AutoCloseApp* rule;
};

BOOL CALLBACK visitWindow(HWND h, LPARAM p) {
    const AutoCloseApp& rule = *reinterpret_cast<Visit*>(p)->rule;
    if (!ruleMatches(rule, h)) return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    // The installer's own windows are never closed.
    if (pid == GetCurrentProcessId()) return TRUE;
    switch (rule.mode) {
    case 0: PostMessageW(h, WM_CLOSE, 0, 0); break;
    case 1: PostMessageW(h, WM_QUIT, 0, 0); break;
    case 2: {
        std::u16string text = formatMessage(message(99), {wideCopy(rule.displayName)});
        ExpandProductPlaceholders(text);
        // Retry shows the box again while the window still exists. Cancel ends the run through
        // cancelRun, which does not return.
        while (IsWindow(h)) {
            int answer = MessageBoxW(static_cast<HWND>(dialogOwner()), wc(text), wc(message(65)),
                                     MB_RETRYCANCEL | MB_ICONEXCLAMATION | MB_SETFOREGROUND);
            if (answer == IDCANCEL) cancelRun();
        }
        break;
    }
    case 3: {
        HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
        if (process) {
            TerminateProcess(process, 1);
            CloseHandle(process);
        }
        break;
    }
    default: break;
    }
    return TRUE;
}
}  // namespace

bool autoCloseTextMatches(const std::u16string& rule, const std::u16string& text) {
    if (rule.empty()) return true;
    // For example, *Editor matches "My Editor - notes". A rule without the star must equal the
    // whole text, case included.
    if (rule[0] == u'*') return text.find(rule.substr(1)) != std::u16string::npos;
    return rule == text;
}

void closeApplicationsBeforeInstalling() {
    std::vector<AutoCloseApp>& rules = settings().autoCloseList;
    if (rules.empty()) return;
    for (const AutoCloseApp& rule : rules) {
        if (!(rule.flags & 1)) continue;
        Visit visit{&rule};
        EnumWindows(visitWindow, LPARAM(&visit));
    }
    std::vector<AutoCloseApp> kept;
    for (const AutoCloseApp& rule : rules) if (rule.flags & 2) kept.push_back(rule);
    rules.swap(kept);
    DWORD start = GetTickCount();
    // Pumps messages for about a third of a second, in 20 ms steps, so that the posted closes are
    // handled before the files are placed.
    while (GetTickCount() - start < 333) {
        pumpPendingMessages();
        Sleep(20);
    }
    if (runState().backgroundWindow) SetForegroundWindow(runState().backgroundWindow);
}
