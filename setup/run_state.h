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
    // The installation's own state, decided step by step.
    bool existingInstallation = false;     // the Uninstall entry names a folder that exists
    enum class Outcome { New, SameVersion, Upgrade, Downgrade, Reinstall } outcome = Outcome::New;
    bool folderFixed = false;              // from the registry or the existing installation
    bool portable = false;                 // installation folder on removable, CD-ROM or RAM drive
    uint64_t spaceRequirement = 0;
    bool spaceComputed = false;
    bool restartWanted = false;
    bool endChoices[4] = {};               // open document, start program, view log, second document
    std::string existingDisplayVersion;
    std::string existingSharedFiles;
    std::u16string existingStartMenu;
    std::u16string temporaryWorkingFile;   // closed and deleted at exit
    HANDLE temporaryWorkingHandle = INVALID_HANDLE_VALUE;
};

RunState& runState();
