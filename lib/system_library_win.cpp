/*
 * Looks up SetDefaultDllDirectories in kernel32 at run time and uses it to limit DLL loading to
 * the system folder. When that routine is absent, it falls back to an empty DLL directory and to
 * full system-folder paths.
 */
#include "lib/system_library.h"

#include <string>

namespace {
using SetDefaultDllDirectoriesRoutine = BOOL(WINAPI*)(DWORD);

SetDefaultDllDirectoriesRoutine setDefaultDllDirectories() {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    return kernel ? reinterpret_cast<SetDefaultDllDirectoriesRoutine>(
                        reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")))
                  : nullptr;
}

// The flag LoadLibraryExW understands only on systems that have SetDefaultDllDirectories.
bool searchFlagKnown() {
    // The lookup is done once and kept for every later load.
    static const bool known = setDefaultDllDirectories() != nullptr;
    return known;
}
}  // namespace

void restrictDllSearch() {
    if (auto routine = setDefaultDllDirectories()) routine(LOAD_LIBRARY_SEARCH_SYSTEM32);
    SetDllDirectoryW(L"");
}

HMODULE loadSystemLibrary(const wchar_t* name) {
    if (searchFlagKnown()) return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    wchar_t folder[MAX_PATH + 1];
    UINT n = GetSystemDirectoryW(folder, MAX_PATH + 1);
    // Zero means failure, and a result above MAX_PATH means the buffer was too small.
    if (n == 0 || n > MAX_PATH) return nullptr;
    std::wstring path(folder, n);
    if (path.back() != L'\\') path += L'\\';
    return LoadLibraryExW((path + name).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}
