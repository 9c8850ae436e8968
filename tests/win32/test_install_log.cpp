/*
 * Exercises the install log against real files in a per-process temp folder. Entries are collected
 * as UTF-8 through the Log* calls, AddFailure builds the failure summary, and FinishInstallLog
 * appends a block to Install.log and runs the end-of-run dialogue through a RecordingPrompt. The
 * fixture builds an install folder with Cyrillic letters in its name and fills a RunContext with
 * folders, product flags and a 44-entry string table. It then opens the collection, and each test
 * reopens the collection after every FinishInstallLog. Expected file bytes are built by hand, and
 * the date line is matched against times taken around the call.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "install/install_log.h"
#include "lib/windows_version.h"
#include "lib/datetime_win.h"
#include "lib/file.h"
#include "lib/file_paths.h"
#include "lib/text.h"
#include "run/run_context.h"
#include "tests/support/recording_prompt.h"
#include "tests/win32/support.h"

// The collection, the failure summary and the bytes of Install.log.
namespace {

// The shift is done on a 64-bit one because kOfferLogView is bit 57, which an int shift could not
// reach.
constexpr uint64_t bit(int n) { return uint64_t(1) << n; }
// EndOfRunDialogue reads bit 57 back through productFlag(57) to check whether the run left
// kOfferLogView set.
constexpr uint64_t kRegistersUninstaller = bit(2), kKeepLog = bit(6), kRestartNeeded = bit(14),
                   kNoFinalMessage = bit(22), kOfferLogView = bit(57);

// The UTF-8 mark is expected only at the very start of Install.log; OldLogIsConvertedOnce checks
// that it never appears again further on.
const std::string kBom = "\xEF\xBB\xBF";
// Every block after the first, including the first block after a converted old log, starts with
// this separator instead of the mark.
const std::string kSeparator = "\r\n\r\n**********************************************\r\n";
// Message 43 holds an en dash: the closing line must be UTF-8.
const std::u16string kClosing = u"Installation complete \u2013 ok";
// The same text as kClosing, in the UTF-8 bytes the block's last line must equal.
const std::string kClosingUtf8 = "Installation complete \xe2\x80\x93 ok";

class InstallLog : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps concurrent test processes out of each other's folders.
        root_ = systemTempFolder() + u"VentroloLog" + numberText(GetCurrentProcessId());
        // The Cyrillic folder name checks that paths reach the header and the question text as
        // UTF-8, since header() converts install_ with utf16ToUtf8.
        install_ = root_ + u"\\Product \u0422\u0435\u0441\u0442";
        ASSERT_TRUE(freshFolder(root_));
        ASSERT_TRUE(CreateDirectoryW(wc(install_), nullptr));
        ASSERT_TRUE(CreateDirectoryW(wc(install_ + u"\\Uninstall Data"), nullptr));
        // FinishInstallLog is expected to write here, inside uninstallFolder; WhenABlockIsWritten
        // removes that folder to check that nothing is written then.
        logPath_ = install_ + u"\\Uninstall Data\\Install.log";

        RunFolders& run = run_.folders;
        run.installFolder = install_;
        run.uninstallFolder = install_ + u"\\Uninstall Data";
        run.productName = u"Ventrolo \u0422\u0435\u0441\u0442";
        run.productVersion = u"1.2";

        Settings& s = run_.settings;
        // Per WhenABlockIsWritten, kRegistersUninstaller adds the "Install type" header line and
        // kKeepLog makes a run without failures still write a block.
        s.ProductFlags = kRegistersUninstaller | kKeepLog;
        s.languages = {u"English"};
        s.currentLanguage = 0;
        // Only entries 31 and 40 to 43 are filled; 44 entries keep index 43 in range.
        s.stringCount = 44;
        s.strings.assign(44, std::u16string());
        // Entry 31 opens each failure entry; 40 and 41 are the question text and caption, with %s
        // becoming the log path; 42 and 43 are the success box text and caption, and 43 is also
        // the block's closing line.
        s.strings[31] = u"Could not write:";
        s.strings[40] = u"Errors occurred. View the log %s now?";
        s.strings[41] = u"Installation problems";
        s.strings[42] = u"Done.";
        s.strings[43] = kClosing;

        // EndOfRunDialogue replaces this with a fresh prompt for each case so its recordings start
        // empty.
        run_.prompt = &prompt_;
        ASSERT_TRUE(run_.log.OpenCollection());
    }
    void TearDown() override {
        run_.log.CloseCollection();
        removeTree(root_);
    }

    // Runs FinishInstallLog and returns the date text it may have used.
    std::vector<std::string> finish(const std::string& summary, bool reinstall, bool interactive) {
        // The time is taken on both sides of the call: if the formatted time changes while it
        // runs, the file's date line matches one of the two.
        std::string before = currentLocalDateTime().format(kInstallLogDatePattern);
        FinishInstallLog(run_, summary, reinstall, interactive);
        std::string after = currentLocalDateTime().format(kInstallLogDatePattern);
        return {before, after};
    }

    // The header as it must be, with the date line taken from the file when it is one of
    // the times the call ran between.
    std::string header(const std::string& written, const std::vector<std::string>& dates, const std::string& type,
                       const std::string& versions) const {
        // dates[0] is the fallback; if neither date is in the file, the comparison in the caller
        // fails on the date line.
        std::string date = dates[0];
        for (const std::string& d : dates)
            if (written.find("Install date: " + d + "\r\n") != std::string::npos) date = d;
        // Header order: product name in UTF-8, date, optional install-type line, location,
        // installer version, optional version lines, operating system, then a blank line.
        return "Installation log for: Ventrolo \xd0\xa2\xd0\xb5\xd1\x81\xd1\x82\r\n"
               "Install date: " + date + "\r\n" + type +
               "Install location: " + utf16ToUtf8(install_) + "\r\n"
               "Installer version: 33.0.3\r\n" + versions +
               "Operating system: " + utf16ToUtf8(windowsDisplayName()) + "\r\n\r\n";
    }

    std::u16string root_, install_, logPath_;
    RunContext run_;
    RecordingPrompt prompt_;
};

}  // namespace

TEST_F(InstallLog, EntriesAreCollectedAsUtf8) {
    std::u16string file = run_.log.collectionPath();
    ASSERT_TRUE(exists(file));
    // Single bytes are expected to come out as UTF-8: E9 as C3 A9 and 80 as the euro sign E2 82
    // AC.
    run_.log.LogText("Copying caf\xe9 \x80\r\n");
    run_.log.LogWide(u"\u0424\u0430\u0439\u043b OK\r\n");
    // LogTextRaw is expected to keep its bytes unchanged, so text already in UTF-8 is not
    // converted twice.
    run_.log.LogTextRaw("raw \xe2\x9c\x93\r\n");
    run_.log.LogFormat("%d of %s: %s\r\n", 2, "3", "na\xefve");
    run_.log.LogFormatWide(u"%s=%d\r\n", u"\u00fc", 7);
    // %I64d and %lld both take 64-bit values; %5.1f of 2.25 is expected as "  2.2", padded to a
    // width of five.
    run_.log.LogFormat("%I64d|%lld|%5.1f\r\n", 5000000000LL, -2LL, 2.25);   // the system's printf forms
    const std::string expected =
        "Copying caf\xc3\xa9 \xe2\x82\xac\r\n\xd0\xa4\xd0\xb0\xd0\xb9\xd0\xbb OK\r\nraw \xe2\x9c\x93\r\n"
        "2 of 3: na\xc3\xafve\r\n\xc3\xbc=7\r\n5000000000|-2|  2.2\r\n";
    // The in-memory copy and the collection file must hold the same bytes.
    EXPECT_EQ(run_.log.collectedLog(), expected);
    EXPECT_EQ(readRaw(file), expected);

    // Entries made while no collection is open wait in memory and come first.
    run_.log.CloseCollection();
    EXPECT_FALSE(exists(file));
    EXPECT_FALSE(run_.log.collectionIsOpen());
    EXPECT_EQ(run_.log.collectedLog(), "");
    // Nothing is open here, so this entry must be kept and written ahead of later entries once a
    // collection opens.
    run_.log.LogText("early\r\n");
    ASSERT_TRUE(run_.log.OpenCollection());
    run_.log.LogWide(u"late\r\n");
    EXPECT_EQ(readRaw(run_.log.collectionPath()), "early\r\nlate\r\n");
}

TEST_F(InstallLog, FailureSummaryEntries) {
    run_.log.failureSummary.clear();
    // AddFailure takes its error text from the thread's last error and must leave that error as it
    // found it; codes 5 and 2 are the two errors set here.
    SetLastError(ERROR_ACCESS_DENIED);
    // In the wide path, characters without an ANSI form are expected to become '?', while é stays
    // as the single byte E9.
    AddFailure(run_, u"C:\\\u041f\u0440\u043e\u0433\\caf\u00e9.dll");
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    SetLastError(ERROR_FILE_NOT_FOUND);
    // The narrow form is given as UTF-8 with a leading '|', and the expected entry has no '|' and
    // é as E9.
    AddFailure(run_, std::string_view("|C:\\\xc3\xa9.txt"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    // Each entry is string 31, a space, the path, CRLF, the system message, CRLF and a blank line.
    std::string expected = "Could not write: C:\\????\\caf\xe9.dll\r\n" + wideToAnsi(systemErrorMessage(5)) +
                           "\r\n\r\nCould not write: C:\\\xe9.txt\r\n" + wideToAnsi(systemErrorMessage(2)) + "\r\n\r\n";
    EXPECT_EQ(run_.log.failureSummary, expected);
}

// The first block starts with the mark, the second with the separator; both in UTF-8.
TEST_F(InstallLog, FirstAndSecondBlock) {
    run_.log.LogText("Copying caf\xe9\r\n");
    std::u16string collection = run_.log.collectionPath();
    // Not a reinstall and not interactive, so no dialogue runs and only the file is checked.
    auto dates = finish("", false, false);
    std::string first = readRaw(logPath_);
    // The first block is the mark, the header, the converted entries, a blank line and the closing
    // line.
    std::string expectedFirst = kBom + header(first, dates, "Install type: New\r\n", "Product version: 1.2\r\n") +
                                "Copying caf\xc3\xa9\r\n" + "\r\n" + kClosingUtf8 + "\r\n";
    EXPECT_EQ(first, expectedFirst);
    EXPECT_FALSE(exists(collection)) << "the collection is closed and deleted";
    EXPECT_TRUE(run_.log.collectionPath().empty());

    ASSERT_TRUE(run_.log.OpenCollection());
    run_.log.LogWide(u"Second run\r\n");
    // oldVersion adds the "Overwriting version" line, and reinstall=true changes the install type
    // to Reinstall.
    run_.folders.oldVersion = u"1.0";
    // With a non-empty summary the closing line is replaced by the FAILURE SUMMARY heading, and
    // the ANSI summary is converted to UTF-8.
    const std::string summary = "Could not write: C:\\x\r\nAcc\xe8s refus\xe9.\r\n\r\n";
    dates = finish(summary, true, false);
    std::string both = readRaw(logPath_);
    // The new block is appended: the earlier bytes must stay an exact prefix.
    ASSERT_EQ(both.compare(0, first.size(), first), 0) << "the first block is never rewritten";
    std::string second = both.substr(first.size());
    EXPECT_EQ(second, kSeparator +
                          header(second, dates, "Install type: Reinstall\r\n",
                                 "Product version: 1.2\r\nOverwriting version: 1.0\r\n") +
                          "Second run\r\n" + "\r\n" + "*** FAILURE SUMMARY ***\r\n" +
                          "Could not write: C:\\x\r\nAcc\xc3\xa8s refus\xc3\xa9.\r\n\r\n");
}

// A log from an older installer in code page 1252 is converted once; later blocks only append.
TEST_F(InstallLog, OldLogIsConvertedOnce) {
    // A log without the mark, in single-byte text, as an older installer left it.
    const std::string old = "Installation log for: Caf\xe9 \x80\r\n";
    writeRaw(logPath_, old);
    // The old text is expected to be converted and given the mark, followed by the separator and
    // the new block.
    finish("", false, false);
    std::string once = readRaw(logPath_);
    const std::string converted = kBom + "Installation log for: Caf\xc3\xa9 \xe2\x82\xac\r\n";
    ASSERT_EQ(once.compare(0, converted.size() + kSeparator.size(), converted + kSeparator), 0);

    // finish closed the collection, so it must be reopened before the second block.
    ASSERT_TRUE(run_.log.OpenCollection());
    finish("", false, false);
    std::string twice = readRaw(logPath_);
    EXPECT_EQ(twice.compare(0, once.size(), once), 0);
    // The search starts at 1, so any match means a second mark beyond the start of the file.
    EXPECT_EQ(twice.find(kBom, 1), std::string::npos);
    // This byte sequence would appear if the C3 byte of the already converted é were converted
    // once more.
    EXPECT_EQ(twice.find("Caf\xc3\x83"), std::string::npos) << "converted a second time";
}

TEST_F(InstallLog, WhenABlockIsWritten) {
    struct Case {
        const char* name;
        uint64_t flags;
        std::string summary;
        std::u16string version;
        bool uninstallFolderExists;
        bool written;
    };
    // Rule covered: a block is written when kKeepLog is set or the summary is non-empty, but only
    // if the uninstall folder exists; a blank version drops the Product version line.
    const Case cases[] = {
        {"success without keep-log bit", kRegistersUninstaller, "", u"1.2", true, false},
        {"failures without keep-log bit", 0, "Broken\r\n\r\n", u"1.2", true, true},
        {"blank product version", kKeepLog, "", u" \t\r\n ", true, true},
        {"log folder missing", kKeepLog, "Broken\r\n\r\n", u"1.2", false, false},
    };
    const std::string existing = kBom + "Earlier block\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs twice, once with an earlier block already in the file.
        for (bool preexisting : {false, true}) {
            removeTree(install_ + u"\\Uninstall Data");
            if (c.uninstallFolderExists) CreateDirectoryW(wc(install_ + u"\\Uninstall Data"), nullptr);
            if (preexisting && c.uninstallFolderExists) writeRaw(logPath_, existing);
            run_.settings.ProductFlags = c.flags;
            run_.folders.productVersion = c.version;
            // finish closes the collection, so each round opens a new one before logging.
            run_.log.CloseCollection();
            ASSERT_TRUE(run_.log.OpenCollection());
            run_.log.LogText("line\r\n");
            auto dates = finish(c.summary, false, false);
            std::string bytes = readRaw(logPath_);
            EXPECT_FALSE(run_.log.collectionIsOpen());
            if (!c.written) {
                // An unwritten log must keep the earlier block untouched or, with no earlier file,
                // read back as "<missing>".
                EXPECT_EQ(bytes, preexisting && c.uninstallFolderExists ? existing : "<missing>");
                continue;
            }
            // An existing log is continued with the separator; a new one starts with the mark.
            std::string start = preexisting ? existing + kSeparator : kBom;
            ASSERT_EQ(bytes.compare(0, start.size(), start), 0);
            std::string block = bytes.substr(start.size());
            // Only kRegistersUninstaller adds the install-type line, so the flags 0 case expects
            // none.
            std::string type = (c.flags & kRegistersUninstaller) ? "Install type: New\r\n" : "";
            std::string versions = c.version == u"1.2" ? "Product version: 1.2\r\n" : "";
            std::string ending = c.summary.empty() ? kClosingUtf8 + "\r\n" : "*** FAILURE SUMMARY ***\r\n" + c.summary;
            EXPECT_EQ(block, header(block, dates, type, versions) + "line\r\n\r\n" + ending);
        }
    }
}

// The end-of-run questions: which box (if any) appears, and what the summary page gets.
TEST_F(InstallLog, EndOfRunDialogue) {
    struct Case {
        const char* name;
        bool automatic;
        uint64_t flags;
        std::string summary;
        bool summaryPage;        // the prompt has a summary page
        bool offerDocument;      // the summary page has a document to offer
        std::vector<std::string> dialogs;   // "caption|text"
        int pageShown;
        bool offerBitAfter;
    };
    const std::string question = "Installation problems|Errors occurred. View the log " + utf16ToUtf8(logPath_) +
                                 " now?";
    const std::string success = kClosingUtf8 + "|Done.";
    // kKeepLog alone with a summary page but no document shows the success box; with a document or
    // kNoFinalMessage the box is skipped; kRestartNeeded brings the box back.
    const Case cases[] = {
        {"failures ask", false, kKeepLog, "Broken\r\n\r\n", false, false, {question}, 0, false},
        {"failures in automatic mode", true, kKeepLog, "Broken\r\n\r\n", false, false, {}, 0, false},
        {"success box", false, kKeepLog, "", false, false, {success}, 0, false},
        {"no final message", false, kKeepLog | kNoFinalMessage, "", true, true, {}, 0, false},
        {"success in automatic mode", true, kKeepLog, "", true, true, {}, 0, false},
        {"summary page with a document", false, kKeepLog, "", true, true, {}, 1, false},
        {"restart needed", false, kKeepLog | kRestartNeeded, "", true, true, {success}, 0, false},
        {"log offer without a log", false, kOfferLogView, "", true, false, {success}, 0, false},
        {"log offer with a log", false, kKeepLog | kOfferLogView, "", true, false, {}, 1, true},
        {"summary page without offer", false, kKeepLog, "", true, false, {success}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPrompt prompt;
        prompt.hasSummaryPage = c.summaryPage;
        run_.prompt = &prompt;
        run_.automatic = c.automatic;
        run_.settings.ProductFlags = c.flags;
        // An empty name means the summary page has no document to offer.
        run_.settings.openAtEndDocument = c.offerDocument ? "readme.txt" : "";
        // Deleting the log each round makes the existence check below reflect only this case.
        DeleteFileW(wc(logPath_));
        run_.log.CloseCollection();
        ASSERT_TRUE(run_.log.OpenCollection());
        // interactive=true makes FinishInstallLog run the dialogue.
        FinishInstallLog(run_, c.summary, false, true);
        EXPECT_EQ(prompt.texts(), c.dialogs);
        // The first question must be a yes/no one exactly when failures were reported.
        if (!prompt.asked.empty()) {
            EXPECT_EQ(prompt.asked[0].kind == QuestionKind::YesNo, !c.summary.empty());
        }
        EXPECT_EQ(prompt.summaryPages, c.pageShown);
        EXPECT_EQ(run_.settings.productFlag(57), c.offerBitAfter);
        // The log must exist exactly when kKeepLog is set or failures were reported.
        EXPECT_EQ(exists(logPath_), (c.flags & kKeepLog) || !c.summary.empty());
    }
}
