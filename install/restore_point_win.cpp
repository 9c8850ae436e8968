/*
 * Brackets the installation in a System Restore point through SRSetRestorePointW, looked up in
 * srclient.dll at run time. createRestorePoint starts the change and stores the sequence number
 * the call returns in the run state. commitRestorePoint passes that number back to end the same
 * change, so it must follow a successful create. A failed create clears the package bit, which
 * turns the later commit into nothing.
 */
#include "install/restore_point.h"

#include <windows.h>
#include <srrestoreptapi.h>

#include "lib/file.h"
#include "lib/system_library.h"
#include "lib/win32.h"
#include "package/product_flags.h"
#include "run/messages.h"
#include "run/run_context.h"

namespace {
// srclient.dll packs its structures to one byte: the sequence number follows the status
// word directly. The platform header's declarations carry the packing.
static_assert(sizeof(STATEMGRSTATUS) == 12, "STATEMGRSTATUS is packed");
static_assert(sizeof(RESTOREPOINTINFOW) == 16 + 2 * MAX_DESC_W, "RESTOREPOINTINFOW is packed");

using SetRestorePointW = BOOL(WINAPI*)(PRESTOREPOINTINFOW, PSTATEMGRSTATUS);

SetRestorePointW restoreEntryPoint() {
    // The library is loaded and the export looked up again on each call.
    HMODULE dll = loadSystemLibrary(L"srclient.dll");
    if (!dll) return nullptr;
    return reinterpret_cast<SetRestorePointW>(reinterpret_cast<void*>(GetProcAddress(dll, "SRSetRestorePointW")));
}

bool callRestore(RunContext& run, DWORD eventType, DWORD& error) {
    SetRestorePointW entry = restoreEntryPoint();
    if (!entry) {
        error = GetLastError();
        // A failed lookup that left no error code is reported as ERROR_PROC_NOT_FOUND.
        if (error == ERROR_SUCCESS) error = ERROR_PROC_NOT_FOUND;
        return false;
    }
    RESTOREPOINTINFOW info{};
    info.dwEventType = eventType;
    info.dwRestorePtType = APPLICATION_INSTALL;
    info.llSequenceNumber = run.state.restorePointSequence;
    std::u16string description = run.settings.productNameWide + u" " + run.settings.DisplayVersionWide;
    // lstrcpynW cuts the description to MAX_DESC_W - 1 characters plus its null.
    lstrcpynW(info.szDescription, wc(description), MAX_DESC_W);
    STATEMGRSTATUS status{};
    if (!entry(&info, &status)) {
        // The status code from the call wins; the last error is used only when that code is zero.
        error = status.nStatus ? status.nStatus : GetLastError();
        return false;
    }
    run.state.restorePointSequence = status.llSequenceNumber;
    return true;
}
}  // namespace

void createRestorePoint(RunContext& run) {
    if (!(run.productFlags2() & kFlag2RestorePoint)) return;
    run.progress.setStatus(run.message(kMessageCreatingRestorePoint));
    run.log.LogText("Creating restore point...");
    DWORD error = 0;
    if (callRestore(run, BEGIN_SYSTEM_CHANGE, error)) {
        run.log.LogText("OK\r\n");
        return;
    }
    run.log.LogText("FAILED\r\n");
    run.log.LogWide(systemErrorMessage(error));
    run.log.LogText("\r\n\r\n");
    run.productFlags2() &= ~uint32_t(kFlag2RestorePoint);
}

void commitRestorePoint(RunContext& run) {
    if (!(run.productFlags2() & kFlag2RestorePoint)) return;
    DWORD error = 0;
    if (!callRestore(run, END_SYSTEM_CHANGE, error)) run.log.LogText("Failed to commit restore point.\r\n");
}
