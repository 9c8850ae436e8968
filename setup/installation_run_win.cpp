/*
 * Carries one installation from start to end. runInstallation opens the package and runs the
 * refusal checks from installation_rules. It then finds any existing installation and fixes the
 * installation and Start-menu folders. Next it prepares folders, runs batches, places files, and
 * writes registry entries and uninstall data. It finishes with the log, the restart question,
 * removal of empty folders and the end-of-run launches. Each check's StepOutcome is handed to
 * finishStep before the next step. All state travels in the RunContext: settings, folders,
 * installation state, log and progress are filled by earlier steps and read by later ones, so the
 * order of calls in runInstallation matters.
 */
#include "setup/installation_run.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include "install/auto_close.h"
#include "install/batches.h"
#include "install/file_deletions.h"
#include "install/file_placement.h"
#include "install/folder_variables.h"
#include "install/install_log.h"
#include "install/reboot_operations.h"
#include "install/registry_entries.h"
#include "install/restore_point.h"
#include "install/shared_files.h"
#include "lib/fatal.h"
#include "lib/file_paths.h"
#include "lib/handles.h"
#include "lib/message_format.h"
#include "lib/privileges.h"
#include "lib/process.h"
#include "lib/registry.h"
#include "lib/text.h"
#include "lib/win32.h"
#include "lib/windows_version.h"
#include "package/container.h"
#include "package/product_flags.h"
#include "run/messages.h"
#include "setup/installation_rules.h"
#include "setup/stops.h"
#include "uninstall/uninstall_entry.h"
#include "uninstall/uninstall_registration.h"

namespace {
// Every trailing backslash, except a drive root's.
std::u16string withoutTrailingBackslashes(std::u16string path) {
    while (path.size() > 3 && path.back() == u'\\') path.pop_back();
    // Example: "C:\App\\" becomes "C:\App", while "C:\" keeps its backslash because the size limit
    // of 3 stops the loop.
    return path;
}

// Must be called right after the failing call, before anything else can change the thread's last
// error.
std::u16string lastErrorText() { return systemErrorMessage(GetLastError()); }

UINT driveTypeOf(const std::u16string& folder) {
    // Only paths with a drive letter are asked about; a UNC path such as \\server\share gives
    // DRIVE_UNKNOWN and so never makes the run portable.
    if (folder.size() < 2 || folder[1] != u':') return DRIVE_UNKNOWN;
    // GetDriveTypeW wants the root with its backslash, so "D:\Apps" is asked about as "D:\".
    std::u16string root = folder.substr(0, 2) + u"\\";
    return GetDriveTypeW(wc(root));
}

// Keeps the progress display up until minimumProgressTime milliseconds have passed since `since`,
// pumping messages every 50 ms so the window stays responsive; automatic runs never wait.
void waitMinimumProgressTime(const RunContext& run, DWORD since) {
    if (run.automatic) return;
    DWORD wanted = run.settings.minimumProgressTime;
    // The unsigned subtraction stays correct when GetTickCount wraps around.
    while (GetTickCount() - since < wanted) {
        pumpPendingMessages();
        Sleep(50);
    }
}

// Opens the package and fills the run's settings, then decides the run's mode and its
// product values. Reads: the command line. Changes: settings, package, folders, prompt.
void openPackage(RunContext& run, PackageContainer& container, Prompt& visible) {
    PackageOpenOptions options;
    options.programTitle = run.programTitle;
    options.productNameOverride = run.commandLine.productNameOverride;
    options.osName = windowsDisplayName();
    // open fills both run.package and run.settings, which every later step reads.
    container.open(options, run.package, run.settings);
    // The container is a local of runInstallation, so this pointer is only valid while that call
    // runs.
    run.container = &container;
    chooseRunMode(run, visible);
    // The folder variables get the product values here, before any folder text is expanded with
    // them.
    RunFolders& folders = run.folders;
    folders.productName = run.settings.productNameWide;
    folders.productVersion = run.settings.DisplayVersionWide;
    folders.bitness = run.settings.Bitness;
    // ShortcutMode 1 means shortcuts for all users, matching the Programs folder refreshed at the
    // end of the run.
    folders.allUsersShortcuts = run.settings.ShortcutMode == 1;
}

// The named mutex that keeps a second installer out (ProductFlags bit 8).
StepOutcome checkSingleInstance(RunContext& run) {
    if (!run.productFlag(kFlagSingleInstance)) return StepOutcome::Continue;
    // The mutex name is fixed, so every installer built from this code shares it, not only ones
    // for the same product.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Ventrolo Fenwary");
    // Held for the rest of the process; the system releases it at exit.
    run.windows.instanceMutex = mutex;
    // The mutex is created unowned, so the zero-time wait times out only while another process
    // owns it; a successful wait takes ownership for this run. A failed CreateMutexW gives a null
    // handle and lets the run go on.
    if (mutex && WaitForSingleObject(mutex, 0) == WAIT_TIMEOUT) {
        showError(run, run.message(kMessageAlreadyRunning));
        return StepOutcome::End;
    }
    return StepOutcome::Continue;
}

// The product's Uninstall entry, when the package registers one. Reads: settings.
// Changes: the installation state's existing-installation facts, the old version.
bool findExistingInstallation(RunContext& run, UninstallEntry& existing) {
    const Settings& s = run.settings;
    // Returns false and leaves the state untouched when the package is not uninstallable or no
    // Uninstall entry can be read.
    if (!s.productFlag(kFlagUninstallable) || !readUninstallEntry(productKeyName(s), existing)) return false;
    // An entry without InstallLocation falls back to the registry value the package names for its
    // folder, read with a limit of 4096.
    if (existing.installLocation.empty() && !s.installFolderRegistryValue.empty()) {
        RegistryRoot root;
        std::u16string key, value;
        if (splitRegistryValuePath(wideCopy(s.installFolderRegistryValue), root, key, value))
            if (auto v = readRegistryText(root, key, value, 4096)) existing.installLocation = *v;
    }
    if (run.productFlags2() & kFlag2RecordInstallFolderValue)
        run.uninstallList.AddUninstallEntry(std::string_view(s.installFolderRegistryValue), kUninstallRegistryKey);
    InstallationState& state = run.state;
    // An entry whose recorded folder is gone does not count as an existing installation, though
    // its display version, shared files and Start-menu facts are still copied.
    state.existingInstallation = !existing.installLocation.empty() && folderExists(existing.installLocation);
    state.existingDisplayVersion = existing.displayVersion;
    state.existingSharedFiles = existing.sharedFiles;
    state.existingStartMenu = existing.productStartMenu;
    if (state.existingInstallation) run.folders.oldVersion = existing.displayVersion;
    return true;
}

// ---- The installation folder ----

StepOutcome folderFromRegistry(RunContext& run, const std::u16string& text) {
    RegistryRoot root;
    std::u16string key, value;
    std::u16string folder;
    // text has the form HKLM\key\value or HKCU\key\value; a path that does not split, or a value
    // that is missing or empty, ends the run with an error.
    if (splitRegistryValuePath(text, root, key, value)) {
        if (auto v = readRegistryText(root, key, value, 4096)) folder = *v;
    }
    if (folder.empty()) {
        showError(run, formatMessage(u"Failed to obtain installation path from \"%s\"", {text}));
        return StepOutcome::End;
    }
    // The value may itself hold folder variables, which are expanded before the existence check.
    folder = withFolderVariablesExpanded(folder, run.folders);
    if (!folderExists(folder)) {
        showError(run, formatMessage(u"Installation path \"%s\" obtained from \"%s\" does not exist.", {folder, text}));
        return StepOutcome::End;
    }
    run.folders.installFolder = withoutTrailingBackslashes(folder);
    run.state.folderFixed = true;
    return StepOutcome::Continue;
}

// The default folder as the package gives it: "<os>" is the system's name, variables are
// expanded, and a plain name goes under the program files folder.
std::u16string preparedDefaultFolder(const RunContext& run) {
    const Settings& s = run.settings;
    // Without a default folder the product name is used; "Widget" in a 64-bit package (Bitness 1)
    // becomes Widget under the 64-bit program files folder.
    std::u16string text = s.defaultInstallFolder.empty() ? s.productNameWide : s.defaultInstallFolder;
    replaceToken(text, u"<os>", windowsDisplayName());
    text = withFolderVariablesExpanded(text, run.folders);
    if (!isAbsolutePath(std::u16string_view(text)))
        text = joinFolder(programFilesFolder(s.Bitness == 1 ? FolderView::Bits64 : FolderView::Bits32), text);
    return text;
}

// Reads: settings, command line, the existing installation. Changes: the installation
// folder, folder-fixed and portable.
StepOutcome chooseInstallationFolder(RunContext& run, const UninstallEntry* existing) {
    const std::u16string& text = run.settings.defaultInstallFolder;
    StepOutcome outcome = StepOutcome::Continue;
    if (startsWithIgnoreCase(text, u"HKLM\\") || startsWithIgnoreCase(text, u"HKCU\\")) {
        outcome = folderFromRegistry(run, text);
    } else if (existing) {
        outcome = applyExistingInstallationRules(run, *existing);
    } else {
        std::u16string folder = run.commandLine.installFolderOverride;
        // The command-line folder wins; the prepared default is used only when neither it nor an
        // earlier installFolder is set.
        if (folder.empty() && run.folders.installFolder.empty()) folder = preparedDefaultFolder(run);
        if (!folder.empty()) run.folders.installFolder = withoutTrailingBackslashes(folder);
        // Interactive runs choose the folder on the folder page once the pages exist;
        // until then every run takes the prepared folder as an automatic run does.
    }
    // A refusal or cancellation from the existing-installation rules returns before the folder
    // checks.
    if (outcome != StepOutcome::Continue) return outcome;
    // However the folder was chosen, it is never a root, the Windows or system folder or
    // the program files folder itself: rights for Everyone or a removal would reach them.
    const std::u16string& folder = run.folders.installFolder;
    SystemFolders system{windowsFolder(), systemFolder(), programFilesFolder(FolderView::Bits32),
                         programFilesFolder(FolderView::Bits64)};
    FolderProblem problem = installationFolderProblem(folder, system);
    if (problem.message) {
        std::u16string text = run.message(problem.message);
        showError(run, problem.argument.empty() ? text : formatMessage(text, {problem.argument}));
        return StepOutcome::End;
    }
    // An existing installation's folder is not created, since the entry is only passed on when its
    // folder exists; a new folder is made with all its parents.
    if (!existing && !createFolderTree(folder)) {
        showError(run, run.message(kMessageCannotCreateFolder) + u" " + folder + u"\r\n" + lastErrorText());
        return StepOutcome::End;
    }
    UINT type = driveTypeOf(run.folders.installFolder);
    // Removable, CD-ROM and RAM-disk drives make the run portable, which prepareFolders uses for
    // the shared folder and the uninstall support.
    run.state.portable = type == DRIVE_REMOVABLE || type == DRIVE_CDROM || type == DRIVE_RAMDISK;
    return StepOutcome::Continue;
}

// The must-uninstall offer was accepted: the installed version's uninstaller starts, and
// starts this installer again when it is done (its /r: gets this command line, with every
// double quote as a backquote).
void startUninstallerFirst(RunContext& run) {
    std::u16string self = fromWide(GetCommandLineW());
    // Double quotes become backquotes so the whole command line fits in the one quoted /r:
    // argument: "C:\x\setup.exe" /S is passed as /r:"`C:\x\setup.exe` /S".
    for (char16_t& c : self)
        if (c == u'"') c = u'`';
    std::u16string command = run.state.uninstallFirst + u" /r:\"" + self + u"\"";
    // Only a launch failure is reported; runInstallation hands the folder outcome to finishStep
    // either way.
    if (launchProcess(command, 0) == kLaunchNotStarted)
        showError(run, u"Failed to launch command: " + command + u"\r\n" + lastErrorText());
}

// ---- Folders and space ----

uint64_t clusterSizeOf(const std::u16string& folder) {
    // Falls back to 4096 bytes for paths without a drive letter, when the drive cannot be queried,
    // or when it reports zero.
    if (folder.size() < 2 || folder[1] != u':') return 4096;
    std::u16string root = folder.substr(0, 2) + u"\\";
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    if (!GetDiskFreeSpaceW(wc(root), &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters)) return 4096;
    // For example, 8 sectors of 512 bytes give 4096.
    uint64_t size = uint64_t(sectorsPerCluster) * bytesPerSector;
    return size ? size : 4096;
}

void computeSpaceRequirement(RunContext& run) {
    InstallationState& state = run.state;
    // Computed once per run; later calls keep the first value.
    if (state.spaceComputed) return;
    uint64_t cluster = clusterSizeOf(run.folders.installFolder);
    uint64_t total = uint64_t(run.package.uninstallerImageLength());
    // Each entry is rounded up to whole clusters: with 4096-byte clusters, a 5000-byte entry
    // counts 8192 and a 0-byte entry 0.
    for (int32_t size : run.package.header.entrySizes) total += (uint64_t(size) + cluster - 1) / cluster * cluster;
    // Negative extra space counts as none.
    total += uint64_t(run.settings.extraDiskSpace > 0 ? run.settings.extraDiskSpace : 0);
    state.spaceRequirement = total;
    state.spaceComputed = true;
}

// Rights, the uninstall data and shared folders, the space requirement. Reads: settings,
// the installation folder. Changes: folders, the failure summary, ProductFlags bit 2.
void prepareFolders(RunContext& run) {
    Settings& s = run.settings;
    RunFolders& folders = run.folders;
    // Rights are granted on the installation folder before any subfolder is made inside it.
    GrantFolderRights(run, folders.installFolder);

    std::u16string subdir = wideCopy(s.UninstallSubdir);
    // Without a subdirectory the uninstall data goes into the installation folder itself.
    folders.uninstallFolder = subdir.empty() ? folders.installFolder : joinFolder(folders.installFolder, subdir);
    // A failed subfolder does not stop the run; it goes into the failure summary, which later also
    // suppresses the launch-on-exit command.
    if (!subdir.empty() && !createFolderTree(folders.uninstallFolder))
        run.log.addFailureText(u"Failed to create uninstall data folder \"" + folders.uninstallFolder + u"\": " +
                               lastErrorText() + u"\r\n\r\n");

    std::u16string shared;
    std::u16string sharedPath = wideCopy(s.SharedPath);
    // Uninstallable packages put SharedPath under a root chosen below; others take SharedPath as
    // folder text with variables.
    if (s.productFlag(kFlagUninstallable)) {
        // On a portable drive a named subfolder keeps the shared files inside the installation
        // folder.
        if (run.state.portable && !s.portableSharedSubfolder.empty()) {
            shared = joinFolder(folders.installFolder, wideCopy(s.portableSharedSubfolder));
        } else {
            std::u16string root;
            // sharedFolderRoot 1 is the all-users application data folder, 2 and 3 the 32- and
            // 64-bit common files folders; any other value follows the package's bitness.
            switch (s.sharedFolderRoot) {
            case 1: root = shellFolder(CSIDL_COMMON_APPDATA); break;
            case 2: root = commonFilesFolder(FolderView::Bits32); break;
            case 3: root = commonFilesFolder(FolderView::Bits64); break;
            default: root = commonFilesFolder(s.Bitness == 1 ? FolderView::Bits64 : FolderView::Default); break;
            }
            shared = joinFolder(root, sharedPath);
        }
    } else {
        shared = withFolderVariablesExpanded(sharedPath, folders);
    }
    folders.sharedFolder = withoutTrailingBackslashes(shared);
    // An empty shared folder is skipped here, and removeFolderIfEmpty skips it at the end too.
    if (!folders.sharedFolder.empty()) {
        if (!createFolderTree(folders.sharedFolder)) {
            run.log.addFailureText(u"Failed to create shared folder \"" + folders.sharedFolder + u"\": " +
                                   lastErrorText() + u"\r\n\r\n");
        } else if (s.productFlag(kFlagGrantSharedFolderRights)) {
            GrantFolderRights(run, folders.sharedFolder);
        }
    }
    // The space requirement uses the installation folder's drive, so it comes after that folder is
    // final.
    computeSpaceRequirement(run);
    // Clearing the uninstallable bit makes runInstallation skip registerForUninstall for a
    // portable drive when the package asks for that.
    if (run.state.portable && s.productFlag(kFlagNoUninstallOnRemovable))
        s.ProductFlags &= ~productFlagMask(kFlagUninstallable);
}

// ---- Batches ----

std::string withAdditions(const std::string& batch, const std::string& additions) {
    // Command-line additions go on a new line after the package's batch: "a" and "b" give
    // "a\r\nb", and a batch already ending in a newline is joined as it is.
    if (additions.empty()) return batch;
    std::string text = batch;
    if (!text.empty() && text.back() != '\n') text += "\r\n";
    return text + additions;
}

// The Pre-Installation batch, then the Upgrade and Reinstall batches as the outcome asks.
void runBatchesBeforeFiles(RunContext& run) {
    const Settings& s = run.settings;
    uint32_t flags2 = run.productFlags2();
    using Outcome = InstallationState::Outcome;
    // The Pre-Installation batch, with the first command-line addition, is always handed to
    // RunBatch; a name is passed only when the package asks for one.
    RunBatch(run, withAdditions(s.preInstallationBatch, run.commandLine.batchAdditions[0]),
             s.productFlag(kFlagHidePreInstallationBatch),
             (flags2 & kFlag2NamePreInstallationBatch) ? "Pre-Installation Batch" : nullptr);
    if (run.state.outcome == Outcome::Upgrade)
        RunBatch(run, s.upgradeBatch, s.productFlag(kFlagHideUpgradeBatch),
                 (flags2 & kFlag2NameUpgradeBatch) ? "Upgrade Batch" : nullptr);
    bool sameVersion = run.state.outcome == Outcome::SameVersion;
    // The Reinstall batch needs an existing installation, and with the only-same-version flag also
    // the SameVersion outcome; an upgrade without that flag runs both the Upgrade and the
    // Reinstall batch.
    if (run.state.existingInstallation && (sameVersion || !(flags2 & kFlag2ReinstallBatchOnlySameVersion)))
        RunBatch(run, s.reinstallBatch, s.productFlag(kFlagHideReinstallBatch),
                 (flags2 & kFlag2NameReinstallBatch) ? "Reinstall Batch" : nullptr);
}

// ---- The end ----

void removeFolderIfEmpty(RunContext& run, const std::u16string& folder) {
    // Paths of three characters or fewer, such as "C:\" or an empty path, are never removed.
    if (folder.size() <= 3 || !folderExists(folder)) return;
    WIN32_FIND_DATAW data;
    // A folder that cannot be listed keeps empty true and is removed.
    UniqueFindHandle find(FindFirstFileW(wc(joinFolder(folder, u"*")), &data));
    bool empty = true;
    if (find) {
        do {
            std::u16string name(c16(data.cFileName));
            if (name == u"." || name == u"..") continue;
            // thumbs.db and desktop.ini are ignored so a folder holding only these shell files
            // still counts as empty; the loop stops at the first other entry.
            if (equalsIgnoreCase(name, u"thumbs.db") || equalsIgnoreCase(name, u"desktop.ini")) continue;
            empty = false;
        } while (empty && FindNextFileW(find.get(), &data));
    }
    if (empty) removeProductFolder(run, folder);
}

void restartWindows() {
    // ExitWindowsEx needs the shutdown privilege enabled in the process token.
    enablePrivilege(u"SeShutdownPrivilege");
    ExitWindowsEx(EWX_REBOOT, 0x80040002);
}

void openWithShell(const std::u16string& document) {
    ShellExecuteW(nullptr, nullptr, wc(document), nullptr, nullptr, SW_SHOWNORMAL);
}

// The launch-on-exit program and the end-of-run choices.
void launchAtEnd(RunContext& run) {
    const Settings& s = run.settings;
    const RunFolders& folders = run.folders;
    // The working directory becomes the installation folder so relative commands in the launches
    // below resolve there.
    SetCurrentDirectoryW(wc(folders.installFolder));
    // The launch-on-exit command runs only when no failure was recorded.
    if (!run.commandLine.launchOnExit.empty() && run.log.failureSummary.empty()) {
        std::u16string command = withFolderVariablesExpanded(run.commandLine.launchOnExit, folders);
        if (launchProcess(command, 0) == kLaunchNotStarted)
            showError(run, u"Failed to launch command: " + command + u"\r\n" + lastErrorText());
    }
    // The four end choices in order: open the document, launch the program, view the log, open the
    // second document.
    const bool* choices = run.state.endChoices;
    if (choices[0] && !s.openAtEndDocument.empty())
        openWithShell(withFolderVariablesExpanded(wideCopy(s.openAtEndDocument), folders));
    if (choices[1] && !s.launchAtEndProgram.empty()) {
        std::u16string program = withFolderVariablesExpanded(wideCopy(s.launchAtEndProgram), folders);
        if (launchProcess(program, 0, folders.installFolder) == kLaunchNotStarted)
            showError(run, u"Failed to launch app: " + program + u"\r\n" + lastErrorText());
    }
    if (choices[2]) ViewInstallLog(run);
    if (choices[3] && !s.secondOpenAtEndDocument.empty())
        openWithShell(withFolderVariablesExpanded(wideCopy(s.secondOpenAtEndDocument), folders));
}
}  // namespace

void runInstallation(RunContext& run, Prompt& visible) {
    // Cleared first because findExistingInstallation may add to it.
    run.uninstallList.clear();
    PackageContainer container;
    openPackage(run, container, visible);
    const Settings& s = run.settings;

    PVOID redirection = nullptr;
    bool redirectionOff = false;
    // A 64-bit package turns redirection off before the checks, but a failure is only fatal after
    // checkBitness, so 64-bit packages on 32-bit Windows get the bitness message instead.
    if (s.Bitness == 1) redirectionOff = Wow64DisableWow64FsRedirection(&redirection) != FALSE;

    // Language page and window title come with the wizard pages.
    finishStep(run, checkBitness(run, isWindows64Bit()));
    if (s.Bitness == 1 && !redirectionOff) fatalStop("Wow64DisableWow64FsRedirection() failed");
    finishStep(run, checkExcludedSystems(run, runningWindowsVersion(), windowsDisplayName()));
    if (s.productFlag(kFlagMasterProduct)) {
        UninstallEntry master;
        bool found = readUninstallEntry(wideCopy(s.masterProductKey), master);
        // A missing master entry is passed as null.
        finishStep(run, checkMasterProduct(run, found ? &master : nullptr));
    }
    finishStep(run, checkSingleInstance(run));

    UninstallEntry existing;
    // The result is unused; state.existingInstallation decides whether the entry is passed on.
    findExistingInstallation(run, existing);

    // A password can only be checked on its page; without it the run cannot go on.
    if (!s.installationPassword.empty()) finishStep(run, StepOutcome::Cancel);
    // Nothing on the system changes before the whole package is proven sound: a damaged
    // package must not stop after an upgrade batch has removed the old version.
    container.proveDataArea();
    if (!closeApplicationsBeforeInstalling(run)) finishStep(run, StepOutcome::Cancel);

    StepOutcome folderOutcome = chooseInstallationFolder(run, run.state.existingInstallation ? &existing : nullptr);
    // Started before finishStep so the uninstaller runs even when the folder outcome ends this
    // run.
    if (!run.state.uninstallFirst.empty()) startUninstallerFirst(run);
    finishStep(run, folderOutcome);
    chooseStartMenuFolder(run);

    // The base for every minimum-progress wait that follows.
    DWORD progressStart = GetTickCount();
    run.log.OpenCollection();
    createRestorePoint(run);
    run.progress.setStatus(run.message(kMessagePreparing));
    run.progress.setPercent(1);
    prepareFolders(run);
    runBatchesBeforeFiles(run);

    run.progress.setStatus(run.message(kMessageReadingArchive));
    run.progress.setPercent(2);
    waitMinimumProgressTime(run, progressStart);
    run.progress.setStatus(run.message(kMessageCheckingArchive));
    run.progress.setPercent(21);
    waitMinimumProgressTime(run, progressStart);
    run.progress.setStatus(run.message(kMessageFinishing));
    run.progress.setPercent(26);
    deleteFilesBeforeInstalling(run);
    run.progress.setPercent(27);

    placeFiles(run, run.package.header.entryCount);

    std::u16string sharedFilesText = run.state.existingSharedFiles;
    // The existing installation's shared-files text goes through countSharedFiles and then to
    // registerForUninstall.
    countSharedFiles(run, run.lists.sharedFiles, sharedFilesText);
    run.progress.setPercent(93);
    // Component registration and shortcuts take their places here as they are built.
    writeRegistryEntries(run);
    // Associations and firewall exceptions follow here.
    if (s.productFlag(kFlagUninstallable)) registerForUninstall(run, sharedFilesText);

    RunBatch(run, withAdditions(s.postInstallationBatch, run.commandLine.batchAdditions[1]),
             s.productFlag(kFlagHidePostInstallationBatch),
             (run.productFlags2() & kFlag2NamePostInstallationBatch) ? "Post-Installation Batch" : nullptr);
    // Refreshes the all-users or the current user's Programs folder, following ShortcutMode.
    SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHW,
                   wc(shellFolder(s.ShortcutMode == 1 ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS)), nullptr);

    // Committed only after files, registry entries and the post-installation batch are done.
    commitRestorePoint(run);
    waitMinimumProgressTime(run, progressStart);
    if (!run.commandLine.launchOnExit.empty())
        run.log.LogFormatWide(u"Launch on exit: %s\r\n", run.commandLine.launchOnExit.c_str());
    FinishInstallLog(run, run.log.failureSummary, run.state.existingInstallation, !run.automatic);

    if (s.productFlag(kFlagRestartAfterInstall)) {
        // Automatic runs restart without asking unless the package wants the question even then;
        // askWhenAutomatic lets the prompt show it in that case.
        if (run.automatic && !s.productFlag(kFlagAskRestartWhenAutomatic)) {
            run.state.restartWanted = true;
        } else {
            Question q;
            q.kind = QuestionKind::YesNo;
            q.text = run.message(kMessageRestartQuestion);
            q.caption = run.message(kMessageQuestionCaption);
            q.askWhenAutomatic = true;
            run.state.restartWanted = run.prompt->ask(q);
        }
    }
    RunBatch(run, withAdditions(s.installationExitBatch, run.commandLine.batchAdditions[2]),
             s.productFlag(kFlagHideInstallationExitBatch), nullptr);
    // Innermost first: the shared and uninstall data folders can lie inside the installation
    // folder, and an empty subfolder would keep it from counting as empty.
    removeFolderIfEmpty(run, run.folders.sharedFolder);
    removeFolderIfEmpty(run, run.folders.uninstallFolder);
    removeFolderIfEmpty(run, run.folders.installFolder);
    if (redirectionOff) Wow64RevertWow64FsRedirection(redirection);

    // After a restart request the end-of-run launches are skipped.
    if (run.state.restartWanted) {
        restartWindows();
        orderlyExit(run, 1);
    }
    launchAtEnd(run);
    orderlyExit(run, 1);
}
