// The installation run's refusals and existing-installation rules, run natively against a
// context built here, with a recording prompt in place of the boxes.
#include <gtest/gtest.h>

#include "lib/text.h"
#include "package/product_flags.h"
#include "run/messages.h"
#include "setup/installation_rules.h"
#include "tests/support/recording_prompt.h"

namespace {

using Outcome = InstallationState::Outcome;
using Action = ExistingInstallationDecision::Action;

// Shifts a 64-bit one, so flag numbers above 31 give the right mask; a plain int shift would be
// undefined there.
constexpr uint64_t bit(int n) { return uint64_t(1) << n; }

// A run with a message table where message n reads "m<n>", placeholders included.
struct TestRun {
    RunContext run;
    RecordingPrompt prompt;
    TestRun() {
        Settings& s = run.settings;
        s.languages = {u"English"};
        s.stringCount = 120;
        for (int n = 0; n < s.stringCount; ++n) s.strings.push_back(u"m" + utf8ToUtf16(std::to_string(n)));
        // Five entries are then overwritten with %s texts so the tests can see which arguments the
        // steps substitute. In the expected prompt texts, the part before the bar is also a table
        // message, such as m21.
        s.strings[kMessageWrongBitness] = u"needs a %s-bit system";
        s.strings[kMessageExcludedSystem] = u"not on %s";
        s.strings[kMessageMasterMissing] = u"install %s first";
        s.strings[kMessageMasterTooOld] = u"%s below %s";
        s.strings[kMessageBelowDowngradeFloor] = u"floor %s";
        s.productNameWide = u"Demo";
        s.DisplayVersion = "2.0";
        s.DisplayVersionWide = u"2.0";
        // Only the uninstallable flag is set; each test adds what it needs with |=.
        s.ProductFlags = bit(kFlagUninstallable);
        // run.prompt points at this object's own member, so a copy of TestRun would still record
        // into the original's prompt.
        run.prompt = &prompt;
    }
};

// A typical existing entry: its folder ends in a backslash, and it has an uninstall command but no
// quiet one.
UninstallEntry installed(const char16_t* version, const char16_t* folder = u"C:\\Apps\\Demo\\") {
    UninstallEntry e;
    e.displayVersion = version;
    e.installLocation = folder;
    e.uninstallString = u"\"C:\\Apps\\Demo\\setup.exe\" /u:\"Demo\"";
    return e;
}

}  // namespace

TEST(InstallationRules, ExcludedSystemBits) {
    struct Case { WindowsVersion v; int bit; };
    auto nt = [](uint32_t major, uint32_t minor, uint32_t build = 0) {
        WindowsVersion v;
        v.major = major, v.minor = minor, v.build = build;
        return v;
    };
    auto nineX = [](uint32_t minor) {
        WindowsVersion v;
        v.major = 4, v.minor = minor, v.ntLine = false;
        return v;
    };
    // Windows 9x minors 0, 10 and 90 take bits 0 to 2, and NT 4.0 to 6.3 take bits 3 to 10. 10.0
    // splits on the build: 19045 takes bit 11 and 22000 takes bit 12.
    const Case cases[] = {
        {nineX(0), 0},     {nineX(10), 1},     {nineX(90), 2},    {nt(4, 0), 3},     {nt(5, 0), 4},
        {nt(5, 1), 5},     {nt(5, 2), 6},      {nt(6, 0), 7},     {nt(6, 1), 8},     {nt(6, 2), 9},
        {nt(6, 3), 10},    {nt(10, 0, 19045), 11}, {nt(10, 0, 22000), 12},
    };
    for (const Case& c : cases) EXPECT_EQ(excludedSystemBit(c.v), c.bit) << c.v.major << "." << c.v.minor;

    TestRun t;
    // Only bit 11 is excluded, so 19045 ends the run and 22621 passes. The refusal text uses the
    // name given as the third argument.
    t.run.settings.excludedSystems = 1u << 11;
    EXPECT_EQ(checkExcludedSystems(t.run, nt(10, 0, 19045), u"Windows 10"), StepOutcome::End);
    EXPECT_EQ(checkExcludedSystems(t.run, nt(10, 0, 22621), u"Windows 11"), StepOutcome::Continue);
    EXPECT_EQ(t.prompt.texts(), std::vector<std::string>{"m21|not on Windows 10"});
}

TEST(InstallationRules, BitnessRefusals) {
    struct Case { uint8_t bitness; bool windows64, automatic; StepOutcome outcome; std::vector<std::string> shown; };
    // Bitness 0 sets no requirement, 2 refuses 64-bit Windows and 1 refuses 32-bit Windows. An
    // automatic run still ends but shows nothing.
    const Case cases[] = {
        {0, true, false, StepOutcome::Continue, {}},
        {2, true, false, StepOutcome::End, {"m21|needs a 32-bit system"}},
        {2, true, true, StepOutcome::End, {}},
        {2, false, false, StepOutcome::Continue, {}},
        {1, false, false, StepOutcome::End, {"m21|needs a 64-bit system"}},
        {1, true, false, StepOutcome::Continue, {}},
    };
    for (const Case& c : cases) {
        TestRun t;
        t.run.settings.Bitness = c.bitness;
        t.run.automatic = c.automatic;
        EXPECT_EQ(checkBitness(t.run, c.windows64), c.outcome) << int(c.bitness);
        EXPECT_EQ(t.prompt.texts(), c.shown) << int(c.bitness);
    }
}

TEST(InstallationRules, MasterProduct) {
    TestRun t;
    t.run.settings.ProductFlags |= bit(kFlagMasterProduct);
    t.run.settings.masterMinimumVersion = "3.1";
    t.run.settings.masterProductNameWide = u"Base";
    // <master> makes the install folder come from the master product's entry, as the check on
    // D:\Base shows.
    t.run.settings.defaultInstallFolder = u"<master>";
    // A missing entry and a version below 3.1 each end the run with one message, while 3.1a
    // passes.
    EXPECT_EQ(checkMasterProduct(t.run, nullptr), StepOutcome::End);
    UninstallEntry old = installed(u"3.0", u"D:\\Base");
    EXPECT_EQ(checkMasterProduct(t.run, &old), StepOutcome::End);
    UninstallEntry good = installed(u"3.1a", u"D:\\Base");
    EXPECT_EQ(checkMasterProduct(t.run, &good), StepOutcome::Continue);
    EXPECT_EQ(t.prompt.texts(), (std::vector<std::string>{"m21|install Base first", "m21|Base below 3.1"}));
    EXPECT_EQ(utf16ToUtf8(t.run.folders.installFolder), "D:\\Base");
}

TEST(InstallationRules, ExistingInstallationDecisions) {
    struct Case {
        const char* name;
        uint64_t flags;
        const char16_t* installedVersion;
        std::string mustUninstallBelow, downgradeQuestionVersion;
        const char16_t* floor;
        bool automatic;
        Action action;
        int kindMessage;
        Outcome outcome;
        bool ask, askOlder;
    };
    // compare turns on version comparison. Messages 5, 6 and 4 then name upgrade, downgrade and
    // same version, and 2.10 counts as newer than 2.0. A blank installed version falls back to
    // message 3 and Reinstall, which is also every result without the flag.
    const uint64_t compare = bit(kFlagCompareVersions);
    // A floor is trimmed first and refuses only when it is above the package version.
    // Must-uninstall with no threshold catches 1.0, while 1.5 catches 1.4 but not 1.5. Bit 44 asks
    // about the older version when field 71 is blank or above the installed one, but not when it
    // is equal or when the installed version is blank. Asking to continue is off when automatic or
    // with bit 28.
    const Case cases[] = {
        {"plain reinstall asks", 0, u"2.0", "", "", u"", false, Action::Install, 3, Outcome::Reinstall, true, false},
        {"automatic asks nothing", 0, u"2.0", "", "", u"", true, Action::Install, 3, Outcome::Reinstall, false, false},
        {"bit 28 asks nothing", bit(kFlagNoExistingInstallQuestion), u"2.0", "", "", u"", false, Action::Install, 3,
         Outcome::Reinstall, false, false},
        {"upgrade", compare, u"1.5", "", "", u"", false, Action::Install, 5, Outcome::Upgrade, true, false},
        {"downgrade", compare, u"2.10", "", "", u"", false, Action::Install, 6, Outcome::Downgrade, true, false},
        {"same version", compare, u"2.0", "", "", u"", false, Action::Install, 4, Outcome::SameVersion, true, false},
        {"blank installed version", compare, u" ", "", "", u"", false, Action::Install, 3, Outcome::Reinstall, true,
         false},
        {"floor above package", 0, u"2.0", "", "", u" 3.0 ", false, Action::BelowDowngradeFloor, 3,
         Outcome::Reinstall, false, false},
        {"floor equal to package", 0, u"2.0", "", "", u"2.0", false, Action::Install, 3, Outcome::Reinstall, true,
         false},
        {"must uninstall without a version", bit(kFlagMustUninstallOlder), u"1.0", "", "", u"", false,
         Action::MustUninstall, 3, Outcome::Reinstall, false, false},
        {"must uninstall below 1.5", bit(kFlagMustUninstallOlder), u"1.4", "1.5", "", u"", false,
         Action::MustUninstall, 3, Outcome::Reinstall, false, false},
        {"must uninstall not needed", bit(kFlagMustUninstallOlder), u"1.5", "1.5", "", u"", false, Action::Install, 3,
         Outcome::Reinstall, true, false},
        {"bit 44 with blank field 71", bit(kFlagAskBeforeOlderInstall), u"1.0", "", " ", u"", true, Action::Install,
         3, Outcome::Reinstall, false, true},
        {"bit 44 with field 71 above installed", bit(kFlagAskBeforeOlderInstall), u"1.0", "", "1.1", u"", false,
         Action::Install, 3, Outcome::Reinstall, true, true},
        {"bit 44 with field 71 at installed", bit(kFlagAskBeforeOlderInstall), u"1.0", "", "1.0", u"", false,
         Action::Install, 3, Outcome::Reinstall, true, false},
        {"bit 44 with blank installed version", bit(kFlagAskBeforeOlderInstall), u"", "", "", u"", false,
         Action::Install, 3, Outcome::Reinstall, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s;
        s.ProductFlags = bit(kFlagUninstallable) | c.flags;
        s.DisplayVersion = "2.0";
        s.DisplayVersionWide = u"2.0";
        s.mustUninstallBelowVersion = c.mustUninstallBelow;
        s.downgradeQuestionVersion = c.downgradeQuestionVersion;
        UninstallEntry e = installed(c.installedVersion);
        e.noDowngradeBelow = c.floor;
        ExistingInstallationDecision d = decideExistingInstallation(s, e, c.automatic);
        EXPECT_EQ(d.action, c.action);
        // The other fields are compared only for Install, the one action that carries them in
        // these cases.
        if (d.action != Action::Install) continue;
        EXPECT_EQ(d.kindMessage, c.kindMessage);
        EXPECT_EQ(d.outcome, c.outcome);
        EXPECT_EQ(d.askToContinue, c.ask);
        EXPECT_EQ(d.askAboutOlderVersion, c.askOlder);
    }
}

// The step itself: what it asks, with which texts, and what the answers lead to.
TEST(InstallationRules, ExistingInstallationQuestions) {
    {
        TestRun t;
        // Installed 3.0 is newer than the package's 2.0, so the question is the downgrade kind. It
        // shows message 6, then the folder, then message 7, under message 2, and a yes lets the
        // run continue.
        t.run.settings.ProductFlags |= bit(kFlagCompareVersions);
        t.prompt.answers = {true};
        EXPECT_EQ(applyExistingInstallationRules(t.run, installed(u"3.0")), StepOutcome::Continue);
        EXPECT_EQ(t.prompt.texts(), std::vector<std::string>{"m2|m6\r\nC:\\Apps\\Demo\\\r\n\r\nm7"});
        EXPECT_EQ(t.prompt.asked[0].kind, QuestionKind::YesNo);
        EXPECT_EQ(t.run.state.outcome, Outcome::Downgrade);
        EXPECT_EQ(utf16ToUtf8(t.run.folders.installFolder), "C:\\Apps\\Demo") << "trailing backslash dropped";
        EXPECT_TRUE(t.run.state.folderFixed);
    }
    {
        TestRun t;
        t.prompt.answers = {false};
        // A no cancels the run before any folder is taken.
        EXPECT_EQ(applyExistingInstallationRules(t.run, installed(u"1.0")), StepOutcome::Cancel);
        EXPECT_TRUE(t.run.folders.installFolder.empty());
    }
    {
        // Bit 44 in an automatic run: the box takes its default, OK, and the run goes on.
        TestRun t;
        SilentPrompt silent(&t.prompt, false);
        // The wrapper becomes run.prompt while the recording prompt stays behind it, so an empty
        // asked list shows that nothing reached the recording prompt.
        t.run.prompt = &silent;
        t.run.automatic = true;
        t.run.settings.ProductFlags |= bit(kFlagAskBeforeOlderInstall);
        EXPECT_EQ(applyExistingInstallationRules(t.run, installed(u"1.0")), StepOutcome::Continue);
        EXPECT_TRUE(t.prompt.asked.empty()) << "nothing is shown in an automatic run";
    }
    {
        // Interactively, Cancel in that box ends the run without the cancellation warning.
        TestRun t;
        // Bit 28 removes the reinstall question, so the only box is the OK/Cancel one with message
        // 72 under 20. Its Cancel gives End rather than Cancel.
        t.run.settings.ProductFlags |= bit(kFlagAskBeforeOlderInstall) | bit(kFlagNoExistingInstallQuestion);
        t.prompt.answers = {false};
        EXPECT_EQ(applyExistingInstallationRules(t.run, installed(u"1.0")), StepOutcome::End);
        EXPECT_EQ(t.prompt.texts(), std::vector<std::string>{"m20|m72"});
        EXPECT_EQ(t.prompt.asked[0].kind, QuestionKind::OkCancel);
    }
    {
        TestRun t;
        UninstallEntry e = installed(u"2.0");
        e.noDowngradeBelow = u"2.5";
        // The floor 2.5 is above the package's 2.0, so the run ends with a refusal and no question
        // is asked.
        EXPECT_EQ(applyExistingInstallationRules(t.run, e), StepOutcome::End);
        EXPECT_EQ(t.prompt.texts(), std::vector<std::string>{"m21|floor 2.5"});
    }
    {
        // Must uninstall without an uninstall command: message 9, shown even when automatic.
        TestRun t;
        SilentPrompt silent(nullptr, false);
        t.run.prompt = &silent;
        // The silent prompt wraps nothing, so only visiblePrompt can record the message, and the
        // step also clears automatic.
        t.run.visiblePrompt = &t.prompt;
        t.run.automatic = true;
        t.run.settings.ProductFlags |= bit(kFlagMustUninstallOlder);
        UninstallEntry e = installed(u"1.0");
        e.uninstallString.clear();
        EXPECT_EQ(applyExistingInstallationRules(t.run, e), StepOutcome::End);
        EXPECT_FALSE(t.run.automatic);
        EXPECT_EQ(t.prompt.texts(), std::vector<std::string>{"m21|m9"});
    }
    for (bool accepted : {false, true}) {
        // With a command: the offer is made even to an automatic run, and only an accepted
        // offer starts the uninstaller (the quiet command first).
        TestRun t;
        SilentPrompt silent(nullptr, false);
        t.run.prompt = &silent;
        t.run.visiblePrompt = &t.prompt;
        t.run.automatic = true;
        t.prompt.answers = {accepted};
        t.run.settings.ProductFlags |= bit(kFlagMustUninstallOlder);
        UninstallEntry e = installed(u"1.0");
        e.quietUninstallString = u"\"C:\\Apps\\Demo\\setup.exe\" /a /u:\"Demo\"";
        EXPECT_EQ(applyExistingInstallationRules(t.run, e), StepOutcome::End);
        ASSERT_EQ(t.prompt.asked.size(), 1u);
        EXPECT_EQ(t.prompt.asked[0].kind, QuestionKind::MustUninstall);
        EXPECT_EQ(utf16ToUtf8(t.prompt.asked[0].text), "m9");
        // Either answer ends this run. An accepted offer leaves the quiet command in
        // uninstallFirst, and a refused one leaves it empty.
        EXPECT_EQ(utf16ToUtf8(t.run.state.uninstallFirst), accepted ? utf16ToUtf8(e.quietUninstallString) : "");
    }
}

TEST(InstallationRules, StartMenuFolder) {
    TestRun t;
    t.run.settings.ProductStartMenu = u"<product> Tools";
    // <product> in the template is replaced by the product name.
    chooseStartMenuFolder(t.run);
    EXPECT_EQ(utf16ToUtf8(t.run.folders.startMenuFolder), "Demo Tools");
    // Once an existing installation brings its own Start menu folder, that name replaces the
    // template's result.
    t.run.state.existingInstallation = true;
    t.run.state.existingStartMenu = u"Kept";
    chooseStartMenuFolder(t.run);
    EXPECT_EQ(utf16ToUtf8(t.run.folders.startMenuFolder), "Kept");
}

TEST(InstallationRules, FolderChecks) {
    // The four folders are, in order, Windows, system, Program Files (x86) and Program Files.
    SystemFolders system{u"C:\\Windows", u"C:\\Windows\\system32", u"C:\\Program Files (x86)", u"C:\\Program Files"};
    struct Case { std::u16string folder; int message; };
    // Message 0 means no problem. Folders inside Program Files or Windows, on other drives or on
    // shares pass. Drive and share roots, the Program Files folders themselves, Windows and
    // system32, relative or driveless paths and the empty path are refused. Comparisons ignore
    // letter case and a trailing backslash.
    const Case cases[] = {
        {u"C:\\Program Files\\Demo", 0},     {u"D:\\Apps\\Demo\\", 0},          {u"\\\\server\\share\\Demo", 0},
        {u"C:\\Windows\\Demo", 0},
        {u"C:\\", kMessageDriveRoot},        {u"c:", kMessageDriveRoot},        {u"D:\\\\", kMessageDriveRoot},
        {u"\\\\server\\share", kMessageDriveRoot},
        {u"C:\\Program Files", kMessageProgramFilesFolder}, {u"c:\\program files (x86)\\", kMessageProgramFilesFolder},
        {u"C:\\WINDOWS", kMessageInvalidFolder}, {u"C:\\Windows\\System32\\", kMessageInvalidFolder},
        {u"Demo", kMessageInvalidFolder},    {u"..\\Demo", kMessageInvalidFolder}, {u"\\Demo", kMessageInvalidFolder},
        {u"", kMessageInvalidFolder},
    };
    for (const Case& c : cases)
        EXPECT_EQ(installationFolderProblem(c.folder, system).message, c.message) << utf16ToUtf8(c.folder);
    // The argument for the message is the folder without its trailing backslash.
    EXPECT_EQ(utf16ToUtf8(installationFolderProblem(u"C:\\Program Files\\", system).argument), "C:\\Program Files");
}
