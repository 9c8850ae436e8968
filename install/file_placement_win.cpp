/*
 * Places the package's entries one by one: placeFiles pulls each entry from the container in
 * stream order and hands it to placeEntry, which resolves the target, records shared files,
 * shortcuts and uninstall entries, asks the placement rules whether to write, creates missing
 * folders, writes the data and files the path into the run's per-kind lists. After the loop the
 * container's end is checked, windows are told about new fonts, and pending restart operations are
 * pruned against the placed paths. File versions come through version.dll, loaded from the system
 * folder on first use and kept.
 */
#include "install/file_placement.h"

#include <windows.h>

#include "install/folder_variables.h"
#include "install/install_log.h"
#include "install/placement_rules.h"
#include "install/reboot_operations.h"
#include "lib/datetime_win.h"
#include "lib/file_paths.h"
#include "lib/hash_list.h"
#include "lib/system_library.h"
#include "lib/text.h"
#include "lib/win32.h"
#include "package/container.h"
#include "package/product_flags.h"
#include "run/messages.h"
#include "run/run_context.h"

namespace {
// The target as it is before the entry is placed: one attribute read answers both whether
// a file is there and its date.
ExistingFile existingFile(const std::u16string& path, uint32_t kind) {
    ExistingFile f;
    WIN32_FILE_ATTRIBUTE_DATA data;
    // A folder with the target's name counts as no file: the default ExistingFile is returned.
    if (!GetFileAttributesExW(wc(path), GetFileExInfoStandard, &data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return f;
    f.exists = true;
    f.date = utcDateTimeFromFileTime(data.ftLastWriteTime);
    // Only kinds 6 to 9 get the existing file's version; for other kinds it stays empty.
    if (kind >= 6 && kind <= 9) f.version = fileVersionString(path);
    return f;
}

// Folder creation failed: the entry is not placed, and the summary says why.
void reportFolderFailure(RunContext& run, const std::u16string& folder, const std::u16string& target) {
    // The error code is taken before any other call can overwrite the last-error value.
    DWORD error = GetLastError();
    // A file standing where the folder should be is named as the cause instead of the system
    // message.
    std::u16string why = fileExists(folder) ? u"Cannot create directory because there is a file with the same name."
                                            : systemErrorMessage(error);
    run.log.addFailureText(run.message(kMessageCannotCreateFolder) + u" " + folder + u"\r\n" + why +
                           u"\r\n\r\nNot installed: " + target + u"\r\n\r\n");
}

bool placeEntry(RunContext& run, const PackageFile& file, int32_t index, int32_t count) {
    // Progress runs from 28 toward 90: with count 10, entry 5 gives 28 + 62*5/10 = 59; the 64-bit
    // product keeps large counts from overflowing, and a count of 0 is treated as 1.
    run.progress.setPercent(28 + int(62LL * index / (count > 0 ? count : 1)));
    TargetRequest request;
    request.name = wideCopy(file.name);
    request.destination = wideCopy(file.destination);
    request.kind = file.kind;
    request.flags = file.flags;
    // Holds only for portable runs whose settings name a shared subfolder.
    request.portableSharedFolder = run.state.portable && !run.settings.portableSharedSubfolder.empty();
    // resolveTarget gets folder-variable expansion as a callback bound to the run's current
    // folders.
    const Target target = resolveTarget(request, [&run](const std::u16string& text) {
        return withFolderVariablesExpanded(text, run.folders);
    });
    const std::u16string& path = target.path;

    // The path is shown unless the product hides file names or the entry has that particular name;
    // then the finishing message is shown.
    run.progress.setStatus(run.productFlag(kFlagHideFileNames) || file.name == "b/0@+"
                               ? run.message(kMessageFinishing) : path);

    FilePhaseLists& lists = run.lists;
    // Shared-file entries are recorded before the placement decision, so they are kept even when
    // the file is skipped; kinds 7 and 8 also go to the COM server and type library lists.
    if (auto line = sharedFileListEntry(file.kind, file.flags, path)) {
        lists.sharedFiles.push_back(*line);
        if (file.kind == 7) lists.comServers.push_back(path);
        if (file.kind == 8) lists.typeLibraries.push_back(path);
    }

    // The existing file is read before anything is written, so the rules compare against the file
    // as it was.
    const PlacementDecision decision =
        decidePlacement(file.kind, file.flags, file.date, wideCopy("|" + file.label), existingFile(path, file.kind));
    if (!decision.logTail.empty()) {
        run.log.LogWide(path);
        run.log.LogWide(decision.logTail);
    }
    // Permanent entries and kinds isRecordedKind rejects are never recorded for uninstall.
    const bool recorded = isRecordedKind(file.kind) && !(file.flags & kFilePermanent);
    if (!decision.place) {
        // A skipped file can still be listed for uninstall when the rules ask for it.
        if (decision.recordWhenSkipped) run.uninstallList.AddUninstallEntry(std::u16string_view(path), kUninstallFile);
        return false;
    }

    // Shortcuts are only queued here: kind 0 with a desktop or start-menu flag, or any kind 5
    // entry, which goes to the startup group.
    if ((file.kind == 0 && (file.flags & (kFileDesktopShortcut | kFileStartMenuShortcut))) || file.kind == 5) {
        FileShortcutRequest r;
        r.desktop = file.flags & kFileDesktopShortcut;
        r.startMenu = file.flags & kFileStartMenuShortcut;
        r.startup = file.kind == 5;
        r.permanent = file.flags & kFilePermanent;
        r.target = path;
        r.caption = utf8ToUtf16(file.label);
        r.icon = file.shortcutIcon;
        r.arguments = file.shortcutArguments;
        r.workingFolder = file.shortcutWorkingFolder;
        lists.shortcuts.push_back(r);
    }

    if (target.makeFolders) {
        // Folders are recorded for kind 1 as well as for recorded kinds; createFolderTree reports
        // each folder as it creates it.
        const bool recordFolders = (isRecordedKind(file.kind) || file.kind == 1) && !(file.flags & kFilePermanent);
        std::u16string folder = parentFolder(path);
        bool made = createFolderTree(folder, [&](const std::u16string& created) {
            if (recordFolders) run.uninstallList.AddUninstallEntry(std::u16string_view(created), kUninstallFolder);
        });
        // On failure the entry is abandoned and the reason goes to the failure summary.
        if (!made) {
            reportFolderFailure(run, folder, path);
            return false;
        }
    }

    // The file is listed for uninstall before the write, so it stays listed even if the write
    // fails.
    if (recorded) run.uninstallList.AddUninstallEntry(std::u16string_view(path), kUninstallFile);

    bool pending = false;
    // An unknown date passes null instead of a date.
    bool written = WriteFileWithRetry(run, std::u16string_view(path), file.data, int64_t(file.dataSize),
                                      file.date.isKnown() ? &file.date : nullptr, file.attributes,
                                      decision.checkedExisting, &pending);
    if (!written) return false;
    if (run.productFlag(kFlagLogEveryFile)) run.log.LogWide(target.name + u" >>> " + path + u"\r\n");
    // Only written files reach the per-kind lists and placedFiles, which placeFiles later uses to
    // prune pending operations.
    switch (file.kind) {
    case 4: lists.fonts.push_back(path); break;
    case 10: lists.drivers.push_back(path); break;
    case 11: lists.msiPackages.push_back(path); break;
    case 12: lists.controlPanelApplets.push_back(path); break;
    default: break;
    }
    lists.placedFiles.push_back(path);
    return true;
}

// version.dll is not one of the DLLs Windows always takes from the system folder, so it is
// loaded at run time from there rather than imported (an installer in a Downloads folder
// must not pick up a planted copy).
struct VersionFunctions {
    // Each pointer stays null when the DLL or that export is missing, and fileVersionString then
    // returns empty.
    DWORD(WINAPI* infoSize)(LPCWSTR, LPDWORD) = nullptr;
    BOOL(WINAPI* info)(LPCWSTR, DWORD, DWORD, LPVOID) = nullptr;
    BOOL(WINAPI* query)(LPCVOID, LPCWSTR, LPVOID*, PUINT) = nullptr;
};

const VersionFunctions& versionFunctions() {
    // Resolved once, on first use, through a function-local static; the module handle is kept and
    // not freed here, so the pointers stay usable.
    static VersionFunctions f = [] {
        VersionFunctions v;
        HMODULE dll = loadSystemLibrary(L"version.dll");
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
    // Without a translation table this fixed block name is queried.
    std::u16string query = u"\\StringFileInfo\\040904B0\\FileVersion";
    if (v.query(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &translationBytes) &&
        translationBytes >= sizeof(Translation)) {
        wchar_t sub[64];
        // The first translation's language and code page form the block name as eight hex digits,
        // e.g. 0x0407 and 0x04E4 give 040704e4.
        swprintf(sub, 64, L"\\StringFileInfo\\%04x%04x\\FileVersion", translations[0].language, translations[0].codePage);
        query = c16(sub);
    }
    wchar_t* value = nullptr;
    UINT chars = 0;
    // A missing FileVersion string gives an empty result.
    if (!v.query(block.data(), wc(query), reinterpret_cast<void**>(&value), &chars) || !value) return {};
    std::u16string text = fromWide(value);
    // A version written "1, 2, 3, 4" becomes "1. 2. 3. 4": inner blanks remain, only the ends are
    // trimmed.
    for (char16_t& c : text) if (c == u',') c = u'.';
    return trimBlanks(text);
}

void placeFiles(RunContext& run, int32_t count) {
    PackageContainer& container = *run.container;
    // Each entry is pulled from the container before placeEntry decides, so a skipped entry still
    // moves the stream on.
    for (int32_t i = 0; i < count; ++i) {
        PackageFile file = container.nextEntry();
        placeEntry(run, file, i, count);
    }
    // The stream's end is checked only after count entries have been taken.
    container.finishEntries();
    run.progress.setPercent(91);
    run.progress.setStatus(run.message(kMessageFinishing));
    // WM_FONTCHANGE goes out only when a font was written; hung windows are skipped, and each
    // window gets at most a second.
    if (!run.lists.fonts.empty())
        SendMessageTimeoutW(HWND_BROADCAST, WM_FONTCHANGE, 0, 0, SMTO_ABORTIFHUNG, 1000, nullptr);
    HashSet<std::u16string> placed;
    // Paths are lower-cased so the pruning matches regardless of case.
    for (const std::u16string& p : run.lists.placedFiles) placed.add(lowerCasePath(p));
    CleanPendingOperations(run, placed);
    run.progress.setPercent(92);
}
