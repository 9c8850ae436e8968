#include "setup/installation_run.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include "install/batches.h"
#include "install/file_deletions.h"
#include "install/file_placement.h"
#include "install/file_specifications.h"
#include "install/folder_variables.h"
#include "install/install_log.h"
#include "install/run_flags.h"
#include "install/run_folders.h"
#include "install/shared_files.h"
#include "install/windows_name.h"
#include "lib/file.h"
#include "lib/file_paths.h"
#include "lib/message_format.h"
#include "lib/process.h"
#include "lib/registry.h"
#include "lib/text.h"
#include "lib/units.h"
#include "lib/version.h"
#include "lib/win32.h"
#include "package/container.h"
#include "package/messages.h"
#include "setup/auto_close.h"
#include "setup/dialogs.h"
#include "setup/existing_installation.h"
#include "setup/restore_point.h"
#include "setup/run_state.h"
#include "setup/stops.h"
#include "ui/progress.h"
#include "uninstall/uninstall_registration.h"
#include "uninstall/uninstall_list.h"

namespace {
std::u16string withoutTrailingBackslash(std::u16string path) {
    while (path.size() > 3 && path.back() == u'\\') path.pop_back();
    return path;
}

bool createFolderTree(const std::u16string& folder) {
    if (folder.empty()) return false;
    if (folderExists(folder)) return true;
    size_t slash = folder.find_last_of(u'\\');
    if (slash != std::u16string::npos && slash > 2) createFolderTree(folder.substr(0, slash));
    return CreateDirectoryW(wc(folder), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

std::u16string lastErrorText() { return systemErrorMessage(GetLastError()); }

// The run is interactive unless automatic; pages are not shown yet, so questions use boxes.
bool interactive() { return !runState().automatic; }

UINT driveTypeOf(const std::u16string& folder) {
    if (folder.size() < 2 || folder[1] != u':') return DRIVE_UNKNOWN;
    std::u16string root = folder.substr(0, 2) + u"\\";
    return GetDriveTypeW(wc(root));
}

void waitMinimumProgressTime(DWORD since) {
    if (!interactive()) return;
    DWORD wanted = settings().minimumProgressTime;
    while (GetTickCount() - since < wanted) {
        pumpPendingMessages();
        Sleep(50);
    }
}

// ---- Steps before the folder ----

void checkBitness(bool redirectionOff) {
    const Settings& s = settings();
    if (s.Bitness == 1 || s.Bitness == 2) {
        if (isWindows64Bit() == (s.Bitness == 2)) {
            if (interactive()) errorBox(formatMessage(message(81), {s.Bitness == 2 ? u"32" : u"64"}));
            orderlyExit(1);
        }
    }
    if (s.Bitness == 1 && !redirectionOff) fatalStop("Wow64DisableWow64FsRedirection() failed");
}

// Bit numbers of the excluded-systems mask, one per Windows release.
int excludedSystemBit(const WindowsVersion& v) {
    if (!v.ntLine) return v.minor >= 90 ? 2 : v.minor >= 10 ? 1 : 0;
    if (v.major < 5) return 3;
    if (v.major == 5) return v.minor == 0 ? 4 : v.minor == 1 ? 5 : 6;
    if (v.major == 6) return v.minor == 0 ? 7 : v.minor == 1 ? 8 : v.minor == 2 ? 9 : 10;
    return v.build >= 22000 ? 12 : 11;
}

void checkExcludedSystems() {
    uint32_t mask = settings().excludedSystems;
    if (!mask) return;
    int bit = excludedSystemBit(runningWindowsVersion());
    if (bit < 32 && (mask >> bit & 1)) refuseRun(formatMessage(message(61), {windowsDisplayName()}));
}

void checkMasterProduct() {
    const Settings& s = settings();
    if (!s.productFlag(16)) return;
    std::u16string name = s.masterProductNameWide.empty() ? s.productNameWide : s.masterProductNameWide;
    UninstallEntry master;
    if (!readUninstallEntry(wideCopy(s.masterProductKey), master)) refuseRun(formatMessage(message(12), {name}));
    if (!s.masterMinimumVersion.empty() &&
        compareVersions(narrowCopy(master.displayVersion), s.masterMinimumVersion) < 0)
        refuseRun(formatMessage(message(112), {name, wideCopy(s.masterMinimumVersion)}));
    if (s.defaultInstallFolder == u"<master>") runFolders().installFolder = master.installLocation;
}

HANDLE g_instanceMutex = nullptr;

void checkSingleInstance() {
    if (!settings().productFlag(8)) return;
    g_instanceMutex = CreateMutexW(nullptr, FALSE, L"Ventrolo Fenwary");
    // Held for the rest of the process; the system releases it at exit.
    if (g_instanceMutex && WaitForSingleObject(g_instanceMutex, 0) == WAIT_TIMEOUT) refuseRun(message(91));
}

// ---- The installation folder ----

void folderFromRegistry(const std::u16string& text) {
    RegistryRoot root;
    std::u16string key, value;
    std::u16string folder;
    if (splitRegistryValuePath(text, root, key, value)) {
        if (auto v = readRegistryText(root, key, value, 4096)) folder = *v;
    }
    if (folder.empty())
        refuseRun(formatMessage(u"Failed to obtain installation path from \"%s\"", {text}));
    folder = withFolderVariablesExpanded(folder);
    if (!folderExists(folder))
        refuseRun(formatMessage(u"Installation path \"%s\" obtained from \"%s\" does not exist.", {folder, text}));
    runFolders().installFolder = withoutTrailingBackslash(folder);
    runState().folderFixed = true;
}

void existingInstallationRules(const UninstallEntry& entry) {
    const Settings& s = settings();
    RunState& run = runState();
    if (s.productFlag(0) && s.productFlag(2)) {
        if (s.mustUninstallBelowVersion.empty() ||
            compareVersions(narrowCopy(entry.displayVersion), s.mustUninstallBelowVersion) < 0) {
            run.automatic = false;
            std::u16string command = !entry.quietUninstallString.empty() ? entry.quietUninstallString : entry.uninstallString;
            if (command.empty()) refuseRun(message(9));
            // The must-uninstall page offers to start the uninstaller; it comes with the
            // wizard pages. Either way the run ends here.
            orderlyExit(1);
        }
    }
    std::u16string floor = entry.noDowngradeBelow;
    while (!floor.empty() && (floor.back() == u' ' || floor.back() == u'\t')) floor.pop_back();
    while (!floor.empty() && (floor.front() == u' ' || floor.front() == u'\t')) floor.erase(0, 1);
    if (!floor.empty() && compareVersions(s.DisplayVersion, narrowCopy(floor)) < 0) {
        if (interactive()) errorBox(formatMessage(message(106), {floor}));
        orderlyExit(1);
    }
    int kindMessage = 3;
    run.outcome = RunState::Outcome::Reinstall;
    if (s.productFlag(36) && hasVisibleText(entry.displayVersion) && hasVisibleText(s.DisplayVersionWide)) {
        int c = compareVersions(narrowCopy(entry.displayVersion), s.DisplayVersion);
        if (c < 0) { kindMessage = 5; run.outcome = RunState::Outcome::Upgrade; }
        else if (c > 0) { kindMessage = 6; run.outcome = RunState::Outcome::Downgrade; }
        else { kindMessage = 4; run.outcome = RunState::Outcome::SameVersion; }
    }
    if (!run.automatic && !s.productFlag(28)) {
        std::u16string text = message(kindMessage) + u"\r\n" + entry.installLocation + u"\r\n\r\n" + message(7);
        if (!askYesNo(text, message(2))) cancelRun();
    }
    if (s.productFlag(44) && hasVisibleText(entry.displayVersion)) {
        const std::string& question = s.downgradeQuestionVersion;
        bool blank = !hasVisibleText(wideCopy(question));
        if (blank || compareVersions(question, narrowCopy(entry.displayVersion)) > 0) {
            if (!askOkCancel(message(72), message(20))) orderlyExit(1);
        }
    }
    runFolders().installFolder = withoutTrailingBackslash(entry.installLocation);
    run.folderFixed = true;
}

// The default folder as the package gives it: "<os>" is the system's name, variables are
// expanded, and a plain name goes under the program files folder.
std::u16string preparedDefaultFolder() {
    const Settings& s = settings();
    std::u16string text = s.defaultInstallFolder.empty() ? s.productNameWide : s.defaultInstallFolder;
    std::u16string os = windowsDisplayName();
    for (size_t at = 0; (at = toLowerAscii(text).find(u"<os>", at)) != std::u16string::npos; at += os.size())
        text.replace(at, 4, os);
    text = withFolderVariablesExpanded(text);
    if (!isAbsolutePath(text)) text = joinFolder(programFilesFolder(s.Bitness == 1 ? FolderView::Bits64 : FolderView::Bits32), text);
    return text;
}

void chooseInstallationFolder(const UninstallEntry* existing) {
    const Settings& s = settings();
    RunState& run = runState();
    const std::u16string& text = s.defaultInstallFolder;
    auto startsWith = [&](const char16_t* p) {
        std::u16string_view pre(p);
        if (text.size() < pre.size()) return false;
        for (size_t i = 0; i < pre.size(); ++i) if ((text[i] | 0x20) != (pre[i] | 0x20)) return false;
        return true;
    };
    if (startsWith(u"HKLM\\") || startsWith(u"HKCU\\")) {
        folderFromRegistry(text);
    } else if (existing) {
        existingInstallationRules(*existing);
    } else {
        std::u16string folder = run.commandLine.installFolderOverride;
        if (folder.empty() && runFolders().installFolder.empty()) folder = preparedDefaultFolder();
        if (!folder.empty()) runFolders().installFolder = withoutTrailingBackslash(folder);
        // Interactive runs choose the folder on the folder page once the pages exist;
        // until then every run takes the prepared folder as an automatic run does.
        createFolderTree(runFolders().installFolder);
    }
    UINT type = driveTypeOf(runFolders().installFolder);
    run.portable = type == DRIVE_REMOVABLE || type == DRIVE_CDROM || type == DRIVE_RAMDISK;
}

void chooseStartMenuFolder(bool existing) {
    RunState& run = runState();
    if (existing && !run.existingStartMenu.empty()) {
        runFolders().startMenuFolder = run.existingStartMenu;
        return;
    }
    std::u16string name = settings().ProductStartMenu;
    if (name.empty()) name = settings().productNameWide;
    ExpandProductPlaceholders(name);
    runFolders().startMenuFolder = name;
}

// ---- Folders and space ----

uint64_t clusterSizeOf(const std::u16string& folder) {
    if (folder.size() < 2 || folder[1] != u':') return 4096;
    std::u16string root = folder.substr(0, 2) + u"\\";
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    if (!GetDiskFreeSpaceW(wc(root), &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters)) return 4096;
    uint64_t size = uint64_t(sectorsPerCluster) * bytesPerSector;
    return size ? size : 4096;
}

void computeSpaceRequirement() {
    RunState& run = runState();
    if (run.spaceComputed) return;
    uint64_t cluster = clusterSizeOf(runFolders().installFolder);
    uint64_t total = uint64_t(uninstallerImageLength());
    for (int32_t size : packageHeader().entrySizes) total += (uint64_t(size) + cluster - 1) / cluster * cluster;
    total += uint64_t(settings().extraDiskSpace > 0 ? settings().extraDiskSpace : 0);
    run.spaceRequirement = total;
    run.spaceComputed = true;
}

void prepareFolders() {
    const Settings& s = settings();
    RunState& run = runState();
    RunFolders& folders = runFolders();
    GrantFolderRights(folders.installFolder);

    std::u16string subdir = wideCopy(s.UninstallSubdir);
    folders.uninstallFolder = subdir.empty() ? folders.installFolder : joinFolder(folders.installFolder, subdir);
    if (!subdir.empty() && !createFolderTree(folders.uninstallFolder)) {
        failureSummary() += wideToAnsi(u"Failed to create uninstall data folder \"" + folders.uninstallFolder + u"\": " +
                                       lastErrorText() + u"\r\n\r\n");
    }

    std::u16string shared;
    std::u16string sharedPath = wideCopy(s.SharedPath);
    if (s.productFlag(2)) {
        if (run.portable && !s.portableSharedSubfolder.empty()) {
            shared = joinFolder(folders.installFolder, wideCopy(s.portableSharedSubfolder));
        } else {
            std::u16string root;
            switch (s.sharedFolderRoot) {
            case 1: root = shellFolder(CSIDL_COMMON_APPDATA); break;
            case 2: root = commonFilesFolder(FolderView::Bits32); break;
            case 3: root = commonFilesFolder(FolderView::Bits64); break;
            default: root = commonFilesFolder(s.Bitness == 1 ? FolderView::Bits64 : FolderView::Default); break;
            }
            shared = joinFolder(root, sharedPath);
        }
    } else {
        shared = withFolderVariablesExpanded(sharedPath);
    }
    folders.sharedFolder = withoutTrailingBackslash(shared);
    if (!folders.sharedFolder.empty()) {
        if (!createFolderTree(folders.sharedFolder)) {
            failureSummary() += wideToAnsi(u"Failed to create shared folder \"" + folders.sharedFolder + u"\": " +
                                           lastErrorText() + u"\r\n\r\n");
        } else if (s.productFlag(62)) {
            GrantFolderRights(folders.sharedFolder);
        }
    }
    computeSpaceRequirement();
    if (run.portable && s.productFlag(56)) settings().ProductFlags &= ~(uint64_t(1) << 2);
}

// ---- Batches ----

std::string withAdditions(const std::string& batch, const std::string& additions) {
    if (additions.empty()) return batch;
    std::string text = batch;
    if (!text.empty() && text.back() != '\n') text += "\r\n";
    return text + additions;
}

void runBatchesBeforeFiles() {
    const Settings& s = settings();
    RunState& run = runState();
    uint32_t flags2 = productFlags2();
    RunBatch(withAdditions(s.preInstallationBatch, run.commandLine.batchAdditions[0]), s.productFlag(23),
             (flags2 & 0x40) ? "Pre-Installation Batch" : nullptr);
    if (run.outcome == RunState::Outcome::Upgrade)
        RunBatch(s.upgradeBatch, s.productFlag(60), (flags2 & 0x100) ? "Upgrade Batch" : nullptr);
    bool sameVersion = run.outcome == RunState::Outcome::SameVersion;
    if (run.existingInstallation && (sameVersion || !(flags2 & 0x1)))
        RunBatch(s.reinstallBatch, s.productFlag(61), (flags2 & 0x200) ? "Reinstall Batch" : nullptr);
}

// ---- The end ----

void removeFolderIfEmpty(const std::u16string& folder) {
    if (folder.size() <= 3 || !folderExists(folder)) return;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(wc(joinFolder(folder, u"*")), &data);
    bool empty = true;
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::u16string name(c16(data.cFileName));
            if (name == u"." || name == u"..") continue;
            std::u16string lower = toLowerAscii(name);
            if (lower == u"thumbs.db" || lower == u"desktop.ini") continue;
            empty = false;
        } while (empty && FindNextFileW(h, &data));
        FindClose(h);
    }
    if (empty) removeDirectory(std::u16string_view(folder), 0);
}

void restartWindows() {
    HANDLE token;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        TOKEN_PRIVILEGES tp{};
        tp.PrivilegeCount = 1;
        tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &tp.Privileges[0].Luid))
            AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr);
        CloseHandle(token);
    }
    ExitWindowsEx(EWX_REBOOT, 0x80040002);
}

void openWithShell(const std::u16string& document) {
    ShellExecuteW(nullptr, nullptr, wc(document), nullptr, nullptr, SW_SHOWNORMAL);
}

void launchAtEnd() {
    const Settings& s = settings();
    RunState& run = runState();
    SetCurrentDirectoryW(wc(runFolders().installFolder));
    if (!run.commandLine.launchOnExit.empty() && failureSummary().empty()) {
        std::u16string command = withFolderVariablesExpanded(run.commandLine.launchOnExit);
        if (launchProcess(command, 0) == kLaunchNotStarted)
            errorBox(u"Failed to launch command: " + command + u"\r\n" + lastErrorText());
    }
    if (run.endChoices[0] && !s.openAtEndDocument.empty())
        openWithShell(withFolderVariablesExpanded(wideCopy(s.openAtEndDocument)));
    if (run.endChoices[1] && !s.launchAtEndProgram.empty()) {
        std::u16string program = withFolderVariablesExpanded(wideCopy(s.launchAtEndProgram));
        if (launchProcess(program, 0, runFolders().installFolder) == kLaunchNotStarted)
            errorBox(u"Failed to launch app: " + program + u"\r\n" + lastErrorText());
    }
    if (run.endChoices[2]) ViewInstallLog();
    if (run.endChoices[3] && !s.secondOpenAtEndDocument.empty())
        openWithShell(withFolderVariablesExpanded(wideCopy(s.secondOpenAtEndDocument)));
}
}  // namespace

void runInstallation() {
    RunState& run = runState();
    clearUninstallList();
    openPackage();
    Settings& s = settings();
    if (s.automaticModeOverride == 1) run.automatic = true;
    else if (s.automaticModeOverride == 2) run.automatic = false;
    else run.automatic = run.commandLine.automatic;

    RunFolders& folders = runFolders();
    folders.productName = s.productNameWide;
    folders.productVersion = s.DisplayVersionWide;
    folders.bitness = s.Bitness;
    folders.allUsersShortcuts = s.ShortcutMode == 1;

    PVOID redirection = nullptr;
    bool redirectionOff = false;
    if (s.Bitness == 1) redirectionOff = Wow64DisableWow64FsRedirection(&redirection) != FALSE;

    // Language page and window title come with the wizard pages.
    checkBitness(redirectionOff);
    checkExcludedSystems();
    checkMasterProduct();
    checkSingleInstance();

    UninstallEntry existing;
    bool haveEntry = false;
    if (s.productFlag(2)) {
        haveEntry = readUninstallEntry(productKeyName(), existing);
        if (haveEntry) {
            if (existing.installLocation.empty() && !s.installFolderRegistryValue.empty()) {
                RegistryRoot root;
                std::u16string key, value;
                if (splitRegistryValuePath(wideCopy(s.installFolderRegistryValue), root, key, value))
                    if (auto v = readRegistryText(root, key, value, 4096)) existing.installLocation = *v;
            }
            if (productFlags2() & 0x2000) AddUninstallEntry(std::string_view(s.installFolderRegistryValue), kUninstallRegistryKey);
            run.existingInstallation = !existing.installLocation.empty() && folderExists(existing.installLocation);
            run.existingDisplayVersion = narrowCopy(existing.displayVersion);
            run.existingSharedFiles = narrowCopy(existing.sharedFiles);
            run.existingStartMenu = existing.productStartMenu;
            if (run.existingInstallation) folders.oldVersion = existing.displayVersion;
        }
    }

    // A password can only be checked on its page; without it the run cannot go on.
    if (!s.installationPassword.empty()) cancelRun();
    closeApplicationsBeforeInstalling();

    chooseInstallationFolder(run.existingInstallation ? &existing : nullptr);
    chooseStartMenuFolder(run.existingInstallation);

    DWORD progressStart = GetTickCount();
    OpenCollection();
    createRestorePoint();
    setProgressMessage(113);
    setProgress(1);
    prepareFolders();
    runBatchesBeforeFiles();

    setProgressMessage(8);
    setProgress(2);
    prepareDataArea();
    waitMinimumProgressTime(progressStart);
    setProgressMessage(62);
    setProgress(21);
    waitMinimumProgressTime(progressStart);
    setProgressMessage(54);
    setProgress(26);
    deleteFilesBeforeInstalling();
    setProgress(27);

    placeFiles(packageHeader().entryCount);

    std::string sharedFilesText = run.existingSharedFiles;
    CountSharedFiles(filePhaseLists().sharedFiles, sharedFilesText, failureSummary());
    setProgress(93);
    // Component registration, shortcuts, registry entries, associations and firewall
    // exceptions take their places here as they are built.
    if (s.productFlag(2)) registerForUninstall(sharedFilesText);

    RunBatch(withAdditions(s.postInstallationBatch, run.commandLine.batchAdditions[1]), s.productFlag(24),
             (productFlags2() & 0x80) ? "Post-Installation Batch" : nullptr);
    SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHW,
                   wc(shellFolder(s.ShortcutMode == 1 ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS)), nullptr);

    commitRestorePoint();
    waitMinimumProgressTime(progressStart);
    if (!run.commandLine.launchOnExit.empty()) LogFormatWide(u"Launch on exit: %s\r\n", run.commandLine.launchOnExit.c_str());
    FinishInstallLog(failureSummary(), run.existingInstallation, interactive());

    if (s.productFlag(14)) {
        if (run.automatic && !s.productFlag(41)) run.restartWanted = true;
        else run.restartWanted = askYesNo(message(37), message(20));
    }
    RunBatch(withAdditions(s.installationExitBatch, run.commandLine.batchAdditions[2]), s.productFlag(25), nullptr);
    removeFolderIfEmpty(folders.sharedFolder);
    removeFolderIfEmpty(folders.uninstallFolder);
    removeFolderIfEmpty(folders.installFolder);
    if (redirectionOff) Wow64RevertWow64FsRedirection(redirection);

    if (run.restartWanted) {
        restartWindows();
        orderlyExit(1);
    }
    launchAtEnd();
    orderlyExit(1);
}
