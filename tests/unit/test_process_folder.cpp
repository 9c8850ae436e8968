/*
 * Checks programFolderOf against a table of command lines. Each case pairs a command with the
 * folder of the program it starts. The cases cover quoted and unquoted commands, leading blanks, a
 * drive root, a share path and forward slashes. A bare program name gives an empty folder.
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
    // Each failure message prints its command, converted to UTF-8 for output.
    for (const auto& c : cases)
        EXPECT_EQ(programFolderOf(c.command), c.folder) << utf16ToUtf8(c.command);
}
