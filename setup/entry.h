#pragma once
#include <windows.h>

// The whole program: start-up, command line, then uninstallation or installation run.
// Never returns; every path ends in the orderly exit or a stop.
[[noreturn]] void runProgram(HINSTANCE instance);
