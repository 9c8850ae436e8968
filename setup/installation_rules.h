#pragma once
// The checks and decisions of the installation run that need no system call: pure
// functions of the package, the command line and what the system reported, with native
// table tests. installation_run_win.cpp gathers the facts and carries the results out.
#include <string>

#include "lib/windows_version.h"
#include "run/run_context.h"
#include "uninstall/uninstall_entry.h"

// ---- Refusals before anything is changed ----

// The bit of the excluded-systems mask (field 61) that stands for a Windows release.
int excludedSystemBit(const WindowsVersion& version);

// Bitness 1 (64-bit package) refuses 32-bit Windows, Bitness 2 (32-bit only) 64-bit
// Windows: message 81 with 64 or 32 in interactive runs, a silent end in automatic ones.
StepOutcome checkBitness(RunContext& run, bool windows64Bit);
// Message 61 with the system's name when the running release is excluded.
StepOutcome checkExcludedSystems(RunContext& run, const WindowsVersion& version, const std::u16string& systemName);
// With ProductFlags bit 16: the master product's entry (null when it is not installed)
// must exist and be at least field 50; messages 12 and 112. A default folder "<master>"
// becomes the master's installation folder.
StepOutcome checkMasterProduct(RunContext& run, const UninstallEntry* master);

// ---- An existing installation of the same product ----

struct ExistingInstallationDecision {
    enum class Action {
        MustUninstall,        // field 74: the old version must be uninstalled first
        BelowDowngradeFloor,  // the entry's NoDowngradeBelow is above the package's version
        Install,
    } action = Action::Install;
    std::u16string uninstallCommand;  // MustUninstall: QuietUninstallString, else UninstallString
    std::u16string floor;             // BelowDowngradeFloor: the trimmed version
    int kindMessage = 3;              // 3 existing, 4 same version, 5 upgrade, 6 downgrade
    InstallationState::Outcome outcome = InstallationState::Outcome::Reinstall;
    bool askToContinue = false;       // the yes/no question with the kind message
    bool askAboutOlderVersion = false;  // ProductFlags bit 44: the OK/Cancel box, message 72
};

ExistingInstallationDecision decideExistingInstallation(const Settings& settings, const UninstallEntry& entry,
                                                        bool automatic);

// Carries the decision out through the run's prompt: the questions, the refusals, and
// then the recorded folder as the installation folder (fixed).
StepOutcome applyExistingInstallationRules(RunContext& run, const UninstallEntry& entry);

// The Start-menu folder name: the existing installation's, else field 17 (or the product
// name) with its placeholders replaced.
void chooseStartMenuFolder(RunContext& run);

// ---- The installation folder ----

// What the folder checks compare with, found on the system.
struct SystemFolders {
    std::u16string windows;
    std::u16string system;
    std::u16string programFiles32;
    std::u16string programFiles64;
};

struct FolderProblem {
    int message = 0;          // 0: none; 14 not usable, 17 drive root, 18 program files folder
    std::u16string argument;  // the folder, for the messages that name it
};

// The checks every installation folder passes, however it was chosen (the folder page adds
// its own): not relative, not a drive root, not the Windows or system folder, not the
// program files folder itself. Trailing backslashes and letter case do not matter.
FolderProblem installationFolderProblem(const std::u16string& folder, const SystemFolders& system);
