// Entry names and destinations that Windows would change, refuse or read as something
// else are refused; ordinary names, subfolders and folder variables pass.
#include <gtest/gtest.h>

#include "lib/text.h"
#include "package/entry_name.h"

namespace {
struct NameCase {
    const char* text;  // UTF-8
    bool usable;
};

void expectCases(const char* what, const std::vector<NameCase>& cases, const char* (*problem)(std::u16string_view)) {
    for (const NameCase& c : cases) {
        const char* reason = problem(utf8ToUtf16(c.text));
        EXPECT_EQ(reason == nullptr, c.usable) << what << " \"" << c.text << "\": " << (reason ? reason : "usable");
    }
}
}  // namespace

TEST(EntryName, NamesWindowsWouldChangeAreRefused) {
    expectCases("name", {
        {"hello.exe", true},
        {"sub\\hello.exe", true},
        {"sub/hello.exe", true},
        {"caf\xC3\xA9.txt", true},
        {".profile", true},
        {"console.txt", true},   // only the device names themselves
        {"com10", true},
        {"nul1.txt", true},
        {"a..b", true},
        {"", false},
        {"..", false},
        {"..\\outside.txt", false},
        {"sub/../../outside.txt", false},
        {".", false},
        {"c:evil.exe", false},
        {"C:\\Windows\\evil.exe", false},
        {"file.txt:stream", false},
        {"CON", false},
        {"nul.txt", false},
        {"NuL", false},
        {"aux .txt", false},     // blanks before the extension still name the device
        {"sub\\prn.log", false},
        {"COM1", false},
        {"lpt9.dat", false},
        {"com0", false},
        {"COM\xC2\xB9.txt", false},
        {"conin$", false},
        {"tab\there", false},
        {"line\nbreak", false},
        {"trailing.", false},
        {"trailing ", false},
        {"folder.\\x.txt", false},
        {"a<b", false},
        {"a|b", false},
        {"what?.txt", false},
        {"*.txt", false},
        {"\"q\"", false},
        {"\\leading", false},
        {"trailing\\", false},
        {"double\\\\sep", false},
    }, entryNameProblem);
}

TEST(EntryName, DestinationsKeepFolderVariablesAndFolderForms) {
    expectCases("destination", {
        {"", true},
        {"renamed.exe", true},
        {"%InstallDir%\\data\\", true},
        {"%InstallDir%\\data\\\\", true},  // the engine turns a doubled end into one
        {"%SystemDir%\\hello.dll", true},
        {"sub\\folder\\", true},
        {"%InstallDir%\\..\\Other\\", false},
        {"C:\\Tools\\", true},       // an absolute destination names its drive
        {"C:\\Tools\\a:b", false},
        {"C:Tools\\", false},
        {"%InstallDir%\\data.txt:hidden", false},
        {"%InstallDir%\\NUL\\", false},
        {"%InstallDir%\\con.txt", false},
        {"%InstallDir%\\dots...\\", false},
        {"%InstallDir%\\bell\a", false},
    }, entryDestinationProblem);
}
