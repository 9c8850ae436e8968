/*
 * Checks the expansion of %Name% folder tokens and the helpers that shape folder values.
 * expandFolderTokens walks the variable table in row order and asks a value source, here
 * FakeValues, only for rows whose token is present. A value's text can therefore be expanded by
 * later rows but not by its own row or earlier ones. The remaining tests cover the narrow UTF-8
 * form, large inputs, version and drive parsing, path trimming and joining, and choosing a 32- or
 * 64-bit folder view.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "install/folder_variables.h"
#include "lib/text.h"

namespace {

using V = FolderVariable;

// A value source with fixed values that counts how often each row is asked.
struct FakeValues {
    std::map<V, std::u16string> values;
    std::map<V, int> asked;
    // Rows with no fixed value return their own token in angle brackets, so a wrongly asked row
    // would show up in the result.
    std::u16string operator()(V v) {
        ++asked[v];
        auto it = values.find(v);
        return it == values.end() ? u"<" + std::u16string(folderVariableToken(v)) + u">" : it->second;
    }
};

std::u16string expanded(std::u16string text, FakeValues& values) {
    // std::ref makes the calls reach this object, so the counts in asked survive the call.
    expandFolderTokens(text, std::ref(values));
    return text;
}

}  // namespace

TEST(FolderVariableWalk, TableOrderAndNames) {
    // Spot checks of the order the walk depends on.
    const std::pair<V, const char*> rows[] = {
        {V::AppDataAllDir, "%AppDataAllDir%"}, {V::CommonDir, "%CommonDir%"}, {V::CommonDir32, "%CommonDir32%"},
        {V::InstallDir, "%InstallDir%"},       {V::ProductName, "%ProductName%"}, {V::SMProgramsAllDir, "%SMProgramsAllDir%"},
        {V::Version, "%Version%"},             {V::WinDir, "%WinDir%"},
    };
    for (const auto& [row, token] : rows) EXPECT_EQ(utf16ToUtf8(folderVariableToken(row)), token);
    // WinDir is the last row; the walk order follows these row numbers.
    EXPECT_EQ(int(V::WinDir), kFolderVariableCount - 1);
    EXPECT_EQ(int(V::ProductName), 26);   // row 27 of the table
    EXPECT_EQ(int(V::Version), 41);
}

TEST(FolderVariableWalk, MatchingRules) {
    FakeValues values;
    values.values = {
        {V::CommonDir, u"CD"},
        {V::CommonDir32, u"CD32"},
        {V::ProgramsDir, u"C:\\PF"},
        {V::ProductName, u"App %Version% for %InstallDir%"},  // a later row expands, an earlier one stays
        {V::Version, u"2.5"},
        {V::InstallDir, u"D:\\%InstallDir%"},                 // not scanned again by its own row
        {V::WinDir, u"C:\\W"},
    };
    struct Case { std::u16string text; std::u16string expected; };
    // Tokens match without regard to case, and %CommonDir% does not eat the start of
    // %CommonDir32%. Unknown names, unpaired percent signs and names with blanks stay as written.
    // "%%ProgramsDir%%" keeps the outer percent signs.
    const Case cases[] = {
        {u"%ProgramsDir%\\x", u"C:\\PF\\x"},
        {u"%programsdir%|%PROGRAMSDIR%|%PrOgRaMsDiR%", u"C:\\PF|C:\\PF|C:\\PF"},
        {u"%CommonDir%;%CommonDir32%;%commondir32%", u"CD;CD32;CD32"},
        {u"%ProductName%", u"App 2.5 for %InstallDir%"},
        {u"%InstallDir%\\bin", u"D:\\%InstallDir%\\bin"},
        {u"%NoSuchFolder%\\%WinDir%", u"%NoSuchFolder%\\C:\\W"},
        {u"%ProgramsDir", u"%ProgramsDir"},
        {u"ProgramsDir%", u"ProgramsDir%"},
        {u"%%ProgramsDir%%", u"%C:\\PF%"},
        {u"100% %WinDir% 50%", u"100% C:\\W 50%"},
        {u"%Programs Dir%", u"%Programs Dir%"},
        {u"%", u"%"},
        {u"", u""},
    };
    for (const Case& c : cases) EXPECT_EQ(utf16ToUtf8(expanded(c.text, values)), utf16ToUtf8(c.expected));
}

// Each row present is asked once per call however often its token occurs; absent rows
// are not asked at all.
TEST(FolderVariableWalk, AsksOnlyRowsPresentOncePerCall) {
    FakeValues values;
    values.values = {{V::Temp, u"T"}, {V::WinDir, u"W"}};
    // The three spellings of %Temp% cost one call, and Temp's value is reused for each.
    EXPECT_EQ(expanded(u"%Temp%%temp%%TEMP% %WinDir%", values), u"TTT W");
    EXPECT_EQ(values.asked, (std::map<V, int>{{V::Temp, 1}, {V::WinDir, 1}}));
}

TEST(FolderVariableWalk, NarrowFormMarksUtf8Values) {
    FakeValues values;
    values.values = {{V::InstallDir, u"D:\\\u041f\u0440\u043e\u0433"}, {V::Temp, u"C:\\Temp"}};
    std::string text = "%InstallDir%\\a;%TEMP%";
    expandFolderTokens(text, std::ref(values));
    // A value with non-ASCII characters is written as UTF-8, and the whole text gets a leading
    // '|', the same prefix isAbsolutePath accepts.
    EXPECT_EQ(text, "|D:\\\xd0\x9f\xd1\x80\xd0\xbe\xd0\xb3\\a;C:\\Temp");
    std::string highBytes = "%Temp%\xe9";   // text bytes outside ASCII are left as they are
    expandFolderTokens(highBytes, std::ref(values));
    // No '|' is added here: the \xe9 came from the text, and the inserted value is ASCII.
    EXPECT_EQ(highBytes, "C:\\Temp\xe9");
}

TEST(FolderVariableWalk, LargeTexts) {
    FakeValues values;
    values.values = {{V::WinDir, u"C:\\Windows"}, {V::Temp, u""}};
    std::u16string text;
    std::u16string expected;
    for (int i = 0; i < 10000; ++i) {
        // An empty value removes its token entirely, leaving just "C:\\Windowsx" for each repeat.
        text += u"%WinDir%%temp%x";   // 15 characters
        expected += u"C:\\Windowsx";
    }
    ASSERT_EQ(text.size(), 150000u);
    EXPECT_TRUE(expanded(text, values) == expected);
    std::u16string percents(100000, u'%');
    // Percent signs alone never form a known token, so the text comes back unchanged.
    EXPECT_TRUE(expanded(percents, values) == percents);
}

TEST(FolderVariableRules, VersionsAndDrives) {
    struct VersionCase { const char16_t* old; const char16_t* major; const char16_t* minor; };
    // The major part ends at the first dot and the minor part at the next one; a missing part is
    // empty.
    const VersionCase versions[] = {
        {u"5.10.2", u"5", u"10"}, {u"7", u"7", u""}, {u"", u"", u""},
        {u"1.", u"1", u""},       {u".5", u"", u"5"}, {u"3.0", u"3", u"0"},
    };
    for (const auto& c : versions) {
        EXPECT_EQ(oldVersionMajor(c.old), c.major) << utf16ToUtf8(c.old);
        EXPECT_EQ(oldVersionMinor(c.old), c.minor) << utf16ToUtf8(c.old);
    }
    struct DriveCase { const char16_t* folder; const char16_t* drive; };
    const DriveCase drives[] = {
        {u"d:\\Apps", u"D:"}, {u"E:", u"E:"}, {u"\\\\server\\share\\x", u""}, {u"1:\\x", u""}, {u"", u""}, {u"c", u""},
    };
    for (const auto& c : drives) EXPECT_EQ(driveWithColon(c.folder), c.drive) << utf16ToUtf8(c.folder);
    EXPECT_EQ(bootDriveFromBootDir(u"e:\\"), u"E:");
    // Without a drive in the boot folder, C: is assumed.
    EXPECT_EQ(bootDriveFromBootDir(u""), u"C:");
    EXPECT_EQ(bootDriveFromBootDir(u"\\\\boot"), u"C:");
}

TEST(FolderVariableRules, PathShapes) {
    struct Case { std::u16string got; const char16_t* expected; };
    // Only one trailing backslash is removed, and a drive root keeps its own. Removing elements
    // never goes above the root, and a bare name leaves nothing. withoutFirst removes only the
    // first match. Only the first ';' piece of the device path is used, with %SystemRoot% replaced
    // in any case unless the Windows folder is empty.
    const Case cases[] = {
        {withoutTrailingBackslash(u"C:\\"), u"C:\\"},
        {withoutTrailingBackslash(u"C:\\a\\"), u"C:\\a"},
        {withoutTrailingBackslash(u"C:\\a\\\\"), u"C:\\a\\"},
        {withoutTrailingBackslash(u"ab\\"), u"ab\\"},
        {joinFolder(u"C:\\a", u"b"), u"C:\\a\\b"},
        {joinFolder(u"C:\\", u"b"), u"C:\\b"},
        {joinFolder(u"", u"b"), u"b"},
        {joinFolder(u"C:\\a", u""), u"C:\\a"},
        {withoutLastElements(u"C:\\a\\b\\c", 1), u"C:\\a\\b"},
        {withoutLastElements(u"C:\\a\\b\\c\\", 2), u"C:\\a"},
        {withoutLastElements(u"C:\\a", 1), u"C:\\"},
        {withoutLastElements(u"name", 1), u""},
        {withoutFirst(u"C:\\Program Files (x86) (x86)", u" (x86)"), u"C:\\Program Files (x86)"},
        {withoutFirst(u"C:\\Program Files", u" (x86)"), u"C:\\Program Files"},
        {inetpubFromWebRoot(u"c:\\Inetpub\\wwwroot"), u"c:\\Inetpub"},
        {inetpubFromWebRoot(u"D:\\Web\\Root\\"), u"D:\\Web"},
        {inetpubFromWebRoot(u"c:\\wwwroot"), u"c:\\"},
        {deviceDirFromDevicePath(u"%SystemRoot%\\inf;C:\\drivers", u"C:\\WINDOWS"), u"C:\\WINDOWS\\inf"},
        {deviceDirFromDevicePath(u"%systemroot%\\inf", u"C:\\W"), u"C:\\W\\inf"},
        {deviceDirFromDevicePath(u"%SystemRoot%\\inf", u""), u"%SystemRoot%\\inf"},
        {deviceDirFromDevicePath(u"D:\\inf;%SystemRoot%\\inf", u"C:\\W"), u"D:\\inf"},
        {deviceDirFromDevicePath(u";D:\\inf", u"C:\\W"), u""},
    };
    for (const Case& c : cases) EXPECT_EQ(utf16ToUtf8(c.got), utf16ToUtf8(c.expected));
}

TEST(FolderVariableRules, ViewNormalisation) {
    using F = FolderView;
    struct Case { F asked; bool windows64; F used; };
    // On 32-bit Windows every view becomes Default. On 64-bit Windows, Bits32 also becomes
    // Default, and both 64-bit forms become Bits64.
    const Case cases[] = {
        {F::Default, false, F::Default}, {F::Bits32, false, F::Default},
        {F::Bits64, false, F::Default},  {F::Bits64WhereAvailable, false, F::Default},
        {F::Default, true, F::Default},  {F::Bits32, true, F::Default},
        {F::Bits64, true, F::Bits64},    {F::Bits64WhereAvailable, true, F::Bits64},
    };
    for (const Case& c : cases) EXPECT_EQ(normalisedFolderView(c.asked, c.windows64), c.used);
}
