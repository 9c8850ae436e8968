#pragma once
// Process-wide state of one run: set at start-up and by the command line, read by every
// later step, alive until the process ends.
#include <windows.h>

#include <string>

#include "setup/command_line.h"

struct RunState {
    std::string programTitle;
    std::u16string programTitleWide;
    CommandLine commandLine;
    bool automatic = false;                // /a, or the package's override
    HINSTANCE instance = nullptr;
    HICON iconLarge = nullptr;
    HICON iconSmall = nullptr;
    // Windows and workers that the orderly exit winds down, when they exist.
    HWND progressWindow = nullptr;
    HWND backgroundWindow = nullptr;
    HANDLE notificationThread = nullptr;
    bool notificationOpenedFirewall = false;
    std::u16string temporaryWorkingFile;   // closed and deleted at exit
    HANDLE temporaryWorkingHandle = INVALID_HANDLE_VALUE;
};

RunState& runState();
