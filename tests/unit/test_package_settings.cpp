/*
 * Tests the settings stream: writing a Settings and reading it back through readSettings, which
 * checks a checksum and value ranges and fills in derived fields. The tests cover defaults derived
 * on reading (descriptions, shared path, folders, the chosen language, placeholder expansion) and
 * the numeric codes returned for out-of-range counts. They also check that the checksum hook runs
 * after field 6 and that truncated streams fail with a code. Later tests cover message lookup with
 * a fallback, case-insensitive placeholder replacement, and the corrupt-package text built from
 * message 13.
 */
#include <gtest/gtest.h>

#include <functional>

#include "lib/checksum.h"
#include "package/corrupt_package.h"
#include "package/messages.h"
#include "package/settings.h"
#include "package_test_support.h"

using package_test::makeContent;

namespace {
// The checksum is computed over the exact stream being read, so a failing code here comes from
// range checks or parsing, not from the checksum.
int readBack(const Settings& written, Settings& read, SettingsReadOptions options = {}) {
    std::string stream = writeSettings(written);
    return readSettings(stream, packageChecksum(stream.data(), stream.size()), options, read);
}
}  // namespace

TEST(Settings, EveryFieldSurvivesWriteAndRead) {
    Settings s = makeContent().settings;
    s.ProductFlags |= 0x10000;  // master product fields present
    s.masterProductKey = "Master";
    s.masterProductName = "Master Product";
    s.masterMinimumVersion = "2.0";
    s.pageStyles[7] = 3;
    // A negative value beyond 32 bits must survive, which the stream comparison below checks in
    // full.
    s.extraDiskSpace = -12345678901ll;
    s.dateRecord = std::string(20, 'd');
    s.NoDowngradeBelow = "1.0";
    s.SupportOffer = "offer";
    s.desktopFolderName = u"Folder";
    s.taskbarPinCommand = u"pin";
    Settings read;
    ASSERT_EQ(readBack(s, read), 0);
    // Written again, the read settings give the same stream: no field was lost or moved.
    EXPECT_TRUE(writeSettings(read) == writeSettings(s));
    // makeContent gives the first shortcut 300-character arguments.
    EXPECT_EQ(read.shortcuts[0].arguments.size(), 300u);
    // The wide master name is derived on read from the narrow master name that was written.
    EXPECT_EQ(read.masterProductNameWide, u"Master Product");
    // The language index is that of the last "English" entry, and message n comes from strings[n *
    // languageCount + currentLanguage]; message 13 with two languages and language 1 is
    // strings[27].
    EXPECT_EQ(read.currentLanguage, 1);
    EXPECT_EQ(read.messageText(13), u"en 13");
}

TEST(Settings, DefaultsAndDerivedValues) {
    struct Case {
        const char* what;
        std::function<void(Settings&)> change;
        std::function<bool(const Settings&)> holds;
    };
    // Each case changes one written field and checks a default or a derived value filled in by
    // readSettings.
    const Case cases[] = {
        {"description defaults to the name", [](Settings& s) { s.productDescription.clear(); },
         [](const Settings& r) { return r.productDescriptionWide == u"Hello Product"; }},
        {"shared path from publisher", [](Settings& s) { s.SharedPath.clear(); },
         [](const Settings& r) { return r.SharedPath == "Example Ltd"; }},
        {"shared path from name when publisher blank", [](Settings& s) { s.SharedPath.clear(); s.Publisher = " \t"; },
         [](const Settings& r) { return r.SharedPath == "Hello Product"; }},
        {"start menu and folder default to the name",
         [](Settings& s) { s.ProductStartMenu.clear(); s.defaultInstallFolder.clear(); },
         [](const Settings& r) { return r.ProductStartMenu == u"Hello Product" && r.defaultInstallFolder == u"Hello Product"; }},
        {"blank key name", [](Settings& s) { s.productKeyName = "  "; },
         [](const Settings& r) { return r.productKeyName == "Hello Product"; }},
        {"master name defaults to the wide name",
         [](Settings& s) { s.ProductFlags |= 0x10000; s.masterProductKey = "M"; },
         [](const Settings& r) { return r.masterProductKey == "M" && r.masterProductNameWide == u"Hello Product"; }},
        {"MonoColor", [](Settings& s) { s.BottomColor = s.TopColor; },
         [](const Settings& r) { return r.MonoColor; }},
        {"no copyright: next field is the remark", [](Settings& s) { s.CopyrightPos = 0; s.uninstallKeyRemark = "rem"; },
         [](const Settings& r) { return r.CopyrightText.empty() && r.uninstallKeyRemark == "rem"; }},
        {"no English: language 0", [](Settings& s) { s.languages = {u"Deutsch", u"Francais"}; },
         [](const Settings& r) { return r.currentLanguage == 0 && r.messageText(2) == u"de 2"; }},
        {"last English wins", [](Settings& s) { s.languages = {u"English", u"English"}; },
         [](const Settings& r) { return r.currentLanguage == 1; }},
        {"welcome placeholders", [](Settings& s) { s.welcomeText = u"<product>/<description>/<os>"; },
         [](const Settings& r) { return r.welcomeText == u"Hello Product/A small example/TestOS"; }},
        {"message out of range", [](Settings&) {},
         [](const Settings& r) { return r.messageText(30).empty() && r.messageText(-1).empty() && !r.messageText(29).empty(); }},
        {"1,000 conditional records pass", [](Settings& s) { s.conditionalList.assign(1000, {}); },
         [](const Settings& r) { return r.conditionalList.size() == 1000; }},
        {"1,000 auto-close records pass", [](Settings& s) { s.autoCloseList.assign(1000, {}); },
         [](const Settings& r) { return r.autoCloseList.size() == 1000; }},
        {"20 licences pass", [](Settings& s) { s.licences.assign(20, "l"); },
         [](const Settings& r) { return r.licences.size() == 20; }},
    };
    for (const auto& c : cases) {
        Settings s = makeContent().settings;
        c.change(s);
        Settings read;
        SettingsReadOptions options;
        // osName supplies the text for the "<os>" placeholder in the welcome text case.
        options.osName = u"TestOS";
        ASSERT_EQ(readBack(s, read, options), 0) << c.what;
        EXPECT_TRUE(c.holds(read)) << c.what;
    }
}

TEST(Settings, NameOverrideAndCodePage) {
    Settings s = makeContent().settings;
    s.productName = "Caf\xe9";  // Windows-1252 on the build host
    Settings read;
    ASSERT_EQ(readBack(s, read), 0);
    // The narrow name is decoded as Windows-1252, so byte 0xE9 becomes U+00E9.
    EXPECT_EQ(read.productNameWide, u"Caf\u00e9");
    SettingsReadOptions options;
    options.productNameOverride = "Other";
    ASSERT_EQ(readBack(s, read, options), 0);
    // The override replaces productName in the read result.
    EXPECT_EQ(read.productName, "Other");
    // The start menu name is not taken from the override.
    EXPECT_EQ(read.ProductStartMenu, u"Hello");
}

TEST(Settings, RangeCodes) {
    struct Case { const char* what; std::function<void(Settings&)> change; int code; };
    // Codes mark bounds: a progress time of 9999 passes while 10000 gives 19; more than 20
    // licences or readmes, or more than 1,000 records of any list, each has its own code; zero
    // languages, a string count of 0 or above 10,000, and a wrong end mark fail.
    const Case cases[] = {
        {"progress time 9999", [](Settings& s) { s.minimumProgressTime = 9999; }, 0},
        {"progress time 10000", [](Settings& s) { s.minimumProgressTime = 10000; }, 19},
        {"bitmap size 101", [](Settings& s) { s.BitmapSize = 101; }, 39},
        {"bitmap size -1", [](Settings& s) { s.BitmapSize = -1; }, 39},
        {"licences 21", [](Settings& s) { s.licences.assign(21, ""); }, 24},
        {"readmes 21", [](Settings& s) { s.readmes.assign(21, ""); }, 26},
        {"conditional 1,001", [](Settings& s) { s.conditionalList.assign(1001, {}); }, 38},
        {"associations 1,001", [](Settings& s) { s.associations.assign(1001, {}); }, 36},
        {"shortcuts 1,001", [](Settings& s) { s.shortcuts.assign(1001, {}); }, 48},
        {"extra values 1,001", [](Settings& s) { s.extraUninstallValues.assign(1001, {}); }, 37},
        {"auto-close 1,001", [](Settings& s) { s.autoCloseList.assign(1001, {}); }, 41},
        {"languages 0", [](Settings& s) { s.languages.clear(); }, 30},
        {"strings 0", [](Settings& s) { s.stringCount = 0; }, 31},
        {"strings 10,001", [](Settings& s) { s.stringCount = 10001; }, 31},
        {"end mark", [](Settings& s) { s.endMark = 0xD3E82B98; }, 32},
    };
    for (const auto& c : cases) {
        Settings s = makeContent().settings;
        c.change(s);
        Settings read;
        EXPECT_EQ(readBack(s, read), c.code) << c.what;
    }
}

TEST(Settings, ChecksumIsTestedAfterField6) {
    Settings s = makeContent().settings;
    std::string stream = writeSettings(s);
    // This is the correct checksum; the read below passes it plus one to force a mismatch.
    uint32_t check = packageChecksum(stream.data(), stream.size());
    bool called = false;
    SettingsReadOptions options;
    options.context = &called;
    // The hook receives the context pointer, here a bool it sets, to prove it ran before the
    // checksum was tested.
    options.afterField6 = [](const Settings&, void* context) { *static_cast<bool*>(context) = true; };
    Settings read;
    // Code 25 is the checksum mismatch, returned after the hook was called.
    EXPECT_EQ(readSettings(stream, check + 1, options, read), 25);
    EXPECT_TRUE(called);
    // Fields 7 on were not read yet.
    EXPECT_TRUE(read.productName.empty());
}

TEST(Settings, EveryTruncationEndsInACodeNotACrash) {
    std::string stream = writeSettings(makeContent().settings);
    // Every seventh prefix length from 0 upward is tried, the empty stream included; the full
    // length is never reached, so each prefix is short.
    for (size_t n = 0; n < stream.size(); n += 7) {
        std::string cut = stream.substr(0, n);
        Settings read;
        // The checksum is computed over the cut stream itself, so a failure must come from the
        // missing bytes rather than a checksum mismatch.
        int code = readSettings(cut, packageChecksum(cut.data(), cut.size()), {}, read);
        EXPECT_NE(code, 0) << n;
    }
}

TEST(Messages, TableAndFallback) {
    Settings read;
    // An unread Settings has no message table, so the fallback is returned.
    EXPECT_EQ(packageMessageOr(read, 13, u"fallback"), u"fallback");
    Settings s = makeContent().settings;
    // Index 21 * 2 + 1 is message 21 in language 1, the language selected when the settings are
    // read.
    s.strings[21 * 2 + 1] = u"Fehler <product>";
    ASSERT_EQ(readBack(s, read), 0);
    // Placeholders in a message are expanded, here "<product>" with the product name.
    EXPECT_EQ(packageMessage(read, 21), u"Fehler Hello Product");
    EXPECT_EQ(packageMessageOr(read, 21, u"Error"), u"Fehler Hello Product");
}

TEST(ProductPlaceholders, ReplacedInOrderWithoutRegardToCase) {
    Settings s;
    s.productNameWide = u"Ventrolo <description>";
    s.productDescriptionWide = u"Tool";
    s.osName = u"Windows 10";
    std::u16string text = u"<PRODUCT> (<Description>) on <os>; <product><os>";
    // Replacement is done one placeholder after another (product, description, os), matching any
    // letter case.
    ExpandProductPlaceholders(text, s);
    // "<description>" inside the product name is replaced by the later row.
    EXPECT_EQ(text, u"Ventrolo Tool (Tool) on Windows 10; Ventrolo ToolWindows 10");
    s.productName = "App";
    s.productDescription = "D";
    std::string narrow = "<Product>|<OS>|<prod>";
    ExpandProductPlaceholders(narrow, s);
    // "<prod>" is no placeholder and stays as written; "<OS>" matches despite its case.
    EXPECT_EQ(narrow, "App|Windows 10|<prod>");
}

TEST(CorruptPackageText, Message13OrTheBuiltInText) {
    // An empty Settings has no message 13, so the built-in text is used with the code appended.
    std::u16string builtIn = corruptPackageText(Settings{}, 44);
    EXPECT_EQ(builtIn.substr(0, 37), u"This installation program is corrupt.");
    // The last 18 characters are four line-break characters followed by "Error code: 44", which is
    // 14 characters.
    EXPECT_EQ(builtIn.substr(builtIn.size() - 18), u"\r\n\r\nError code: 44");
    struct Case { const char16_t* message13; const char16_t* expected; };
    // Message 13 is used as a format with exactly one %d and %% for a literal percent sign; an
    // empty message, a %s, or a second %d falls back to the built-in text.
    const Case cases[] = {
        {u"Kaputt (%d)", u"Kaputt (47)"},
        {u"100%% kaputt: %d", u"100% kaputt: 47"},
        {u"", nullptr},                 // empty: built-in text
        {u"Kaputt %s", nullptr},        // would read a missing argument
        {u"Kaputt %d %d", nullptr},
    };
    for (const auto& c : cases) {
        Settings s = makeContent().settings;
        s.strings[13 * 2 + 1] = c.message13;
        Settings read;
        ASSERT_EQ(readBack(s, read), 0);
        std::u16string text = corruptPackageText(read, 47);
        if (c.expected) EXPECT_EQ(text, c.expected);
        else EXPECT_EQ(text.substr(0, 12), u"This install");
    }
}
