#pragma once
// Optional system DLLs come from the system folder only, so that an installer started from
// a Downloads folder never loads a DLL planted beside it.
#include <windows.h>

// At start-up: later loads search the system folder only (SetDefaultDllDirectories, looked
// up at run time because Windows 7 without its loader update and older systems lack it);
// without it, at least the current folder leaves the search (SetDllDirectoryW("")).
void restrictDllSearch();

// The DLL from the system folder: with the system-folder search flag where the system
// knows it, else by its full path there. Null with the system's error when it is missing.
HMODULE loadSystemLibrary(const wchar_t* name);
