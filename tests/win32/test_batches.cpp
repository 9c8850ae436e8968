// Batches run through the prefix's real cmd.exe, the search-path edit against Wine's
// registry, and folder rights against Wine's security calls.
#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "install/batches.h"
#include "install/folder_variables.h"
#include "install/install_log.h"
#include "lib/windows_version.h"
#include "lib/file.h"
#include "lib/text.h"
#include "run/run_context.h"
#include "tests/win32/support.h"

namespace {

const std::string kBatchFile = "SETUPBAT.BAT";

// Each test gets its own folder (with a blank in its name, so that the batch must be
// started by its short path) holding an existing installation folder, a fresh log
// collection and run values; everything is put back afterwards.
class BatchRun : public ::testing::Test {
protected:
    void SetUp() override {
        static int serial = 0;
        // The name joins the process id and a per-process serial, so each test, in this run or an
        // overlapping one, gets its own folder ending in something like "batch 12-3".
        root_ = temporaryFolder() + u"\\ventrolo batch " + numberText(GetCurrentProcessId()) + u"-" +
                numberText(++serial);
        install_ = root_ + u"\\Install Dir";
        // freshFolder clears anything left by an earlier run before the root is created.
        ASSERT_TRUE(freshFolder(root_));
        ASSERT_TRUE(CreateDirectoryW(wc(install_), nullptr));
        RunFolders& run = run_.folders;
        // These values reach the batch as variables, and the tests below expect them back; for
        // example, oldVersion 5.10.2 yields major 5 and minor 10.
        run.installFolder = install_;
        run.productName = u"Batch Product";
        run.productVersion = u"2.0";
        run.oldVersion = u"5.10.2";
        run.uninstallFolder = install_ + u"\\uninst";
        // Runs are interactive by default, so whether pauses are dropped depends on whether the
        // batch is hidden.
        run_.automatic = false;
        // Reopening the log gives each test a collection that holds only its own output for the
        // exact comparisons below.
        run_.log.CloseCollection();
        ASSERT_TRUE(run_.log.OpenCollection());
    }
    void TearDown() override {
        run_.log.CloseCollection();
        // removeTree also clears read-only files, such as the planted batch.
        removeTree(root_);
    }

    // The line a labelled batch logs before its output: running("Reinstall Batch") is CRLF,
    // "Running Reinstall Batch...", CRLF.
    static std::string running(const char* label) { return std::string("\r\nRunning ") + label + "...\r\n"; }

    // Neither the batch file nor its capture is left behind.
    static void expectNoBatchFiles(const std::u16string& folder) {
        EXPECT_FALSE(exists(folder + u"\\SETUPBAT.BAT")) << utf8(folder);
        EXPECT_FALSE(exists(folder + u"\\cs_batch.log")) << utf8(folder);
    }

    std::u16string root_;
    std::u16string install_;
    RunContext run_;
};

}  // namespace

TEST_F(BatchRun, LabelledOutputFollowsTheRunningLineAndRunsInTheInstallationFolder) {
    // cd prints the working folder, which shows that the batch runs in the installation folder.
    EXPECT_TRUE(RunBatch(run_, "echo hello from batch\r\ncd\r\necho [%InstallDir%] [%ProductName%] [%Version%]\r\n", true,
                         "Post-Installation Batch"));
    // Each echoed line ends in CRLF, and one more CRLF follows the captured output.
    EXPECT_EQ(run_.log.collectedLog(), running("Post-Installation Batch") + "hello from batch\r\n" + utf8(install_) + "\r\n[" +
                                  utf8(install_) + "] [Batch Product] [2.0]\r\n\r\n");
    expectNoBatchFiles(install_);
}

TEST_F(BatchRun, SetVariablesReachTheBatch) {
    // The installer drive depends on where the tests are located, so only its shape is checked.
    const std::u16string installerDrive = batchVariableValue(FolderVariable::InstallerDrive, run_.folders);
    ASSERT_EQ(installerDrive.size(), 2u);
    EXPECT_EQ(installerDrive[1], u':');   // letter and colon, unlike the folder variable

    EXPECT_TRUE(RunBatch(run_, "echo [%InstallDrive%] [%InstallerDrive%] [%Bits%] [%UninstallDir%]\r\n"
                         "echo [%OldVersion%] [%OldVersionMajor%] [%OldVersionMinor%] [%SystemDir%]\r\n"
                         "echo [%StartMenuChosen%]\r\n",
                         true, "Upgrade Batch"));
    // Bits follows the system's word size, OldVersion 5.10.2 splits into 5 and 10, and
    // InstallDrive is expected to be C:.
    std::string expected = running("Upgrade Batch") + "[C:] [" + utf8(installerDrive) + "] [" +
                           (isWindows64Bit() ? "64" : "32") + "] [" + utf8(install_) + "\\uninst]\r\n" +
                           "[5.10.2] [5] [10] [" + utf8(systemFolder()) + "]\r\n" + "[" +
                           utf8(folderVariableValue(FolderVariable::StartMenuChosen, run_.folders)) + "]\r\n\r\n";
    EXPECT_EQ(run_.log.collectedLog(), expected);
}

// Values full of the interpreter's special characters reach the batch as text, and a
// folder with them in its name runs its batch: nothing splits the command or starts a
// second one.
TEST_F(BatchRun, SpecialCharactersInValuesAreText) {
    // The folder name holds &, parentheses, % and ^, all of which are special to the interpreter.
    const std::u16string special = root_ + u"\\Smith & Sons (R&D) 100% ^x";
    ASSERT_TRUE(CreateDirectoryW(wc(special), nullptr));
    run_.folders.installFolder = special;
    // The product name mixes a pipe, quotes, redirection signs, a caret and a %PATH% reference
    // that must not expand.
    run_.folders.productName = u"Tom & Jerry | \"A&B\" <1> ^2 %PATH% (x)";
    // "set NAME" prints every variable whose name starts with NAME, so the files show each value
    // exactly as the batch received it.
    EXPECT_TRUE(RunBatch(run_, "set InstallDir>vars.txt\r\nset ProductName>>vars.txt\r\necho ran>ran.txt\r\n", true,
                         nullptr));
    EXPECT_EQ(readRaw(special + u"\\ran.txt"), "ran\r\n");
    // The values must come back unchanged after conversion to the ANSI code page.
    EXPECT_EQ(readRaw(special + u"\\vars.txt"), "InstallDir=" + wideToAnsi(special) + "\r\nProductName=" +
                                                   wideToAnsi(run_.folders.productName) + "\r\n");
    // A folder named Sons could only appear if the & in the path had split the command.
    EXPECT_FALSE(exists(special + u"\\Sons")) << "a split command would have made files elsewhere";
    expectNoBatchFiles(special);
}

// A batch file planted before the run (read-only, so that overwriting it would fail) is
// removed and replaced by the run's own: its commands never run.
TEST_F(BatchRun, PlantedBatchFileIsNotWhatRuns) {
    const std::u16string planted = install_ + u"\\SETUPBAT.BAT";
    writeRaw(planted, "@echo planted>planted.txt\r\n");
    ASSERT_TRUE(SetFileAttributesW(wc(planted), FILE_ATTRIBUTE_READONLY));
    // A stale capture file is planted as well; its text must not reach the log.
    writeRaw(install_ + u"\\cs_batch.log", "old capture");
    EXPECT_TRUE(RunBatch(run_, "echo ours>ours.txt\r\necho captured\r\n", true, "Post-Installation Batch"));
    EXPECT_FALSE(exists(install_ + u"\\planted.txt"));
    EXPECT_EQ(readRaw(install_ + u"\\ours.txt"), "ours\r\n");
    // Only the new batch's output appears; "old capture" does not.
    EXPECT_EQ(run_.log.collectedLog(), running("Post-Installation Batch") + "captured\r\n\r\n");
    expectNoBatchFiles(install_);
}

// The batch copies itself (byte for byte) so that the file the interpreter was given can be
// read. How cmd.exe decodes it after "chcp 65001" only real Windows shows: Wine 8's cmd
// reads batch files in the OEM code page and writes redirected output in the ANSI one.
TEST_F(BatchRun, NonAsciiTextIsWrittenAsUtf8WithItsCodePageLine) {
    WindowsVersion windows = runningWindowsVersion();
    // Major 6 passes only with minor 1 or above, and any higher major passes.
    ASSERT_TRUE(windows.major > 6 || (windows.major == 6 && windows.minor >= 1)) << "the prefix should be Windows 7+";
    // A non-ASCII product name forces the UTF-8 form of the batch.
    run_.folders.productName = u"Caf\u00E9 \u00DCber";
    // The command text is code page 1252: 0xE9 is e acute.
    EXPECT_TRUE(RunBatch(run_, "copy SETUPBAT.BAT kept.txt >nul\r\necho [\xE9t\xE9]", true, "Reinstall Batch"));
    // Only the running line is compared, because how the echoed text decodes depends on the
    // interpreter.
    EXPECT_EQ(run_.log.collectedLog().substr(0, running("Reinstall Batch").size()), running("Reinstall Batch"));

    const std::string kept = readRaw(install_ + u"\\kept.txt");
    // The written file starts with the code page line, then echo off, then SET lines for the
    // variables, InstallDir first.
    const std::string head = "@chcp 65001 >nul\r\n@echo off\r\nSET InstallDir=" + utf8(install_) + "\r\n";
    EXPECT_EQ(kept.substr(0, head.size()), head);
    // ProductName appears as UTF-8: é is C3 A9 and Ü is C3 9C. The literal is split so that \x9C
    // does not absorb "b" as another hex digit.
    EXPECT_NE(kept.find("\r\nSET ProductName=Caf\xC3\xA9 \xC3\x9C" "ber\r\nSET ProgramsDir="), std::string::npos);
    // The body follows the SET lines, its code page 1252 bytes turned into UTF-8, and a CRLF is
    // added after the last line, which had none.
    const std::string tail = "SET OldVersionMinor=10\r\ncopy SETUPBAT.BAT kept.txt >nul\r\necho [\xC3\xA9t\xC3\xA9]\r\n";
    ASSERT_GE(kept.size(), tail.size());
    EXPECT_EQ(kept.substr(kept.size() - tail.size()), tail);
    expectNoBatchFiles(install_);
}

TEST_F(BatchRun, PlainAsciiBatchUsesCodePage1252AndDropsPausesOfHiddenBatches) {
    // The batch is hidden, so its pause line is dropped and nothing waits for a key.
    EXPECT_TRUE(RunBatch(run_, "copy SETUPBAT.BAT kept.txt >nul\r\npause\r\necho done\r\n", true, "Reinstall Batch"));
    EXPECT_EQ(run_.log.collectedLog(), running("Reinstall Batch") + "done\r\n\r\n");
    const std::string kept = readRaw(install_ + u"\\kept.txt");
    // 31 characters: "@chcp 1252 >nul" plus CRLF make 17, "@echo off" plus CRLF bring it to 28,
    // and "SET" adds 3.
    EXPECT_EQ(kept.substr(0, 31), "@chcp 1252 >nul\r\n@echo off\r\nSET");
    const std::string tail = "SET OldVersionMinor=10\r\ncopy SETUPBAT.BAT kept.txt >nul\r\necho done\r\n";
    ASSERT_GE(kept.size(), tail.size());
    EXPECT_EQ(kept.substr(kept.size() - tail.size()), tail);
}

TEST_F(BatchRun, BlankTextDoesNothingAndLogsNothing) {
    SavedEnvironmentVariable comspec(L"COMSPEC");
    // This points COMSPEC at a missing interpreter, so if blank text looked the interpreter up,
    // the missing-interpreter message would be logged.
    comspec.set(root_ + u"\\missing\\cmd.exe");   // would be reported if it were looked up
    // Whitespace-only text counts as blank for both visible and hidden batches.
    EXPECT_TRUE(RunBatch(run_, " \r\n\t\r\n\r\n", false, "Pre-Installation Batch"));
    EXPECT_TRUE(RunBatch(run_, "", true, nullptr));
    EXPECT_EQ(run_.log.collectedLog(), "");
    // No batch file or capture file is written either.
    EXPECT_TRUE(listFolder(install_).empty());
}

TEST_F(BatchRun, WithoutTheInstallationFolderTheBatchRunsInTemp) {
    const std::u16string temp = root_ + u"\\temp folder";
    ASSERT_TRUE(CreateDirectoryW(wc(temp), nullptr));
    // TMP and TEMP both point at the scratch folder, so whichever one the temp lookup reads leads
    // here; the guards restore both.
    SavedEnvironmentVariable tmp(L"TMP"), tempVariable(L"TEMP");
    tmp.set(temp);
    tempVariable.set(temp);
    const std::u16string notYet = root_ + u"\\not yet";
    // The installation folder does not exist yet, so the batch must run somewhere else.
    run_.folders.installFolder = notYet;

    EXPECT_TRUE(RunBatch(run_, "cd\r\necho [%InstallDir%]\r\necho ran> marker.txt\r\n", true, "Pre-Installation Batch"));
    // cd shows the temp folder, while InstallDir still holds the planned path.
    EXPECT_EQ(run_.log.collectedLog(), running("Pre-Installation Batch") + utf8(temp) + "\r\n[" + utf8(notYet) + "]\r\n\r\n");
    // The run does not create the installation folder.
    EXPECT_FALSE(exists(notYet));
    EXPECT_TRUE(exists(temp + u"\\marker.txt"));
    expectNoBatchFiles(temp);
}

TEST_F(BatchRun, WithoutLabelNothingIsLoggedAndTheExitCodeDoesNotMatter) {
    // exit /b 7 ends the batch with code 7, yet RunBatch still returns true.
    EXPECT_TRUE(RunBatch(run_, "echo not captured\r\necho ran> marker.txt\r\nexit /b 7\r\n", true, nullptr));
    EXPECT_EQ(run_.log.collectedLog(), "");
    EXPECT_TRUE(exists(install_ + u"\\marker.txt"));
    expectNoBatchFiles(install_);
}

TEST_F(BatchRun, LabelledBatchWithoutOutputLeavesOnlyTheRunningLine) {
    EXPECT_TRUE(RunBatch(run_, "rem nothing to say\r\nset X=1\r\n", true, "Reinstall Batch"));
    // With no output, only the running line is logged, without the extra CRLF that follows output.
    EXPECT_EQ(run_.log.collectedLog(), running("Reinstall Batch"));
    expectNoBatchFiles(install_);
}

// Were a PAUSE line left in, the batch would wait for a key that never comes.
TEST_F(BatchRun, PauseLinesAreDroppedInAutomaticRunsAndHiddenBatches) {
    struct Case { bool automatic; bool hidden; };
    // One automatic visible run and one interactive hidden run; both must drop pauses.
    for (Case c : {Case{true, false}, Case{false, true}}) {
        run_.automatic = c.automatic;
        // A fresh collection for each case, so the second comparison sees only its own output.
        run_.log.CloseCollection();
        ASSERT_TRUE(run_.log.OpenCollection());
        // Pause lines with spaces, an @ or capitals are dropped, while "echo PAUSE" stays because
        // it only prints the word.
        EXPECT_TRUE(RunBatch(run_, "echo before\r\n  @pause  \r\nPAUSE\r\necho PAUSE\r\necho after", c.hidden, "Batch"));
        EXPECT_EQ(run_.log.collectedLog(), running("Batch") + "before\r\nPAUSE\r\nafter\r\n\r\n")
            << "automatic " << c.automatic << ", hidden " << c.hidden;
    }
    expectNoBatchFiles(install_);
}

TEST_F(BatchRun, CommandInterpreterFromComspecOrTheSystemFolder) {
    SavedEnvironmentVariable comspec(L"COMSPEC");
    comspec.set(u"D:\\Shells\\my shell.exe");
    EXPECT_EQ(CommandInterpreter(), u"D:\\Shells\\my shell.exe");
    // A whitespace-only COMSPEC falls back to cmd.exe in the system folder, just as an unset one
    // does.
    comspec.set(u"   ");
    EXPECT_EQ(CommandInterpreter(), systemFolder() + u"\\cmd.exe");
    comspec.unset();
    EXPECT_EQ(CommandInterpreter(), systemFolder() + u"\\cmd.exe");
    // The fallback must name a file that exists.
    EXPECT_TRUE(exists(CommandInterpreter()));
}

// Failures are tested in automatic runs, where no box waits for a click.
TEST_F(BatchRun, MissingInterpreterIsLoggedAndNothingIsWritten) {
    run_.automatic = true;
    SavedEnvironmentVariable comspec(L"COMSPEC");
    const std::u16string missing = root_ + u"\\no such\\cmd.exe";
    comspec.set(missing);
    EXPECT_FALSE(RunBatch(run_, "echo x\r\n", true, "Post-Installation Batch"));
    // The message ends the log; no blank line precedes it, unlike the write-failure report.
    EXPECT_EQ(run_.log.collectedLog(), running("Post-Installation Batch") + "The CLI " + utf8(missing) + " does not exist!\r\n");
    // The interpreter is checked before anything is written to the installation folder.
    EXPECT_TRUE(listFolder(install_).empty());
}

TEST_F(BatchRun, BatchFileThatCannotBeWrittenIsReported) {
    run_.automatic = true;
    const std::u16string blocker = install_ + u"\\SETUPBAT.BAT";
    // A folder with the batch file's name makes creating the file fail.
    ASSERT_TRUE(CreateDirectoryW(wc(blocker), nullptr));   // a folder where the file should go
    EXPECT_FALSE(RunBatch(run_, "echo x\r\n", true, "Post-Installation Batch"));
    // The file is created exclusively: the folder is "already there", not overwritten.
    EXPECT_EQ(run_.log.collectedLog(), running("Post-Installation Batch") + "Unable to create batch file \"" + utf8(blocker) +
                                  "\".\r\n\r\n" + utf8(systemErrorMessage(ERROR_FILE_EXISTS)) + "\r\n");
    // The blocking folder is left in place.
    EXPECT_TRUE(exists(blocker));
}

TEST_F(BatchRun, CaptureThatCannotBeCreatedIsReportedAndTheBatchStillRuns) {
    run_.automatic = true;
    const std::u16string blocker = install_ + u"\\cs_batch.log";
    ASSERT_TRUE(CreateDirectoryW(wc(blocker), nullptr));
    // The expected message is fileErrorText of this code, after the two spaces in the log line.
    const int expectedCode = kFileExists;   // created exclusively, and a folder holds the name

    // RunBatch still returns true: the batch runs, only its output is not captured.
    EXPECT_TRUE(RunBatch(run_, "echo ran> marker.txt\r\n", true, "Post-Installation Batch"));
    EXPECT_EQ(run_.log.collectedLog(), running("Post-Installation Batch") + "Failed to create batch output capture file.  " +
                                  fileErrorText(expectedCode) + "\r\n");
    EXPECT_TRUE(exists(install_ + u"\\marker.txt"));
    EXPECT_TRUE(exists(blocker));   // not ours, so not deleted
    // The batch file is removed after the run even though the capture failed.
    EXPECT_FALSE(exists(install_ + u"\\SETUPBAT.BAT"));
}

TEST_F(BatchRun, InterpreterThatCannotBeStartedIsReportedAndFilesRemoved) {
    run_.automatic = true;
    const std::u16string fake = root_ + u"\\not a program.exe";
    // A text file with an .exe name, which process creation cannot start.
    writeRaw(fake, "this is text, not a program\r\n");
    SavedEnvironmentVariable comspec(L"COMSPEC");
    comspec.set(fake);
    EXPECT_FALSE(RunBatch(run_, "echo x\r\n", true, "Post-Installation Batch"));
    const std::string log = run_.log.collectedLog();
    const std::string head = running("Post-Installation Batch") + "Unable to launch batch file \"" +
                             utf8(install_) + "\\SETUPBAT.BAT\".\r\n\r\n";
    // More than two bytes beyond the head, so there is a system message line before the final
    // CRLF.
    ASSERT_GT(log.size(), head.size() + 2) << log;
    EXPECT_EQ(log.substr(0, head.size()), head);
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
    // The first CRLF after the head must be the last two bytes, which limits the system text to
    // one line.
    EXPECT_EQ(log.find("\r\n", head.size()), log.size() - 2) << "one line of system text: " << log;
    expectNoBatchFiles(install_);
}

namespace {

// The machine-wide environment key whose Path value these tests edit.
const wchar_t kEnvironmentKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

struct RegistryText {
    bool present = false;
    DWORD type = 0;
    std::u16string text;
};

// A missing key or value gives present false and empty text.
RegistryText readPath() {
    RegistryText value;
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEnvironmentKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return value;
    DWORD bytes = 0;
    if (RegQueryValueExW(key, L"Path", nullptr, &value.type, nullptr, &bytes) == ERROR_SUCCESS) {
        // bytes/2 + 1 zero-filled wide characters, so the text is terminated even if the stored
        // value lacks a null.
        std::vector<wchar_t> buffer(bytes / 2 + 1, L'\0');
        RegQueryValueExW(key, L"Path", nullptr, &value.type, reinterpret_cast<BYTE*>(buffer.data()), &bytes);
        value.present = true;
        value.text = fromWide(buffer.data());
    }
    RegCloseKey(key);
    return value;
}

void writePath(const RegistryText& value) {
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEnvironmentKey, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    // present false deletes the value, so writePath({}) makes Path absent.
    if (!value.present) RegDeleteValueW(key, L"Path");
    else RegSetValueExW(key, L"Path", 0, value.type, reinterpret_cast<const BYTE*>(value.text.c_str()),
                        DWORD((value.text.size() + 1) * 2));
    RegCloseKey(key);
}

// The prefix's machine Path is saved, replaced by known values, and put back.
class BatchSearchPathEdit : public ::testing::Test {
protected:
    void SetUp() override { run_.folders.installFolder = kFolder; }
    // REG_EXPAND_SZ matches the type of a real system Path.
    static void setPath(const std::u16string& text) { writePath({true, REG_EXPAND_SZ, text}); }

    const std::u16string kFolder = u"C:\\Program Files\\Ventrolo Path Test";
    RunContext run_;

private:
    // As a member, this captures the original Path when the fixture is built and writes it back
    // when the fixture is destroyed, after TearDown.
    SavedRegistryValue savedPath_{HKEY_LOCAL_MACHINE, fromWide(kEnvironmentKey), u"Path"};
};

}  // namespace

TEST_F(BatchSearchPathEdit, AddingTwiceLeavesOneEntry) {
    setPath(u"C:\\windows\\system32;C:\\windows");
    EditSearchPath(run_, true);
    // The second add must find the folder already present and change nothing.
    EditSearchPath(run_, true);
    RegistryText after = readPath();
    // The folder is appended at the end, after one semicolon.
    EXPECT_EQ(after.text, u"C:\\windows\\system32;C:\\windows;" + kFolder);
    EXPECT_EQ(after.type, DWORD(REG_EXPAND_SZ));   // %SystemRoot% entries keep working
}

TEST_F(BatchSearchPathEdit, RemovingJoinsTheNeighboursOrDropsTheEnd) {
    struct Case { std::u16string before; std::u16string after; };
    // Matching ignores case: the mixed-case entry is removed and its neighbours are joined by a
    // single semicolon; a Path without the folder is left as it was.
    const Case cases[] = {
        {u"C:\\A;c:\\program files\\VENTROLO path test;C:\\B", u"C:\\A;C:\\B"},
        {u"C:\\A;" + kFolder, u"C:\\A"},
        {u"C:\\A;C:\\B", u"C:\\A;C:\\B"},
    };
    for (const auto& c : cases) {
        setPath(c.before);
        EditSearchPath(run_, false);
        EXPECT_EQ(readPath().text, c.after) << utf8(c.before);
    }
}

TEST_F(BatchSearchPathEdit, OverlongOrMissingPathIsLeftAlone) {
    std::u16string overlong = u"C:\\A";
    while (overlong.size() <= 4096) overlong += u";C:\\Some\\Folder";
    setPath(overlong);
    EditSearchPath(run_, true);
    // The path is left exactly as it was, with nothing appended.
    EXPECT_EQ(readPath().text, overlong);

    // The default RegistryText deletes Path; adding must then not create it.
    writePath({});
    EditSearchPath(run_, true);
    EXPECT_FALSE(readPath().present);
}

namespace {

// Bit 50 of ProductFlags. The tests set either this bit alone or every other bit, to show that
// GrantFolderRights acts only when it is set.
constexpr uint64_t kGrantRights = uint64_t(1) << 50;

class BatchFolderRights : public ::testing::Test {
protected:
    void SetUp() override {
        // One folder per process; SetUp does not create it, so the missing-folder test finds none,
        // and TearDown removes it after each test.
        folder_ = temporaryFolder() + u"\\ventrolo rights " + numberText(GetCurrentProcessId());
        run_.log.CloseCollection();
        ASSERT_TRUE(run_.log.OpenCollection());
    }
    void TearDown() override {
        run_.log.CloseCollection();
        removeTree(folder_);
    }

    std::u16string folder_;
    RunContext run_;
};

struct AllowedEntry {
    std::vector<BYTE> sid;
    ACCESS_MASK mask;
    BYTE flags;
    bool operator==(const AllowedEntry&) const = default;
};

// The folder's access-allowed entries, in order.
std::vector<AllowedEntry> allowedEntries(const std::u16string& folder) {
    std::vector<AllowedEntry> found;
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(wc(folder), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl, nullptr,
                              &descriptor) != ERROR_SUCCESS)
        return found;
    // acl is null for a folder without a discretionary list, and the loop then returns nothing.
    for (DWORD i = 0; acl && i < acl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(acl, i, &ace)) continue;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        // Only access-allowed entries are kept; denied entries and other types are skipped.
        if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        // The SID begins at SidStart and continues inside the entry, and GetLengthSid gives its
        // full length.
        auto* sid = reinterpret_cast<BYTE*>(&allowed->SidStart);
        found.push_back({std::vector<BYTE>(sid, sid + GetLengthSid(sid)), allowed->Mask, allowed->Header.AceFlags});
    }
    // acl points into descriptor, so the descriptor is freed only after the loop.
    LocalFree(descriptor);
    return found;
}

bool isEveryone(const AllowedEntry& entry) {
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    // Builds the world SID, S-1-1-0, for the comparison.
    AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
    bool same = EqualSid(const_cast<BYTE*>(entry.sid.data()), everyone);
    FreeSid(everyone);
    return same;
}

// Everyone may read, write, run and delete here and below: GENERIC_ALL as written, its
// file mapping, or (Wine, which keeps rights as Unix mode bits) every bit those map to.
bool everyoneHasInheritedFullAccess(const std::vector<AllowedEntry>& entries) {
    const ACCESS_MASK full = FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE;
    for (const AllowedEntry& e : entries) {
        // The entry must apply to files and subfolders and also to the folder itself;
        // INHERIT_ONLY_ACE would leave the folder out.
        bool inherited = (e.flags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | INHERIT_ONLY_ACE)) ==
                         (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
        // Accepts GENERIC_ALL as stored, or any mask that holds every bit of full.
        if (isEveryone(e) && inherited && (e.mask == GENERIC_ALL || (e.mask & full) == full)) return true;
    }
    return false;
}

}  // namespace

TEST_F(BatchFolderRights, OnlyWithTheFlag) {
    ASSERT_TRUE(CreateDirectoryW(wc(folder_), nullptr));
    // Every bit except the grant flag is set, so only that flag's absence is tested; nothing is
    // logged.
    run_.settings.ProductFlags = ~kGrantRights;
    GrantFolderRights(run_, folder_);
    EXPECT_EQ(run_.log.collectedLog(), "");
}

TEST_F(BatchFolderRights, MissingFolderGivesCode3) {
    run_.settings.ProductFlags = kGrantRights;
    GrantFolderRights(run_, folder_);
    // Code 3 is the system's path-not-found error, because the folder was never created.
    EXPECT_EQ(run_.log.collectedLog(), "Granting rights to directory \"" + utf8(folder_) + "\"...FAILED code 3: " +
                                  utf8(systemErrorMessage(3)) + "\r\n\r\n");
}

TEST_F(BatchFolderRights, EveryoneGetsInheritedFullAccessBesideTheExistingEntries) {
    ASSERT_TRUE(CreateDirectoryW(wc(folder_), nullptr));
    const std::vector<AllowedEntry> before = allowedEntries(folder_);
    // The fresh folder must not already grant this, or the check afterwards would prove nothing.
    ASSERT_FALSE(everyoneHasInheritedFullAccess(before));

    run_.settings.ProductFlags = kGrantRights;
    GrantFolderRights(run_, folder_);
    EXPECT_EQ(run_.log.collectedLog(), "Granting rights to directory \"" + utf8(folder_) + "\"...OK\r\n");

    const std::vector<AllowedEntry> after = allowedEntries(folder_);
    EXPECT_TRUE(everyoneHasInheritedFullAccess(after));
    // Every entry from before, other than Everyone's, must survive with the same SID, mask and
    // flags.
    for (const AllowedEntry& kept : before) {
        if (isEveryone(kept)) continue;
        EXPECT_NE(std::find(after.begin(), after.end(), kept), after.end()) << "entry lost, mask " << std::hex << kept.mask;
    }
}
