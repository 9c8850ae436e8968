#include "uninstall/uninstall_entry.h"

#include <cstdint>

#include "lib/registry.h"
#include "lib/text.h"

bool readUninstallEntry(const std::u16string& keyName, UninstallEntry& out) {
    if (keyName.empty()) return false;
    // The entry lives in the 32-bit process's default view, also for 64-bit products.
    RegistryKey key;
    if (key.open(RegistryRoot::LocalMachine, std::u16string(kUninstallKey) + u"\\" + keyName, kRegistryQuery))
        return false;
    auto read = [&](const char16_t* name, size_t limit = 4096) { return key.readText(name, limit).value_or(u""); };
    out.installLocation = read(u"InstallLocation");
    out.displayVersion = read(u"DisplayVersion");
    // Every counted shared file is in it; a cut list would count the rest again.
    out.sharedFiles = read(u"SharedFiles", SIZE_MAX);
    out.productStartMenu = read(u"ProductStartMenu");
    out.noDowngradeBelow = read(u"NoDowngradeBelow");
    out.uninstallString = read(u"UninstallString");
    out.quietUninstallString = read(u"QuietUninstallString");
    return true;
}
