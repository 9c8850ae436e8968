/*
 * Portable text rules for folder variables. expandFolderTokens, in a wide and a narrow form, walks
 * a token table in row order and inserts the values it gets from a callback. Small helpers derive
 * row values from version strings, the boot folder, the web root and the device path. The values
 * themselves come from the Win32 side through the valueOf callback; nothing here calls the system.
 */
#include "install/folder_variables.h"

#include <utility>

#include "lib/text.h"

namespace {

// Row i must hold the token of FolderVariable i, since walkTable and folderVariableToken index the
// table by the enum value; an extra entry fails to compile because the array is sized by
// kFolderVariableCount.
const char16_t* const kTokens[kFolderVariableCount] = {
    u"%AppDataAllDir%",    u"%AppDataDir%",        u"%Bits%",            u"%BootDrive%",
    u"%CommonDir%",        u"%CommonDir32%",       u"%CommonDir64%",     u"%DesktopAllDir%",
    u"%DesktopDir%",       u"%DeviceDir%",         u"%DocumentAllDir%",  u"%DocumentDir%",
    u"%FavoritesAllDir%",  u"%FavoritesDir%",      u"%FontDir%",         u"%Inetpub%",
    u"%InstallDir%",       u"%InstallDrive%",      u"%InstallerDir%",    u"%InstallerDrive%",
    u"%InstallerFilename%", u"%InstallerFilepath%", u"%MediaDir%",       u"%OldVersion%",
    u"%OldVersionMajor%",  u"%OldVersionMinor%",   u"%ProductName%",     u"%ProgramsDir%",
    u"%ProgramsDir32%",    u"%ProgramsDir64%",     u"%SharedDir%",       u"%SMProgramsAllDir%",
    u"%SMProgramsDir%",    u"%StartMenuAllDir%",   u"%StartMenuChosen%", u"%StartMenuDir%",
    u"%StartupAllDir%",    u"%StartupDir%",        u"%SystemDir%",       u"%Temp%",
    u"%UninstallDir%",     u"%Version%",           u"%WinDir%",
};

// valueOf is asked only for rows whose token occurs, so absent tokens cost no look-up; convert
// turns the wide value into the text's own character type. For example "%InstallDir%\bin" with the
// install folder "C:\App" becomes "C:\App\bin".
template <typename Char, typename Convert>
void walkTable(std::basic_string<Char>& text, const std::function<std::u16string(FolderVariable)>& valueOf,
               Convert convert) {
    for (int row = 0; row < kFolderVariableCount; ++row) {
        std::u16string_view token = kTokens[row];
        size_t at = findToken(text, token, 0);
        if (at == std::basic_string<Char>::npos) continue;
        replaceTokenAt(text, token, at, convert(valueOf(FolderVariable(row))));
    }
}

}  // namespace

const char16_t* folderVariableToken(FolderVariable variable) {
    int row = int(variable);
    // Values outside the enumeration give an empty token instead of reading past the table.
    return row >= 0 && row < kFolderVariableCount ? kTokens[row] : u"";
}

void expandFolderTokens(std::u16string& text, const std::function<std::u16string(FolderVariable)>& valueOf) {
    walkTable(text, valueOf, [](std::u16string value) { return value; });
}

void expandFolderTokens(std::string& text, const std::function<std::u16string(FolderVariable)>& valueOf) {
    walkTable(text, valueOf, [](const std::u16string& value) { return narrowCopy(value); });
}

std::u16string withoutFirst(std::u16string_view text, std::u16string_view part) {
    std::u16string out(text);
    size_t at = out.find(part);
    // The empty check is needed because finding an empty part returns 0.
    if (at != std::u16string::npos && !part.empty()) out.erase(at, part.size());
    return out;
}

std::u16string oldVersionMajor(std::u16string_view oldVersion) {
    // "2.5.1" gives "2"; with no '.' find returns npos and the whole text is kept.
    return std::u16string(oldVersion.substr(0, oldVersion.find(u'.')));
}

std::u16string oldVersionMinor(std::u16string_view oldVersion) {
    // "2.5.1" and "2.5" both give "5"; "2" has no minor part and gives an empty text.
    size_t first = oldVersion.find(u'.');
    if (first == std::u16string_view::npos) return {};
    std::u16string_view rest = oldVersion.substr(first + 1);
    return std::u16string(rest.substr(0, rest.find(u'.')));
}

std::u16string bootDriveFromBootDir(std::u16string_view bootDir) {
    std::u16string drive = driveWithColon(bootDir);
    return drive.empty() ? u"C:" : drive;
}

std::u16string inetpubFromWebRoot(std::u16string_view webRoot) {
    // Trailing backslashes are removed both before and after the last element is dropped, so
    // "c:\Inetpub\wwwroot\" also yields the parent "c:\Inetpub".
    return withoutTrailingBackslash(withoutLastElements(withoutTrailingBackslash(std::u16string(webRoot)), 1));
}

std::u16string deviceDirFromDevicePath(std::u16string_view devicePath, std::u16string_view systemRoot) {
    // "%SystemRoot%\inf;D:\drivers" with the system root "C:\Windows" gives "C:\Windows\inf"; only
    // the first entry is kept.
    std::u16string out(devicePath.substr(0, devicePath.find(u';')));
    if (systemRoot.empty()) return out;
    static constexpr std::u16string_view kSystemRoot = u"%SystemRoot%";
    size_t at = findToken(out, kSystemRoot, 0);
    if (at != std::u16string::npos) out.replace(at, kSystemRoot.size(), systemRoot);
    return out;
}

FolderView normalisedFolderView(FolderView view, bool windows64Bit) {
    // On 32-bit Windows every view becomes Default, so Bits64 is never returned there.
    if (!windows64Bit) return FolderView::Default;
    if (view == FolderView::Bits64WhereAvailable) return FolderView::Bits64;
    if (view == FolderView::Bits32) return FolderView::Default;
    return view;
}
