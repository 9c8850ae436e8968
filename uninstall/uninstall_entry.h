#pragma once
// The Uninstall entry of an installed product, as an installation reads it back.
#include <string>


constexpr const char16_t* kUninstallKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

struct UninstallEntry {
    std::u16string installLocation;
    std::u16string displayVersion;
    std::u16string sharedFiles;
    std::u16string productStartMenu;
    std::u16string noDowngradeBelow;
    std::u16string uninstallString;
    std::u16string quietUninstallString;
};

// HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\<key>. False when the key
// does not exist.
bool readUninstallEntry(const std::u16string& keyName, UninstallEntry& out);

