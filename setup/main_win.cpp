// The stub: everything lives in the engine library so that tests link the same code.
#include "setup/entry.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    // An installer started from a Downloads folder must not load DLLs planted beside it:
    // later loads come from the system folder only.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    SetDllDirectoryW(L"");
    runProgram(instance);
}
