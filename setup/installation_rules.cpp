/*
 * Applies the checks that may stop an installation before anything is changed: wrong bitness, an
 * excluded Windows version, a missing or too old master product, and the rules for an existing
 * installation. decideExistingInstallation only computes a decision from the settings and the
 * registry entry. applyExistingInstallationRules acts on that decision, asking through the run's
 * prompt and fixing the installation folder. Each check returns Continue or ends the run.
 */
#include "setup/installation_rules.h"

#include "lib/message_format.h"
#include "lib/paths.h"
#include "lib/text.h"
#include "lib/version.h"
#include "package/product_flags.h"
#include "run/messages.h"

namespace {
// Shows the error through the run's prompt, so automatic runs follow the silent prompt's rules,
// then ends the run.
StepOutcome refuse(RunContext& run, const std::u16string& text) {
    showError(run, text);
    return StepOutcome::End;
}
}  // namespace

int excludedSystemBit(const WindowsVersion& v) {
    // Maps a version to one bit of the excluded-systems mask. Non-NT versions use bits 0 to 2 by
    // minor number, and NT below 5 uses bit 3. NT 5.0, 5.1 and later 5.x use bits 4 to 6. NT 6.0
    // to 6.2 use bits 7 to 9, and other 6.x use bit 10. Newer versions use bit 11, or bit 12 from
    // build 22000 on. For example, NT 6.1 gives 8 and 10.0 build 22621 gives 12.
    if (!v.ntLine) return v.minor >= 90 ? 2 : v.minor >= 10 ? 1 : 0;
    if (v.major < 5) return 3;
    if (v.major == 5) return v.minor == 0 ? 4 : v.minor == 1 ? 5 : 6;
    if (v.major == 6) return v.minor == 0 ? 7 : v.minor == 1 ? 8 : v.minor == 2 ? 9 : 10;
    return v.build >= 22000 ? 12 : 11;
}

StepOutcome checkBitness(RunContext& run, bool windows64Bit) {
    const uint8_t bitness = run.settings.Bitness;
    // Bitness 1 on a 32-bit Windows, or 2 on a 64-bit Windows, stops the run; any other byte value
    // is never refused. Automatic runs end without the message.
    if ((bitness == 1 || bitness == 2) && windows64Bit == (bitness == 2)) {
        if (!run.automatic)
            showError(run, formatMessage(run.message(kMessageWrongBitness), {bitness == 2 ? u"32" : u"64"}));
        return StepOutcome::End;
    }
    return StepOutcome::Continue;
}

StepOutcome checkExcludedSystems(RunContext& run, const WindowsVersion& version, const std::u16string& systemName) {
    uint32_t mask = run.settings.excludedSystems;
    int bit = excludedSystemBit(version);
    // A zero mask excludes nothing. With mask 0x100 and version NT 6.1, which is bit 8, the run is
    // refused.
    if (mask && bit < 32 && (mask >> bit & 1))
        return refuse(run, formatMessage(run.message(kMessageExcludedSystem), {systemName}));
    return StepOutcome::Continue;
}

StepOutcome checkMasterProduct(RunContext& run, const UninstallEntry* master) {
    const Settings& s = run.settings;
    if (!s.productFlag(kFlagMasterProduct)) return StepOutcome::Continue;
    std::u16string name = s.masterProductNameWide.empty() ? s.productNameWide : s.masterProductNameWide;
    if (!master) return refuse(run, formatMessage(run.message(kMessageMasterMissing), {name}));
    // With no minimum version set, any installed master version is accepted.
    if (!s.masterMinimumVersion.empty() && compareVersions(narrowCopy(master->displayVersion), s.masterMinimumVersion) < 0)
        return refuse(run, formatMessage(run.message(kMessageMasterTooOld), {name, wideCopy(s.masterMinimumVersion)}));
    // The package's <master> default installs into the master product's folder.
    if (s.defaultInstallFolder == u"<master>") run.folders.installFolder = master->installLocation;
    return StepOutcome::Continue;
}

ExistingInstallationDecision decideExistingInstallation(const Settings& s, const UninstallEntry& entry, bool automatic) {
    using Outcome = InstallationState::Outcome;
    ExistingInstallationDecision d;
    // With an empty threshold, every existing version must be uninstalled first; otherwise only
    // versions below the threshold must be. The quiet uninstall command is preferred when the
    // entry has one.
    if (s.productFlag(kFlagMustUninstallOlder) && s.productFlag(kFlagUninstallable) &&
        (s.mustUninstallBelowVersion.empty() ||
         compareVersions(narrowCopy(entry.displayVersion), s.mustUninstallBelowVersion) < 0)) {
        d.action = ExistingInstallationDecision::Action::MustUninstall;
        d.uninstallCommand = !entry.quietUninstallString.empty() ? entry.quietUninstallString : entry.uninstallString;
        return d;
    }
    d.floor = trimBlanks(entry.noDowngradeBelow);
    // The floor is the existing entry's NoDowngradeBelow: a package version older than the floor
    // cannot be installed over that installation.
    if (!d.floor.empty() && compareVersions(s.DisplayVersion, narrowCopy(d.floor)) < 0) {
        d.action = ExistingInstallationDecision::Action::BelowDowngradeFloor;
        return d;
    }
    if (s.productFlag(kFlagCompareVersions) && hasVisibleText(entry.displayVersion) &&
        hasVisibleText(s.DisplayVersionWide)) {
        int c = compareVersions(narrowCopy(entry.displayVersion), s.DisplayVersion);
        if (c < 0) { d.kindMessage = kMessageUpgrade; d.outcome = Outcome::Upgrade; }
        else if (c > 0) { d.kindMessage = kMessageDowngrade; d.outcome = Outcome::Downgrade; }
        else { d.kindMessage = kMessageSameVersion; d.outcome = Outcome::SameVersion; }
    }
    d.askToContinue = !automatic && !s.productFlag(kFlagNoExistingInstallQuestion);
    if (s.productFlag(kFlagAskBeforeOlderInstall) && hasVisibleText(entry.displayVersion)) {
        const std::string& question = s.downgradeQuestionVersion;
        // Asks when no threshold version is given, or when the installed version is below the
        // threshold.
        d.askAboutOlderVersion = !hasVisibleText(question) ||
                                 compareVersions(question, narrowCopy(entry.displayVersion)) > 0;
    }
    return d;
}

StepOutcome applyExistingInstallationRules(RunContext& run, const UninstallEntry& entry) {
    const ExistingInstallationDecision d = decideExistingInstallation(run.settings, entry, run.automatic);
    switch (d.action) {
    case ExistingInstallationDecision::Action::MustUninstall: {
        // Automatic mode is turned off first, so that the question reaches the visible prompt
        // instead of being answered by the silent one.
        leaveAutomaticMode(run);
        if (d.uninstallCommand.empty()) return refuse(run, run.message(kMessageNoUninstaller));
        Question q;
        q.kind = QuestionKind::MustUninstall;
        q.text = run.message(kMessageNoUninstaller);
        q.caption = run.messageOr(kMessageErrorCaption, u"Error");
        q.defaultAnswer = false;
        // Accepted, the uninstaller is started (and starts this installer again); either
        // way the run ends here.
        if (run.prompt->ask(q)) run.state.uninstallFirst = d.uninstallCommand;
        return StepOutcome::End;
    }
    case ExistingInstallationDecision::Action::BelowDowngradeFloor:
        if (!run.automatic) showError(run, formatMessage(run.message(kMessageBelowDowngradeFloor), {d.floor}));
        return StepOutcome::End;
    case ExistingInstallationDecision::Action::Install:
        break;
    }
    run.state.outcome = d.outcome;
    if (d.askToContinue) {
        std::u16string text = run.message(d.kindMessage) + u"\r\n" + entry.installLocation + u"\r\n\r\n" +
                              run.message(kMessageContinueQuestion);
        if (!askYesNo(run, text, run.message(kMessageExistingInstallCaption))) return StepOutcome::Cancel;
    }
    if (d.askAboutOlderVersion &&
        !askOkCancel(run, run.message(kMessageOlderInstallQuestion), run.message(kMessageQuestionCaption)))
        return StepOutcome::End;
    std::u16string folder = entry.installLocation;
    while (folder.size() > 3 && folder.back() == u'\\') folder.pop_back();
    run.folders.installFolder = folder;
    run.state.folderFixed = true;
    return StepOutcome::Continue;
}

void chooseStartMenuFolder(RunContext& run) {
    // An existing installation keeps its Start-menu folder. Otherwise the package's
    // ProductStartMenu is used, or the product name when that is empty, with placeholders
    // expanded.
    if (run.state.existingInstallation && !run.state.existingStartMenu.empty()) {
        run.folders.startMenuFolder = run.state.existingStartMenu;
        return;
    }
    std::u16string name = run.settings.ProductStartMenu;
    if (name.empty()) name = run.settings.productNameWide;
    ExpandProductPlaceholders(name, run.settings);
    run.folders.startMenuFolder = name;
}

FolderProblem installationFolderProblem(const std::u16string& folder, const SystemFolders& system) {
    std::u16string f = folder;
    while (f.size() > 3 && (f.back() == u'\\' || f.back() == u'/')) f.pop_back();
    auto same = [&f](std::u16string other) {
        while (other.size() > 3 && other.back() == u'\\') other.pop_back();
        return !other.empty() && equalsIgnoreCase(f, other);
    };
    if (!isAbsolutePath(std::u16string_view(f))) {
        // "C:" and "C:\" are roots, not relative paths.
        if (f.size() == 2 && f[1] == u':') return {kMessageDriveRoot, {}};
        return {kMessageInvalidFolder, folder};
    }
    if (f.size() <= 3) return {kMessageDriveRoot, {}};
    // A share's root ("\\server\share") is a root too.
    if (f.size() > 2 && f[0] == u'\\' && f[1] == u'\\' && f.find(u'\\', f.find(u'\\', 2) + 1) == std::u16string::npos)
        return {kMessageDriveRoot, {}};
    // System folders are compared without regard to case after trimming, and an empty system
    // folder never matches.
    if (same(system.programFiles32) || same(system.programFiles64)) return {kMessageProgramFilesFolder, f};
    if (same(system.windows) || same(system.system)) return {kMessageInvalidFolder, f};
    return {};
}
