#pragma once
// Everything one run needs, made once by the entry point and passed by reference to every
// step: the command line, the package and its settings, the folders, the log and failure
// summary, the uninstall list, the file phase's lists, progress, the prompt, and what the
// run has decided so far. Nothing of a run lives anywhere else; the few places the system
// calls without a context (the fatal handler, the crash filter, window procedures) reach
// it through the one pointer that setup/stops keeps, and say so.
#include <cstdint>
#include <memory>
#include <string>

#include "package/installer_package.h"
#include "package/settings.h"
#include "run/command_line.h"
#include "run/file_phase_lists.h"
#include "run/progress.h"
#include "run/prompt.h"
#include "run/run_folders.h"
#include "run/run_log.h"
#include "run/uninstall_list.h"

class PackageContainer;

// What the installation run decides step by step.
struct InstallationState {
    bool existingInstallation = false;     // the Uninstall entry names a folder that exists
    enum class Outcome { New, SameVersion, Upgrade, Downgrade, Reinstall } outcome = Outcome::New;
    bool folderFixed = false;              // from the registry or the existing installation
    bool portable = false;                 // installation folder on removable, CD-ROM or RAM drive
    uint64_t spaceRequirement = 0;
    bool spaceComputed = false;
    bool restartWanted = false;
    int64_t restorePointSequence = 0;      // handed out when the restore point begins, for its commit
    bool endChoices[4] = {};               // open document, start program, view log, second document
    std::u16string existingDisplayVersion;
    std::u16string existingSharedFiles;    // SharedFiles of the existing entry
    std::u16string existingStartMenu;
    std::u16string uninstallFirst;         // must-uninstall accepted: the uninstall command to start
};

// System objects the orderly exit winds down, as the engine's opaque handles.
struct RunWindows {
    void* instance = nullptr;
    void* iconLarge = nullptr;
    void* iconSmall = nullptr;
    void* progressWindow = nullptr;
    void* backgroundWindow = nullptr;
    void* notificationThread = nullptr;
    bool notificationOpenedFirewall = false;
    void* instanceMutex = nullptr;         // "Ventrolo Fenwary", held until the process ends
};

struct RunContext {
    std::u16string programTitle = u"Ventrolo Setup";
    CommandLine commandLine;
    // Decided once, by chooseRunMode: the command line's /a unless the package overrides it.
    bool automatic = false;
    bool uninstalling = false;

    Settings settings;
    InstallerPackage package;
    PackageContainer* container = nullptr; // the open installer file (engine only), owned by the entry
    RunFolders folders;
    RunLog log;
    UninstallList uninstallList;
    UninstallRecords records;
    FilePhaseLists lists;
    Progress progress;
    SilentPrompt quiet{nullptr, false};
    Prompt* prompt = &quiet;               // chosen once by chooseRunMode; never null
    Prompt* visiblePrompt = nullptr;       // boxes or pages, for leaving automatic mode
    InstallationState state;
    RunWindows windows;

    // Message n of the package in the current language, placeholders applied; empty when
    // there is none.
    std::u16string message(int n) const;
    // Message n, or `fallback` when it is empty.
    std::u16string messageOr(int n, const std::u16string& fallback) const;

    bool productFlag(int bit) const { return settings.productFlag(bit); }
    // The ProductFlags bit that means "restart needed": 14 installing, 45 uninstalling.
    int restartFlagBit() const;
    void setRestartFlag();
    bool restartFlagSet() const;
    uint32_t& productFlags2() { return package.header.productFlags2; }
    uint32_t productFlags2() const { return package.header.productFlags2; }
};

// Decides automatic mode (the package's override, else the command line's /a) and the
// prompt that goes with it: the context's silent prompt for automatic runs, `visible`
// otherwise. The silent prompt forwards errors to `visible` when ProductFlags bit 35 asks
// for them. The only place that decides either.
void chooseRunMode(RunContext& run, Prompt& visible);
// The must-uninstall case turns automatic mode off so that its page can be shown.
void leaveAutomaticMode(RunContext& run);

// How a step lets the run go on: Continue, or end it (End: after the step's own message,
// if any; Cancel: the user cancelled, which an interactive run confirms with a warning).
enum class StepOutcome { Continue, End, Cancel };

// ---- Questions, through the run's prompt ----

// An error box, captioned with message 21 or "Error" unless a caption is given.
void showError(RunContext& run, const std::u16string& text, const std::u16string& caption = {});
bool askYesNo(RunContext& run, const std::u16string& text, const std::u16string& caption, bool defaultAnswer = true);
bool askOkCancel(RunContext& run, const std::u16string& text, const std::u16string& caption, bool defaultAnswer = true);
