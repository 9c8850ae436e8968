/*
 * Reads the product's Uninstall registry entry and names the key it lives under.
 */
#include "setup/existing_installation.h"

#include "install/install_log.h"
#include "lib/registry.h"
#include "lib/text.h"
#include "package/settings.h"

bool readUninstallEntry(const std::u16string& keyName, UninstallEntry& out) {
    // An empty name would address the Uninstall key itself, so it is refused.
    if (keyName.empty()) return false;
    std::u16string key = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + keyName;
    // The entry lives in the 32-bit process's default view, also for 64-bit products.
    RegistryView view = RegistryView::Default;
    if (!registryKeyExists(RegistryRoot::LocalMachine, key, view)) return false;
    auto read = [&](const char16_t* name) {
        // A value that is missing or unreadable becomes empty text, so a present key always yields
        // true with every field set.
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

std::u16string productKeyName() {
    const Settings& s = settings();
    std::u16string name = wideCopy(s.productKeyName);
    // A product key name without visible text falls back to the product's name.
    return hasVisibleText(name) ? name : s.productNameWide;
}
