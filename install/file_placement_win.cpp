#include "install/file_placement.h"

#include <windows.h>

#include "install/file_specifications.h"
#include "install/folder_variables.h"
#include "install/install_log.h"
#include "install/reboot_operations.h"
#include "lib/datetime_win.h"
#include "lib/file.h"
#include "lib/hash_list.h"
#include "lib/text.h"
#include "lib/version.h"
#include "lib/win32.h"
#include "package/container.h"
#include "package/messages.h"
#include "setup/run_state.h"
#include "ui/progress.h"
#include "uninstall/uninstall_list.h"

namespace {
// The target as it is before the entry is placed: one attribute read answers both whether
// a file is there and its date.
struct ExistingTarget {
    bool exists = false;
    DateTime date;
    bool dated() const { return exists && date.isKnown(); }
};

ExistingTarget existingTarget(const std::u16string& path) {
    ExistingTarget t;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wc(path), GetFileExInfoStandard, &data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return t;
    t.exists = true;
    t.date = utcDateTimeFromFileTime(data.ftLastWriteTime);
    return t;
}

DateTime toDateTime(const PackageDate& d) {
    DateTime t;
    t.year = d.year;
    t.month = d.month;
    t.day = d.day;
    t.hour = d.hour;
    t.minute = d.minute;
    t.second = d.second;
    return t;
}

std::u16string parentFolder(const std::u16string& path) {
    size_t slash = path.find_last_of(u'\\');
    if (slash == std::u16string::npos) return {};
    if (slash == 2 && path.size() > 1 && path[1] == u':') return path.substr(0, 3);
    return path.substr(0, slash);
}

// Kinds whose files (and created folders) go into the uninstall list.
bool recordedKind(uint32_t kind) { return kind == 0 || kind == 5 || (kind >= 9 && kind <= 12); }

void recordForUninstall(const PackageFile& file, const std::u16string& target) {
    if (!recordedKind(file.kind) || (file.flags & kFilePermanent)) return;
    AddUninstallEntry(std::u16string_view(target), kUninstallFile);
}

// Creates the folder and its missing parents, recording each folder the run created.
bool createFolders(const std::u16string& folder, bool record) {
    if (folder.empty() || folderExists(folder)) return true;
    std::u16string parent = parentFolder(folder);
    if (!parent.empty() && parent != folder && !folderExists(parent) && parent.size() > 3) {
        if (!createFolders(parent, record)) return false;
    }
    // "Already exists" counts only when it is a folder, not a file of that name.
    if (!CreateDirectoryW(wc(folder), nullptr) && !(GetLastError() == ERROR_ALREADY_EXISTS && folderExists(folder)))
        return false;
    if (record) AddUninstallEntry(std::u16string_view(folder), kUninstallFolder);
    return true;
}

std::u16string trimmed(std::u16string s) {
    auto blank = [](char16_t c) { return c == u' ' || c == u'\r' || c == u'\n' || c == u'\t'; };
    while (!s.empty() && blank(s.back())) s.pop_back();
    size_t i = 0;
    while (i < s.size() && blank(s[i])) ++i;
    return s.substr(i);
}

void logLine(const std::u16string& target, const char* tail) {
    LogWide(target);
    LogText(tail);
}

std::u16string defaultFolderOf(uint32_t kind) {
    switch (kind) {
    case 1: return withFolderVariablesExpanded(u"%SharedDir%");
    case 4: return withFolderVariablesExpanded(u"%FontDir%");
    case 6: case 7: case 8: return withFolderVariablesExpanded(u"%SystemDir%");
    default: return withFolderVariablesExpanded(u"%InstallDir%");
    }
}

bool placeEntry(const PackageFile& file, int32_t index, int32_t count) {
    setProgress(28 + int(62LL * index / (count > 0 ? count : 1)));
    std::u16string name = wideCopy(file.name);
    std::u16string destination = wideCopy(file.destination);
    if (!destination.empty() && destination.find(u'\\') == std::u16string::npos) {
        name = destination;
        destination.clear();
    }
    const Settings& s = settings();
    if (file.kind == 1 && runState().portable && !s.portableSharedSubfolder.empty()) destination.clear();

    std::u16string target;
    bool makeFolders;
    if (!destination.empty()) {
        target = withFolderVariablesExpanded(destination);
        if (target.size() >= 2 && target.compare(target.size() - 2, 2, u"\\\\") == 0) target.pop_back();
        if (!isAbsolutePath(std::u16string_view(target))) {
            const char16_t* base = file.kind == 1 ? u"%SharedDir%" : u"%InstallDir%";
            target = joinFolder(withFolderVariablesExpanded(base), target);
        }
        if (!target.empty() && target.back() == u'\\') target += name;
        makeFolders = true;
    } else if (file.flags & kFileInUninstallDir) {
        target = joinFolder(withFolderVariablesExpanded(u"%UninstallDir%"), name);
        makeFolders = false;
    } else {
        target = joinFolder(defaultFolderOf(file.kind), name);
        makeFolders = recordedKind(file.kind);
    }

    setProgressStatus(s.productFlag(49) || file.name == "b/0@+" ? message(54) : target);

    if (file.kind == 1 || (file.kind >= 6 && file.kind <= 8)) {
        std::string line = narrowCopy(target);
        if ((file.flags & kFilePermanent) || file.kind == 6) line += ' ';
        else if (file.kind == 7) line += '^';
        else if (file.kind == 8) line += '\xA9';
        filePhaseLists().sharedFiles.push_back(line);
        if (file.kind == 7) filePhaseLists().comServers.push_back(target);
        if (file.kind == 8) filePhaseLists().typeLibraries.push_back(target);
    }

    const ExistingTarget existing = existingTarget(target);
    const bool exists = existing.exists;
    const DateTime entryDate = toDateTime(file.date);
    switch (file.flags & kFileOverwriteMask) {
    case 4:
        return false;
    case 8:
        if (!exists) { logLine(target, " was not installed because it does not already exist.\r\n"); return false; }
        break;
    case 12:
        if (exists) {
            recordForUninstall(file, target);
            logLine(target, " was not installed because it already exists.\r\n");
            return false;
        }
        break;
    case 16:
        if (entryDate.isKnown() && existing.dated() && compareDateTimes(existing.date, entryDate) > 0) {
            recordForUninstall(file, target);
            logLine(target, " was not installed because the existing file is newer.\r\n");
            return false;
        }
        break;
    default:
        break;
    }

    bool checkedExisting = false;
    if (exists && (file.kind == 1 || file.kind == 4)) {
        checkedExisting = true;
        if (entryDate.isKnown() && existing.dated() && compareDateTimes(existing.date, entryDate) >= 0) {
            logLine(target, " is up to date.\r\n");
            return false;
        }
        logLine(target, " is out of date and will be replaced.\r\n");
    } else if (exists && file.kind >= 6 && file.kind <= 9) {
        checkedExisting = true;
        std::u16string reason;
        std::u16string entryVersion = wideCopy("|" + file.label);
        std::u16string existingVersion = fileVersionString(target);
        if (hasVisibleText(entryVersion) && hasVisibleText(existingVersion)) {
            if (compareVersions(narrowCopy(entryVersion), narrowCopy(existingVersion)) <= 0) {
                LogWide(target);
                LogFormatWide(u" was not installed because its version (%s) is not newer than %s\r\n",
                              entryVersion.c_str(), existingVersion.c_str());
                if (file.kind == 9) recordForUninstall(file, target);
                return false;
            }
            reason = u"its version (" + entryVersion + u") is newer than " + existingVersion;
        }
        // An entry without a date gives the date test nothing to go on.
        if (entryDate.isKnown() && existing.dated()) {
            std::u16string entryText = wideCopy(entryDate.fileDateText());
            std::u16string existingText = wideCopy(existing.date.fileDateText());
            if (compareDateTimes(entryDate, existing.date) <= 0) {
                LogWide(target);
                LogFormatWide(u" was not installed because its date (%s) is not newer than %s.\r\n",
                              entryText.c_str(), existingText.c_str());
                if (file.kind == 9) recordForUninstall(file, target);
                return false;
            }
            if (!reason.empty()) reason += u" and ";
            reason += u"its date (" + entryText + u") is newer than " + existingText;
        }
        if (reason.empty()) logLine(target, " is out of date and will be replaced.\r\n");
        else { LogWide(target); LogText(" needs replacement because "); LogWide(reason); LogText("\r\n"); }
    }

    if ((file.kind == 0 && (file.flags & (kFileDesktopShortcut | kFileStartMenuShortcut))) || file.kind == 5) {
        FileShortcutRequest r;
        r.desktop = file.flags & kFileDesktopShortcut;
        r.startMenu = file.flags & kFileStartMenuShortcut;
        r.startup = file.kind == 5;
        r.permanent = file.flags & kFilePermanent;
        r.target = target;
        r.caption = utf8ToUtf16(file.label);
        r.icon = file.shortcutIcon;
        r.arguments = file.shortcutArguments;
        r.workingFolder = file.shortcutWorkingFolder;
        filePhaseLists().shortcuts.push_back(r);
    }

    if (makeFolders) {
        std::u16string folder = parentFolder(target);
        bool recordFolders = (recordedKind(file.kind) || file.kind == 1) && !(file.flags & kFilePermanent);
        if (!createFolders(folder, recordFolders)) {
            DWORD error = GetLastError();
            std::u16string why = fileExists(folder) ? u"Cannot create directory because there is a file with the same name."
                                                    : systemErrorMessage(error);
            std::u16string block = message(25) + u" " + folder + u"\r\n" + why + u"\r\n\r\nNot installed: " + target + u"\r\n\r\n";
            failureSummary() += wideToAnsi(block);
            return false;
        }
    }

    recordForUninstall(file, target);

    bool pending = false;
    bool allowRestart = checkedExisting;
    bool written = WriteFileWithRetry(std::u16string_view(target), file.data, int64_t(file.dataSize),
                                      entryDate.isKnown() ? &entryDate : nullptr, failureSummary(),
                                      file.attributes, allowRestart, &pending);
    if (!written) return false;
    if (s.productFlag(kLogEveryFileBit)) {
        LogWide(name + u" >>> " + target);
        LogText("\r\n");
    }
    FilePhaseLists& lists = filePhaseLists();
    switch (file.kind) {
    case 4: lists.fonts.push_back(target); break;
    case 10: lists.drivers.push_back(target); break;
    case 11: lists.msiPackages.push_back(target); break;
    case 12: lists.controlPanelApplets.push_back(target); break;
    default: break;
    }
    lists.placedFiles.push_back(target);
    return true;
}
}  // namespace

FilePhaseLists& filePhaseLists() {
    static FilePhaseLists lists;
    return lists;
}

namespace {
// version.dll is not one of the DLLs Windows always takes from the system folder, so it is
// loaded at run time from there rather than imported (an installer in a Downloads folder
// must not pick up a planted copy).
struct VersionFunctions {
    DWORD(WINAPI* infoSize)(LPCWSTR, LPDWORD) = nullptr;
    BOOL(WINAPI* info)(LPCWSTR, DWORD, DWORD, LPVOID) = nullptr;
    BOOL(WINAPI* query)(LPCVOID, LPCWSTR, LPVOID*, PUINT) = nullptr;
};

const VersionFunctions& versionFunctions() {
    static VersionFunctions f = [] {
        VersionFunctions v;
        HMODULE dll = LoadLibraryExW(L"version.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!dll) return v;
        v.infoSize = reinterpret_cast<decltype(v.infoSize)>(reinterpret_cast<void*>(GetProcAddress(dll, "GetFileVersionInfoSizeW")));
        v.info = reinterpret_cast<decltype(v.info)>(reinterpret_cast<void*>(GetProcAddress(dll, "GetFileVersionInfoW")));
        v.query = reinterpret_cast<decltype(v.query)>(reinterpret_cast<void*>(GetProcAddress(dll, "VerQueryValueW")));
        return v;
    }();
    return f;
}
}  // namespace

std::u16string fileVersionString(const std::u16string& path) {
    const VersionFunctions& v = versionFunctions();
    if (!v.infoSize || !v.info || !v.query) return {};
    DWORD handle = 0;
    DWORD size = v.infoSize(wc(path), &handle);
    if (size == 0) return {};
    std::string block(size, '\0');
    if (!v.info(wc(path), 0, size, block.data())) return {};
    struct Translation { WORD language, codePage; };
    Translation* translations = nullptr;
    UINT translationBytes = 0;
    std::u16string query = u"\\StringFileInfo\\040904B0\\FileVersion";
    if (v.query(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &translationBytes) &&
        translationBytes >= sizeof(Translation)) {
        wchar_t sub[64];
        swprintf(sub, 64, L"\\StringFileInfo\\%04x%04x\\FileVersion", translations[0].language, translations[0].codePage);
        query = c16(sub);
    }
    wchar_t* value = nullptr;
    UINT chars = 0;
    if (!v.query(block.data(), wc(query), reinterpret_cast<void**>(&value), &chars) || !value) return {};
    std::u16string text = fromWide(value);
    for (char16_t& c : text) if (c == u',') c = u'.';
    return trimmed(text);
}

void placeFiles(int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        PackageFile file = nextPackageEntry();
        placeEntry(file, i, count);
    }
    finishPackageEntries();
    setProgress(91);
    setProgressMessage(54);
    if (!filePhaseLists().fonts.empty())
        SendMessageTimeoutW(HWND_BROADCAST, WM_FONTCHANGE, 0, 0, SMTO_ABORTIFHUNG, 1000, nullptr);
    HashSet<std::u16string> placed;
    for (const std::u16string& p : filePhaseLists().placedFiles) placed.add(lowerCasePath(p));
    CleanPendingOperations(placed);
    setProgress(92);
}
