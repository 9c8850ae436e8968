/*
 * Closes the applications named by the settings' auto-close rules. For each rule with flags bit 1
 * set, EnumWindows passes every top-level window to visitWindow, which checks the window's class
 * and title and then acts according to the rule's mode. A Visit carries the run and the rule in,
 * and the cancel result out, through LPARAM. Afterwards only the rules with bit 2 set stay in the
 * list.
 */
#include "install/auto_close.h"

#include <windows.h>

#include "lib/handles.h"
#include "lib/message_format.h"
#include "lib/text.h"
#include "lib/win32.h"
#include "run/messages.h"
#include "run/run_context.h"

namespace {
std::u16string windowText(HWND h, bool className) {
    wchar_t buf[1024];
    // A failed call or an empty text returns 0, which gives an empty string.
    int n = className ? GetClassNameW(h, buf, 1024) : GetWindowTextW(h, buf, 1024);
    return fromWide(buf, size_t(n > 0 ? n : 0));
}

bool ruleMatches(const AutoCloseApp& rule, HWND h) {
    std::u16string cls = wideCopy(rule.windowClass), title = wideCopy(rule.windowTitle);
    // A rule without a class or a title would match every window, so it matches none.
    if (cls.empty() && title.empty()) return false;
    if (!cls.empty() && !autoCloseTextMatches(cls, windowText(h, true))) return false;
    if (!title.empty() && !autoCloseTextMatches(title, windowText(h, false))) return false;
    return true;
}

struct Visit {
    RunContext& run;
    const AutoCloseApp& rule;
    bool cancelled = false;
};

BOOL CALLBACK visitWindow(HWND h, LPARAM p) {
    Visit& visit = *reinterpret_cast<Visit*>(p);
    const AutoCloseApp& rule = visit.rule;
    if (!ruleMatches(rule, h)) return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    // Windows of this process are never touched, even when a rule's text matches them.
    if (pid == GetCurrentProcessId()) return TRUE;
    switch (rule.mode) {
    case 0: PostMessageW(h, WM_CLOSE, 0, 0); break;
    case 1: PostMessageW(h, WM_QUIT, 0, 0); break;
    case 2: {
        RunContext& run = visit.run;
        Question q;
        q.kind = QuestionKind::RetryCancel;
        q.text = formatMessage(run.message(kMessageCloseApplication), {wideCopy(rule.displayName)});
        ExpandProductPlaceholders(q.text, run.settings);
        q.caption = run.message(kMessageWelcomeTitle);
        // Nobody can close the program in an unattended run: it ends as cancelled.
        q.defaultAnswer = false;
        // Each Retry asks again while the window still exists; returning FALSE from the callback
        // stops EnumWindows.
        while (IsWindow(h)) {
            if (!run.prompt->ask(q)) {
                visit.cancelled = true;
                return FALSE;
            }
        }
        break;
    }
    case 3: {
        UniqueHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, pid));
        if (process) TerminateProcess(process.get(), 1);
        break;
    }
    default: break;
    }
    return TRUE;
}
}  // namespace

bool closeApplicationsBeforeInstalling(RunContext& run) {
    std::vector<AutoCloseApp>& rules = run.settings.autoCloseList;
    if (rules.empty()) return true;
    for (const AutoCloseApp& rule : rules) {
        if (!(rule.flags & 1)) continue;
        Visit visit{run, rule};
        EnumWindows(visitWindow, LPARAM(&visit));
        if (visit.cancelled) return false;
    }
    std::vector<AutoCloseApp> kept;
    for (const AutoCloseApp& rule : rules) if (rule.flags & 2) kept.push_back(rule);
    // A rule with both bits set stays. On a cancel the function has already returned, so the list
    // is left unfiltered.
    rules.swap(kept);
    DWORD start = GetTickCount();
    // About a third of a second of message pumping gives the windows time to handle the posted
    // messages while this process keeps answering its own.
    while (GetTickCount() - start < 333) {
        pumpPendingMessages();
        Sleep(20);
    }
    if (run.windows.backgroundWindow) SetForegroundWindow(static_cast<HWND>(run.windows.backgroundWindow));
    return true;
}
