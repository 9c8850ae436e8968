#pragma once
// The run's current values that folder variables and the install log read at the time of
// each call. The installation run fills them as its steps decide them (the uninstaller
// from the product's registry entry); an empty value expands to the empty text.
#include <cstdint>
#include <string>

struct RunFolders {
    std::u16string installFolder;      // %InstallDir%: folder page, /d: or the existing installation
    std::u16string productName;        // %ProductName%: the package's name or the /n: override
    std::u16string productVersion;     // %Version%: DisplayVersion of the package
    std::u16string oldVersion;         // %OldVersion%: the installation being overwritten
    std::u16string sharedFolder;       // %SharedDir%
    std::u16string uninstallFolder;    // %UninstallDir%: installation folder + UninstallSubdir
    std::u16string startMenuFolder;    // the folder name chosen on the Start-menu page
    uint8_t bitness = 0;               // the package's Bitness byte; 1 = 64-bit package
    bool allUsersShortcuts = false;    // shortcuts for all users: %StartMenuChosen% uses the common folder
};
