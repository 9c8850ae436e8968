// The batch file's text: PAUSE removal, SET lines, code-page choice and line ends; the
// capture's trimming; the search-path edit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install/batch_text.h"
#include "lib/text.h"

namespace {

// Every variable's value names its own token, so a line tells which variable fed it.
std::u16string tokenValue(FolderVariable v) { return std::u16string(u"v") + folderVariableToken(v); }

// Splits only at CRLF. A final CRLF adds no empty last entry, because the loop stops once start
// reaches the end. Worked case: "a\r\nb" gives {"a", "b"}, "a\r\n" gives {"a"}, and LF-only text
// stays one entry.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

// The default valueOf is tokenValue, so each SET line can be matched to its own variable. usedUtf8
// receives the code-page choice when it is given.
std::string fileText(std::string_view commands, bool removePauses, bool utf8Allowed = false,
                     std::function<std::u16string(FolderVariable)> valueOf = tokenValue, bool* usedUtf8 = nullptr) {
    return batchFileText({commands, removePauses, utf8Allowed}, valueOf, usedUtf8);
}

// Header (code-page line, @echo off) and 41 SET lines come before the commands.
constexpr size_t kLinesBeforeCommands = 2 + 41;

// Returns everything after the 43rd CRLF, that is, the commands as they were written into the
// file.
std::string commandsPart(const std::string& text) {
    size_t at = 0;
    for (size_t i = 0; i < kLinesBeforeCommands; ++i) at = text.find("\r\n", at) + 2;
    return text.substr(at);
}

}  // namespace

// Case and surrounding spaces, tabs or a trailing CR are ignored. A single '@' may come before the
// word, with or without blanks after it. Any other text before or after the word makes the line an
// ordinary command.
TEST(BatchPause, WhichLinesArePauses) {
    struct Case { const char* line; bool pause; };
    const Case cases[] = {
        {"PAUSE", true},         {"pause", true},          {"PaUsE", true},
        {"  @pause  ", true},    {"\t@PAUSE\t", true},     {"@pause\r", true},
        {"@ pause", true},       {"echo PAUSE", false},    {"pause >nul", false},
        {"paused", false},       {"@@pause", false},       {"rem pause", false},
        {"", false},             {"@", false},             {"pa use", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isPauseLine(c.line), c.pause) << '"' << c.line << '"';
}

// Each pause line is dropped together with its line end. Other lines keep their own CRLF or LF
// byte for byte, and a last line without a line end is still handled.
TEST(BatchPause, RemovalKeepsOtherLinesAndTheirEnds) {
    struct Case { const char* text; const char* expected; };
    const Case cases[] = {
        {"echo a\r\npause\r\necho b\r\n", "echo a\r\necho b\r\n"},
        {"echo a\r\n  @pause  \r\necho PAUSE\r\n", "echo a\r\necho PAUSE\r\n"},
        {"echo a\r\n@Pause", "echo a\r\n"},                  // last line without an end
        {"pause\necho b\npause\n", "echo b\n"},              // LF-only lines
        {"PAUSE\r\npause\r\n", ""},
        {"echo a\r\n\r\necho b", "echo a\r\n\r\necho b"},     // blank lines stay
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(withoutPauseLines(c.text), c.expected) << c.text;
}

TEST(BatchFile, HeaderAndSetLinesInTheirOrder) {
    const char* const expectedNames[41] = {
        "InstallDir", "InstallDrive", "Bits", "UninstallDir", "SharedDir", "InstallerFilepath",
        "InstallerDir", "InstallerFilename", "InstallerDrive", "SystemDir", "DeviceDir", "MediaDir",
        "FavoritesDir", "FavoritesAllDir", "FontDir", "DesktopDir", "DesktopAllDir", "DocumentDir",
        "DocumentAllDir", "ProductName", "ProgramsDir", "ProgramsDir32", "ProgramsDir64", "StartMenuAllDir",
        "StartMenuChosen", "StartMenuDir", "SMProgramsDir", "SMProgramsAllDir", "StartupDir", "StartupAllDir",
        "BootDrive", "CommonDir", "CommonDir32", "CommonDir64", "Inetpub", "AppDataDir",
        "AppDataAllDir", "Version", "OldVersion", "OldVersionMajor", "OldVersionMinor",
    };
    // A single command line makes the file 2 + 41 + 1 = 44 lines long.
    std::string text = fileText("echo x\r\n", false);
    std::vector<std::string> got = lines(text);
    ASSERT_EQ(got.size(), kLinesBeforeCommands + 1);
    EXPECT_EQ(got[0], "@chcp 1252 >nul");
    EXPECT_EQ(got[1], "@echo off");
    for (size_t i = 0; i < 41; ++i) {
        std::string name = expectedNames[i];
        EXPECT_EQ(got[2 + i], "SET " + name + "=v%%" + name + "%%") << "line " << i + 1;
    }
    EXPECT_EQ(got.back(), "echo x");
    // The header refers to neither the Temp nor the WinDir environment variable.
    EXPECT_EQ(text.find("%Temp%"), std::string::npos);
    EXPECT_EQ(text.find("%WinDir%"), std::string::npos);
}

// A line end is added only when the commands do not already end in one, and a bare LF counts as
// one. If removing pauses leaves nothing, the commands part is empty and the last SET line's CRLF
// ends the file.
TEST(BatchFile, CommandsPausesAndFinalLineEnd) {
    struct Case { const char* commands; bool removePauses; const char* expected; };
    const Case cases[] = {
        {"echo a\r\npause\r\necho b", false, "echo a\r\npause\r\necho b\r\n"},
        {"echo a\r\npause\r\necho b", true, "echo a\r\necho b\r\n"},
        {"echo a\r\n", true, "echo a\r\n"},                    // no second line end
        {"echo a\n", false, "echo a\n"},                       // LF counts as a line break
        {"pause", true, ""},                                   // SET lines already end the file
        {"  @pause  \r\necho PAUSE", true, "echo PAUSE\r\n"},
    };
    for (const auto& c : cases) {
        std::string text = fileText(c.commands, c.removePauses);
        EXPECT_EQ(commandsPart(text), c.expected) << c.commands;
        // Whatever the case, the file's last character is '\n'.
        EXPECT_EQ(text.substr(text.size() - 1), "\n");
    }
}

TEST(BatchFile, CodePageChoice) {
    // Every variable except InstallDir gets the ASCII value "x", so only the commands and the
    // install folder can decide the code page.
    auto valueWith = [](std::u16string installDir) {
        return [installDir](FolderVariable v) {
            return v == FolderVariable::InstallDir ? installDir : std::u16string(u"x");
        };
    };
    struct Case {
        const char* name;
        std::string commands;
        std::u16string installDir;
        bool utf8Allowed;
        bool utf8;
        std::string expectedCommands;
        std::string expectedInstallLine;
    };
    const Case cases[] = {
        {"ascii, new Windows", "echo a\r\n", u"C:\\App", true, false, "echo a\r\n", "SET InstallDir=C:\\App"},
        {"1252 text, new Windows", "echo \xE9\x80\r\n", u"C:\\App", true, true, "echo \xC3\xA9\xE2\x82\xAC\r\n",
         "SET InstallDir=C:\\App"},
        {"1252 text, old Windows", "echo \xE9\x80\r\n", u"C:\\App", false, false, "echo \xE9\x80\r\n",
         "SET InstallDir=C:\\App"},
        {"non-ASCII folder only", "echo a\r\n", u"C:\\M\u00FCller", true, true, "echo a\r\n",
         "SET InstallDir=C:\\M\xC3\xBCller"},
        {"unmappable folder, old Windows", "echo a\r\n", u"C:\\\u0416\u00FC", false, false, "echo a\r\n",
         "SET InstallDir=C:\\?\xFC"},
    };
    for (const auto& c : cases) {
        // usedUtf8 starts out opposite to the expected answer, so a match proves that
        // batchFileText wrote it.
        bool usedUtf8 = !c.utf8;
        // With UTF-8 allowed, any non-ASCII byte in the commands or any non-ASCII folder value
        // switches the file to code page 65001, and the commands are converted from 1252 to UTF-8.
        // Without it the file stays on 1252, and value characters that 1252 lacks become '?'. Pure
        // ASCII stays on 1252 even when UTF-8 is allowed.
        std::string text = fileText(c.commands, false, c.utf8Allowed, valueWith(c.installDir), &usedUtf8);
        EXPECT_EQ(usedUtf8, c.utf8) << c.name;
        EXPECT_EQ(lines(text)[0], c.utf8 ? "@chcp 65001 >nul" : "@chcp 1252 >nul") << c.name;
        EXPECT_EQ(lines(text)[2], c.expectedInstallLine) << c.name;
        EXPECT_EQ(commandsPart(text), c.expectedCommands) << c.name;
    }
}

TEST(BatchFile, CodePage1252RoundTripAndUnmappable) {
    std::string all;
    // Every byte value except zero goes through the round trip.
    for (int b = 1; b < 256; ++b) all += char(b);
    EXPECT_EQ(toCodePage1252(fromCodePage1252(all)), all);
    EXPECT_EQ(utf16ToUtf8(fromCodePage1252("\x80\x9F\xFF")), "\xE2\x82\xAC\xC5\xB8\xC3\xBF");
    // Characters that code page 1252 has map to their single byte, and the others become '?'.
    EXPECT_EQ(toCodePage1252(u"\u20AC\u0416\u4E2D\u0178"), "\x80??\x9F");
}

// Trailing spaces, tabs and blank lines are cut from the end of the whole text. A single CRLF is
// then added unless nothing is left, so text that is only whitespace becomes empty.
TEST(BatchCapture, TrailingBlanksRemovedAndOneLineEnd) {
    struct Case { const char* capture; const char* expected; };
    const Case cases[] = {
        {"hello", "hello\r\n"},
        {"hello\r\n", "hello\r\n"},
        {"a\r\nb  \t\r\n\r\n  ", "a\r\nb\r\n"},
        {"  indented\r\n", "  indented\r\n"},      // only the end is trimmed
        {"\r\n \r\n\t", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(trimmedCapture(c.capture), c.expected) << c.capture;
}

// Adding appends ";folder" unless an entry already equals the folder ignoring case. A path that
// already ends in ';' gets no second separator. Removing deletes only a whole matching entry
// together with one separator, so App2 is not touched. The return value reports whether the path
// changed.
TEST(BatchSearchPath, AddAndRemove) {
    struct Case { const char16_t* path; bool add; const char16_t* expected; bool changed; };
    const char16_t* folder = u"C:\\Program Files\\App";
    const Case cases[] = {
        {u"C:\\Windows;C:\\Tools", true, u"C:\\Windows;C:\\Tools;C:\\Program Files\\App", true},
        {u"C:\\Windows;", true, u"C:\\Windows;C:\\Program Files\\App", true},
        {u"C:\\Windows;c:\\program files\\APP;C:\\Tools", true, u"C:\\Windows;c:\\program files\\APP;C:\\Tools", false},
        {u"C:\\Windows;C:\\Program Files\\App", true, u"C:\\Windows;C:\\Program Files\\App", false},
        {u"C:\\Windows;c:\\program files\\APP;C:\\Tools", false, u"C:\\Windows;C:\\Tools", true},
        {u"C:\\Program Files\\App;C:\\Tools", false, u"C:\\Tools", true},
        {u"C:\\Windows;C:\\Program Files\\App", false, u"C:\\Windows", true},
        {u"C:\\Windows;C:\\Tools", false, u"C:\\Windows;C:\\Tools", false},
        {u"C:\\Program Files\\App2;C:\\Tools", false, u"C:\\Program Files\\App2;C:\\Tools", false},
        {u"", true, u"", false},                   // an empty Path is left alone
    };
    for (const auto& c : cases) {
        std::u16string path = c.path;
        EXPECT_EQ(editSearchPathText(path, folder, c.add), c.changed) << utf16ToUtf8(c.path);
        EXPECT_EQ(path, c.expected) << utf16ToUtf8(c.path);
    }
}

// A second add that differs only in case changes nothing and returns false. Removing from the
// middle takes out the entry and one separator, so the appended entry moves up.
TEST(BatchSearchPath, AddTwiceThenRemoveFromTheMiddle) {
    std::u16string path = u"C:\\Windows;C:\\Tools";
    EXPECT_TRUE(editSearchPathText(path, u"D:\\\u00C4pfel", true));
    EXPECT_FALSE(editSearchPathText(path, u"d:\\\u00E4PFEL", true));   // case folds beyond ASCII
    EXPECT_EQ(path, u"C:\\Windows;C:\\Tools;D:\\\u00C4pfel");
    path += u";E:\\Last";
    EXPECT_TRUE(editSearchPathText(path, u"D:\\\u00C4pfel", false));
    EXPECT_EQ(path, u"C:\\Windows;C:\\Tools;E:\\Last");
}

// Only spaces, tabs, CR and LF count as blank, so a vertical tab makes the text non-blank.
TEST(BatchText, BlankText) {
    EXPECT_TRUE(isBlankBatchText(""));
    EXPECT_TRUE(isBlankBatchText(" \r\n\t\r\n  "));
    EXPECT_FALSE(isBlankBatchText("\r\n.\r\n"));
    EXPECT_FALSE(isBlankBatchText("\r\n\v"));
}

// What a SET line must hold so that the interpreter gives the value back as it is.
TEST(BatchText, SetValuesAreTextNeverCommands) {
    // Outside quotes, &, |, <, > and ^ each get a '^' before them. % is doubled everywhere. Inside
    // a closed quote pair & is left as is, and after an unmatched quote the rest is left as is. CR
    // and LF each become a space.
    struct Case { std::u16string value; std::u16string line; };
    const Case cases[] = {
        {u"C:\\Program Files\\App", u"C:\\Program Files\\App"},
        {u"C:\\Smith & Sons", u"C:\\Smith ^& Sons"},
        {u"C:\\Users\\R&D", u"C:\\Users\\R^&D"},
        {u"a|b<c>d^e", u"a^|b^<c^>d^^e"},
        {u"(x) 100% [y]", u"(x) 100%% [y]"},
        {u"%Temp%", u"%%Temp%%"},
        {u"say \"a&b\" & go", u"say \"a&b\" ^& go"},
        {u"odd \"quote & rest", u"odd \"quote & rest"},
        {u"two\r\nlines", u"two  lines"},
    };
    for (const Case& c : cases) EXPECT_EQ(batchSetValue(c.value), c.line) << utf16ToUtf8(c.value);
}
