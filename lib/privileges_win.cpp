/*
 * Opens the current process token with adjust and query rights, looks up the privilege's
 * identifier on the local system and enables it with a one-entry adjustment.
 */
#include "lib/privileges.h"

#include <windows.h>

#include "lib/handles.h"
#include "lib/win32.h"

bool enablePrivilege(const char16_t* name) {
    UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.put())) return false;
    TOKEN_PRIVILEGES tp{};
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!LookupPrivilegeValueW(nullptr, wc(name), &tp.Privileges[0].Luid)) return false;
    // Success with ERROR_NOT_ALL_ASSIGNED means the token lacks the privilege.
    return AdjustTokenPrivileges(token.get(), FALSE, &tp, 0, nullptr, nullptr) && GetLastError() == ERROR_SUCCESS;
}
