#pragma once
// What the file phase collects for the steps after it.
#include <string>
#include <vector>

// A shortcut that a placed file asks for (desktop, Start menu, Startup), made later.
struct FileShortcutRequest {
    bool desktop = false, startMenu = false, startup = false, permanent = false;
    std::u16string target;
    std::u16string caption;
    std::string icon;
    std::string arguments;
    std::string workingFolder;
};

struct FilePhaseLists {
    std::vector<std::u16string> sharedFiles;    // target and its marker
    std::vector<std::u16string> comServers;
    std::vector<std::u16string> typeLibraries;
    std::vector<std::u16string> drivers;
    std::vector<std::u16string> msiPackages;
    std::vector<std::u16string> controlPanelApplets;
    std::vector<std::u16string> fonts;
    std::vector<FileShortcutRequest> shortcuts;
    std::vector<std::u16string> placedFiles;    // written in place (not deferred)
};
