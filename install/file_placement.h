#pragma once
// The file phase: every entry of the package, in order, placed by its kind, destination
// and overwrite rules, with each decision written to the log.
#include <cstdint>
#include <string>
#include <vector>

#include "package/package_file.h"

// A shortcut that a placed file asks for (desktop, Start menu, Startup), made later.
struct FileShortcutRequest {
    bool desktop = false, startMenu = false, startup = false, permanent = false;
    std::u16string target;
    std::u16string caption;
    std::string icon;
    std::string arguments;
    std::string workingFolder;
};

// What placement collects for the steps after it; owned by the run.
struct FilePhaseLists {
    std::vector<std::string> sharedFiles;       // target (narrow convention) and its marker
    std::vector<std::u16string> comServers;
    std::vector<std::u16string> typeLibraries;
    std::vector<std::u16string> drivers;
    std::vector<std::u16string> msiPackages;
    std::vector<std::u16string> controlPanelApplets;
    std::vector<std::u16string> fonts;
    std::vector<FileShortcutRequest> shortcuts;
    std::vector<std::u16string> placedFiles;    // written in place (not deferred)
};

FilePhaseLists& filePhaseLists();

// ProductFlags bit that makes the log name every placed file ("name >>> target").
constexpr int kLogEveryFileBit = 1;

// Places entries 0..count-1 from the package (progress 28 to 90), then checks the end of
// the entry stream, tells windows about new fonts and prunes pending restart operations
// for the placed files (progress 91, 92).
void placeFiles(int32_t count);

// The FileVersion string of a file's version resource, commas turned into dots and
// trimmed; empty without one.
std::u16string fileVersionString(const std::u16string& path);
