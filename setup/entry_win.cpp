/*
 * Runs the process from start to end. It sets up crash and out-of-memory handling, OLE and the
 * take-ownership privilege, and registers the run context with the stops. It then parses the
 * command line and runs either the uninstaller or the installation. Every branch ends in
 * orderlyExit or a stop.
 */
#include "setup/entry.h"

#include <ole2.h>

#include "crash/crash_report.h"
#include "lib/out_of_memory.h"
#include "lib/privileges.h"
#include "lib/win32.h"
#include "run/run_context.h"
#include "setup/installation_run.h"
#include "setup/stops.h"
#include "ui/box_prompt.h"
#include "uninstall/uninstaller.h"

namespace {
void loadApplicationIcons(RunWindows& w) {
    auto instance = static_cast<HINSTANCE>(w.instance);
    // Icon resource 1 is loaded twice, at the system's large and small icon sizes.
    w.iconLarge = LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                             GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR);
    w.iconSmall = LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                             GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR);
}
}  // namespace

void runProgram(HINSTANCE instance) {
    // The one run of this process; this function never returns, so it lives until the end.
    RunContext run;
    SetUnhandledExceptionFilter(crashReportFilter);
    installOutOfMemoryHandler();
    OleInitialize(nullptr);
    enablePrivilege(u"SeTakeOwnershipPrivilege");
    // This is done before anything can stop the run, so that the handlers called without a context
    // find this one.
    installStops(run);
    run.windows.instance = instance;
    loadApplicationIcons(run.windows);

    const char16_t* whole = c16(GetCommandLineW());
    CommandLineResult parsed = parseCommandLine(argumentsAfterProgram(whole));
    if (!parsed.ok) usageStop(parsed.error);
    run.commandLine = parsed.line;

    BoxPrompt boxes(run.windows);
    if (run.commandLine.uninstall) {
        if (run.commandLine.uninstallProduct.empty()) usageStop(u"Product name required");
        chooseRunMode(run, boxes);
        if (runUninstaller(run, run.commandLine.uninstallProduct)) uninstallCompleted(run, run.commandLine.uninstallProduct);
        // The exit code is 0 whether or not the uninstaller succeeded; only success records the
        // completion.
        orderlyExit(run, 0);
    }
    runInstallation(run, boxes);
    orderlyExit(run, 1);
}
