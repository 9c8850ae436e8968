#include "setup/stops.h"

#include <windows.h>
#include <ole2.h>

#include "lib/fatal.h"
#include "lib/handles.h"
#include "lib/paths.h"
#include "lib/win32.h"
#include "package/product_flags.h"
#include "run/messages.h"

namespace {
// The fatal handler runs where the system or a deep failure calls it, with no run in
// hand: it reaches the process's run through this pointer, set once at start-up.
RunContext* g_processRun = nullptr;
LONG g_fatalShowing = 0;

// An unattended run never waits for a click: without ProductFlags bit 35 its fatal error
// is not shown (the debugger output still gets it), and the exit code tells.
bool fatalBoxShown(const RunContext* run) {
    if (!run) return true;
    // Before the package has decided the run's mode, the command line's /a stands for it.
    bool automatic = run->visiblePrompt ? run->automatic : run->commandLine.automatic;
    return !automatic || run->productFlag(kFlagShowErrorsWhenAutomatic);
}

void showFatal(const std::u16string& text) {
    // A second fatal error while the first is on screen only ends the process.
    if (InterlockedExchange(&g_fatalShowing, 1) != 0) ExitProcess(1);
    OutputDebugStringW(wc(text));
    if (fatalBoxShown(g_processRun)) {
        std::u16string caption = g_processRun ? g_processRun->messageOr(kMessageErrorCaption, u"Error") : u"Error";
        MessageBoxW(nullptr, wc(text), wc(caption), MB_ICONERROR | MB_OK | MB_SETFOREGROUND);
    }
    if (g_processRun) orderlyExit(*g_processRun, 1);
    ExitProcess(1);
}
}  // namespace

void installStops(RunContext& run) {
    g_processRun = &run;
    setFatalHandler(showFatal);
}

RunContext* processRun() { return g_processRun; }

void usageStop(const std::u16string& message) {
    wchar_t path[MAX_PATH * 4];
    DWORD n = GetModuleFileNameW(nullptr, path, sizeof path / sizeof path[0]);
    std::u16string text = usageText(message, fileNameOf(fromWide(path, n)));
    if (text.size() > 8191) text.resize(8191);
    fatalStopText(text);
}

void orderlyExit(RunContext& run, int code) {
    RunWindows& w = run.windows;
    if (w.progressWindow) {
        DestroyWindow(static_cast<HWND>(w.progressWindow));
        w.progressWindow = nullptr;
    }
    if (w.backgroundWindow) {
        ShowWindow(static_cast<HWND>(w.backgroundWindow), SW_MINIMIZE);
        DestroyWindow(static_cast<HWND>(w.backgroundWindow));
        w.backgroundWindow = nullptr;
    }
    pumpPendingMessages();
    run.log.CloseCollection();
    if (w.notificationThread) {
        UniqueHandle thread(static_cast<HANDLE>(w.notificationThread));
        w.notificationThread = nullptr;
        WaitForSingleObject(thread.get(), INFINITE);
    }
    // The firewall entry that a notification needed is removed with the firewall code.
    OleUninitialize();
    ExitProcess(UINT(code));
}

void finishStep(RunContext& run, StepOutcome outcome) {
    if (outcome == StepOutcome::Continue) return;
    if (outcome == StepOutcome::Cancel && !run.automatic) {
        Question q;
        q.kind = QuestionKind::Warning;
        q.text = run.message(run.uninstalling ? kMessageUninstallCancelled : kMessageInstallCancelled);
        q.caption = run.message(kMessageCancelledCaption);
        run.prompt->ask(q);
    }
    orderlyExit(run, 1);
}
