#include "uninstall/uninstall_registration.h"

#include <windows.h>

#include <cstdio>

#include "install/folder_variables.h"
#include "install/install_log.h"
#include "install/reboot_operations.h"
#include "install/run_flags.h"
#include "install/run_folders.h"
#include "lib/datetime_win.h"
#include "lib/file.h"
#include "lib/file_paths.h"
#include "lib/registry.h"
#include "lib/text.h"
#include "lib/win32.h"
#include "package/container.h"
#include "package/messages.h"
#include "setup/existing_installation.h"
#include "setup/run_state.h"
#include "ui/progress.h"
#include "uninstall/uninstall_data.h"
#include "uninstall/uninstall_list.h"

namespace {

std::u16string joinPath(const std::u16string& folder, const std::u16string& name) {
    if (folder.empty()) return name;
    return folder.back() == u'\\' ? folder + name : folder + u"\\" + name;
}

std::u16string fileNameOf(const std::u16string& path) {
    size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// Writes the values of the entry; remembers the first system error of the uninstall string.
class EntryWriter {
public:
    explicit EntryWriter(HKEY key) : key_(key) {}

    void wide(const char16_t* name, const std::u16string& value, bool deleteWhenEmpty = false) {
        if (deleteWhenEmpty && value.empty()) { remove(name); return; }
        LONG rc = RegSetValueExW(key_, wc(name), 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(value.c_str()), DWORD((value.size() + 1) * 2));
        note(rc);
    }
    // Texts kept in the ANSI code page go through the ANSI calls.
    void ansi(const char16_t* name, const std::string& value, bool deleteWhenEmpty = false) {
        if (deleteWhenEmpty && value.empty()) { remove(name); return; }
        std::string n = wideToAnsi(name);
        LONG rc = RegSetValueExA(key_, n.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
        note(rc);
    }
    void number(const char16_t* name, uint32_t value, bool deleteWhenZero = false) {
        if (deleteWhenZero && value == 0) { remove(name); return; }
        LONG rc = RegSetValueExW(key_, wc(name), 0, REG_DWORD,
                                 reinterpret_cast<const BYTE*>(&value), sizeof value);
        note(rc);
    }
    void remove(const char16_t* name) { RegDeleteValueW(key_, wc(name)); }
    LONG firstError() const { return firstError_; }

private:
    void note(LONG rc) {
        if (rc != ERROR_SUCCESS && firstError_ == ERROR_SUCCESS) firstError_ = rc;
    }
    HKEY key_;
    LONG firstError_ = ERROR_SUCCESS;
};

std::string realText(double v) {
    char buf[64];
    snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::string decimal(uint64_t v) { return std::to_string(v); }

bool placeUninstaller(const std::u16string& target) {
    if (!uninstallerIsWholeFile()) {
        const std::string& image = uninstallerImageCopy();
        bool pending = false;
        return WriteFileWithRetry(std::u16string_view(target), image.data(), int64_t(image.size()), nullptr,
                                  failureSummary(), 0xFFFFFFFFu, true, &pending) || pending;
    }
    const std::u16string& self = installerPath();
    if (CopyFileW(wc(self), wc(target), FALSE)) return true;
    // Held open (an uninstaller still running): replace it at the next restart.
    std::u16string folder = target.substr(0, target.find_last_of(u'\\'));
    std::u16string temporary = temporaryFileName(folder, {}, true);
    if (temporary.empty()) {
        failureSummary() += wideToAnsi(u"Failed to register '" + target +
                                       u"' for replacement because no temporary file could be created.\r\n" +
                                       systemErrorMessage(GetLastError()) + u"\r\n\r\n");
        return false;
    }
    if (CopyFileW(wc(self), wc(temporary), FALSE) && MoveFileAtRestart(temporary, target)) {
        setRestartFlag();
        LogWide(u"\"" + target + u"\" was successfully registered for replacement.\r\nTemporary file is \"" + temporary +
                u"\"\r\nReboot will be required.\r\n\r\n");
        return true;
    }
    failureSummary() += wideToAnsi(u"Failed to register '" + target + u"' for replacement with temporary file '" +
                                   temporary + u"'\r\n" + systemErrorMessage(GetLastError()) + u"\r\n\r\n");
    DeleteFileW(wc(temporary));
    return false;
}

std::string messageUtf8(int n) { return utf16ToUtf8(message(n)); }

bool writeUninstallData() {
    const Settings& s = settings();
    UninstallDataContent content;
    content.uninstallList = uninstallList();
    for (int n : kUninstallMessageNumbers) content.messages.push_back(messageUtf8(n));
    for (const AutoCloseApp& rule : s.autoCloseList)
        content.autoClose.push_back({rule.windowClass, rule.windowTitle, rule.displayName, std::to_string(rule.mode)});
    for (const ConditionalRecord& rule : s.conditionalList)
        if (rule.flags & 0x8)
            content.conditionalDelete.push_back({rule.name, std::to_string(rule.type), rule.value, std::to_string(rule.flags)});
    std::string text = uninstallDataText(content);
    std::u16string path = joinPath(runFolders().uninstallFolder, u"Uninstall.DAT");
    File file;
    if (file.open(path.c_str(), 3) != 0 || !file.write(text.data(), int32_t(text.size()))) {
        failureSummary() += wideToAnsi(message(31) + u" " + path + u"\r\n" + systemErrorMessage(GetLastError()) + u"\r\n\r\n");
        return false;
    }
    return true;
}
}  // namespace

std::u16string uninstallerPath() { return joinPath(runFolders().uninstallFolder, fileNameOf(installerPath())); }

void registerForUninstall(const std::string& sharedFilesText) {
    const Settings& s = settings();
    const RunFolders& folders = runFolders();
    setProgress(99);
    std::u16string uninstaller = uninstallerPath();
    if (placeUninstaller(uninstaller)) AddUninstallEntry(std::u16string_view(uninstaller), kUninstallFile);

    std::u16string keyName = productKeyName();
    std::u16string keyPath = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + keyName;
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, wc(keyPath), 0, nullptr, 0,
                              KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS | READ_CONTROL,
                              nullptr, &key, nullptr);
    std::u16string rememberedError;
    bool registered = false;
    if (rc != ERROR_SUCCESS) {
        rememberedError = systemErrorMessage(DWORD(rc));
    } else {
        EntryWriter e(key);
        std::u16string uninstallString = u"\"" + uninstaller + u"\" /u:\"" + keyName + u"\"";
        e.wide(u"UninstallString", uninstallString);
        if (e.firstError() != ERROR_SUCCESS) rememberedError = systemErrorMessage(DWORD(e.firstError()));
        e.wide(u"QuietUninstallString", u"\"" + uninstaller + u"\" /a /u:\"" + keyName + u"\"");
        e.wide(u"DisplayName", folders.productName);
        e.wide(u"InstallSource", installerPath());
        e.wide(u"Publisher", wideCopy(s.Publisher), true);
        e.number(u"Bitness", s.Bitness == 1 ? 1 : s.Bitness);
        e.ansi(u"DisplayVersion", s.DisplayVersion, true);
        e.ansi(u"NoDowngradeBelow", s.NoDowngradeBelow, true);
        size_t dot = s.DisplayVersion.find('.');
        if (dot != std::string::npos) {
            e.number(u"VersionMajor", uint32_t(std::strtoul(s.DisplayVersion.substr(0, dot).c_str(), nullptr, 10)));
            e.number(u"VersionMinor", uint32_t(std::strtoul(s.DisplayVersion.substr(dot + 1).c_str(), nullptr, 10)));
        }
        e.wide(u"ProductRegistry", s.ProductRegistry, true);
        e.wide(u"ProductStartMenu", folders.startMenuFolder, true);
        e.wide(u"SharedPath", folders.sharedFolder, true);
        e.ansi(u"ProductFlags", decimal(s.ProductFlags));
        e.ansi(u"ProductFlags2", decimal(productFlags2()));
        e.ansi(u"UninstallBatch1", s.UninstallBatch1, true);
        e.ansi(u"UninstallBatch2", s.UninstallBatch2, true);
        e.ansi(u"SharedFiles", sharedFilesText, true);
        e.wide(u"UninstallSubdir", wideCopy(s.UninstallSubdir), true);
        e.number(u"ShortcutMode", s.ShortcutMode, true);
        e.ansi(u"NotifyURL", s.NotifyURL, true);
        e.ansi(u"SupportOffer", s.SupportOffer, true);
        uint64_t kilobytes = runState().spaceRequirement / 1024;
        if (kilobytes == 0 || kilobytes > 0xFFFFFFFFull) e.remove(u"EstimatedSize");
        else e.number(u"EstimatedSize", uint32_t(kilobytes));
        e.wide(u"DisplayTitle", hasVisibleText(wideCopy(s.DisplayTitle)) ? wideCopy(s.DisplayTitle) : std::u16string());
        e.number(u"TitleColor", s.TitleColor);
        e.ansi(u"TitleSize", realText(s.TitleSize));
        e.number(u"TopColor", s.TopColor);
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
        bool bitmap = s.productFlag(15) && !s.bitmap.empty();
        if (bitmap) {
            e.number(u"BitmapSize", uint32_t(s.BitmapSize));
            if (int32_t(s.BitmapTPI) == -1) e.remove(u"BitmapTPI");
            else e.number(u"BitmapTPI", s.BitmapTPI);
            e.number(u"StretchMode", s.StretchMode);
        } else {
            e.remove(u"BitmapSize");
            e.remove(u"BitmapTPI");
            e.remove(u"StretchMode");
        }
        for (const ExtraUninstallValue& extra : s.extraUninstallValues) {
            if (extra.type != 1 && extra.type != 2 && extra.type != 4) corruptPackageStop(200);
            std::u16string text = wideCopy(extra.text);
            ExpandFolderVariables(text);
            std::u16string name = wideCopy(extra.name);
            HKEY target = key;
            HKEY opened = nullptr;
            size_t slash = name.find_last_of(u'\\');
            if (slash != std::u16string::npos) {
                RegistryRoot root;
                std::u16string subkey, value;
                if (!splitRegistryValuePath(name, root, subkey, value)) continue;
                HKEY base = root == RegistryRoot::CurrentUser ? HKEY_CURRENT_USER
                            : root == RegistryRoot::ClassesRoot ? HKEY_CLASSES_ROOT
                            : root == RegistryRoot::Users ? HKEY_USERS : HKEY_LOCAL_MACHINE;
                if (RegCreateKeyExW(base, wc(subkey), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr) != ERROR_SUCCESS) {
                    failureSummary() += wideToAnsi(u"Failed to save data in registry key \"" + name + u"\": " +
                                                   systemErrorMessage(GetLastError()) + u"\r\n");
                    continue;
                }
                target = opened;
                name = value;
            }
            LONG wrc;
            if (extra.type == 4) {
                DWORD n = DWORD(std::strtoul(narrowCopy(text).c_str(), nullptr, 10));
                wrc = RegSetValueExW(target, wc(name), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), sizeof n);
            } else {
                wrc = RegSetValueExW(target, wc(name), 0, extra.type == 2 ? REG_EXPAND_SZ : REG_SZ,
                                     reinterpret_cast<const BYTE*>(text.c_str()), DWORD((text.size() + 1) * 2));
            }
            if (wrc != ERROR_SUCCESS)
                failureSummary() += wideToAnsi(u"Failed to save data in registry key \"" + wideCopy(extra.name) + u"\": " +
                                               systemErrorMessage(DWORD(wrc)) + u"\r\n");
            if (opened) RegCloseKey(opened);
        }
        e.wide(u"InstallLocation", folders.installFolder);
        e.ansi(u"InstallDate", currentLocalDateTime().format("yymmdd"));
        RegCloseKey(key);
        registered = readRegistryText(RegistryRoot::LocalMachine, keyPath, u"UninstallString", 8192).value_or(u"") ==
                     uninstallString;
    }

    if (!s.installFolderRegistryValue.empty()) {
        RegistryRoot root;
        std::u16string subkey, value;
        if (splitRegistryValuePath(wideCopy(s.installFolderRegistryValue), root, subkey, value)) {
            HKEY base = root == RegistryRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
            HKEY h;
            if (RegCreateKeyExW(base, wc(subkey), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr) == ERROR_SUCCESS) {
                RegSetValueExW(h, wc(value), 0, REG_SZ, reinterpret_cast<const BYTE*>(folders.installFolder.c_str()),
                               DWORD((folders.installFolder.size() + 1) * 2));
                RegCloseKey(h);
            }
        }
    }
    if (!registered) {
        if (!rememberedError.empty()) failureSummary() += "System error: " + wideToAnsi(rememberedError) + "\r\n\r\n";
        failureSummary() += "Unable to save the uninstall information to the registry.  Uninstall will not work properly.\r\n\r\n";
    }
    setProgress(100);
    writeUninstallData();
}
