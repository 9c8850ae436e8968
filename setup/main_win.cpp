// The stub: everything lives in the engine library so that tests link the same code.
#include "lib/system_library.h"
#include "setup/entry.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    // An installer started from a Downloads folder must not load DLLs planted beside it:
    // later loads come from the system folder only.
    restrictDllSearch();
    runProgram(instance);
}
