/*
 * Tests the command-line handling of the setup program. tokenizeArguments splits the argument text
 * into tokens, and argumentsAfterProgram strips the program path that comes before them.
 * parseCommandLine turns the tokens into a result that holds ok, an error text and a line of
 * parsed settings. usageText builds the help message. The tests follow that path: splitting,
 * stripping the path, parsing each kind of atom, the error messages, and the help layout.
 */
#include <gtest/gtest.h>

#include "run/command_line.h"

namespace {
std::u16string u(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }
}

// Tokens are split at spaces and tabs. A quoted stretch keeps its blanks, and the quotes stay
// inside the token.
TEST(CommandLine, TokensKeepQuotedBlanksAndStopAtTwenty) {
    auto t = tokenizeArguments(u"  /d:\"C:\\My Folder\"  /a\t-n:x ");
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0], u"/d:\"C:\\My Folder\"");
    EXPECT_EQ(t[1], u"/a");
    EXPECT_EQ(t[2], u"-n:x");
    // An unterminated quote runs to the end of the line.
    EXPECT_EQ(tokenizeArguments(u"/r:\"a b").at(0), u"/r:\"a b");

    // Twenty "/a" atoms fill the limit. The trailing word would be an unexpected parameter, so
    // parse success shows that only the first twenty tokens are looked at.
    std::u16string many;
    for (int i = 0; i < 20; ++i) many += u"/a ";
    many += u"junk";  // the 21st token is never examined
    EXPECT_EQ(tokenizeArguments(many).size(), 20u);
    EXPECT_TRUE(parseCommandLine(many).ok);
}

// Leading blanks are skipped. A quoted program path ends at its closing quote and an unquoted one
// ends at the first blank. The blank after the path is kept in the result.
TEST(CommandLine, ProgramPathIsRemoved) {
    EXPECT_EQ(argumentsAfterProgram(u"\"C:\\Program Files\\setup.exe\" /a"), u" /a");
    EXPECT_EQ(argumentsAfterProgram(u"setup.exe"), u"");
    EXPECT_EQ(argumentsAfterProgram(u"  C:\\x\\setup.exe -u:\"P\""), u" -u:\"P\"");
}

// An atom starts with '/' or '-' and its letter case is ignored. u takes an optional value, and
// the word "uninstall" also counts as u. d loses its quotes only when they are closed. A later /d
// replaces an earlier one. r's value has its quotes removed, and backticks inside it become double
// quotes. A lone "/" or an empty line parses with every setting off.
TEST(CommandLine, Atoms) {
    struct Case {
        const char16_t* args;
        bool automatic, uninstall, minimized;
        const char16_t* product;
        const char16_t* folder;
        const char16_t* launch;
    };
    const Case cases[] = {
        {u"/a", true, false, false, u"", u"", u""},
        {u"/A", true, false, false, u"", u"", u""},
        {u"-a", true, false, false, u"", u"", u""},
        {u"/", false, false, false, u"", u"", u""},
        {u"", false, false, false, u"", u"", u""},
        {u"/u:\"My Product\"", false, true, false, u"My Product", u"", u""},
        {u"/U:Plain", false, true, false, u"Plain", u"", u""},
        {u"/uninstall", false, true, false, u"", u"", u""},
        {u"/u", false, true, false, u"", u"", u""},
        {u"/d:\"C:\\My Folder\"", false, false, false, u"", u"C:\\My Folder", u""},
        {u"/D:\"C:\\Half", false, false, false, u"", u"\"C:\\Half", u""},
        {u"/d:C:\\a /d:C:\\b", false, false, false, u"", u"C:\\b", u""},
        {u"/r:\"prog.exe\"", false, false, false, u"", u"", u"prog.exe"},
        {u"/r:\"prog.exe `a b`\"", false, false, false, u"", u"", u"prog.exe \"a b\""},
        {u"/min /MIN", false, false, true, u"", u"", u""},
    };
    for (const auto& c : cases) {
        auto r = parseCommandLine(c.args);
        ASSERT_TRUE(r.ok) << std::string(r.error.begin(), r.error.end());
        EXPECT_EQ(r.line.automatic, c.automatic);
        EXPECT_EQ(r.line.uninstall, c.uninstall);
        EXPECT_EQ(r.line.startMinimized, c.minimized);
        EXPECT_EQ(r.line.uninstallProduct, c.product);
        EXPECT_EQ(r.line.installFolderOverride, c.folder);
        EXPECT_EQ(r.line.launchOnExit, c.launch);
    }
}

// b1 to b3 fill batchAdditions[0] to [2], and a number that is not given leaves its slot empty.
// Inside a value, "~~" becomes CRLF and a backtick becomes a double quote.
TEST(CommandLine, BatchAdditionsAndNameOverride) {
    auto r = parseCommandLine(u"/b1:\"echo a~~echo b\" /B3:\"copy `x y` z\" /n:\"Caf\u00e9 \u4e2d\"");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.line.batchAdditions[0], "echo a\r\necho b");
    EXPECT_EQ(r.line.batchAdditions[1], "");
    EXPECT_EQ(r.line.batchAdditions[2], "copy \"x y\" z");
    // The name goes through the ANSI code page: what it cannot hold becomes '?'.
    EXPECT_EQ(r.line.productNameOverride, "Caf\xe9 ?");
    EXPECT_EQ(r.line.productNameOverrideWide, u"Caf\u00e9 ?");
    // The eight-bit folder copy follows the narrow convention: a leading '|' and then UTF-8, as
    // narrowCopy does.
    EXPECT_EQ(parseCommandLine(u"/d:\"C:\\\u00fcber\"").line.installFolderOverride8, "|C:\\\xc3\xbc" "ber");
}

// A token without a '/' or '-' prefix is reported in full as an unexpected parameter. A bad atom
// is reported without its prefix: an unknown letter, a doubled letter, b4, a non-ASCII letter, or
// r with an unquoted value.
TEST(CommandLine, Errors) {
    struct Case { const char16_t* args; const char16_t* error; };
    const Case cases[] = {
        {u"foo", u"Unexpected command line parameter:\r\nfoo"},
        {u"/a foo", u"Unexpected command line parameter:\r\nfoo"},
        {u"/x", u"Illegal command line atom:\r\nx"},
        {u"/r:prog.exe", u"Illegal command line atom:\r\nr:prog.exe"},
        {u"/b4:\"x\"", u"Illegal command line atom:\r\nb4:\"x\""},
        {u"/aa", u"Illegal command line atom:\r\naa"},
        {u"-\u00e9t\u00e9", u"Illegal command line atom:\r\n\u00e9t\u00e9"},
    };
    for (const auto& c : cases) {
        auto r = parseCommandLine(c.args);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.error);
    }
    // The first bad token stops the parse; later ones are not reached.
    EXPECT_EQ(parseCommandLine(u"/x /y").error, u"Illegal command line atom:\r\nx");

    // A 100,000-character atom is echoed whole in the message, so the error length is the prefix
    // length plus 100,000.
    std::u16string huge = u"/" + std::u16string(100000, u'q');
    auto r = parseCommandLine(huge);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.size(), std::u16string(u"Illegal command line atom:\r\n").size() + 100000);
}

// The text starts with the message, a blank line, "Usage:" and then the program name with the
// option summary. The /a and /d lines are padded with different numbers of spaces before the tab.
// The /r line ends the text with no line end after it.
TEST(CommandLine, UsageTextLayout) {
    std::u16string t = usageText(u"MSG", u"setup.exe");
    EXPECT_EQ(t.rfind(u"MSG\r\n\r\nUsage:\r\nsetup.exe [/a] [/b1:\"commands\"]", 0), 0u);
    EXPECT_NE(t.find(u"\r\n/a" + std::u16string(18, u' ') + u"\tAutomatic mode.\r\n"), std::u16string::npos);
    EXPECT_NE(t.find(u"\r\n/d:\"dir\"" + std::u16string(8, u' ') + u"\tOverride installation path.\r\n"), std::u16string::npos);
    const std::u16string last = u"\r\n/r:\"program\"\tRun the specified program after a successful installation.";
    EXPECT_EQ(t.substr(t.size() - last.size()), last);
}
