/*
 * Computes the value of each folder variable on Windows and runs the expansion. For each row,
 * valueOf builds a chain of sources that firstOf tries in order: shell32 functions resolved once
 * from the system folder, Shell Folders registry values, environment variables and fixed
 * fallbacks, with some rows falling back on other rows. programFilesFolder and commonFilesFolder
 * choose between the 32- and 64-bit folders through normalisedFolderView. ExpandFolderVariables
 * walks the token table with valueOf as the callback, then expands environment variables, and
 * swallows exceptions, so the caller always gets text back.
 */
#include "install/folder_variables.h"

#include <windows.h>
#include <objbase.h>

#include <vector>

#include "lib/registry.h"
#include "lib/system_library.h"
#include "lib/text.h"
#include "lib/win32.h"
#include "lib/windows_version.h"

namespace {

// Largest result accepted from ExpandEnvironmentStrings; the buffers hold one more character for
// the terminator.
constexpr int kEnvironmentLimit = 31999;
// Lengths to which registryText cuts registry values: the long one for folders, the short one for
// BootDir and PathWWWRoot.
constexpr DWORD kShellValueLimit = 4096;
constexpr DWORD kShortValueLimit = 64;

const wchar_t kShellFoldersKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const wchar_t kCurrentVersionKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion";

// CSIDL numbers of the table.
enum Csidl : int {
    kCsidlPrograms = 2, kCsidlPersonal = 5, kCsidlFavorites = 6, kCsidlStartup = 7, kCsidlStartMenu = 11,
    kCsidlDesktop = 16, kCsidlFonts = 20, kCsidlCommonStartMenu = 22, kCsidlCommonPrograms = 23,
    kCsidlCommonStartup = 24, kCsidlCommonDesktop = 25, kCsidlAppData = 26, kCsidlCommonFavorites = 31,
    kCsidlCommonAppData = 35, kCsidlProgramFiles = 38, kCsidlProgramFilesCommon = 43,
    kCsidlCommonDocuments = 46,
};

// Known-folder ids, spelled out so that no GUID library is needed.
const GUID kFolderProgramFiles = {0x905e63b6, 0xc1bf, 0x494e, {0xb2, 0x9c, 0x65, 0xb7, 0x32, 0xd3, 0xd2, 0x1a}};
const GUID kFolderProgramFilesX64 = {0x6d809377, 0x6af0, 0x444b, {0x89, 0x57, 0xa3, 0x77, 0x3f, 0x02, 0x20, 0x0e}};
const GUID kFolderProgramFilesCommon = {0xf7f1ed05, 0x9f6d, 0x47a2, {0xaa, 0xae, 0x29, 0xd3, 0x17, 0xc6, 0xf0, 0x66}};
const GUID kFolderProgramFilesCommonX64 = {0x6365d5a7, 0x0f0d, 0x45e5, {0x87, 0xf6, 0x0d, 0xa5, 0x6b, 0x6a, 0x4f, 0x7d}};

using SpecialFolderPathFn = BOOL(WINAPI*)(HWND, LPWSTR, int, BOOL);
using KnownFolderPathFn = HRESULT(WINAPI*)(REFGUID, DWORD, HANDLE, PWSTR*);

// Entry points of shell32, null where the DLL or the export is absent.
struct ShellEntryPoints {
    SpecialFolderPathFn specialFolderPath = nullptr;
    KnownFolderPathFn knownFolderPath = nullptr;
};

// Checked on every call, so tests can switch shell look-ups off even after the entry points were
// loaded.
bool g_shellDisabled = false;

std::u16string systemDirectoryRaw() {
    wchar_t buffer[MAX_PATH + 1];
    // A return above MAX_PATH is the size the buffer lacked and gives an empty result, which makes
    // systemFolder fall back.
    UINT n = GetSystemDirectoryW(buffer, MAX_PATH + 1);
    return n > 0 && n <= MAX_PATH ? fromWide(buffer, n) : std::u16string();
}

// shell32 from the system folder only, looked up once; a missing entry stays null.
const ShellEntryPoints& shellEntryPoints() {
    // A function-local static is initialised only once, and the language makes that initialisation
    // thread-safe.
    static const ShellEntryPoints entries = [] {
        ShellEntryPoints e;
        HMODULE shell = loadSystemLibrary(L"shell32.dll");
        if (shell) {
            e.specialFolderPath = reinterpret_cast<SpecialFolderPathFn>(
                reinterpret_cast<void*>(GetProcAddress(shell, "SHGetSpecialFolderPathW")));
            e.knownFolderPath = reinterpret_cast<KnownFolderPathFn>(
                reinterpret_cast<void*>(GetProcAddress(shell, "SHGetKnownFolderPath")));
        }
        return e;
    }();
    return entries;
}

std::u16string knownFolder(const GUID& id) {
    if (g_shellDisabled || !shellEntryPoints().knownFolderPath) return {};
    PWSTR path = nullptr;
    // The path buffer is freed with CoTaskMemFree whenever it was set, also when the call failed.
    HRESULT hr = shellEntryPoints().knownFolderPath(id, 0, nullptr, &path);
    std::u16string out = SUCCEEDED(hr) && path ? fromWide(path) : std::u16string();
    if (path) CoTaskMemFree(path);
    return withoutTrailingBackslash(out);
}

// A text value of the registry, cut to `limit` characters, with one trailing backslash
// removed from a text of 4 characters or more.
std::u16string registryText(RegistryRoot root, const wchar_t* key, const wchar_t* name, DWORD limit) {
    RegistryKey handle;
    if (handle.open(root, fromWide(key), KEY_QUERY_VALUE)) return {};
    std::u16string out = handle.readString(fromWide(name)).value_or(u"");
    if (out.size() > limit) out.resize(limit);
    return withoutTrailingBackslash(out);
}

std::u16string hkcuShellValue(const wchar_t* name) {
    return registryText(RegistryRoot::CurrentUser, kShellFoldersKey, name, kShellValueLimit);
}
std::u16string hklmShellValue(const wchar_t* name) {
    return registryText(RegistryRoot::LocalMachine, kShellFoldersKey, name, kShellValueLimit);
}
std::u16string currentVersionValue(const wchar_t* name) {
    return registryText(RegistryRoot::LocalMachine, kCurrentVersionKey, name, kShellValueLimit);
}

std::u16string environmentVariable(const wchar_t* name) {
    // The first call gives the size including the terminator, or 0 when the variable is not set; a
    // value that grew between the two calls gives an empty result.
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return {};
    std::vector<wchar_t> buffer(n + 1);
    n = GetEnvironmentVariableW(name, buffer.data(), DWORD(buffer.size()));
    return n < buffer.size() ? fromWide(buffer.data(), n) : std::u16string();
}

// The first source that gives a non-empty text.
template <typename... Sources>
std::u16string firstOf(Sources... sources) {
    // The fold runs the sources left to right and calls each one only while value is still empty,
    // so later, costlier look-ups are skipped once one succeeds.
    std::u16string value;
    ((value.empty() ? (void)(value = sources()) : (void)0), ...);
    return value;
}

std::u16string valueOf(FolderVariable variable, const RunFolders& run);

std::u16string programsFolderFor(uint8_t bitness) {
    // A bitness of 1 selects the 64-bit folder; any other value selects the 32-bit one, which
    // normalisedFolderView maps to the default view.
    return programFilesFolder(bitness == 1 ? FolderView::Bits64 : FolderView::Bits32);
}

std::u16string valueOf(FolderVariable variable, const RunFolders& run) {
    using V = FolderVariable;
    // Each helper below returns a callable rather than a value, so firstOf runs a look-up only
    // when the earlier sources gave nothing. Rows that fall back on another row name only per-user
    // or Start Menu rows, and none of these leads back to the row that asked, so the recursion
    // ends.
    auto valueOfRow = [&run](V other) { return valueOf(other, run); };
    auto shell = [](int csidl) { return [csidl] { return shellFolder(csidl); }; };
    auto hkcu = [](const wchar_t* name) { return [name] { return hkcuShellValue(name); }; };
    auto hklm = [](const wchar_t* name) { return [name] { return hklmShellValue(name); }; };
    auto row = [&](V other) { return [&, other] { return valueOfRow(other); }; };
    auto inWindows = [](const char16_t* name) { return [name] { return joinFolder(windowsFolder(), name); }; };
    // When their own values are missing, the all-users Start Menu folders are derived from Common
    // Startup by dropping one element (Programs) or two (Start Menu).
    auto commonStartupCut = [](int count) {
        return [count] {
            std::u16string startup = hklmShellValue(L"Common Startup");
            return startup.empty() ? std::u16string() : withoutLastElements(startup, count);
        };
    };

    switch (variable) {
    case V::AppDataAllDir:
        return firstOf(shell(kCsidlCommonAppData), hklm(L"Common AppData"),
                       [] { return commonFilesFolder(FolderView::Default); });
    case V::AppDataDir:
        return firstOf(shell(kCsidlAppData), hkcu(L"AppData"), [] { return commonFilesFolder(FolderView::Default); });
    // Describes Windows, not the package: "64" on 64-bit Windows even for a 32-bit run.
    case V::Bits: return isWindows64Bit() ? u"64" : u"32";
    case V::BootDrive:
        return bootDriveFromBootDir(
            registryText(RegistryRoot::LocalMachine, L"Software\\Microsoft\\Windows\\CurrentVersion\\Setup", L"BootDir",
                         kShortValueLimit));
    // CommonDir follows the run's bitness, like ProgramsDir.
    case V::CommonDir: return commonFilesFolder(run.bitness == 1 ? FolderView::Bits64 : FolderView::Bits32);
    case V::CommonDir32: return commonFilesFolder(FolderView::Bits32);
    case V::CommonDir64: return commonFilesFolder(FolderView::Bits64);
    case V::DesktopAllDir: return firstOf(shell(kCsidlCommonDesktop), hklm(L"Common Desktop"), row(V::DesktopDir));
    case V::DesktopDir: return firstOf(shell(kCsidlDesktop), hkcu(L"Desktop"), inWindows(u"Desktop"));
    case V::DeviceDir: {
        std::u16string devicePath = currentVersionValue(L"DevicePath");
        if (devicePath.empty()) return joinFolder(windowsFolder(), u"INF");
        // Only the first DevicePath entry is used, with %SystemRoot% taken from this process's
        // environment.
        return withoutTrailingBackslash(deviceDirFromDevicePath(devicePath, environmentVariable(L"SystemRoot")));
    }
    case V::DocumentAllDir:
        return firstOf(shell(kCsidlCommonDocuments), hklm(L"Common Documents"), row(V::DocumentDir));
    case V::DocumentDir:
        // The last fallback is a fixed path, so DocumentDir is never empty, and neither is
        // DocumentAllDir, which falls back on it.
        return firstOf(shell(kCsidlPersonal), hkcu(L"Personal"), [] { return std::u16string(u"c:\\My Documents"); });
    case V::FavoritesAllDir:
        return firstOf(shell(kCsidlCommonFavorites), hklm(L"Common Favorites"), row(V::FavoritesDir));
    case V::FavoritesDir: return firstOf(shell(kCsidlFavorites), hkcu(L"Favorites"), inWindows(u"Favorites"));
    case V::FontDir: return firstOf(shell(kCsidlFonts), hkcu(L"Fonts"), inWindows(u"Fonts"));
    case V::Inetpub: {
        std::u16string root =
            registryText(RegistryRoot::LocalMachine, L"SOFTWARE\\Microsoft\\INetStp", L"PathWWWRoot", kShortValueLimit);
        if (!root.empty()) {
            std::u16string expanded = root;
            std::vector<wchar_t> buffer(kEnvironmentLimit + 1);
            // The web root may hold environment variables; an expansion that fails or does not fit
            // keeps the raw value.
            DWORD n = ExpandEnvironmentStringsW(wc(root), buffer.data(), DWORD(buffer.size()));
            if (n > 0 && n <= buffer.size()) expanded = fromWide(buffer.data());
            root = expanded;
        }
        // Without a registry value the default web root is assumed, which gives "c:\Inetpub".
        if (root.empty()) root = u"c:\\Inetpub\\wwwroot";
        return inetpubFromWebRoot(root);
    }
    case V::InstallDir: return run.installFolder;
    case V::InstallDrive: return driveWithColon(run.installFolder);
    case V::InstallerDir: return installerFolder();
    // Only the letter: "D:" gives "D", and an installer path without a drive gives an empty text.
    case V::InstallerDrive: return driveWithColon(installerFilePath()).substr(0, 1);
    case V::InstallerFilename: {
        std::u16string path = installerFilePath();
        size_t slash = path.rfind(u'\\');
        // The name after the last backslash, or the whole path when it has none.
        return slash == std::u16string::npos ? path : path.substr(slash + 1);
    }
    case V::InstallerFilepath: return installerFilePath();
    case V::MediaDir: return firstOf([] { return currentVersionValue(L"MediaPath"); }, inWindows(u"Media"));
    case V::OldVersion: return run.oldVersion;
    case V::OldVersionMajor: return oldVersionMajor(run.oldVersion);
    case V::OldVersionMinor: return oldVersionMinor(run.oldVersion);
    case V::ProductName: return run.productName;
    case V::ProgramsDir: return programsFolderFor(run.bitness);
    case V::ProgramsDir32: return programFilesFolder(FolderView::Bits32);
    case V::ProgramsDir64: return programFilesFolder(FolderView::Bits64);
    case V::SharedDir: return run.sharedFolder;
    case V::SMProgramsAllDir:
        return firstOf(shell(kCsidlCommonPrograms), hklm(L"Common Programs"), commonStartupCut(1),
                       row(V::SMProgramsDir));
    case V::SMProgramsDir:
        return firstOf(shell(kCsidlPrograms), hkcu(L"Programs"),
                       [&] { return joinFolder(valueOfRow(V::StartMenuDir), u"Programs"); });
    case V::StartMenuAllDir:
        return firstOf(shell(kCsidlCommonStartMenu), hklm(L"Common Start Menu"), commonStartupCut(2),
                       row(V::StartMenuDir));
    case V::StartMenuChosen:
        // run.startMenuFolder goes under the all-users or the per-user Programs folder, as
        // run.allUsersShortcuts selects.
        return joinFolder(valueOfRow(run.allUsersShortcuts ? V::SMProgramsAllDir : V::SMProgramsDir),
                          run.startMenuFolder);
    case V::StartMenuDir: return firstOf(shell(kCsidlStartMenu), hkcu(L"Start Menu"), inWindows(u"Start Menu"));
    case V::StartupAllDir: return firstOf(shell(kCsidlCommonStartup), hklm(L"Common Startup"), row(V::StartupDir));
    case V::StartupDir:
        return firstOf(shell(kCsidlStartup), hkcu(L"Startup"),
                       [&] { return joinFolder(valueOfRow(V::SMProgramsDir), u"StartUp"); });
    case V::SystemDir: return systemFolder();
    case V::Temp: return temporaryFolder();
    case V::UninstallDir: return run.uninstallFolder;
    case V::Version: return run.productVersion;
    case V::WinDir: return windowsFolder();
    }
    // Reached only for a value outside the enumeration.
    return {};
}

// Environment variables of the whole text; the text stays when the result would exceed
// the limit or the call fails.
void expandEnvironment(std::u16string& text) {
    // Text without '%' is returned as it is, without calling Windows.
    if (text.find(u'%') == std::u16string::npos) return;
    std::vector<wchar_t> buffer(kEnvironmentLimit + 1);
    DWORD n = ExpandEnvironmentStringsW(wc(text), buffer.data(), DWORD(buffer.size()));
    // n includes the terminator, so results of up to kEnvironmentLimit characters are accepted and
    // longer ones leave the text as it was.
    if (n == 0 || n > buffer.size()) return;
    text = fromWide(buffer.data());
}

void expandEnvironment(std::string& text) {
    if (text.find('%') == std::string::npos) return;
    std::vector<char> buffer(kEnvironmentLimit + 1);
    DWORD n = ExpandEnvironmentStringsA(text.c_str(), buffer.data(), DWORD(buffer.size()));
    if (n == 0 || n > buffer.size()) return;
    text = buffer.data();
}

}  // namespace

void setShellFolderEntryPointsDisabled(bool disabled) { g_shellDisabled = disabled; }

std::u16string shellFolder(int csidl) {
    if (g_shellDisabled || !shellEntryPoints().specialFolderPath) return {};
    wchar_t buffer[MAX_PATH + 1] = {};
    // FALSE tells SHGetSpecialFolderPathW not to create a missing folder; a failed call gives an
    // empty text, so firstOf tries the next source.
    if (!shellEntryPoints().specialFolderPath(nullptr, buffer, csidl, FALSE)) return {};
    return withoutTrailingBackslash(fromWide(buffer));
}

std::u16string windowsFolder() {
    wchar_t buffer[MAX_PATH + 1];
    UINT n = GetWindowsDirectoryW(buffer, MAX_PATH + 1);
    // A length above MAX_PATH means the buffer was too small and gives an empty result.
    return n > 0 && n <= MAX_PATH ? withoutTrailingBackslash(fromWide(buffer, n)) : std::u16string();
}

std::u16string systemFolder() {
    std::u16string folder = withoutTrailingBackslash(systemDirectoryRaw());
    if (!folder.empty()) return folder;
    // The high bit of GetVersion is clear on the NT line, whose system folder is System32.
    bool ntLine = (GetVersion() & 0x80000000u) == 0;
    return joinFolder(windowsFolder(), ntLine ? u"System32" : u"System");
}

std::u16string temporaryFolder() {
    wchar_t buffer[MAX_PATH + 2];
    DWORD n = GetTempPathW(MAX_PATH + 2, buffer);
    // The trailing backslash of GetTempPathW's result is removed; an empty or oversized result
    // falls back to "c:\temp".
    std::u16string folder = n > 0 && n <= MAX_PATH + 1 ? fromWide(buffer, n) : std::u16string();
    folder = withoutTrailingBackslash(folder);
    return folder.empty() ? u"c:\\temp" : folder;
}

std::u16string installerFilePath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        // GetModuleFileNameW returns the buffer size when the path was truncated; the buffer
        // doubles until it holds 32,768 characters or more, beyond which the path is given up.
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) return fromWide(buffer.data(), n);
        if (buffer.size() >= 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::u16string installerFolder() { return withoutLastElements(installerFilePath(), 1); }

std::u16string programFilesFolder(FolderView view) {
    // This branch is taken only on 64-bit Windows. Its last fallback strips " (x86)" from the
    // default folder, so "C:\Program Files (x86)" gives "C:\Program Files"; that inner call uses
    // the Default view, which never becomes Bits64, so it does not recurse again.
    if (normalisedFolderView(view, isWindows64Bit()) == FolderView::Bits64) {
        return firstOf([] { return knownFolder(kFolderProgramFilesX64); },
                       [] { return withoutTrailingBackslash(environmentVariable(L"ProgramW6432")); },
                       [] { return withoutFirst(programFilesFolder(FolderView::Default), u" (x86)"); });
    }
    // Default and 32-bit views: shell folder, known folder, registry, then a fixed path, so this
    // result is never empty.
    return firstOf([] { return shellFolder(kCsidlProgramFiles); }, [] { return knownFolder(kFolderProgramFiles); },
                   [] { return currentVersionValue(L"ProgramFilesDir"); },
                   [] { return std::u16string(u"c:\\Program Files"); });
}

std::u16string commonFilesFolder(FolderView view) {
    if (normalisedFolderView(view, isWindows64Bit()) == FolderView::Bits64) {
        return firstOf([] { return knownFolder(kFolderProgramFilesCommonX64); },
                       [] { return withoutTrailingBackslash(environmentVariable(L"CommonProgramW6432")); },
                       [] { return withoutFirst(commonFilesFolder(FolderView::Default), u" (x86)"); });
    }
    // Same order as programFilesFolder, ending with "Common Files" under the default Program Files
    // folder.
    return firstOf([] { return shellFolder(kCsidlProgramFilesCommon); },
                   [] { return knownFolder(kFolderProgramFilesCommon); },
                   [] { return currentVersionValue(L"CommonFilesDir"); },
                   [] { return joinFolder(programFilesFolder(FolderView::Default), u"Common Files"); });
}

std::u16string folderVariableValue(FolderVariable variable, const RunFolders& folders) {
    return valueOf(variable, folders);
}

// Every call computes its values afresh through valueOf; a throw during the walk keeps the tokens
// replaced so far and skips the environment step.
void ExpandFolderVariables(std::u16string& text, const RunFolders& folders) {
    auto value = [&folders](FolderVariable v) { return valueOf(v, folders); };
    try {
        expandFolderTokens(text, value);
        expandEnvironment(text);
    } catch (...) {
        // The text stays as far as the walk got.
    }
}

// Narrow form: the walk converts each value to narrow text, and environment variables are expanded
// with the ANSI function.
void ExpandFolderVariables(std::string& text, const RunFolders& folders) {
    auto value = [&folders](FolderVariable v) { return valueOf(v, folders); };
    try {
        expandFolderTokens(text, value);
        expandEnvironment(text);
    } catch (...) {
    }
}

std::u16string withFolderVariablesExpanded(std::u16string text, const RunFolders& folders) {
    ExpandFolderVariables(text, folders);
    return text;
}
