#include "install/restore_point.h"

#include <windows.h>

#include "lib/file.h"
#include "lib/win32.h"
#include "package/product_flags.h"
#include "run/messages.h"
#include "run/run_context.h"

namespace {
// The restore-point structures of srclient.dll, declared here because the mingw headers
// do not carry them.
constexpr DWORD kBeginSystemChange = 100;
constexpr DWORD kEndSystemChange = 101;
constexpr DWORD kApplicationInstall = 0;

struct RestorePointInfoW {
    DWORD eventType;
    DWORD restorePointType;
    INT64 sequenceNumber;
    WCHAR description[256];
};

struct StateManagerStatus {
    DWORD status;
    INT64 sequenceNumber;
};

using SetRestorePointW = BOOL(WINAPI*)(RestorePointInfoW*, StateManagerStatus*);


SetRestorePointW restoreEntryPoint() {
    HMODULE dll = LoadLibraryExW(L"srclient.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!dll) return nullptr;
    return reinterpret_cast<SetRestorePointW>(reinterpret_cast<void*>(GetProcAddress(dll, "SRSetRestorePointW")));
}

bool callRestore(RunContext& run, DWORD eventType, DWORD& error) {
    SetRestorePointW entry = restoreEntryPoint();
    if (!entry) {
        error = GetLastError();
        if (error == ERROR_SUCCESS) error = ERROR_PROC_NOT_FOUND;
        return false;
    }
    RestorePointInfoW info{};
    info.eventType = eventType;
    info.restorePointType = kApplicationInstall;
    info.sequenceNumber = run.state.restorePointSequence;
    std::u16string description = run.settings.productNameWide + u" " + run.settings.DisplayVersionWide;
    lstrcpynW(info.description, wc(description), 256);
    StateManagerStatus status{};
    if (!entry(&info, &status)) {
        error = status.status ? status.status : GetLastError();
        return false;
    }
    run.state.restorePointSequence = status.sequenceNumber;
    return true;
}
}  // namespace

void createRestorePoint(RunContext& run) {
    if (!(run.productFlags2() & kFlag2RestorePoint)) return;
    run.progress.setStatus(run.message(kMessageCreatingRestorePoint));
    run.log.LogText("Creating restore point...");
    DWORD error = 0;
    if (callRestore(run, kBeginSystemChange, error)) {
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
    if (!callRestore(run, kEndSystemChange, error)) run.log.LogText("Failed to commit restore point.\r\n");
}
