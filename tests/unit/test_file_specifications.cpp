/*
 * Checks the text handling behind file specifications: deciding whether a path is absolute,
 * splitting a specification into numbered lines with a subfolder switch and comments, wording
 * diagnostics, taking the folder part and resolving paths against a folder, and sorting and
 * renaming file results. Each test is a table of inputs with the expected output, checked through
 * the library's pure functions. No file system is touched.
 */
#include <gtest/gtest.h>

#include <string>

#include "install/file_specifications.h"
#include "lib/text.h"

namespace {

// Converts to UTF-8 so that failures print readable text and results compare against narrow
// literals.
std::string utf8(const std::u16string& text) { return utf16ToUtf8(text); }

// Builds a line with only its number and numbered flag set. That is all the diagnostic texts read
// to decide whether to add "on line N".
SpecificationLine lineNumbered(int number, bool numbered) {
    SpecificationLine line;
    line.number = number;
    line.numbered = numbered;
    return line;
}

}  // namespace

TEST(FileSpecificationText, IsAbsolutePath) {
    struct Case { const char* path; bool absolute; };
    // A drive needs a letter, a colon and a backslash; "\\\\" starts a share. One leading '|' is
    // allowed before either form, but not two, and neither a digit drive nor a forward slash
    // counts.
    const Case cases[] = {
        {"C:\\x", true},   {"z:\\", true},       {"\\\\server\\share", true}, {"|C:\\\xd1\x8f", true},
        {"|\\\\s", true},  {"C:x", false},       {"C:", false},               {"\\x", false},
        {"x\\y", false},   {"1:\\x", false},     {"", false},                 {"|", false},
        {"||C:\\x", false}, {"C:/x", false},
    };
    for (const Case& c : cases) {
        // Both the narrow and the UTF-16 overload must give the same answer for the same path.
        EXPECT_EQ(isAbsolutePath(std::string_view(c.path)), c.absolute) << c.path;
        EXPECT_EQ(isAbsolutePath(std::u16string_view(utf8ToUtf16(c.path))), c.absolute) << c.path;
    }
}

// Line numbers appear only when the text has more than one line, and line 1 counts as
// such only when non-blank text follows it.
TEST(FileSpecificationText, SplitsLinesAndDecidesLineNumbers) {
    struct Case {
        std::u16string text;
        uint32_t flags;
        std::vector<std::string> expected;   // "number:numbered:subfolders:text"
    };
    const Case cases[] = {
        {u"C:\\a\\*.txt", 0, {"1:0:0:C:\\a\\*.txt"}},
        {u"C:\\a\\*.txt\r\n", 0, {"1:0:0:C:\\a\\*.txt"}},
        {u"C:\\a\\*.txt\r\n  \t\r\n", 0, {"1:0:0:C:\\a\\*.txt"}},
        {u"C:\\a\\*.txt\r\nb", 0, {"1:1:0:C:\\a\\*.txt", "2:1:0:b"}},
        {u"\r\n\r\n  x.txt  ", 0, {"3:1:0:x.txt"}},
        {u"a\nb\rc\r\nd", 0, {"1:1:0:a", "2:1:0:b", "3:1:0:c", "4:1:0:d"}},
        {u"a\r\nb", kSpecNoLineNumbers, {"1:0:0:a", "2:0:0:b"}},
        {u"C:\\d\\*.dll /s", 0, {"1:0:1:C:\\d\\*.dll"}},
        {u"C:\\d\\*.dll /S\r\nx", kSpecSubfolders, {"1:1:1:C:\\d\\*.dll", "2:1:1:x"}},
        {u" /s", 0, {"1:0:0:/s"}},
        {u";comment\r\nC:\\x", kSpecCommentLines, {"2:1:0:C:\\x"}},
        {u";comment\r\nC:\\x", 0, {"1:1:0:;comment", "2:1:0:C:\\x"}},
        {u"", 0, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (const SpecificationLine& line : splitSpecificationLines(c.text, c.flags))
            got.push_back(std::to_string(line.number) + ":" + (line.numbered ? "1" : "0") + ":" +
                          (line.subfolders ? "1" : "0") + ":" + utf8(line.text));
        EXPECT_EQ(got, c.expected) << utf8(c.text);
    }
}

TEST(FileSpecificationText, DiagnosticsWording) {
    SpecificationLine first = lineNumbered(1, false), third = lineNumbered(3, true);
    struct Case { std::u16string got; const char* expected; };
    // The text changes with the path's shape: a wildcard gives "does not match any files", a plain
    // file "does not exist", and a trailing backslash gives "folder", or "folder specification"
    // when it has a wildcard. "on line N" appears only for numbered lines, and every message ends
    // in CRLF.
    const Case cases[] = {
        {defaultPathMissingText(u"C:\\nowhere"), "The default path \"C:\\nowhere\" does not exist.\r\n"},
        {noFilesSpecifiedText(), "No files were specified.\r\n"},
        {notAbsoluteText(u"*.txt", first),
         "The file specification \"*.txt\" is not an absolute path.  Please include the drive and directory.\r\n"},
        {notAbsoluteText(u"*.txt", third),
         "The file specification \"*.txt\" on line 3 is not an absolute path.  Please include the drive and "
         "directory.\r\n"},
        {duplicateFileText(u"C:\\a\\x.txt"), "The file \"C:\\a\\x.txt\" occurs more than once.\r\n"},
        {noMatchText(u"C:\\a\\*.txt", first), "The file specification \"C:\\a\\*.txt\" does not match any files.\r\n"},
        {noMatchText(u"C:\\a\\*.txt", third),
         "The file specification \"C:\\a\\*.txt\" on line 3 does not match any files.\r\n"},
        {noMatchText(u"C:\\a\\x?.txt", third),
         "The file specification \"C:\\a\\x?.txt\" on line 3 does not match any files.\r\n"},
        {noMatchText(u"C:\\a\\x.txt", first), "The file \"C:\\a\\x.txt\" does not exist.\r\n"},
        {noMatchText(u"C:\\gone\\", first), "The folder \"C:\\gone\\\" does not exist.\r\n"},
        {noMatchText(u"C:\\gone\\", third), "The folder \"C:\\gone\\\" on line 3 does not exist.\r\n"},
        {noMatchText(u"C:\\g*\\", first), "The folder specification \"C:\\g*\\\" does not match any files.\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8(c.got), c.expected);
}

TEST(FileSpecificationText, FolderPartsAndResolution) {
    struct FolderCase { const char16_t* line; const char16_t* folder; };
    // The folder runs up to the last backslash in the whole line, even across ';' pieces; a bare
    // drive such as "C:" gets a backslash added.
    const FolderCase folders[] = {
        {u"C:\\a\\b\\*.txt", u"C:\\a\\b\\"}, {u"*.txt", u""},           {u"C:*.txt", u"C:\\"},
        {u"sub\\x.txt", u"sub\\"},         {u"C:\\a\\*.txt;*.doc", u"C:\\a\\"},
        {u"C:\\a\\x;C:\\b\\y", u"C:\\b\\"}, {u"C:\\a\\", u"C:\\a\\"},     {u"\\\\srv\\sh\\f", u"\\\\srv\\sh\\"},
    };
    for (const FolderCase& c : folders) EXPECT_EQ(specificationFolderPart(c.line), c.folder) << utf8(c.line);

    struct ResolveCase { const char16_t* folder; const char16_t* path; const char16_t* expected; };
    // Relative paths join the folder, adding a backslash if needed. A drive path such as "D:y"
    // becomes rooted on that drive, and "\\root" takes the folder's drive. Share paths and an
    // empty folder leave the path as it is.
    const ResolveCase resolved[] = {
        {u"C:\\base\\", u"x.txt", u"C:\\base\\x.txt"},     {u"C:\\base", u"x.txt", u"C:\\base\\x.txt"},
        {u"C:\\base\\", u"D:\\y", u"D:\\y"},                {u"C:\\base\\", u"D:y", u"D:\\y"},
        {u"C:\\base\\", u"\\root\\z", u"C:\\root\\z"},      {u"C:\\base\\", u"\\\\s\\h\\z", u"\\\\s\\h\\z"},
        {u"", u"x.txt", u"x.txt"},
    };
    for (const ResolveCase& c : resolved)
        EXPECT_EQ(resolveAgainstFolder(c.folder, c.path), c.expected) << utf8(c.path);

    // Pieces are split at ';' and trimmed, and empty ones are dropped.
    EXPECT_EQ(splitSpecificationPieces(u" a.txt ; ;b.txt;"), (std::vector<std::u16string>{u"a.txt", u"b.txt"}));
    EXPECT_EQ(fileNameOf(u"C:\\a\\b.txt"), u"b.txt");
    // The name starts after the last backslash or, with no backslash, after the drive colon.
    EXPECT_EQ(fileNameOf(u"C:b.txt"), u"b.txt");
    EXPECT_EQ(fileNameOf(u"b.txt"), u"b.txt");
}

TEST(FileSpecificationText, SortingAndNameRules) {
    auto file = [](const char16_t* path, int day, int hour) {
        FileInformation info;
        info.path = path;
        info.modified.year = 2024;
        info.modified.month = 5;
        info.modified.day = day;
        info.modified.hour = hour;
        return info;
    };
    auto paths = [](const Array<FileInformation>& files) {
        std::vector<std::string> out;
        for (const FileInformation& f : files) out.push_back(utf16ToUtf8(f.path));
        return out;
    };
    // The dates are May 1 23:00 for alpha, May 3 00:00 for Beta and May 3 01:00 for Zeta, so date
    // order differs from input order.
    const Array<FileInformation> input = {file(u"C:\\b\\Zeta.txt", 3, 1), file(u"C:\\a\\alpha.tar.gz", 1, 23),
                                          file(u"C:\\a\\Beta.txt", 3, 0)};
    struct Case { uint32_t flags; std::vector<std::string> expected; };
    // With no sort flag the input order stands, and setting both sort flags here leaves it too.
    // Names sort without regard to case. kSpecNoExtension removes only the last extension:
    // alpha.tar.gz becomes alpha.tar.
    const Case cases[] = {
        {0, {"C:\\b\\Zeta.txt", "C:\\a\\alpha.tar.gz", "C:\\a\\Beta.txt"}},
        {kSpecSortByKey, {"C:\\a\\alpha.tar.gz", "C:\\a\\Beta.txt", "C:\\b\\Zeta.txt"}},
        {kSpecSortByKey | kSpecSortDescending, {"C:\\b\\Zeta.txt", "C:\\a\\Beta.txt", "C:\\a\\alpha.tar.gz"}},
        {kSpecSortByDate, {"C:\\a\\alpha.tar.gz", "C:\\a\\Beta.txt", "C:\\b\\Zeta.txt"}},
        {kSpecSortByDate | kSpecSortDescending, {"C:\\b\\Zeta.txt", "C:\\a\\Beta.txt", "C:\\a\\alpha.tar.gz"}},
        {kSpecSortByDate | kSpecSortByKey, {"C:\\b\\Zeta.txt", "C:\\a\\alpha.tar.gz", "C:\\a\\Beta.txt"}},
        {kSpecSortByKey | kSpecNamesOnly, {"alpha.tar.gz", "Beta.txt", "Zeta.txt"}},
        {kSpecNoExtension, {"C:\\b\\Zeta", "C:\\a\\alpha.tar", "C:\\a\\Beta"}},
        {kSpecNamesOnly | kSpecNoExtension, {"Zeta", "alpha.tar", "Beta"}},
    };
    for (const Case& c : cases) {
        Array<FileInformation> files = input;
        finishFileResults(files, 0, c.flags);
        EXPECT_EQ(paths(files), c.expected) << std::hex << c.flags;
    }

    // Appending: records from earlier calls keep their names; only this call's records lose
    // their extension, wherever the sort puts them.
    Array<FileInformation> files = {file(u"old.tar", 9, 0)};
    files.add(file(u"C:\\new.tar.gz", 1, 0));
    // The 1 says one record was there before this call. The new record sorts first by date (May 1
    // against May 9) and still loses its extension, while old.tar keeps its own.
    finishFileResults(files, 1, kSpecSortByDate | kSpecNoExtension);
    EXPECT_EQ(paths(files), (std::vector<std::string>{"C:\\new.tar", "old.tar"}));
}
