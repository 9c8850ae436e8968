/*
 * Table tests for launching a process. The first test checks programFolderOf. The second checks
 * launchCreationFlags and launchShowCommand, which turn a set of kLaunch option bits into process
 * creation flags and a show command.
 */
#include <gtest/gtest.h>

#include "lib/process.h"
#include "lib/text.h"

TEST(ProcessFolder, FolderOfTheCommandsProgram) {
    struct Case { const char16_t* command; const char16_t* folder; };
    const Case cases[] = {
        {u"\"C:\\Program Files\\App\\app.exe\" /s", u"C:\\Program Files\\App"},
        {u"C:\\Tools\\run.exe arg\\with\\slashes", u"C:\\Tools"},
        {u"  \t\"D:\\x y\\p.exe\"", u"D:\\x y"},
        {u"C:\\prog.exe", u"C:\\"},                     // the root, not the drive's current folder
        {u"\"C:\\unterminated\\p.exe", u"C:\\unterminated"},
        {u"\\\\server\\share\\p.exe", u"\\\\server\\share"},
        {u"sub/dir/p.exe -x", u"sub/dir"},
        {u"notepad.exe C:\\log.txt", u""},              // a bare name keeps the caller's folder
        {u"\"app.exe\"", u""},
        {u"", u""},
        {u"   ", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(programFolderOf(c.command), c.folder) << utf16ToUtf8(c.command);
}

// Expected flags always keep 0x20, normal priority. A new console adds 0x10, idle priority 0x40
// and high priority 0x80. So new console with idle gives 0x20|0x10|0x40 = 0x70. High overrides
// idle. The show command is -1 when no window option is set. Hidden overrides maximized and
// minimized, and maximized overrides minimized.
TEST(ProcessOptions, CreationFlagsAndShowCommand) {
    struct Case { uint32_t options; uint32_t flags; int show; };
    const Case cases[] = {
        {0, 0x20, -1},                                   // normal priority always
        {kLaunchWait | kLaunchPumpMessages | kLaunchInheritHandles | kLaunchOwnFolder, 0x20, -1},
        {kLaunchNewConsole, 0x30, -1},
        {kLaunchIdlePriority, 0x60, -1},
        {kLaunchHighPriority, 0xA0, -1},
        {kLaunchHighPriority | kLaunchIdlePriority, 0xA0, -1},  // high wins
        {kLaunchNewConsole | kLaunchIdlePriority, 0x70, -1},
        {kLaunchHidden, 0x20, 0},                        // SW_HIDE
        {kLaunchMaximized, 0x20, 3},                     // SW_SHOWMAXIMIZED
        {kLaunchMinimized, 0x20, 6},                     // SW_MINIMIZE
        {kLaunchHidden | kLaunchMaximized | kLaunchMinimized, 0x20, 0},
        {kLaunchMaximized | kLaunchMinimized, 0x20, 3},
    };
    for (const auto& c : cases) {
        // std::hex prints the option word in hexadecimal when a check fails.
        EXPECT_EQ(launchCreationFlags(c.options), c.flags) << std::hex << c.options;
        EXPECT_EQ(launchShowCommand(c.options), c.show) << std::hex << c.options;
    }
}
