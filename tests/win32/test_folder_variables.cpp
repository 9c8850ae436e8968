/*
 * Checks each FolderVariable row against values gathered separately from the shell, the registry,
 * the environment and system calls. SetUp fills one RunFolders as the installation's own data.
 * Single rows are read through folderVariableValue, and whole texts through
 * withFolderVariablesExpanded or the narrow ExpandFolderVariables. The fallback tests disable the
 * shell entry points and remove or set registry values and environment variables with
 * SavedRegistryValue and SavedEnvironmentVariable, reaching each step of a fallback chain in turn.
 * TearDown turns the shell entry points back on. Other tests cover case-insensitive matching,
 * unknown tokens, environment variables and very long texts.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <memory>
#include <string>
#include <vector>

#include "install/folder_variables.h"
#include "lib/text.h"
#include "tests/win32/support.h"

// Folder variables against what Wine itself reports. The same tests run in a 32-bit and
// in a 64-bit prefix (see tests/CMakeLists.txt).
namespace {

using V = FolderVariable;

const wchar_t kShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const wchar_t kCurrentVersion[] = L"Software\\Microsoft\\Windows\\CurrentVersion";

// True only when IsWow64Process reports a process running under WOW64. If the call fails, wow
// stays FALSE and the answer is false.
bool windows64() {
    BOOL wow = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow);
    return wow != FALSE;
}

// The shell's current path for a CSIDL, or an empty string when the call fails.
std::u16string reportedFolder(int csidl) {
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
    return fromWide(path);
}

// Empty when the variable is unset or its value needs 4096 or more characters. In that case
// GetEnvironmentVariableW returns the required size instead of copying.
std::u16string environment(const wchar_t* name) {
    wchar_t buffer[4096];
    DWORD n = GetEnvironmentVariableW(name, buffer, 4096);
    return n > 0 && n < 4096 ? fromWide(buffer) : std::u16string();
}

// RRF_NOEXPAND returns REG_EXPAND_SZ text with its %variables% left unexpanded. The byte count
// keeps the last zeroed character as a terminator. Any failure, including a missing value, gives
// an empty string.
std::u16string registryText(HKEY root, const wchar_t* key, const wchar_t* name) {
    wchar_t buffer[4096] = {};
    DWORD bytes = sizeof buffer - sizeof(wchar_t);
    if (RegGetValueW(root, key, name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, buffer, &bytes) !=
        ERROR_SUCCESS)
        return {};
    return fromWide(buffer);
}

std::u16string windowsFolderReported() {
    wchar_t path[MAX_PATH];
    GetWindowsDirectoryW(path, MAX_PATH);
    return fromWide(path);
}

class FolderVariables : public ::testing::Test {
protected:
    void SetUp() override {
        RunFolders& run = folders_;
        // The drive letter is lower case and the name has non-Latin letters; the expected
        // InstallDrive is "D:", so the drive gets upper-cased.
        run.installFolder = u"d:\\Apps\\Ventrolo \u0422\u0435\u0441\u0442";
        run.productName = u"Ventrolo";
        run.productVersion = u"3.1";
        // Has three parts, so the expected major and minor are "5" and "10" and the last part
        // plays no role.
        run.oldVersion = u"5.10.2";
        run.sharedFolder = u"C:\\Program Files\\Common Files\\Ventrolo";
        run.uninstallFolder = run.installFolder + u"\\uninstall";
        run.startMenuFolder = u"Ventrolo Tools";
    }
    void TearDown() override {
        // Runs even after a failed test, so the shell entry points are never left disabled for the
        // next test.
        setShellFolderEntryPointsDisabled(false);
    }
    RunFolders folders_;
};

}  // namespace

// Every row, expanded in one text, against the system's own answers.
TEST_F(FolderVariables, EveryTokenMatchesWhatWindowsReports) {
    const bool is64 = windows64();
    std::u16string programFiles = reportedFolder(CSIDL_PROGRAM_FILES);
    std::u16string commonFiles = reportedFolder(CSIDL_PROGRAM_FILES_COMMON);
    // On 64-bit Windows the native folders come from ProgramW6432 and CommonProgramW6432.
    // Otherwise the 64 rows are expected to equal the plain rows.
    std::u16string programFiles64 = is64 ? environment(L"ProgramW6432") : programFiles;
    std::u16string commonFiles64 = is64 ? environment(L"CommonProgramW6432") : commonFiles;
    ASSERT_FALSE(programFiles.empty());
    ASSERT_FALSE(programFiles64.empty());
    if (is64) {
        EXPECT_NE(programFiles, programFiles64) << "the x86 folder on 64-bit Windows";
    }

    wchar_t module[MAX_PATH];
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::u16string installer = fromWide(module);
    // The last backslash splits the installer's own path into the folder and file-name rows;
    // InstallerDrive is the first letter upper-cased, without a colon.
    size_t slash = installer.rfind(u'\\');
    wchar_t buffer[MAX_PATH];
    GetSystemDirectoryW(buffer, MAX_PATH);
    std::u16string systemFolderReported = fromWide(buffer);
    GetTempPathW(MAX_PATH, buffer);
    std::u16string temp = fromWide(buffer);
    // GetTempPathW ends with a backslash, and the Temp row is expected without it.
    temp.pop_back();
    std::u16string windows = windowsFolderReported();
    std::u16string bootDir = registryText(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Setup",
                                          L"BootDir");
    // BootDir's letter is upper-cased and given a colon, so "c:\\" gives "C:". Without a usable
    // value, "C:" is expected.
    std::u16string bootDrive = bootDir.size() >= 2 && bootDir[1] == u':'
                                   ? std::u16string{char16_t(towupper(bootDir[0])), u':'}
                                   : u"C:";
    // Only the first ';' entry of DevicePath counts, after the folder variables in it are
    // expanded. An empty value means the Windows folder plus INF.
    std::u16string devicePath = registryText(HKEY_LOCAL_MACHINE, kCurrentVersion, L"DevicePath");
    std::u16string mediaPath = registryText(HKEY_LOCAL_MACHINE, kCurrentVersion, L"MediaPath");
    // With no web root in the registry, the Inetpub row is expected to be the literal
    // "c:\\Inetpub".
    ASSERT_EQ(registryText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\INetStp", L"PathWWWRoot"), u"")
        << "the prefix has no web server";

    const RunFolders& run = folders_;
    // Indexed by row, so each entry must sit at its enum value; the loop below checks this.
    const std::pair<V, std::u16string> expected[kFolderVariableCount] = {
        {V::AppDataAllDir, reportedFolder(CSIDL_COMMON_APPDATA)},
        {V::AppDataDir, reportedFolder(CSIDL_APPDATA)},
        {V::Bits, is64 ? u"64" : u"32"},
        {V::BootDrive, bootDrive},
        {V::CommonDir, commonFiles},
        {V::CommonDir32, commonFiles},
        {V::CommonDir64, commonFiles64},
        {V::DesktopAllDir, reportedFolder(CSIDL_COMMON_DESKTOPDIRECTORY)},
        {V::DesktopDir, reportedFolder(CSIDL_DESKTOPDIRECTORY)},
        {V::DeviceDir, devicePath.empty() ? windows + u"\\INF"
                                          : withFolderVariablesExpanded(devicePath.substr(0, devicePath.find(u';')), folders_)},
        {V::DocumentAllDir, reportedFolder(CSIDL_COMMON_DOCUMENTS)},
        {V::DocumentDir, reportedFolder(CSIDL_PERSONAL)},
        {V::FavoritesAllDir, reportedFolder(CSIDL_COMMON_FAVORITES)},
        {V::FavoritesDir, reportedFolder(CSIDL_FAVORITES)},
        {V::FontDir, reportedFolder(CSIDL_FONTS)},
        {V::Inetpub, u"c:\\Inetpub"},
        {V::InstallDir, run.installFolder},
        {V::InstallDrive, u"D:"},
        {V::InstallerDir, installer.substr(0, slash)},
        {V::InstallerDrive, std::u16string(1, char16_t(towupper(installer[0])))},
        {V::InstallerFilename, installer.substr(slash + 1)},
        {V::InstallerFilepath, installer},
        {V::MediaDir, mediaPath.empty() ? windows + u"\\Media" : mediaPath},
        {V::OldVersion, u"5.10.2"},
        {V::OldVersionMajor, u"5"},
        {V::OldVersionMinor, u"10"},
        {V::ProductName, u"Ventrolo"},
        {V::ProgramsDir, programFiles},
        {V::ProgramsDir32, programFiles},
        {V::ProgramsDir64, programFiles64},
        {V::SharedDir, run.sharedFolder},
        {V::SMProgramsAllDir, reportedFolder(CSIDL_COMMON_PROGRAMS)},
        {V::SMProgramsDir, reportedFolder(CSIDL_PROGRAMS)},
        {V::StartMenuAllDir, reportedFolder(CSIDL_COMMON_STARTMENU)},
        {V::StartMenuChosen, reportedFolder(CSIDL_PROGRAMS) + u"\\Ventrolo Tools"},
        {V::StartMenuDir, reportedFolder(CSIDL_STARTMENU)},
        {V::StartupAllDir, reportedFolder(CSIDL_COMMON_STARTUP)},
        {V::StartupDir, reportedFolder(CSIDL_STARTUP)},
        {V::SystemDir, systemFolderReported},
        {V::Temp, temp},
        {V::UninstallDir, run.uninstallFolder},
        {V::Version, u"3.1"},
        {V::WinDir, windows},
    };
    std::u16string text, wanted;
    for (int row = 0; row < kFolderVariableCount; ++row) {
        // Stops at the first row out of order, since every later comparison would pair tokens with
        // the wrong values.
        ASSERT_EQ(int(expected[row].first), row);
        // An empty expected value would let a failed system query pass unnoticed, so every row
        // except InstallDrive must have one.
        EXPECT_FALSE(expected[row].second.empty() && row != int(V::InstallDrive)) << utf8(folderVariableToken(V(row)));
        // Tokens joined by '|' form one text whose expansion must equal the values joined the same
        // way. This shows that neighbouring tokens do not disturb each other.
        text += std::u16string(folderVariableToken(V(row))) + u"|";
        wanted += expected[row].second + u"|";
        // Each row is also read on its own, and a failure names its token.
        EXPECT_EQ(utf8(folderVariableValue(V(row), folders_)), utf8(expected[row].second)) << utf8(folderVariableToken(V(row)));
    }
    EXPECT_EQ(utf8(withFolderVariablesExpanded(text, folders_)), utf8(wanted));

    // The package's bitness picks the view; the audience picks the programs folder.
    folders_.bitness = 1;
    folders_.allUsersShortcuts = true;
    EXPECT_EQ(utf8(withFolderVariablesExpanded(u"%ProgramsDir%|%CommonDir%|%StartMenuChosen%", folders_)),
              utf8(programFiles64 + u"|" + commonFiles64 + u"|" + reportedFolder(CSIDL_COMMON_PROGRAMS) +
                   u"\\Ventrolo Tools"));
}

// With the shell's entry points gone the registry and the literal defaults take over, row by row.
TEST_F(FolderVariables, FallbacksWhenPreferredSourcesAreMissing) {
    // Without the shell entry points the rows fall back to the registry; removing the Shell
    // Folders values below then reaches the literal defaults.
    setShellFolderEntryPointsDisabled(true);
    const wchar_t* userValues[] = {L"AppData", L"Desktop", L"Personal", L"Favorites", L"Fonts",
                                   L"Programs", L"Start Menu", L"Startup"};
    const wchar_t* machineValues[] = {L"Common AppData", L"Common Desktop", L"Common Documents", L"Common Favorites",
                                      L"Common Programs", L"Common Start Menu", L"Common Startup"};
    // saved holds the 8 user entries first and the 7 machine entries after them. value() relies on
    // that order when it maps a name to index i or 8 + i.
    std::vector<std::unique_ptr<SavedRegistryValue>> saved;
    for (const wchar_t* name : userValues) {
        saved.push_back(std::make_unique<SavedRegistryValue>(HKEY_CURRENT_USER, fromWide(kShellFolders), fromWide(name)));
        saved.back()->remove();
    }
    for (const wchar_t* name : machineValues) {
        saved.push_back(
            std::make_unique<SavedRegistryValue>(HKEY_LOCAL_MACHINE, fromWide(kShellFolders), fromWide(name)));
        saved.back()->remove();
    }
    auto value = [&](HKEY root, const wchar_t* name) -> SavedRegistryValue& {
        for (size_t i = 0; i < 8; ++i)
            if (root == HKEY_CURRENT_USER && wcscmp(userValues[i], name) == 0) return *saved[i];
        for (size_t i = 0; i < 7; ++i)
            if (root == HKEY_LOCAL_MACHINE && wcscmp(machineValues[i], name) == 0) return *saved[8 + i];
        // An unknown name is a test error; the first entry is returned only so a reference can be
        // given back.
        ADD_FAILURE() << "not saved";
        return *saved[0];
    };
    const std::u16string windows = windowsFolderReported();
    // The AppData rows end at the Common Files folder, so the expected value comes from the same
    // commonFilesFolder call.
    const std::u16string commonFiles = commonFilesFolder(FolderView::Default);

    // Nothing in the registry: the end of every chain.
    struct Case { V row; std::u16string expected; };
    const Case defaults[] = {
        {V::AppDataAllDir, commonFiles},
        {V::AppDataDir, commonFiles},
        {V::DesktopDir, windows + u"\\Desktop"},
        {V::DesktopAllDir, windows + u"\\Desktop"},
        {V::DocumentDir, u"c:\\My Documents"},
        {V::DocumentAllDir, u"c:\\My Documents"},
        {V::FavoritesDir, windows + u"\\Favorites"},
        {V::FavoritesAllDir, windows + u"\\Favorites"},
        {V::FontDir, windows + u"\\Fonts"},
        {V::StartMenuDir, windows + u"\\Start Menu"},
        {V::StartMenuAllDir, windows + u"\\Start Menu"},
        {V::SMProgramsDir, windows + u"\\Start Menu\\Programs"},
        {V::SMProgramsAllDir, windows + u"\\Start Menu\\Programs"},
        {V::StartupDir, windows + u"\\Start Menu\\Programs\\StartUp"},
        {V::StartupAllDir, windows + u"\\Start Menu\\Programs\\StartUp"},
        {V::StartMenuChosen, windows + u"\\Start Menu\\Programs\\Ventrolo Tools"},
    };
    for (const Case& c : defaults)
        EXPECT_EQ(utf8(folderVariableValue(c.row, folders_)), utf8(c.expected)) << utf8(folderVariableToken(c.row));

    // Registry values, each with a trailing backslash that is removed; the common rows
    // fall back to the user rows, and "Common Startup" stands in for the start menu.
    value(HKEY_CURRENT_USER, L"Desktop").set(u"C:\\Users\\\u0410\u043d\u043d\u0430\\Desk\\");
    value(HKEY_CURRENT_USER, L"Start Menu").set(u"C:\\SM\\");
    // A drive root keeps its backslash, so "E:\\" is expected unchanged.
    value(HKEY_CURRENT_USER, L"Personal").set(u"E:\\");
    value(HKEY_LOCAL_MACHINE, L"Common Startup").set(u"C:\\All\\Menu\\Progs\\Start\\");
    const Case fromRegistry[] = {
        {V::DesktopDir, u"C:\\Users\\\u0410\u043d\u043d\u0430\\Desk"},
        {V::DesktopAllDir, u"C:\\Users\\\u0410\u043d\u043d\u0430\\Desk"},
        {V::StartMenuDir, u"C:\\SM"},
        {V::SMProgramsDir, u"C:\\SM\\Programs"},
        {V::StartupDir, u"C:\\SM\\Programs\\StartUp"},
        {V::DocumentDir, u"E:\\"},
        {V::StartupAllDir, u"C:\\All\\Menu\\Progs\\Start"},
        {V::SMProgramsAllDir, u"C:\\All\\Menu\\Progs"},
        {V::StartMenuAllDir, u"C:\\All\\Menu"},
    };
    for (const Case& c : fromRegistry)
        EXPECT_EQ(utf8(folderVariableValue(c.row, folders_)), utf8(c.expected)) << utf8(folderVariableToken(c.row));

    // The preferred registry value wins over the later sources.
    value(HKEY_LOCAL_MACHINE, L"Common Programs").set(u"C:\\CP");
    value(HKEY_LOCAL_MACHINE, L"Common Start Menu").set(u"C:\\CSM");
    value(HKEY_CURRENT_USER, L"Startup").set(u"C:\\Up");
    EXPECT_EQ(utf8(withFolderVariablesExpanded(u"%SMProgramsAllDir%;%StartMenuAllDir%;%StartupDir%", folders_)),
              "C:\\CP;C:\\CSM;C:\\Up");

    // A user profile in non-Latin letters reaches the narrow form as marked UTF-8.
    std::string narrow = "%DesktopDir%\\x;%Bits%";
    // The expected text starts with '|', the mark, followed by the UTF-8 bytes of the profile path
    // and then the bitness.
    ExpandFolderVariables(narrow, folders_);
    EXPECT_EQ(narrow, "|C:\\Users\\\xd0\x90\xd0\xbd\xd0\xbd\xd0\xb0\\Desk\\x;" + std::string(windows64() ? "64" : "32"));
}

// Program Files and Common Files without the shell: the CurrentVersion values, the
// environment on 64-bit Windows, then the literal defaults.
TEST_F(FolderVariables, ProgramFilesFallbacks) {
    setShellFolderEntryPointsDisabled(true);
    const bool is64 = windows64();
    {
    // These hold the two CurrentVersion values and two environment variables for the inner block,
    // which closes before the shell is turned back on.
    SavedRegistryValue programFilesDir(HKEY_LOCAL_MACHINE, fromWide(kCurrentVersion), u"ProgramFilesDir");
    SavedRegistryValue commonFilesDir(HKEY_LOCAL_MACHINE, fromWide(kCurrentVersion), u"CommonFilesDir");
    SavedEnvironmentVariable programW6432(L"ProgramW6432"), commonW6432(L"CommonProgramW6432");

    // The expected 32 rows drop the trailing backslash. On 32-bit Windows the 64 rows equal the 32
    // rows and the environment plays no part.
    programFilesDir.set(u"C:\\PF Test (x86)\\");
    commonFilesDir.set(u"C:\\PF Test (x86)\\Shared (x86)");
    SetEnvironmentVariableW(L"ProgramW6432", L"C:\\Native PF");
    SetEnvironmentVariableW(L"CommonProgramW6432", L"C:\\Native PF\\Common");
    EXPECT_EQ(utf8(withFolderVariablesExpanded(u"%ProgramsDir32%|%CommonDir32%|%ProgramsDir64%|%CommonDir64%", folders_)),
              is64 ? "C:\\PF Test (x86)|C:\\PF Test (x86)\\Shared (x86)|C:\\Native PF|C:\\Native PF\\Common"
                   : "C:\\PF Test (x86)|C:\\PF Test (x86)\\Shared (x86)|C:\\PF Test (x86)|"
                     "C:\\PF Test (x86)\\Shared (x86)");

    // Without the environment the 64-bit view drops the first " (x86)".
    SetEnvironmentVariableW(L"ProgramW6432", nullptr);
    SetEnvironmentVariableW(L"CommonProgramW6432", nullptr);
    EXPECT_EQ(utf8(withFolderVariablesExpanded(u"%ProgramsDir64%|%CommonDir64%", folders_)),
              is64 ? "C:\\PF Test|C:\\PF Test\\Shared (x86)" : "C:\\PF Test (x86)|C:\\PF Test (x86)\\Shared (x86)");

    // With both values gone, the lower-case literal defaults are expected.
    programFilesDir.remove();
    commonFilesDir.remove();
    EXPECT_EQ(utf8(withFolderVariablesExpanded(u"%ProgramsDir%|%CommonDir%", folders_)),
              "c:\\Program Files|c:\\Program Files\\Common Files");
    }

    // With the shell back and ProgramW6432 unset, the 64-bit view is still the native folder.
    setShellFolderEntryPointsDisabled(false);
    // The native folder is expected to be the shell's Program Files path with its first " (x86)"
    // removed.
    std::u16string native = withoutFirst(reportedFolder(CSIDL_PROGRAM_FILES), u" (x86)");
    EXPECT_EQ(utf8(withFolderVariablesExpanded(u"%ProgramsDir64%", folders_)), utf8(native));
}

TEST_F(FolderVariables, MatchingAndEnvironment) {
    // VENTROLO_PROBE is held and unset so the unknown-token case starts without it.
    SavedEnvironmentVariable probe(L"VENTROLO_PROBE");
    SetEnvironmentVariableW(L"VENTROLO_PROBE", nullptr);
    const std::u16string windows = windowsFolderReported();
    RunFolders& run = folders_;
    // The product name holds tokens of its own. The expected result expands %Version% and leaves
    // %InstallDir% literal.
    run.productName = u"Ventrolo %Version% for %InstallDir%";
    struct Case { std::u16string text; std::u16string expected; };
    // Tokens match in any case, while unknown tokens and a lone percent sign stay as written.
    // %SystemRoot% is not a row, so its value comes from the environment.
    const Case cases[] = {
        {u"%WINDIR%|%windir%|%WinDir%", windows + u"|" + windows + u"|" + windows},
        {u"%ProductName%", u"Ventrolo 3.1 for %InstallDir%"},
        {u"%VENTROLO_PROBE%\\%Nope%", u"%VENTROLO_PROBE%\\%Nope%"},
        {u"%SystemRoot%\\x", environment(L"SystemRoot") + u"\\x"},
        {u"50% of %WinDir", u"50% of %WinDir"},
        {u"%OldVersionMajor%.%OldVersionMinor%", u"5.10"},
        {u"%InstallDrive%%InstallerDrive%", u"D:" + std::u16string(1, char16_t(towupper(installerFilePath()[0])))},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8(withFolderVariablesExpanded(c.text, folders_)), utf8(c.expected));

    // An unknown token becomes an environment variable once one of that name exists.
    SetEnvironmentVariableW(L"VENTROLO_PROBE", L"probe value");
    // Once the variable exists the name matches in any case, as the lower-case %ventrolo_probe%
    // shows.
    EXPECT_EQ(utf8(withFolderVariablesExpanded(u"%ventrolo_probe%", folders_)), "probe value");

    // A network share has no drive; old versions split at their dots.
    struct RunCase { std::u16string installFolder, oldVersion; const char* expected; };
    const RunCase runs[] = {
        {u"\\\\server\\share\\Apps", u"7", "|7|"},
        {u"", u"", "||"},
        {u"c:", u"1.2.3.4", "C:|1|2"},
    };
    for (const RunCase& r : runs) {
        run.installFolder = r.installFolder;
        run.oldVersion = r.oldVersion;
        EXPECT_EQ(utf8(withFolderVariablesExpanded(u"%InstallDrive%|%OldVersionMajor%|%OldVersionMinor%", folders_)), r.expected);
    }
}

// Long texts: the walk handles any length; the environment step is limited to 31,999
// characters and leaves longer texts as the walk made them.
TEST_F(FolderVariables, LongTexts) {
    const std::u16string windows = windowsFolderReported();
    const std::u16string systemRoot = environment(L"SystemRoot");
    // The limit is checked on the walked text plus the SystemRoot value. 100000 surely exceeds it,
    // while 20000 stays under it unless the two folder names together pass 11,999 characters.
    for (size_t filler : {size_t(20000), size_t(100000)}) {
        std::u16string text = u"%WinDir%" + std::u16string(filler, u'x') + u"%SystemRoot%";
        std::u16string walked = windows + std::u16string(filler, u'x');
        bool withinLimit = walked.size() + systemRoot.size() <= 31999;
        std::u16string expected = walked + (withinLimit ? systemRoot : u"%SystemRoot%");
        std::u16string got = withFolderVariablesExpanded(text, folders_);
        // Sizes are compared first for a short report, and EXPECT_TRUE keeps gtest from printing
        // the long strings.
        EXPECT_EQ(got.size(), expected.size()) << filler;
        EXPECT_TRUE(got == expected) << filler;
    }
}
