// Writing with retries, replacement and deletion at restart, wininit.ini and the pruning
// of PendingFileRenameOperations, against Wine's real registry and file system.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "install/install_log.h"
#include "install/reboot_operations.h"
#include "lib/datetime_win.h"
#include "lib/file.h"
#include "lib/file_paths.h"
#include "lib/text.h"
#include "run/run_context.h"
#include "tests/win32/support.h"

namespace {

// Key and value that hold the restart operations under HKEY_LOCAL_MACHINE; the tests read and
// write the real value.
const wchar_t kSessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const wchar_t kPending[] = L"PendingFileRenameOperations";
// Entry 31 of the message table the fixture builds; every write-failure summary begins with it.
const char16_t kMessage31[] = u"Cannot write to the file:";

// The pending-operations value as raw UTF-16, terminators included; "<absent>" if none.
std::u16string readPendingRaw() {
    // Asks for the size first, then reads into size / 2 UTF-16 units, so every terminator is kept.
    // A missing key gives "<no key>", and a value of another type gives "<type N>", so comparisons
    // with multi() fail and show the cause.
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return u"<no key>";
    DWORD type = 0, size = 0;
    std::u16string data = u"<absent>";
    if (RegQueryValueExW(key, kPending, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        data.assign(size / 2, u'\0');
        RegQueryValueExW(key, kPending, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
        if (type != REG_MULTI_SZ) data = u"<type " + numberText(type) + u">";
    }
    RegCloseKey(key);
    return data;
}

// "<absent>" deletes the value; any other text is stored as REG_MULTI_SZ, byte for byte (size * 2
// bytes), so callers supply the terminators themselves, as multi() does.
void writePendingRaw(const std::u16string& data) {
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    if (data == u"<absent>") RegDeleteValueW(key, kPending);
    else RegSetValueExW(key, kPending, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()), DWORD(data.size() * 2));
    RegCloseKey(key);
}

// A multi-string from its strings: each ends in a zero, and the list in one more.
std::u16string multi(std::initializer_list<std::u16string> strings) {
    // For {"a", ""} the data is a, 0, 0, 0: an empty string adds only its own zero, which is how a
    // deletion's empty target is written.
    std::u16string data;
    for (const auto& s : strings) data += s + u'\0';
    return data + u'\0';
}

std::u16string ntPath(const std::u16string& path) { return u"\\??\\" + path; }

// A letter with no drive behind it, or 0.
char absentDriveLetter() {
    // Checks only Q through Y; GetDriveTypeA reports DRIVE_NO_ROOT_DIR for a root with no drive.
    // Returns 0 when every letter is taken.
    for (char letter = 'Q'; letter <= 'Y'; ++letter) {
        char root[] = {letter, ':', '\\', 0};
        if (GetDriveTypeA(root) == DRIVE_NO_ROOT_DIR) return letter;
    }
    return 0;
}

// Every test starts from an empty pending list, cleared flags, a message table with
// message 31 and an empty log collection, in a folder of its own; the pending list the
// prefix had is put back afterwards.
class Reboot : public ::testing::Test {
protected:
    // savedPending_ is a member, so it has already recorded the real value by the time SetUp
    // deletes it. The 32-entry table makes index 31 valid. tempBefore_ takes a snapshot of the KWT
    // files in the system temporary folder, so newTempFiles() reports only files this test added.
    void SetUp() override {
        writePendingRaw(u"<absent>");
        dir_ = u"C:\\ventrolo_reboot_" + testName();
        ASSERT_TRUE(freshFolder(dir_));
        Settings& s = run_.settings;
        s.ProductFlags = 0;
        s.languages = {u"English"};
        s.currentLanguage = 0;
        s.stringCount = 32;
        s.strings.assign(32, std::u16string());
        s.strings[31] = kMessage31;
        ASSERT_TRUE(run_.log.OpenCollection());
        tempBefore_ = listFolder(tempFolder(), u"KWT*");
    }
    // Resets the Windows-folder override and the delayed-move routine that some tests install, so
    // neither carries over into the next test.
    void TearDown() override {
        run_.log.CloseCollection();
        setRebootWindowsFolder({});
        setDelayedMoveRoutine(nullptr);
        removeTree(dir_);
    }

    // systemTempFolder() ends in a separator, since names are appended to it directly; it is cut
    // off here for listFolder.
    static std::u16string tempFolder() {
        std::u16string t = systemTempFolder();
        return t.substr(0, t.size() - 1);
    }
    std::u16string path(const std::u16string& name) const { return dir_ + u"\\" + name; }
    // KWT files that appeared in the system's temporary folder during the test.
    std::vector<std::u16string> newTempFiles() const {
        // Names present now but absent from the SetUp snapshot; the order follows listFolder.
        std::vector<std::u16string> now = listFolder(tempFolder(), u"KWT*"), added;
        for (const auto& name : now)
            if (std::find(tempBefore_.begin(), tempBefore_.end(), name) == tempBefore_.end()) added.push_back(name);
        return added;
    }

    std::string logged() const { return run_.log.collectedLog(); }

    std::u16string dir_;
    // Declared before run_, so it is constructed before SetUp and destroyed after every other
    // member.
    SavedRegistryValue savedPending_{HKEY_LOCAL_MACHINE, fromWide(kSessionManager), fromWide(kPending)};
    RunContext run_;
    std::vector<std::u16string> tempBefore_;
};

}  // namespace

// A destination held open by another process, for the whole 100 ms of retries.
TEST_F(Reboot, LockedDestinationIsReplacedAtRestartOnlyWhenAllowed) {
    // restartBit is 14 for an installation and 45 during an uninstallation; 0 means neither may be
    // set.
    struct Case {
        const char* name;
        bool callerAllows;
        bool packageAllowsAll;   // ProductFlags bit 11
        bool uninstalling;
        bool expectReplacement;
        int restartBit;          // the bit that must be set, the other one must not
    };
    const Case cases[] = {
        {"caller allows", true, false, false, true, 14},
        {"package allows every file", false, true, false, true, 14},
        {"during an uninstallation", true, false, true, true, 45},
        {"not allowed", false, false, false, false, 0},
    };
    const DateTime date{2021, 3, 4, 5, 6, 8};
    const std::string content = "new content";
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writePendingRaw(u"<absent>");
        // Bit 11 lets a locked file be replaced at restart even when the caller does not allow it.
        run_.settings.ProductFlags = c.packageAllowsAll ? uint64_t(1) << 11 : 0;
        run_.uninstalling = c.uninstalling;
        // Each case gets its own folder, so the KWT files that one case leaves behind cannot be
        // counted in the next.
        std::u16string folder = path(u"case" + numberText(++n));
        ASSERT_TRUE(CreateDirectoryW(wc(folder), nullptr));
        std::u16string destination = folder + u"\\Locked Library.dll";
        writeRaw(destination, "old");
        // Only the log text added after this point is compared, since the collection spans all
        // cases.
        std::string logBefore = logged();

        std::string& summary = run_.log.failureSummary;
        summary.clear();
        // Starts at the opposite of the expected value, so the check after the call proves that
        // WriteFileWithRetry set it.
        bool pending = !c.expectReplacement;
        bool written;
        {
            // The holder keeps the destination open for the whole call, so every retry fails with
            // a sharing violation; it closes at the end of the block, before the file is read
            // back.
            FileHolder holder(destination);
            ASSERT_EQ(holder.error(), "");
            written = WriteFileWithRetry(run_, destination, content.data(), int64_t(content.size()), &date,
                                         kKeepAttributes, c.callerAllows, &pending);
        }
        EXPECT_FALSE(written);
        EXPECT_EQ(pending, c.expectReplacement);
        EXPECT_EQ(readRaw(destination), "old");
        std::vector<std::u16string> temporaries = listFolder(folder, u"KWT*");
        std::string newLog = logged().substr(logBefore.size());
        // On replacement the content lands in a KWT temporary file beside the destination, dated
        // as given, and the pending list gets the pair temporary, then "!" and the destination;
        // the summary stays empty, and only the matching restart bit is set.
        if (c.expectReplacement) {
            EXPECT_EQ(summary, "");
            EXPECT_TRUE(run_.settings.productFlag(c.restartBit));
            EXPECT_FALSE(run_.settings.productFlag(c.restartBit == 14 ? 45 : 14));
            ASSERT_EQ(temporaries.size(), 1u);
            std::u16string temporary = folder + u"\\" + temporaries[0];
            // KWT, a hexadecimal number of one to four digits (not zero-padded), .tmp
            const std::u16string& name = temporaries[0];
            // KWT, one to four hex digits and .tmp give 8 to 11 characters, e.g. KWT1.tmp has 8
            // and KWTFFFF.tmp has 11; the loop checks only the characters between the prefix and
            // the extension.
            EXPECT_TRUE(name.size() >= 8 && name.size() <= 11) << utf16ToUtf8(name);
            EXPECT_EQ(name.substr(0, 3), u"KWT");
            for (size_t i = 3; i + 4 < name.size(); ++i) EXPECT_TRUE(iswxdigit(name[i])) << utf16ToUtf8(name);
            EXPECT_EQ(lowerCasePath(temporaries[0].substr(temporaries[0].size() - 4)), u".tmp");
            EXPECT_EQ(readRaw(temporary), content);
            WIN32_FILE_ATTRIBUTE_DATA data;
            ASSERT_TRUE(GetFileAttributesExW(wc(temporary), GetFileExInfoStandard, &data));
            EXPECT_TRUE(utcDateTimeFromFileTime(data.ftLastWriteTime).sameFields(date));
            EXPECT_EQ(readPendingRaw(), multi({ntPath(temporary), u"!" + ntPath(destination)}));
            EXPECT_EQ(newLog, utf16ToUtf8(u"\"" + destination + u"\" was successfully registered for replacement.\r\n"
                                          u"Temporary file is \"" + temporary + u"\"\r\nReboot will be required.\r\n\r\n"));
        } else {
            // Without permission nothing is deferred. The summary holds message 31, the path and
            // the sharing-violation text, each followed by CRLF, plus one more CRLF, in the ANSI
            // code page. No flags, temporary files, pending entries or log lines are left.
            EXPECT_EQ(summary, wideToAnsi(u"\r\n" + std::u16string(kMessage31) + u" " + destination + u"\r\n" +
                                          systemErrorMessage(ERROR_SHARING_VIOLATION) + u"\r\n\r\n"));
            EXPECT_EQ(run_.settings.ProductFlags, 0u);
            EXPECT_TRUE(temporaries.empty());
            EXPECT_TRUE(newTempFiles().empty());
            EXPECT_EQ(readPendingRaw(), u"<absent>");
            EXPECT_EQ(newLog, "");
        }
    }
}

// The write fails before any temporary file is made, and pending is cleared even though the caller
// allows replacement at restart. The summary ends in a "Drive X: is not present." line with no
// extra blank line, unlike the other failures.
TEST_F(Reboot, MissingDriveIsReportedWithoutTemporaryFile) {
    char letter = absentDriveLetter();
    if (!letter) GTEST_SKIP() << "every drive letter from Q to Y is in use";
    std::u16string destination = std::u16string(1, char16_t(letter)) + u":\\Ventrolo\\Shared.dll";
    std::string& summary = run_.log.failureSummary;
    summary.clear();
    bool pending = true;
    EXPECT_FALSE(WriteFileWithRetry(run_, destination, "x", 1, nullptr, kKeepAttributes, true, &pending));
    EXPECT_FALSE(pending);
    EXPECT_EQ(summary, "\r\n" + wideToAnsi(kMessage31) + " " + std::string(1, letter) +
                           ":\\Ventrolo\\Shared.dll\r\nDrive " + std::string(1, letter) + ": is not present.\r\n");
    EXPECT_TRUE(newTempFiles().empty());
    EXPECT_EQ(readPendingRaw(), u"<absent>");
    EXPECT_EQ(run_.settings.ProductFlags, 0u);
}

// A new file in folders that do not exist yet: the first failure creates them; the date
// becomes creation and last-write time; only the attributes of the mask are taken.
TEST_F(Reboot, WritesIntoNewFoldersWithDateAndMaskedAttributes) {
    // Two folders deep that do not exist yet, with non-ASCII characters in the name; the path is
    // passed through narrowCopy.
    std::u16string destination = path(u"sub\\deeper\\\u00e9t\u00e9.dat");
    const DateTime date{2019, 12, 31, 23, 59, 58};
    // Mixes bits the mask keeps (read-only, archive) with bits it drops (directory, 0x80000); the
    // file must end up with exactly read-only and archive.
    const uint32_t given = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_DIRECTORY | 0x80000;
    // 300000 bytes of i * 7 + i / 251, a pattern whose 256-byte blocks differ from each other, so
    // a block written twice or out of order shows up in the comparison.
    std::string content(300000, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = char(i * 7 + i / 251);
    std::string& summary = run_.log.failureSummary;
    summary.clear();
    bool pending = true;
    ASSERT_TRUE(WriteFileWithRetry(run_, narrowCopy(destination), content.data(), int64_t(content.size()), &date,
                                   given, false, &pending));
    EXPECT_FALSE(pending);
    EXPECT_EQ(summary, "");
    EXPECT_EQ(readRaw(destination), content);
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExW(wc(destination), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.dwFileAttributes, DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_TRUE(utcDateTimeFromFileTime(data.ftLastWriteTime).sameFields(date));
    EXPECT_TRUE(utcDateTimeFromFileTime(data.ftCreationTime).sameFields(date));
}

namespace {
// Whether the file system refuses to overwrite a read-only file here (Wine running as
// root writes it anyway, since root ignores the Unix permission that stands for it).
bool readOnlyIsEnforced(const std::u16string& probe) {
    // Makes a read-only file and tries to open it for overwriting. The attribute is cleared again
    // so that DeleteFileW can remove the probe. Returns true when the open failed.
    writeRaw(probe, "x");
    SetFileAttributesW(wc(probe), FILE_ATTRIBUTE_READONLY);
    HANDLE h = CreateFileW(wc(probe), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    SetFileAttributesW(wc(probe), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(wc(probe));
    return h == INVALID_HANDLE_VALUE;
}
}  // namespace

// A read-only destination is overwritten only when the package asks for protected files
// to be overwritten (ProductFlags bit 19); with verification on (bit 18) the same holds.
TEST_F(Reboot, ReadOnlyDestinationNeedsOverwriteProtectedOption) {
    if (!readOnlyIsEnforced(path(u"probe.txt"))) GTEST_SKIP() << "read-only files are writable here";
    for (bool overwriteProtected : {false, true}) {
        SCOPED_TRACE(overwriteProtected ? "bit 19 set" : "bit 19 clear");
        // Bit 18 is set in both rounds and bit 19 only in the second. callerAllows is false, so
        // the refused write leaves nothing for restart.
        run_.settings.ProductFlags = (overwriteProtected ? uint64_t(1) << 19 : 0) | uint64_t(1) << 18;
        std::u16string destination = path(overwriteProtected ? u"on.ini" : u"off.ini");
        writeRaw(destination, "old");
        ASSERT_TRUE(SetFileAttributesW(wc(destination), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
        std::string& summary = run_.log.failureSummary;
        summary.clear();
        bool pending = true;
        bool written = WriteFileWithRetry(run_, destination, "new", 3, nullptr, kKeepAttributes, false, &pending);
        EXPECT_EQ(written, overwriteProtected);
        EXPECT_FALSE(pending);
        DWORD attributes = GetFileAttributesW(wc(destination));
        if (overwriteProtected) {
            EXPECT_EQ(summary, "");
            EXPECT_EQ(readRaw(destination), "new");
            // With bit 19 the read-only and hidden attributes are gone after the write, although
            // kKeepAttributes was given.
            EXPECT_EQ(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), 0u);
        } else {
            EXPECT_EQ(summary, wideToAnsi(u"\r\n" + std::u16string(kMessage31) + u" " + destination + u"\r\n" +
                                          systemErrorMessage(ERROR_ACCESS_DENIED) + u"\r\n\r\n"));
            EXPECT_EQ(readRaw(destination), "old");
            EXPECT_NE(attributes & FILE_ATTRIBUTE_READONLY, 0u);
        }
    }
}

// Neither file exists. Each registration is appended in call order, a deletion as its path
// followed by an empty string.
TEST_F(Reboot, RegistrationsGoToThePendingListInOrder) {
    std::u16string source = path(u"KWT1.tmp"), target = path(u"Target.dll"), doomed = path(u"Old.txt");
    SetLastError(ERROR_SUCCESS);
    // A successful registration leaves ERROR_BUSY as the last error, which the first call must set
    // over the cleared value.
    ASSERT_TRUE(MoveFileAtRestart(source, target));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BUSY));
    ASSERT_TRUE(DeleteFileAtRestart(doomed));
    EXPECT_EQ(readPendingRaw(), multi({ntPath(source), u"!" + ntPath(target), ntPath(doomed), u""}));
    EXPECT_EQ(run_.settings.ProductFlags, 0u) << "the callers decide about the restart flag";
}

namespace {
// Installed as the delayed-move routine so that every registration through it fails with
// ERROR_ACCESS_DENIED.
bool failingDelayedMove(const char16_t*, const char16_t*, uint32_t) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
}
// ANSI short form of a path; the wininit.ini lines are written with these names.
std::string shortName(const std::u16string& path) {
    char buffer[MAX_PATH];
    DWORD n = GetShortPathNameA(wideToAnsi(path).c_str(), buffer, MAX_PATH);
    return std::string(buffer, n);
}
}  // namespace

// When MoveFileExW refuses, wininit.ini takes over only where wininit.exe exists.
TEST_F(Reboot, RefusedRegistrationFallsBackToWininitWhereWininitExists) {
    // The Windows folder is pointed at a test folder. While it has no wininit.exe, both calls fail
    // with the routine's error and create no wininit.ini.
    std::u16string windows = path(u"Windows");
    ASSERT_TRUE(CreateDirectoryW(wc(windows), nullptr));
    setRebootWindowsFolder(windows);
    setDelayedMoveRoutine(failingDelayedMove);
    std::u16string source = path(u"Replacement Content.tmp"), target = path(u"Long Target Name.dll");
    writeRaw(source, "new");
    writeRaw(target, "old");

    EXPECT_FALSE(MoveFileAtRestart(source, target));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(DeleteFileAtRestart(target));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(exists(windows + u"\\wininit.ini"));

    // An empty wininit.exe is enough; both calls now succeed with ERROR_BUSY and write to
    // wininit.ini instead of the registry.
    writeRaw(windows + u"\\wininit.exe", "");
    ASSERT_TRUE(MoveFileAtRestart(source, target));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BUSY));
    ASSERT_TRUE(DeleteFileAtRestart(target));
    std::string shortSource = shortName(source), shortTarget = shortName(target);
    // The target's long name must have a ~ short form, or the check below could not tell short
    // names from long ones.
    ASSERT_NE(shortTarget.find('~'), std::string::npos) << "the system gives long names a short form";
    // The deletion was added second but comes first, because each line goes at the top of
    // [rename]: NUL=target deletes the target, and target=source then puts the source in its
    // place.
    EXPECT_EQ(readRaw(windows + u"\\wininit.ini"),
              "[rename]\r\nNUL=" + shortTarget + "\r\n" + shortTarget + "=" + shortSource);
    EXPECT_EQ(readPendingRaw(), u"<absent>");
}

// A [rename] header is found without regard to case and keeps its spelling. A missing section is
// appended, after a CRLF that is added only when the file does not already end in one. The new
// line goes right below the header, and a newly made section's last line has no final line break.
TEST_F(Reboot, WininitRenameLineGoesFirstInItsSection) {
    struct Case {
        const char* name;
        const char* before;   // null: no file
        const char* after;
    };
    const Case cases[] = {
        {"no file", nullptr, "[rename]\r\nT=S"},
        {"empty file", "", "[rename]\r\nT=S"},
        {"other section, no final line break", "[boot]\r\nx=1", "[boot]\r\nx=1\r\n[rename]\r\nT=S"},
        {"other section, final line break", "[boot]\r\nx=1\r\n", "[boot]\r\nx=1\r\n[rename]\r\nT=S"},
        {"section with a line", "[Rename]\r\nA=B\r\n", "[Rename]\r\nT=S\r\nA=B\r\n"},
        {"section after another", "[boot]\r\n[RENAME]\r\nA=B", "[boot]\r\n[RENAME]\r\nT=S\r\nA=B"},
    };
    std::u16string windows = path(u"Windows");
    ASSERT_TRUE(CreateDirectoryW(wc(windows), nullptr));
    setRebootWindowsFolder(windows);
    std::u16string ini = windows + u"\\wininit.ini";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileW(wc(ini));
        if (c.before) writeRaw(ini, c.before);
        ASSERT_TRUE(AddWininitRename("T", "S"));
        EXPECT_EQ(readRaw(ini), c.after);
    }
    // Both texts are required; the file is left as it was.
    writeRaw(ini, "[rename]\r\n");
    EXPECT_FALSE(AddWininitRename("", "S"));
    EXPECT_FALSE(AddWininitRename("T", ""));
    EXPECT_EQ(readRaw(ini), "[rename]\r\n");
}

// Pairs that concern the given paths go (a move by its target, a deletion by its source);
// the others stay in their order. The content waiting to replace a placed file goes to
// the Recycle Bin. Only an installation logs.
TEST_F(Reboot, CleaningRemovesOnlyPairsOfGivenPathsAndKeepsOrder) {
    // The set holds the lower-cased paths, and the log names files in that form. Placed.DLL is
    // matched as a move target, Deleted.txt as a deletion source, and the trailing Odd.txt, left
    // without a partner, as a deletion.
    std::u16string placed = path(u"Placed.DLL"), deleted = path(u"Deleted.txt"), odd = path(u"Odd.txt");
    std::u16string staleContent = path(u"KWT1.tmp");
    const std::u16string keptPairs[] = {
        ntPath(path(u"KWT2.tmp")), u"!" + ntPath(path(u"Other.dll")),
        ntPath(path(u"Other.txt")), u"",
        ntPath(path(u"KWT3.tmp")), ntPath(path(u"Other2.dll")),
    };
    const std::u16string list = multi({
        ntPath(staleContent), u"!" + ntPath(placed),  // move over a placed file: removed
        keptPairs[0], keptPairs[1],
        ntPath(deleted), u"",                          // deletion of a placed file: removed
        keptPairs[2], keptPairs[3],
        u"", u"",                                      // empty deletion: removed
        keptPairs[4], keptPairs[5],
        ntPath(odd),                                   // odd count: completed to a deletion
    });
    HashSet<std::u16string> paths;
    for (const auto& p : {placed, deleted, odd}) paths.add(lowerCasePath(p));

    // The same list is cleaned once in an installation and once in an uninstallation. Both keep
    // the same pairs in order and recycle the stale KWT1.tmp; only the log differs.
    for (bool uninstallRun : {false, true}) {
        SCOPED_TRACE(uninstallRun ? "uninstallation" : "installation");
        run_.uninstalling = uninstallRun;
        // Recreated each round because cleaning moves it away.
        writeRaw(staleContent, "replacement content");
        writePendingRaw(list);
        std::string logBefore = logged();
        CleanPendingOperations(run_, paths);
        EXPECT_EQ(readPendingRaw(), multi({keptPairs[0], keptPairs[1], keptPairs[2], keptPairs[3], keptPairs[4],
                                           keptPairs[5]}));
        EXPECT_FALSE(exists(staleContent)) << "moved to the Recycle Bin";
        std::string expectedLog =
            uninstallRun ? ""
                         : utf16ToUtf8(u"\r\nFile \"" + lowerCasePath(placed) +
                                       u"\" was removed from the list of pending moves.\r\n"
                                       u"File \"" + lowerCasePath(deleted) +
                                       u"\" was removed from the list of pending deletions.\r\n"
                                       u"File \"" + lowerCasePath(odd) +
                                       u"\" was removed from the list of pending deletions.\r\n");
        EXPECT_EQ(logged().substr(logBefore.size()), expectedLog);
    }
}

// A list without a match is not rewritten (its exact bytes stay); a missing list is
// nothing to do and logs nothing.
TEST_F(Reboot, CleaningWithoutMatchLeavesTheValueAlone) {
    // The list lacks its final terminator. Nothing matches, so it is read back byte for byte with
    // the terminator still missing, and the collected log stays at "\r\n" after both calls.
    std::u16string unusual = ntPath(path(u"a.tmp")) + u'\0' + u"!" + ntPath(path(u"a.dll")) + u'\0';  // no list end
    writePendingRaw(unusual);
    HashSet<std::u16string> paths;
    paths.add(lowerCasePath(path(u"b.dll")));
    CleanPendingOperations(run_, paths);
    EXPECT_EQ(readPendingRaw(), unusual);
    EXPECT_EQ(logged(), "\r\n");

    writePendingRaw(u"<absent>");
    CleanPendingOperations(run_, paths);
    EXPECT_EQ(readPendingRaw(), u"<absent>");
    EXPECT_EQ(logged(), "\r\n");
}

// Now never defers. NowOrAtRestart defers only a file that exists and is locked, and returns false
// for a missing file. AtRestart defers even a free file and leaves it in place. Each deferral adds
// one deletion entry and sets ProductFlags bit 14.
TEST_F(Reboot, DeleteFileFallsBackToRestartOnlyWhenAskedAndUseful) {
    struct Case {
        const char* name;
        DeleteMode mode;
        bool locked;
        bool present;
        bool expectResult;
        bool expectDeferred;
    };
    const Case cases[] = {
        {"now, free", DeleteMode::Now, false, true, true, false},
        {"now, locked", DeleteMode::Now, true, true, false, false},
        {"fallback, free", DeleteMode::NowOrAtRestart, false, true, true, false},
        {"fallback, locked", DeleteMode::NowOrAtRestart, true, true, true, true},
        {"fallback, missing", DeleteMode::NowOrAtRestart, false, false, false, false},
        {"at restart, free", DeleteMode::AtRestart, false, true, true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writePendingRaw(u"<absent>");
        run_.settings.ProductFlags = 0;
        std::u16string file = path(u"file" + numberText(++n) + u".txt");
        if (c.present) writeRaw(file, "x");
        // Starts opposite to the expected value, so the check below shows that deleteFile set it.
        bool deferred = !c.expectDeferred;
        bool result;
        {
            // Only locked cases hold the file open; the holder closes at the end of the block,
            // before the checks.
            std::unique_ptr<FileHolder> holder;
            if (c.locked) {
                holder = std::make_unique<FileHolder>(file);
                ASSERT_EQ(holder->error(), "");
            }
            result = deleteFile(run_, file, c.mode, &deferred);
        }
        EXPECT_EQ(result, c.expectResult);
        EXPECT_EQ(deferred, c.expectDeferred);
        // The file survives only when it existed and was either locked or left for deletion at
        // restart.
        EXPECT_EQ(exists(file), c.present && (c.locked || c.mode == DeleteMode::AtRestart));
        EXPECT_EQ(readPendingRaw(), c.expectDeferred ? multi({ntPath(file), u""}) : u"<absent>");
        EXPECT_EQ(run_.settings.productFlag(14), c.expectDeferred);
    }
}

// The file layer's folder removal deletes the shell's files through the fallback, so a
// locked thumbs.db is deleted at the next start.
TEST_F(Reboot, FolderRemovalSchedulesLockedShellFileForRestart) {
    // The locked thumbs.db makes removeProductFolder return false, yet the file gets a deletion
    // entry and bit 14 is set.
    std::u16string folder = path(u"Product");
    ASSERT_TRUE(CreateDirectoryW(wc(folder), nullptr));
    std::u16string thumbs = folder + u"\\thumbs.db";
    writeRaw(thumbs, "cache");
    {
        FileHolder holder(thumbs);
        ASSERT_EQ(holder.error(), "");
        EXPECT_FALSE(removeProductFolder(run_, folder));
    }
    EXPECT_EQ(readPendingRaw(), multi({ntPath(thumbs), u""}));
    EXPECT_TRUE(run_.settings.productFlag(14));
}
