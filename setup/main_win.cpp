// The stub: everything lives in the engine library so that tests link the same code.
#include "setup/entry.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) { runProgram(instance); }
