#include "setup/entry.h"

#include <ole2.h>

#include "crash/crash_report.h"
#include "install/reboot_operations.h"
#include "lib/fatal.h"
#include "lib/text.h"
#include "lib/win32.h"
#include "setup/installation_run.h"
#include "setup/run_state.h"
#include "setup/stops.h"
#include "uninstall/uninstaller.h"

namespace {
void enablePrivilege(const wchar_t* name) {
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
    TOKEN_PRIVILEGES tp{};
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (LookupPrivilegeValueW(nullptr, name, &tp.Privileges[0].Luid))
        AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr);
    CloseHandle(token);
}

void loadApplicationIcons(RunState& run) {
    run.iconLarge = static_cast<HICON>(LoadImageW(run.instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
        GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
    run.iconSmall = static_cast<HICON>(LoadImageW(run.instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
        GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
}
}  // namespace

void runProgram(HINSTANCE instance) {
    RunState& run = runState();
    run.programTitle = "Ventrolo Setup";
    run.programTitleWide = u"Ventrolo Setup";
    SetUnhandledExceptionFilter(crashReportFilter);
    run.commandLine = CommandLine{};
    OleInitialize(nullptr);
    enablePrivilege(L"SeTakeOwnershipPrivilege");
    installFatalHandler();
    // Folder removal deletes "thumbs.db" and "desktop.ini" at restart when they are held.
    installRestartDeletion();
    run.instance = instance;
    loadApplicationIcons(run);

    const char16_t* whole = c16(GetCommandLineW());
    CommandLineResult parsed = parseCommandLine(argumentsAfterProgram(whole));
    if (!parsed.ok) usageStop(parsed.error);
    run.commandLine = parsed.line;

    if (run.commandLine.uninstall) {
        if (run.commandLine.uninstallProduct.empty()) usageStop(u"Product name required");
        if (runUninstaller(run.commandLine.uninstallProduct)) uninstallCompleted(run.commandLine.uninstallProduct);
        orderlyExit(0);
    }
    runInstallation();
    orderlyExit(1);
}
