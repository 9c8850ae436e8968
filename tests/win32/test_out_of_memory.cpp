// Running out of memory ends in the fatal stop with the out-of-memory report, not in a
// silent std::terminate.
#include <gtest/gtest.h>

#include <windows.h>

#include "lib/file_paths.h"
#include "lib/process.h"
#include "lib/text.h"
#include "tests/win32/support.h"

TEST(OutOfMemory, ExhaustedAddressSpaceEndsInTheFatalStop) {
    std::u16string folder = systemTempFolder() + u"ventrolo_oom_" + testName();
    ASSERT_TRUE(freshFolder(folder));
    std::u16string report = folder + u"\\report.txt";
    std::u16string command = u"\"" + testProgramFolder() + u"\\oom_probe.exe\" \"" + report + u"\"";
    EXPECT_EQ(launchProcess(command, kLaunchWait), 1u);
    EXPECT_EQ(readRaw(report), "Out Of Memory.\r\nAdvice: Make sure the hard drive is not full.");
    removeTree(folder);
}
