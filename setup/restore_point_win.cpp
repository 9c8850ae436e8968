/*
 * Creates and commits a System Restore point by calling SRSetRestorePointW from srclient.dll,
 * loaded from the system folder on each call. createRestorePoint sends the begin event and keeps
 * the sequence number it returns; commitRestorePoint sends the end event with that number, so it
 * must follow a successful create. Both do nothing unless ProductFlags2 bit 1 (0x2) is set, and a
 * failed create clears that bit so no commit follows.
 */
#include "setup/restore_point.h"

#include <windows.h>

#include "install/install_log.h"
#include "lib/file.h"
#include "lib/win32.h"
#include "package/container.h"
#include "package/messages.h"
#include "ui/progress.h"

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

// Set by the begin call; the end call sends the same number to close that restore point.
INT64 g_sequence = 0;

SetRestorePointW restoreEntryPoint() {
    HMODULE dll = LoadLibraryExW(L"srclient.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!dll) return nullptr;
    return reinterpret_cast<SetRestorePointW>(reinterpret_cast<void*>(GetProcAddress(dll, "SRSetRestorePointW")));
}

bool callRestore(DWORD eventType, DWORD& error) {
    SetRestorePointW entry = restoreEntryPoint();
    if (!entry) {
        error = GetLastError();
        // A missing DLL or function can leave the last error at zero, so a definite code is
        // reported instead.
        if (error == ERROR_SUCCESS) error = ERROR_PROC_NOT_FOUND;
        return false;
    }
    RestorePointInfoW info{};
    info.eventType = eventType;
    info.restorePointType = kApplicationInstall;
    info.sequenceNumber = g_sequence;
    std::u16string description = settings().productNameWide + u" " + settings().DisplayVersionWide;
    // lstrcpynW truncates to 255 characters plus the terminator, the size of the description
    // field.
    lstrcpynW(info.description, wc(description), 256);
    StateManagerStatus status{};
    if (!entry(&info, &status)) {
        // The status field holds the service's error when set; otherwise the thread's last error
        // is used.
        error = status.status ? status.status : GetLastError();
        return false;
    }
    g_sequence = status.sequenceNumber;
    return true;
}
}  // namespace

void createRestorePoint() {
    if (!(productFlags2() & 0x2)) return;
    setProgressMessage(97);
    LogText("Creating restore point...");
    DWORD error = 0;
    if (callRestore(kBeginSystemChange, error)) {
        LogText("OK\r\n");
        return;
    }
    LogText("FAILED\r\n");
    LogWide(systemErrorMessage(error));
    LogText("\r\n\r\n");
    productFlags2() &= ~uint32_t(0x2);
}

void commitRestorePoint() {
    if (!(productFlags2() & 0x2)) return;
    DWORD error = 0;
    if (!callRestore(kEndSystemChange, error)) LogText("Failed to commit restore point.\r\n");
}
