/*
 * Registers the installed product for removal. It first refuses an uninstaller name that a product
 * file already uses, then places the uninstaller, writes the Uninstall key's values through
 * EntryWriter, writes the install-folder value and finally writes Uninstall.DAT. Registration
 * counts as done only when the UninstallString read back equals the one written; otherwise a line
 * goes to the failure summary. Uninstall.DAT is written whether or not the registry step worked,
 * but not when the name clash ends the call early.
 */
#include "uninstall/uninstall_registration.h"

#include <windows.h>

#include <cstdio>

#include "install/folder_variables.h"
#include "install/install_log.h"
#include "install/reboot_operations.h"
#include "lib/datetime_win.h"
#include "lib/file.h"
#include "lib/file_paths.h"
#include "lib/registry.h"
#include "lib/text.h"
#include "lib/win32.h"
#include "package/container.h"
#include "package/entry_name.h"
#include "package/product_flags.h"
#include "run/messages.h"
#include "run/run_context.h"
#include "uninstall/uninstall_data.h"
#include "uninstall/uninstall_entry.h"

namespace {

// Writes the values of the entry; remembers the first system error.
class EntryWriter {
public:
    // Holds a reference only, so the key must stay open while the writer is used.
    explicit EntryWriter(RegistryKey& key) : key_(key) {}

    void wide(const char16_t* name, const std::u16string& value, bool deleteWhenEmpty = false) {
        // With deleteWhenEmpty, an empty text removes the value, so one left by an earlier
        // installation goes away. Removals never count as errors.
        if (deleteWhenEmpty && value.empty()) { remove(name); return; }
        note(key_.writeText(name, value));
    }
    // Texts kept in the ANSI code page go through the ANSI calls.
    void ansi(const char16_t* name, const std::string& value, bool deleteWhenEmpty = false) {
        if (deleteWhenEmpty && value.empty()) { remove(name); return; }
        // The value name is converted to the ANSI code page as well as the text.
        note(key_.writeAnsiText(wideToAnsi(name), value));
    }
    void number(const char16_t* name, uint32_t value, bool deleteWhenZero = false) {
        if (deleteWhenZero && value == 0) { remove(name); return; }
        note(key_.writeNumber(name, value));
    }
    void remove(const char16_t* name) { key_.deleteValue(name); }
    long firstError() const { return firstError_; }

private:
    void note(long rc) {
        // Only the first failure is kept; later failures are ignored, and a success never clears
        // it.
        if (rc != ERROR_SUCCESS && firstError_ == ERROR_SUCCESS) firstError_ = rc;
    }
    RegistryKey& key_;
    long firstError_ = ERROR_SUCCESS;
};

std::string realText(double v) {
    char buf[64];
    // With "%g", 12.0 is written as "12" and 10.5 as "10.5".
    snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::string decimal(uint64_t v) { return std::to_string(v); }

bool placeUninstaller(RunContext& run, const std::u16string& target) {
    // When the package carries a separate uninstaller image, that image is written with retries. A
    // write queued as pending because the file is in use still counts as placed.
    if (!run.package.uninstallerIsWholeFile()) {
        const std::string& image = run.package.uninstallerCopy;
        bool pending = false;
        return WriteFileWithRetry(run, std::u16string_view(target), image.data(), int64_t(image.size()), nullptr,
                                  kKeepAttributes, true, &pending) || pending;
    }
    const std::u16string& self = run.package.installerPath;
    // Otherwise the installer copies itself. FALSE lets CopyFileW overwrite an existing
    // uninstaller.
    if (CopyFileW(wc(self), wc(target), FALSE)) return true;
    // Held open (an uninstaller still running): replace it at the next restart.
    std::u16string folder = target.substr(0, target.find_last_of(u'\\'));
    std::u16string temporary = temporaryFileName(folder, {}, true);
    if (temporary.empty()) {
        run.log.addFailureText(u"Failed to register '" + target +
                               u"' for replacement because no temporary file could be created.\r\n" +
                               systemErrorMessage(GetLastError()) + u"\r\n\r\n");
        return false;
    }
    // The copy goes to a temporary file in the same folder and is scheduled to replace the target
    // at restart. If either step fails, the temporary file is deleted and the failure is logged.
    if (CopyFileW(wc(self), wc(temporary), FALSE) && MoveFileAtRestart(temporary, target)) {
        reportReplacementRegistered(run, target, temporary);
        return true;
    }
    run.log.addFailureText(u"Failed to register '" + target + u"' for replacement with temporary file '" + temporary +
                           u"'\r\n" + systemErrorMessage(GetLastError()) + u"\r\n\r\n");
    DeleteFileW(wc(temporary));
    return false;
}

bool writeUninstallData(RunContext& run) {
    // Built from the run's content at this point, so entries added earlier, the uninstaller
    // included, are in the file.
    std::string text = uninstallDataText(uninstallDataContent(run));
    std::u16string path = joinFolder(run.folders.uninstallFolder, u"Uninstall.DAT");
    File file;
    // A failure to open the file and a failure to write it are both reported against the file's
    // path.
    if (file.open(path.c_str(), kCreateAlways) != kFileOk || !file.write(text.data(), int32_t(text.size()))) {
        AddFailure(run, path);
        return false;
    }
    return true;
}
}  // namespace

std::u16string uninstallerPath(const RunContext& run) {
    // Uses productKeyName, so the uninstaller's file name follows the name of the Uninstall key.
    return joinFolder(run.folders.uninstallFolder, uninstallerFileName(productKeyName(run.settings)));
}

void registerForUninstall(RunContext& run, const std::u16string& sharedFilesText) {
    const Settings& s = run.settings;
    const RunFolders& folders = run.folders;
    // The position stays at 99 per cent during registration and reaches 100 just before
    // Uninstall.DAT is written.
    run.progress.setPercent(99);
    std::u16string uninstaller = uninstallerPath(run);
    // A product file of that name would be overwritten by the uninstaller (or run as one):
    // a clear failure instead, and no registration that points at the wrong program.
    const std::u16string lowerUninstaller = lowerCasePath(uninstaller);
    // Paths are compared after lowerCasePath, so a placed file differing only in case still blocks
    // the uninstaller.
    for (const std::u16string& placed : run.lists.placedFiles) {
        if (lowerCasePath(placed) != lowerUninstaller) continue;
        run.log.addFailureText(u"The uninstaller cannot be placed at \"" + uninstaller +
                               u"\": the product installs a file of that name.  Uninstall will not work.\r\n\r\n");
        return;
    }
    // The uninstaller goes into the uninstall list only when it was placed, or its replacement is
    // pending.
    if (placeUninstaller(run, uninstaller)) run.uninstallList.AddUninstallEntry(std::u16string_view(uninstaller), kUninstallFile);

    std::u16string keyName = productKeyName(s);
    std::u16string keyPath = std::u16string(kUninstallKey) + u"\\" + keyName;
    RegistryKey key;
    long rc = key.create(RegistryRoot::LocalMachine, keyPath,
                         KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS | READ_CONTROL);
    std::u16string rememberedError;
    bool registered = false;
    // When the key cannot be created, registered stays false, so only the system error and the
    // summary line report it.
    if (rc != ERROR_SUCCESS) {
        rememberedError = systemErrorMessage(DWORD(rc));
    } else {
        EntryWriter e(key);
        std::u16string uninstallString = u"\"" + uninstaller + u"\" /u:\"" + keyName + u"\"";
        e.wide(u"UninstallString", uninstallString);
        // Only a failure of UninstallString itself becomes the reported system error. Failures of
        // later values are noted by the writer but not shown.
        if (e.firstError() != ERROR_SUCCESS) rememberedError = systemErrorMessage(DWORD(e.firstError()));
        e.wide(u"QuietUninstallString", u"\"" + uninstaller + u"\" /a /u:\"" + keyName + u"\"");
        e.wide(u"DisplayName", folders.productName);
        e.wide(u"InstallSource", run.package.installerPath);
        e.wide(u"Publisher", wideCopy(s.Publisher), true);
        e.number(u"Bitness", s.Bitness == 1 ? 1 : s.Bitness);
        e.ansi(u"DisplayVersion", s.DisplayVersion, true);
        e.ansi(u"NoDowngradeBelow", s.NoDowngradeBelow, true);
        // "2.15" gives major 2 and minor 15, and "3.1.4" gives minor 1 because strtoul stops at
        // the second dot. A version without a dot writes neither value.
        size_t dot = s.DisplayVersion.find('.');
        if (dot != std::string::npos) {
            e.number(u"VersionMajor", uint32_t(std::strtoul(s.DisplayVersion.substr(0, dot).c_str(), nullptr, 10)));
            e.number(u"VersionMinor", uint32_t(std::strtoul(s.DisplayVersion.substr(dot + 1).c_str(), nullptr, 10)));
        }
        e.wide(u"ProductRegistry", s.ProductRegistry, true);
        e.wide(u"ProductStartMenu", folders.startMenuFolder, true);
        e.wide(u"SharedPath", folders.sharedFolder, true);
        e.ansi(u"ProductFlags", decimal(s.ProductFlags));
        e.ansi(u"ProductFlags2", decimal(run.productFlags2()));
        e.ansi(u"UninstallBatch1", s.UninstallBatch1, true);
        e.ansi(u"UninstallBatch2", s.UninstallBatch2, true);
        // An empty shared-files text removes the value.
        e.wide(u"SharedFiles", sharedFilesText, true);
        e.wide(u"UninstallSubdir", wideCopy(s.UninstallSubdir), true);
        e.number(u"ShortcutMode", s.ShortcutMode, true);
        e.ansi(u"NotifyURL", s.NotifyURL, true);
        e.ansi(u"SupportOffer", s.SupportOffer, true);
        uint64_t kilobytes = run.state.spaceRequirement / 1024;
        // The size is stored in whole kilobytes: 1536 bytes give 1. Under 1024 bytes, or beyond
        // the 32-bit range, the value is removed instead.
        if (kilobytes == 0 || kilobytes > 0xFFFFFFFFull) e.remove(u"EstimatedSize");
        else e.number(u"EstimatedSize", uint32_t(kilobytes));
        // A title without visible text is written as an empty value and is not removed.
        e.wide(u"DisplayTitle", hasVisibleText(wideCopy(s.DisplayTitle)) ? wideCopy(s.DisplayTitle) : std::u16string());
        e.number(u"TitleColor", s.TitleColor);
        e.ansi(u"TitleSize", realText(s.TitleSize));
        e.number(u"TopColor", s.TopColor);
        // With MonoColor set, BottomColor is removed so that only the top color remains.
        if (s.MonoColor) e.remove(u"BottomColor");
        else e.number(u"BottomColor", s.BottomColor);
        e.number(u"MonoColor", s.MonoColor ? 1 : 0);
        e.number(u"TitleShadow", s.TitleShadow);
        e.number(u"TitlePosition", s.TitlePosition);
        e.ansi(u"TitleFont", s.TitleFont);
        e.ansi(u"TaskbarText", s.TaskbarText);
        e.wide(u"CopyrightText", s.CopyrightText);
        e.ansi(u"CopyrightFont", s.CopyrightFont);
        e.ansi(u"CopyrightSize", realText(s.CopyrightSize));
        e.ansi(u"CopyrightColor", decimal(s.CopyrightColor));
        e.number(u"CopyrightPos", s.CopyrightPos);
        // The bitmap values are written only when the flag is set and bitmap data exists.
        // Otherwise all three are removed, so an earlier installation's values do not linger.
        bool bitmap = s.productFlag(kFlagBackgroundBitmap) && !s.bitmap.empty();
        if (bitmap) {
            e.number(u"BitmapSize", uint32_t(s.BitmapSize));
            // A BitmapTPI that reads as -1 when taken as a signed 32-bit number is removed, not
            // written.
            if (int32_t(s.BitmapTPI) == -1) e.remove(u"BitmapTPI");
            else e.number(u"BitmapTPI", s.BitmapTPI);
            e.number(u"StretchMode", s.StretchMode);
        } else {
            e.remove(u"BitmapSize");
            e.remove(u"BitmapTPI");
            e.remove(u"StretchMode");
        }
        for (const ExtraUninstallValue& extra : s.extraUninstallValues) {
            // Only types 1, 2 and 4 are accepted; any other type goes to corruptPackageStop.
            if (extra.type != 1 && extra.type != 2 && extra.type != 4) corruptPackageStop(s, 200);
            std::u16string text = withFolderVariablesExpanded(wideCopy(extra.text), folders);
            std::u16string name = wideCopy(extra.name);
            // Type 4 stores the expanded text parsed as a decimal number, where text that does not
            // start with digits gives 0. Types 1 and 2 store text, and the last argument is true
            // only for type 2.
            auto write = [&](RegistryKey& target, const std::u16string& valueName) {
                return extra.type == 4
                           ? target.writeNumber(valueName, uint32_t(std::strtoul(narrowCopy(text).c_str(), nullptr, 10)))
                           : target.writeText(valueName, text, extra.type == 2);
            };
            long wrc = ERROR_SUCCESS;
            // A name without a backslash is a value of the product's own Uninstall key. A name
            // with one is parsed into a key path and a value name.
            if (name.find(u'\\') == std::u16string::npos) {
                wrc = write(key, name);
            } else {
                KeyPath path;
                std::u16string value;
                RegistryKey other;
                if (!parseValuePath(name, path, value)) {
                    wrc = kBadKeyPath;
                } else if (path.allUsers) {
                    // Each user hive is written, but those results are not checked, so wrc stays
                    // successful for all-users paths.
                    forEachUserHive(path.subkey, KEY_SET_VALUE, RegistryView::Default,
                                    [&](RegistryKey& hiveKey) { write(hiveKey, value); });
                } else if ((wrc = openKeyPath(path, true, KEY_SET_VALUE, other)) == ERROR_SUCCESS) {
                    wrc = write(other, value);
                }
            }
            // Each failed extra value adds its own line to the failure text, and registration
            // carries on.
            if (wrc != ERROR_SUCCESS)
                run.log.addFailureText(u"Failed to save data in registry key \"" + name + u"\": " +
                                       systemErrorMessage(DWORD(wrc)) + u"\r\n");
        }
        e.wide(u"InstallLocation", folders.installFolder);
        e.ansi(u"InstallDate", currentLocalDateTime().format("yymmdd"));
        key.close();
        // The key is closed before the read-back, and the comparison uses at most 8192 characters.
        registered = readRegistryText(RegistryRoot::LocalMachine, keyPath, u"UninstallString", 8192).value_or(u"") ==
                     uninstallString;
    }

    // The install-folder value is written even when the Uninstall key failed, and its own failures
    // are not reported.
    if (!s.installFolderRegistryValue.empty()) {
        KeyPath path;
        std::u16string value;
        if (parseValuePath(wideCopy(s.installFolderRegistryValue), path, value)) {
            auto write = [&](RegistryKey& k) { k.writeText(value, folders.installFolder); };
            RegistryKey h;
            if (path.allUsers) forEachUserHive(path.subkey, KEY_SET_VALUE, RegistryView::Default, write);
            else if (openKeyPath(path, true, KEY_SET_VALUE, h) == ERROR_SUCCESS) write(h);
        }
    }
    if (!registered) {
        if (!rememberedError.empty()) run.log.addFailureText(u"System error: " + rememberedError + u"\r\n\r\n");
        run.log.failureSummary +=
            "Unable to save the uninstall information to the registry.  Uninstall will not work properly.\r\n\r\n";
    }
    run.progress.setPercent(100);
    // The result is ignored because writeUninstallData has already recorded any failure.
    writeUninstallData(run);
}
