/*
 * Checks install-log text: Windows-1252 bytes turned into UTF-8, the one-time upgrade of an old
 * log, the header lines and the conditions that drop or change them, and the names given to
 * Windows versions.
 */
#include <gtest/gtest.h>

#include <string>

#include "install/install_log.h"
#include "lib/text.h"
#include "lib/windows_version.h"

TEST(InstallLogText, Cp1252ToUtf8) {
    struct Case { std::string in; std::string out; };
    // The explicit length 3 keeps the NUL in both strings; a literal alone would end at it.
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xe9", "caf\xc3\xa9"},
        {"\x80 \x9f \x8a", "\xe2\x82\xac \xc5\xb8 \xc5\xa0"},       // euro, Y diaeresis, S caron
        {"\x81\x8d\x8f\x90\x9d", "\xc2\x81\xc2\x8d\xc2\x8f\xc2\x90\xc2\x9d"},  // unassigned bytes keep their code points
        {"\xff", "\xc3\xbf"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) EXPECT_EQ(cp1252ToUtf8(c.in), c.out);
}

TEST(InstallLogText, OldLogIsUpgradedOnce) {
    const std::string old = "Installation log for: Caf\xe9\r\n";
    // The upgrade prefixes a UTF-8 byte order mark and converts the text. The second call sees
    // that mark and returns its input unchanged.
    const std::string once = upgradeOldLog(old);
    EXPECT_EQ(once, "\xEF\xBB\xBFInstallation log for: Caf\xc3\xa9\r\n");
    EXPECT_EQ(upgradeOldLog(once), once);
    EXPECT_EQ(kLogBlockSeparator, "\r\n\r\n" + std::string(46, '*') + "\r\n");
}

TEST(InstallLogText, HeaderLinesAndTheirConditions) {
    InstallLogHeader h;
    h.productName = u"Ventrolo \u0422\u0435\u0441\u0442";
    h.installDate = "6-Dec-2026 7:46:37p";
    h.registersUninstaller = true;
    h.installFolder = u"C:\\Program Files\\Ventrolo";
    h.productVersion = u"1.2";
    h.oldVersion = u"1.0";
    h.operatingSystem = u"Windows 10 (build 19045), 64-bit";
    // The installer version line is not taken from h, and a blank line ends the header.
    const std::string full =
        "Installation log for: Ventrolo \xd0\xa2\xd0\xb5\xd1\x81\xd1\x82\r\n"
        "Install date: 6-Dec-2026 7:46:37p\r\n"
        "Install type: New\r\n"
        "Install location: C:\\Program Files\\Ventrolo\r\n"
        "Installer version: 33.0.3\r\n"
        "Product version: 1.2\r\n"
        "Overwriting version: 1.0\r\n"
        "Operating system: Windows 10 (build 19045), 64-bit\r\n\r\n";
    EXPECT_EQ(installLogHeaderText(h), full);

    // Each case edits a copy of h and swaps exactly one line of the full text. without is that
    // line in full, and with is what replaces it, empty when the line is dropped.
    struct Case { const char* name; void (*change)(InstallLogHeader&); const char* without; const char* with; };
    // A version of only whitespace counts as missing and drops its line, while a padded one is
    // written with its spaces. The Install type line appears only when an uninstaller is
    // registered.
    const Case cases[] = {
        {"reinstall", [](InstallLogHeader& x) { x.reinstall = true; }, "Install type: New\r\n",
         "Install type: Reinstall\r\n"},
        {"no uninstaller", [](InstallLogHeader& x) { x.registersUninstaller = false; }, "Install type: New\r\n", ""},
        {"blank version", [](InstallLogHeader& x) { x.productVersion = u" \t\r\n"; }, "Product version: 1.2\r\n", ""},
        {"empty version", [](InstallLogHeader& x) { x.productVersion.clear(); }, "Product version: 1.2\r\n", ""},
        {"padded version", [](InstallLogHeader& x) { x.productVersion = u" 2 "; }, "Product version: 1.2\r\n",
         "Product version:  2 \r\n"},
        {"new installation", [](InstallLogHeader& x) { x.oldVersion = u"  "; }, "Overwriting version: 1.0\r\n", ""},
    };
    for (const Case& c : cases) {
        InstallLogHeader changed = h;
        c.change(changed);
        std::string expected = full;
        // If without is not in the text, find gives npos and replace throws std::out_of_range,
        // which fails the test.
        expected.replace(expected.find(c.without), std::string(c.without).size(), c.with);
        EXPECT_EQ(installLogHeaderText(changed), expected) << c.name;
    }
}

TEST(WindowsName, NamesForVersions) {
    struct Case { WindowsVersion v; const char* name; };
    // 19045 is named Windows 10 and 22631 Windows 11. The fifth field picks Server names, the
    // sixth the bitness, and the seventh text is appended as given. With the fourth field false,
    // the name has no build or bitness, and an unknown major.minor falls back to Windows NT x.y.
    const Case cases[] = {
        {{10, 0, 19045, true, false, true, ""}, "Windows 10 (build 19045), 64-bit"},
        {{10, 0, 22631, true, false, true, ""}, "Windows 11 (build 22631), 64-bit"},
        {{10, 0, 20348, true, true, true, ""}, "Windows Server 2022 (build 20348), 64-bit"},
        {{10, 0, 14393, true, true, true, ""}, "Windows Server 2016 (build 14393), 64-bit"},
        {{6, 1, 7601, true, false, false, "Service Pack 1"}, "Windows 7 Service Pack 1 (build 7601), 32-bit"},
        {{6, 1, 7601, true, true, true, "Service Pack 1"}, "Windows Server 2008 R2 Service Pack 1 (build 7601), 64-bit"},
        {{5, 1, 2600, true, false, false, "Service Pack 3"}, "Windows XP Service Pack 3 (build 2600), 32-bit"},
        {{6, 3, 9600, true, false, true, ""}, "Windows 8.1 (build 9600), 64-bit"},
        {{4, 10, 2222, false, false, false, "A"}, "Windows 98 A"},
        {{4, 90, 3000, false, false, false, ""}, "Windows Me"},
        {{12, 3, 1, true, false, true, ""}, "Windows NT 12.3 (build 1), 64-bit"},
    };
    for (const Case& c : cases) EXPECT_EQ(windowsNameFor(c.v), c.name);
}
