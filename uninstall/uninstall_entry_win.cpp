#include "uninstall/uninstall_entry.h"

#include "lib/registry.h"
#include "lib/text.h"

bool readUninstallEntry(const std::u16string& keyName, UninstallEntry& out) {
    if (keyName.empty()) return false;
    std::u16string key = std::u16string(kUninstallKey) + u"\\" + keyName;
    // The entry lives in the 32-bit process's default view, also for 64-bit products.
    RegistryView view = RegistryView::Default;
    if (!registryKeyExists(RegistryRoot::LocalMachine, key, view)) return false;
    auto read = [&](const char16_t* name) {
        return readRegistryText(RegistryRoot::LocalMachine, key, name, 4096, view).value_or(u"");
    };
    out.installLocation = read(u"InstallLocation");
    out.displayVersion = read(u"DisplayVersion");
    out.sharedFiles = read(u"SharedFiles");
    out.productStartMenu = read(u"ProductStartMenu");
    out.noDowngradeBelow = read(u"NoDowngradeBelow");
    out.uninstallString = read(u"UninstallString");
    out.quietUninstallString = read(u"QuietUninstallString");
    return true;
}
