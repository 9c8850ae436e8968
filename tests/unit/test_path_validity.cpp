#include <gtest/gtest.h>

#include <string>

#include "lib/path_validity.h"
#include "lib/text.h"

namespace {

struct PathCase {
    const char* path;   // UTF-8; the wide form is checked from its UTF-16 conversion
    uint32_t flags;
    bool valid;
};

// Cases that behave the same in the narrow and the wide form.
const PathCase kBothForms[] = {
    {"C:\\a\\b", 0, true},
    {"C:\\a\\\\b", 0, false},                // doubled separator inside
    {"\\\\server\\share", 0, true},           // network path may start with "\\"
    {"\\\\server\\\\share", 0, false},
    {"\\\\\\server", 0, false},              // a third backslash makes a doubled pair past the start
    {"a:b", 0, false},
    {"C:", 0, true},
    {"1:\\x", 0, false},                     // drive must be a letter
    {"C:\\a:b", 0, false},                   // only the drive's colon is allowed
    {"C:\\a\\*.txt", 0, false},
    {"C:\\a\\*.txt", 1, true},
    {"C:\\a\\*.txt", 2, false},
    {"C:\\a\\*.txt", 3, true},
    {"C:\\a\\?.txt", 0, false},
    {"C:\\a\\?.txt", 1, false},
    {"C:\\a\\?.txt", 2, true},
    {"C:\\a\\?.txt", 3, true},
    {"C:\\a;b", 3, false},
    {"C:\\a<b", 3, false},
    {"C:\\a>b", 3, false},
    {"C:\\a|b", 3, false},
    {"C:\\a/b", 3, false},
    {"\"C:\\Program Files\\App\"", 0, true}, // quotes are dropped before checking
    {"\"C:\\App\"\\", 0x80, true},
    {"C:\\App\\", 0, false},                 // trailing separator needs 0x80
    {"C:\\App\\", 0x80, true},
    {"", 0, false},
    {"", 0x84, false},
    {"   ", 0x4, false},                     // only blanks: empty after trimming
    {" C:\\a", 0, false},
    {"C:\\a\t", 0, false},
    {"C:\\a\r\n", 0, false},
    {" \tC:\\a\r\n", 0x4, true},
    {"C:\\a \\b", 0, true},                  // inner blanks are fine
    {"relative\\name.txt", 0, true},
    {"C:\\Caf\xC3\xA9\\\xE6\x97\xA5\xE6\x9C\xAC", 0, true},  // non-ASCII characters are allowed
    {"C:\\Caf\xC3\xA9\\*", 0, false},
};

TEST(PathValid, NarrowAndWideAgreeOnTable) {
    for (const auto& c : kBothForms) {
        std::string narrow = c.path;
        std::u16string wide = utf8ToUtf16(narrow);
        EXPECT_EQ(isPathValid(std::string_view(narrow), c.flags), c.valid)
            << "narrow \"" << c.path << "\" flags 0x" << std::hex << c.flags;
        EXPECT_EQ(isPathValid(std::u16string_view(wide), c.flags), c.valid)
            << "wide \"" << c.path << "\" flags 0x" << std::hex << c.flags;
    }
}

TEST(PathValid, PipeSkipsCharacterChecksInNarrowFormOnly) {
    // A leading '|' marks a UTF-8 narrow path; its bytes are not judged by the sets.
    const std::string utf8Path = "|C:\\dir\\a*b";
    EXPECT_TRUE(isPathValid(std::string_view(utf8Path), 0x40));
    EXPECT_FALSE(isPathValid(std::string_view(utf8Path), 0));
    const std::u16string wide = u"|C:\\dir\\name";
    EXPECT_FALSE(isPathValid(std::u16string_view(wide), 0x40));
    // The steps before the character check still apply.
    EXPECT_FALSE(isPathValid(std::string_view("|C:\\dir\\"), 0x40));
    EXPECT_FALSE(isPathValid(std::string_view(" |C:\\dir"), 0x40));
}

TEST(PathValid, NarrowBytesAboveAsciiAreNotMistakenForSetMembers) {
    // ANSI bytes such as 0xBF or 0xBC must not alias '?' or '<' through sign extension.
    std::string ansi = "C:\\na\xEFve\xBF\xBC";
    EXPECT_TRUE(isPathValid(std::string_view(ansi), 0));
    std::u16string wide = u"C:\\\u3F3F\uFF1F";  // fullwidth question mark is not '?'
    EXPECT_TRUE(isPathValid(std::u16string_view(wide), 0));
}

TEST(PathValid, VeryLongPaths) {
    std::string longPath = "C:\\" + std::string(100000, 'x');
    EXPECT_TRUE(isPathValid(std::string_view(longPath), 0));
    std::u16string longWide = u"C:\\" + std::u16string(100000, u'\u00e9');
    EXPECT_TRUE(isPathValid(std::u16string_view(longWide), 0));
    std::string badTail = longPath + "?";
    EXPECT_FALSE(isPathValid(std::string_view(badTail), 0));
    std::u16string doubled = longWide + u"\\\\y";
    EXPECT_FALSE(isPathValid(std::u16string_view(doubled), 3));
}

TEST(DirectoryEntryName, AcceptsOnlyUsableNames) {
    struct Case { const char* name; bool ok; };
    const Case cases[] = {
        {"file.txt", true}, {".hidden", true}, {"...", true}, {"a b", true},
        {"", false}, {".", false}, {"..", false},
        {"a*b", false}, {"a?b", false}, {"a;b", false}, {"a|b", false}, {"a<b", false},
        {"a>b", false}, {"a\"b", false}, {"a/b", false},
        {"na\xC3\xAFve", true},
    };
    for (const auto& c : cases) {
        std::u16string wide = utf8ToUtf16(c.name);
        EXPECT_EQ(isAcceptableDirectoryEntryName(std::string_view(c.name)), c.ok) << c.name;
        EXPECT_EQ(isAcceptableDirectoryEntryName(std::u16string_view(wide)), c.ok) << c.name;
    }
}

}  // namespace
