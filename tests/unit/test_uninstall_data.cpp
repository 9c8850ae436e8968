/*
 * Checks the lines the uninstall list collects and the text of the uninstall data file. Each entry
 * added to UninstallList comes out as one line starting with a mark for its kind.
 * uninstallDataContent gathers a run's settings into sections, and uninstallDataText writes them
 * with CRLF endings and leaves empty sections out.
 */
#include <gtest/gtest.h>

#include "uninstall/uninstall_data.h"
#include "run/run_context.h"
#include "run/uninstall_list.h"

TEST(UninstallList, SkipsRootsAndRepeatedFolders) {
    UninstallList list;
    // A drive root is not recorded, a folder added again in other letter case is kept once, and a
    // UTF-16 name comes out as UTF-8.
    list.AddUninstallEntry(std::string_view("C:\\"), kUninstallFolder);
    list.AddUninstallEntry(std::string_view("C:\\App"), kUninstallFolder);
    list.AddUninstallEntry(std::string_view("c:\\app"), kUninstallFolder);        // same folder, other case
    list.AddUninstallEntry(std::u16string_view(u"C:\\App\\caf\u00e9.txt"), kUninstallFile);
    list.AddUninstallEntry(std::string_view("\\HKLM\\Software\\App"), kUninstallRegistryKey);
    // Folders are marked ~, files | and registry keys !, in the order they were added.
    const std::vector<std::string> expected = {"~C:\\App", "|C:\\App\\caf\xc3\xa9.txt", "!\\HKLM\\Software\\App"};
    EXPECT_EQ(list.lines(), expected);
}

TEST(UninstallData, LayoutAndQuoting) {
    // A field is quoted when empty or when it holds a comma, quote, semicolon or leading space,
    // with inner quotes doubled; fields like 7 stay bare.
    EXPECT_EQ(csvLine({"plain", "with,comma", "say \"hi\"", "", " lead", "semi;colon", "7"}),
              "plain,\"with,comma\",\"say \"\"hi\"\"\",\"\",\" lead\",\"semi;colon\",7");

    UninstallDataContent c;
    c.uninstallList = {"C:\\App\\a.txt", "~C:\\App"};
    // Messages go under [Strings] behind numbered ~ headers, the first under ~10 and the next
    // under ~15, and the banner title under ~999.
    c.messages.assign(31, "");
    c.messages[0] = "Ten";
    c.bannerTitle = "Banner";
    c.conditionalDelete = {{"*.tmp", "0", "", "8"}};
    std::string text = uninstallDataText(c);
    EXPECT_EQ(text.rfind("C:\\App\\a.txt\r\n~C:\\App\r\n\r\n[Strings]\r\n~10\r\nTen\r\n~15\r\n\r\n", 0), 0u);
    EXPECT_NE(text.find("~111\r\n\r\n~999\r\nBanner\r\n\r\n\r\n[ConditionalDelete]\r\n*.tmp,0,\"\",8\r\n"), std::string::npos);
    // Sections without content are left out.
    EXPECT_EQ(text.find("[AutoClose]"), std::string::npos);
    EXPECT_EQ(text.find("[Registry]"), std::string::npos);
}

// The conditional deletions meant for the uninstallation go to [ConditionalDelete] with
// their condition as the signed byte the uninstaller reads: 255 is "always", -1.
TEST(UninstallData, ConditionalDeletionsKeepTheSignedCondition) {
    RunContext run;
    run.settings.conditionalList = {{"*.tmp", 255, "", 0x8}, {"old.dll", 2, "1.5", 0xC}, {"only.ini", 0, "", 0x4}};
    UninstallDataContent c = uninstallDataContent(run);
    // Only entries whose flags include 0x8 are kept, so only.ini with 0x4 is dropped; 255 is
    // written as -1 and the flags in decimal, 0xC as 12.
    const std::vector<std::vector<std::string>> expected = {{"*.tmp", "-1", "", "8"}, {"old.dll", "2", "1.5", "12"}};
    EXPECT_EQ(c.conditionalDelete, expected);
}
