/*
 * Runs expandFileSpecifications and DirectorySearch::search against a small real tree that SetUp
 * builds under the temp folder and TearDown deletes. Each test fills a FileSpecificationRequest
 * and calls the expansion once. A request can hold the text, a result array, message text, a total
 * size, callbacks, a search object and flags. The test then compares the files found, the message
 * text and the byte total. Paths are compared relative to the tree through relative(), and
 * withRoot() puts the tree's folder in place of "{root}". The abort tests reach one
 * DirectorySearch from a message-only window's handler through a global pointer.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "install/file_specifications.h"
#include "lib/file_paths.h"
#include "lib/text.h"
#include "tests/win32/support.h"

// File specifications against Wine's real directory search, in a small tree:
//   a.txt (3)  b.log (5)  Thumbs.db (1)  сыр.txt (2)
//   sub\c.txt (7)  sub\desktop.ini (1)  sub\deep\d.txt (11)  empty (a folder)
namespace {

// Builds a record that has only a path. Tests put one in the result first to see whether an
// expansion replaces the result or appends to it.
FileInformation named(const char16_t* path) {
    FileInformation info;
    info.path = path;
    return info;
}

// Replaces every occurrence of from. The next search starts after the inserted text, so a
// replacement that contains from is not scanned again. For example, "{root}\\a;{root}" with a root
// of "C:\\t" gives "C:\\t\\a;C:\\t".
std::u16string replaceAll(std::u16string text, const std::u16string& from, const std::u16string& to) {
    for (size_t at = text.find(from); at != std::u16string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class FileSpecifications : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps runs in separate processes from sharing one tree.
        root_ = systemTempFolder() + u"VentroloSpec" + numberText(GetCurrentProcessId());
        // A failed ASSERT here ends SetUp, and gtest then skips the test body; TearDown still
        // runs.
        ASSERT_TRUE(freshFolder(root_));
        for (const char16_t* folder : {u"\\sub", u"\\sub\\deep", u"\\empty"})
            ASSERT_TRUE(CreateDirectoryW(wc(root_ + folder), nullptr));
        // Each file's content length is its size, so the expected totals are sums of these counts.
        // For example, for *.txt, a.txt's 3 plus the non-Latin .txt file's 2 gives 5.
        writeRaw(root_ + u"\\a.txt", std::string(3, 'x'));
        writeRaw(root_ + u"\\b.log", std::string(5, 'x'));
        writeRaw(root_ + u"\\Thumbs.db", std::string(1, 'x'));
        writeRaw(root_ + u"\\\u0441\u044b\u0440.txt", std::string(2, 'x'));
        writeRaw(root_ + u"\\sub\\c.txt", std::string(7, 'x'));
        writeRaw(root_ + u"\\sub\\desktop.ini", std::string(1, 'x'));
        writeRaw(root_ + u"\\sub\\deep\\d.txt", std::string(11, 'x'));
    }
    // Deletes the whole tree, so no test sees files another test made.
    void TearDown() override { removeTree(root_); }

    // "{root}" stands for the tree's folder.
    std::u16string withRoot(const std::u16string& text) const { return replaceAll(text, u"{root}", root_); }

    // Results relative to the tree ("sub\c.txt"), in the order given.
    std::vector<std::string> relative(const Array<FileInformation>& files) const {
        std::vector<std::string> out;
        for (const FileInformation& f : files) {
            std::u16string path = f.path;
            // Strips the root and its backslash only when the path starts with them. Records the
            // test put in itself, such as "left over", pass through unchanged.
            if (path.compare(0, root_.size() + 1, root_ + u"\\") == 0) path.erase(0, root_.size() + 1);
            // A trailing backslash marks folders, so expected lists can tell "sub\\" from a file.
            out.push_back(utf8(path) + (f.isFolder() ? "\\" : ""));
        }
        return out;
    }

    std::u16string root_;
};

// Makes comparisons ignore order where the search order is not part of the expectation.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace

TEST_F(FileSpecifications, ExpansionTable) {
    // One row per expansion: the input text, default path, flags, expected files, expected message
    // text and expected total.
    struct Case {
        const char* name;
        std::u16string text;
        std::u16string defaultPath;        // "{root}" allowed
        uint32_t flags;
        std::vector<std::string> files;    // relative, compared sorted
        std::u16string messages;           // "{root}" allowed
        uint64_t total;
    };
    // Expected names are UTF-8 because relative() converts paths with utf8(), so the non-Latin
    // file's name is written here as bytes.
    const std::string cyr = "\xd1\x81\xd1\x8b\xd1\x80.txt";
    const Case cases[] = {
        {"absolute wildcard", u"{root}\\*.txt", u"", 0, {"a.txt", cyr}, u"", 5},
        {"no match, one line", u"{root}\\*.zip", u"", 0, {},
         u"The file specification \"{root}\\*.zip\" does not match any files.\r\n", 0},
        {"no match on line 3", u"{root}\\a.txt\r\n{root}\\b.log\r\n{root}\\*.zip", u"", 0, {"a.txt", "b.log"},
         u"The file specification \"{root}\\*.zip\" on line 3 does not match any files.\r\n", 8},
        {"line numbers left out", u"{root}\\a.txt\r\n\r\n{root}\\*.zip", u"", kSpecNoLineNumbers, {"a.txt"},
         u"The file specification \"{root}\\*.zip\" does not match any files.\r\n", 3},
        {"missing file", u"{root}\\nothing.txt\r\n", u"", 0, {},
         u"The file \"{root}\\nothing.txt\" does not exist.\r\n", 0},
        {"missing folder", u"{root}\\gone\\", u"", 0, {}, u"The folder \"{root}\\gone\\\" does not exist.\r\n", 0},
        {"no match, quiet", u"{root}\\*.zip", u"", kSpecQuietNoMatch, {}, u"", 0},
        {"bare name without folder", u"*.txt", u"", 0, {},
         u"The file specification \"*.txt\" is not an absolute path.  Please include the drive and directory.\r\n",
         0},
        {"bare name on line 2", u"{root}\\b.log\r\n*.txt", u"", 0, {"b.log"},
         u"The file specification \"*.txt\" on line 2 is not an absolute path.  Please include the drive and "
         u"directory.\r\n",
         5},
        {"bare name with default path", u"*.txt", u"{root}", 0, {"a.txt", cyr}, u"", 5},
        {"relative folder", u"sub\\*.txt", u"{root}", 0, {"sub\\c.txt"}, u"", 7},
        {"pieces share the folder", u"{root}\\a.txt; b.log", u"", 0, {"a.txt", "b.log"}, u"", 8},
        {"duplicates across lines, any case", u"{root}\\SUB\\c.txt\r\n{root}\\sub\\*.txt", u"", 0, {"SUB\\c.txt"},
         u"The file \"{root}\\sub\\c.txt\" occurs more than once.\r\n", 14},
        {"duplicates allowed", u"{root}\\a.txt\r\n{root}\\*.txt", u"", kSpecAllowDuplicates, {"a.txt", "a.txt", cyr},
         u"", 8},
        {"subfolders by switch", u"{root}\\*.txt /s", u"", 0, {"a.txt", cyr, "sub\\c.txt", "sub\\deep\\d.txt"}, u"",
         23},
        {"subfolders by flag", u"{root}\\*.txt", u"", kSpecSubfolders, {"a.txt", cyr, "sub\\c.txt", "sub\\deep\\d.txt"},
         u"", 23},
        {"every file", u"{root}\\* /s", u"", 0,
         {"Thumbs.db", "a.txt", "b.log", cyr, "sub\\c.txt", "sub\\deep\\d.txt", "sub\\desktop.ini"}, u"", 30},
        {"shell files left out", u"{root}\\* /s", u"", kSpecSkipShellFiles,
         {"a.txt", "b.log", cyr, "sub\\c.txt", "sub\\deep\\d.txt"}, u"", 28},
        {"folders too", u"{root}\\*", u"", kSpecReportFolders,
         {"Thumbs.db", "a.txt", "b.log", "empty\\", "sub\\", cyr}, u"", 11},
        {"folders only", u"{root}\\* /s", u"", kSpecFoldersOnly, {"empty\\", "sub\\", "sub\\deep\\"}, u"", 0},
        {"a folder stands for its content", u"{root}\\sub", u"", 0, {"sub\\c.txt", "sub\\desktop.ini"}, u"", 8},
        {"comment lines", u";{root}\\a.txt\r\n{root}\\b.log", u"", kSpecCommentLines, {"b.log"}, u"", 5},
        {"environment variables", u"%VENTROLO_SPEC_ROOT%\\b.log", u"", 0, {"b.log"}, u"", 5},
        // The expansion stops before the result is cleared.
        {"no files specified", u" \r\n\t", u"", kSpecRequireFiles, {"left over"}, u"No files were specified.\r\n", 0},
        {"missing default path first", u"", u"{root}\\nope", kSpecRequireFiles, {"left over"},
         u"The default path \"{root}\\nope\" does not exist.\r\nNo files were specified.\r\n", 0},
        {"blank text allowed", u"\r\n", u"", 0, {}, u"", 0},
    };
    // Lets the "environment variables" case name the tree through %VENTROLO_SPEC_ROOT%.
    SetEnvironmentVariableW(L"VENTROLO_SPEC_ROOT", wc(root_));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with a stale record, stale message text and a total of 99. The
        // expectations then show what the expansion clears, keeps or overwrites.
        Array<FileInformation> result;
        result.add(named(u"left over"));
        std::u16string messages = u"earlier\r\n";
        uint64_t total = 99;
        FileSpecificationRequest request;
        request.text = withRoot(c.text);
        request.defaultPath = withRoot(c.defaultPath);
        request.result = &result;
        request.messages = &messages;
        request.totalSize = &total;
        // kSpecClearMessages is added to every case, which is why no expected message text
        // contains the starting "earlier" line.
        request.flags = c.flags | kSpecClearMessages;
        EXPECT_TRUE(expandFileSpecifications(request));
        // Without kSpecAppend the stale record is gone unless the expansion stops early. That
        // happens in the kSpecRequireFiles rows, whose expected list is still "left over".
        EXPECT_EQ(sorted(relative(result)), sorted(c.files));
        EXPECT_EQ(utf8(messages), utf8(withRoot(c.messages)));
        // Worked totals: subfolders gives 3+2+7+11 = 23, every file adds 5, 1 and 1 for 30, and
        // skipping the two 1-byte shell files gives 28. Folders add nothing, so {root}\\* with
        // folders is 3+5+1+2 = 11. The duplicate case counts c.txt twice, giving 14, though it
        // lists the file once. The kSpecRequireFiles rows leave the starting 99 untouched.
        EXPECT_EQ(total, (c.flags & kSpecRequireFiles) ? 99u : c.total);
    }
    SetEnvironmentVariableW(L"VENTROLO_SPEC_ROOT", nullptr);
}

TEST_F(FileSpecifications, ResultShapeAppendAndCallbacks) {
    // Records each reset and each added file as "line:name". reset() also empties calls, so the
    // "stale" entry pushed first shows the reset came before any file was reported.
    struct Recorder : FileSpecificationCallback {
        std::vector<std::string> calls;
        int resets = 0;
        void reset() override { ++resets; calls.clear(); }
        void fileAdded(const FileInformation& file, int line) override {
            calls.push_back(std::to_string(line) + ":" + utf16ToUtf8(fileNameOf(file.path)));
        }
    } recorder;
    recorder.calls.push_back("stale");
    std::vector<std::string> folders;
    Array<FileInformation> result;
    result.add(named(u"kept.tar.gz"));
    FileSpecificationRequest request;
    request.text = withRoot(u"{root}\\b.log\r\n\r\n{root}\\sub\\*.txt;{root}\\a.txt");
    request.result = &result;
    request.perFile = &recorder;
    request.folderCallback = [&](const FileInformation& file, const std::u16string& folder) {
        folders.push_back(utf16ToUtf8(fileNameOf(file.path)) + "@" + utf16ToUtf8(replaceAll(folder, root_, u"{root}")));
    };
    // kSpecAppend keeps the earlier record, and kSpecResetCallback causes the single reset().
    // kSpecSortByKey, kSpecNamesOnly and kSpecNoExtension shape the names checked below.
    request.flags = kSpecAppend | kSpecResetCallback | kSpecSortByKey | kSpecNamesOnly | kSpecNoExtension;
    ASSERT_TRUE(expandFileSpecifications(request));
    EXPECT_EQ(recorder.resets, 1);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"1:b.log", "3:c.txt", "3:a.txt"}));
    // The folder expected for all three files is the tree's root, including c.txt, which was found
    // under sub.
    EXPECT_EQ(folders, (std::vector<std::string>{"b.log@{root}\\", "c.txt@{root}\\", "a.txt@{root}\\"}));
    // Sorted by full path, then cut to names; the record from before keeps its extension.
    std::vector<std::string> names;
    for (const FileInformation& f : result) names.push_back(utf16ToUtf8(f.path));
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "kept.tar.gz"}));
    // The first record is a.txt, whose 3 bytes and modification time survive the cut to a bare
    // name.
    EXPECT_EQ(result[0].size, 3u);
    EXPECT_TRUE(result[0].modified.isKnown());
}

TEST_F(FileSpecifications, SearchOneSpecification) {
    DirectorySearch search;
    Array<FileInformation> result;
    result.add(named(u"cleared"));
    // Without kSpecAppend, search() replaces the result and returns the total size. The four .txt
    // files give 3+2+7+11 = 23, and kSpecNamesOnly leaves bare names.
    EXPECT_EQ(search.search(root_ + u"\\*.txt /s", result, kSpecNamesOnly), 23);
    std::vector<std::string> names;
    for (const FileInformation& f : result) names.push_back(utf16ToUtf8(f.path));
    EXPECT_EQ(sorted(names), sorted({"a.txt", "\xd1\x81\xd1\x8b\xd1\x80.txt", "c.txt", "d.txt"}));
    // The ".." and the upper-case name still resolve to the one file, recorded by its full path as
    // it is on disk. kSpecAppend makes it the fifth record.
    EXPECT_EQ(search.search(root_ + u"\\sub\\deep\\..\\c.TXT", result, kSpecAppend), 7);
    EXPECT_EQ(result.count(), 5);
    EXPECT_EQ(utf16ToUtf8(result.last().path), utf16ToUtf8(root_ + u"\\sub\\c.txt"));
    // A missing folder yields 0, and without kSpecAppend the result is emptied.
    EXPECT_EQ(search.search(root_ + u"\\none\\*", result, 0), 0);
    EXPECT_TRUE(result.empty());
}

namespace {

// A window whose handler aborts the search when it receives WM_APP.
DirectorySearch* g_searchToAbort = nullptr;
// Runs on this thread whenever the search pumps messages; the global pointer is how it reaches the
// search.
LRESULT CALLBACK abortingWindow(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_APP && g_searchToAbort) g_searchToAbort->abort();
    return DefWindowProcW(window, message, w, l);
}

class AbortWindow {
public:
    // A message-only window (HWND_MESSAGE) needs no display, only a registered class and a window
    // procedure.
    AbortWindow() {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = abortingWindow;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VentroloSpecAbort";
        RegisterClassW(&wc);
        window_ = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    }
    // Removes any WM_APP still queued on this thread and clears the global. A later test then
    // neither aborts nor reaches a destroyed search.
    ~AbortWindow() {
        DestroyWindow(window_);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {}
        g_searchToAbort = nullptr;
    }
    HWND window() const { return window_; }

private:
    HWND window_;
};

}  // namespace

// The abort flag is set by a message handler that runs while the search pumps messages.
TEST_F(FileSpecifications, AbortFromMessageHandler) {
    AbortWindow window;
    ASSERT_NE(window.window(), nullptr);
    DirectorySearch search;
    // The handler can abort only once this is set. Every block below reuses the same search
    // object.
    g_searchToAbort = &search;

    // Aborted at the first pump: nothing found, the expansion reports it.
    {
        // Posted before the expansion starts, so the message is handled at the search's first pump
        // of this thread's queue.
        ASSERT_TRUE(PostMessageW(window.window(), WM_APP, 0, 0));
        Array<FileInformation> result;
        std::u16string messages;
        FileSpecificationRequest request;
        request.text = withRoot(u"{root}\\*.txt /s\r\n{root}\\*.zip");
        request.result = &result;
        request.messages = &messages;
        request.search = &search;
        SetLastError(0);
        // The expansion returns false and reports the abort through GetLastError. SetLastError(0)
        // first makes sure the code comes from this call.
        EXPECT_FALSE(expandFileSpecifications(request));
        EXPECT_EQ(GetLastError(), kErrorRequestAborted);
        EXPECT_TRUE(result.empty());
        EXPECT_EQ(utf8(messages), "") << "an abort ends the expansion before the next line";
    }
    // Without pumping the message waits in the queue and the search completes.
    {
        // clearAbort() is needed before each later block because the flag stays set from the block
        // before.
        search.clearAbort();
        ASSERT_TRUE(PostMessageW(window.window(), WM_APP, 0, 0));
        Array<FileInformation> result;
        FileSpecificationRequest request;
        request.text = withRoot(u"{root}\\*.txt /s");
        request.result = &result;
        request.search = &search;
        // kSpecNoMessagePump keeps the search from reading the queue. All four .txt files are
        // found, and the posted message stays queued.
        request.flags = kSpecNoMessagePump;
        EXPECT_TRUE(expandFileSpecifications(request));
        EXPECT_EQ(result.count(), 4);
        EXPECT_FALSE(search.aborted());
        MSG msg;
        // Removing the message here proves it was never handled. It also keeps the message from
        // aborting the next block.
        EXPECT_TRUE(PeekMessageW(&msg, window.window(), WM_APP, WM_APP, PM_REMOVE));
    }
    // Aborted between lines: the result keeps what the first line found.
    {
        search.clearAbort();
        struct PostOnFirst : FileSpecificationCallback {
            HWND window;
            bool posted = false;
            void fileAdded(const FileInformation&, int) override {
                if (!posted) posted = PostMessageW(window, WM_APP, 0, 0) != FALSE;
            }
        } poster;
        poster.window = window.window();
        Array<FileInformation> result;
        FileSpecificationRequest request;
        request.text = withRoot(u"{root}\\b.log\r\n{root}\\*.txt /s");
        request.result = &result;
        request.perFile = &poster;
        request.search = &search;
        // The second line's search pumps and the handler aborts. The expansion fails but keeps
        // b.log.
        EXPECT_FALSE(expandFileSpecifications(request));
        EXPECT_EQ(GetLastError(), kErrorRequestAborted);
        EXPECT_EQ(relative(result), (std::vector<std::string>{"b.log"}));
    }
    // The single search returns -2.
    {
        search.clearAbort();
        ASSERT_TRUE(PostMessageW(window.window(), WM_APP, 0, 0));
        Array<FileInformation> result;
        EXPECT_EQ(search.search(root_ + u"\\*", result, 0), kSearchAborted);
        EXPECT_EQ(GetLastError(), kErrorRequestAborted);
    }
}

// Large texts: every line is handled, nothing is cut short.
TEST_F(FileSpecifications, LargeTexts) {
    std::u16string text;
    for (int i = 0; i < 3000; ++i) text += root_ + u"\\a.txt\r\n";
    std::u16string longName(100000, u'x');
    text += root_ + u"\\" + longName;
    Array<FileInformation> result;
    std::u16string messages;
    FileSpecificationRequest request;
    request.text = text;
    request.result = &result;
    request.messages = &messages;
    EXPECT_TRUE(expandFileSpecifications(request));
    EXPECT_EQ(relative(result), (std::vector<std::string>{"a.txt"}));
    std::u16string duplicate = duplicateFileText(root_ + u"\\a.txt");
    std::u16string missing = u"The file \"" + root_ + u"\\" + longName + u"\" on line 3001 does not exist.\r\n";
    std::u16string expected;
    for (int i = 1; i < 3000; ++i) expected += duplicate;
    expected += missing;
    // Comparing sizes first gives a short failure report. The full comparison uses EXPECT_TRUE so
    // gtest does not print the huge strings.
    EXPECT_EQ(messages.size(), expected.size());
    EXPECT_TRUE(messages == expected);
}
