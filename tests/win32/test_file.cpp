// The file layer against Wine's real file system.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "lib/fatal.h"
#include "lib/file.h"
#include "lib/file_paths.h"
#include "lib/text.h"
#include "tests/win32/support.h"

namespace {

// Each test works in its own folder under the system's temporary folder.
class FileTest : public ::testing::Test {
protected:
    // Builds a folder name from the system temporary folder plus the test's own name, so no two
    // tests share files. If freshFolder fails, the fatal assertion in SetUp means the test body
    // does not run.
    void SetUp() override {
        dir_ = systemTempFolder() + u"ventrolo_file_" + testName();
        ASSERT_TRUE(freshFolder(dir_));
    }
    // Runs after every test, passed or failed, so files a test leaves behind go with the folder.
    void TearDown() override { removeTree(dir_); }
    // Joins a leaf onto the test folder with one backslash, so u"a.txt" becomes dir_ followed by
    // "\\a.txt".
    std::u16string path(const char16_t* name) const { return dir_ + u"\\" + name; }
    std::u16string dir_;
};

// Records every system call the class makes, then lets the real one run (or fail).
class ObservedFile : public File {
public:
    // Holds the byte count of each systemWrite call in call order, which shows how File splits one
    // large write into system calls.
    std::vector<uint32_t> writes;
    // Holds the delay passed to each pause call in order, which shows File's retry waits. The real
    // pause still runs.
    std::vector<uint32_t> pauses;
    int creates = 0;
    int flushes = 0;
    // Taken off the count before the real write, so the system writes fewer bytes than File asked
    // for and reports that shorter count.
    uint32_t shortBy = 0;        // make each write report this many bytes fewer
    // When non-zero, systemWrite writes nothing, sets this as the thread's last error and reports
    // failure.
    DWORD failWriteWith = 0;     // make writes fail with this system error

protected:
    // Counts each create attempt, so every retry inside File::open shows up as one more create
    // beyond the first.
    void* systemCreate(const char16_t* p, uint32_t access, uint32_t share, uint32_t creation,
                       uint32_t attributes) override {
        ++creates;
        return File::systemCreate(p, access, share, creation, attributes);
    }
    // The count is recorded before any injected failure, so writes lists every call File made,
    // including failed ones.
    bool systemWrite(const void* buffer, uint32_t count, uint32_t* done) override {
        writes.push_back(count);
        // done is zeroed so File sees no bytes written. The error goes through SetLastError, where
        // File picks up the system message used later as lastError.
        if (failWriteWith) { *done = 0; SetLastError(failWriteWith); return false; }
        // With shortBy 1 and count 4, the system is given 3 bytes and done comes back 3, one less
        // than File requested.
        bool ok = File::systemWrite(buffer, count - shortBy, done);
        return ok;
    }
    bool systemFlush() override {
        ++flushes;
        return File::systemFlush();
    }
    // Records the delay and then still waits, so the retry timing against the locked file stays
    // real.
    void pause(uint32_t ms) override {
        pauses.push_back(ms);
        File::pause(ms);
    }
};

// Codes 0, 5, 13, 20, 21 and 22 each have a fixed text, and every other code gets the unknown
// text. The wide text must equal the UTF-8 conversion of the narrow text for every code from -1 to
// 23.
TEST(FileErrorText, FixedTextsAndUnknownCodes) {
    EXPECT_STREQ(fileErrorText(0), "Success.");
    EXPECT_STREQ(fileErrorText(5), "The file is locked by another application.");
    EXPECT_STREQ(fileErrorText(13), "The file's Read-Only attribute is set.");
    EXPECT_STREQ(fileErrorText(20), "The device is not ready (usually because no disk is inserted).");
    EXPECT_STREQ(fileErrorText(21), "The drive does not exist.");
    EXPECT_STREQ(fileErrorText(22), "Erasure verification failed.");
    // -2147483647 - 1 is the smallest int, written this way because the literal 2147483648 does
    // not fit in an int.
    for (int code : {1, 23, 100, -1, -2147483647 - 1})
        EXPECT_STREQ(fileErrorText(code), "An unknown error occurred.") << code;
    for (int code = -1; code <= 23; ++code)
        EXPECT_EQ(fileErrorTextWide(code), utf8ToUtf16(fileErrorText(code))) << code;
}

// Several system errors can share one file code: six different numeric errors all give 19, and
// three different ones give 1.
TEST(FileErrorText, SystemErrorsMapToFileCodes) {
    struct Case { DWORD error; int code; };
    const Case cases[] = {
        {ERROR_FILE_NOT_FOUND, 3}, {ERROR_PATH_NOT_FOUND, 4}, {ERROR_INVALID_DRIVE, 21},
        {ERROR_TOO_MANY_OPEN_FILES, 8}, {ERROR_ACCESS_DENIED, 12}, {ERROR_NOT_READY, 20},
        {ERROR_SHARING_VIOLATION, 5}, {51, 19}, {53, 19}, {64, 19}, {65, 19}, {67, 19}, {1222, 19},
        {ERROR_FILE_EXISTS, 10}, {ERROR_INVALID_PARAMETER, 9}, {ERROR_INVALID_NAME, 2},
        {ERROR_ALREADY_EXISTS, 1}, {ERROR_LOCK_VIOLATION, 1}, {1223, 1},
    };
    for (const auto& c : cases) {
        // A sentinel last error is set first, so the check below shows that mapping an error never
        // overwrites the thread's last error.
        SetLastError(12345);
        // Drive C exists and the write flag is false, so neither the missing-drive case nor the
        // read-only case shown in the next test applies here.
        int code = fileErrorFromSystemError(c.error, u"C:\\windows", false);
        DWORD after = GetLastError();
        EXPECT_EQ(code, c.code) << c.error;
        EXPECT_EQ(after, 12345u) << "mapping must leave the last error alone";
    }
}

// ERROR_ACCESS_DENIED becomes kFileReadOnly only for a write to an existing file that has the
// read-only attribute. A read, a writable file or a missing file gives kFileAccessDenied instead.
TEST_F(FileTest, AccessDeniedIsReadOnlyOnlyForWritesToReadOnlyFiles) {
    std::u16string readOnly = path(u"ro.txt");
    std::u16string normal = path(u"rw.txt");
    writeRaw(readOnly, "r");
    writeRaw(normal, "w");
    ASSERT_TRUE(SetFileAttributesW(wc(readOnly), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(fileErrorFromSystemError(ERROR_ACCESS_DENIED, readOnly.c_str(), true), kFileReadOnly);
    EXPECT_EQ(fileErrorFromSystemError(ERROR_ACCESS_DENIED, readOnly.c_str(), false), kFileAccessDenied);
    EXPECT_EQ(fileErrorFromSystemError(ERROR_ACCESS_DENIED, normal.c_str(), true), kFileAccessDenied);
    EXPECT_EQ(fileErrorFromSystemError(ERROR_ACCESS_DENIED, path(u"gone.txt").c_str(), true), kFileAccessDenied);
    // Only a missing drive turns "not found" into code 21.
    EXPECT_EQ(fileErrorFromSystemError(ERROR_PATH_NOT_FOUND, u"Q:\\a\\b", false), kFileNoDrive);
    // Drive C exists, so a missing folder on it stays kFileNoDirectory. A UNC path has no drive
    // letter and gives the same code.
    EXPECT_EQ(fileErrorFromSystemError(ERROR_PATH_NOT_FOUND, u"C:\\no\\b", false), kFileNoDirectory);
    EXPECT_EQ(fileErrorFromSystemError(ERROR_PATH_NOT_FOUND, u"\\\\server\\x", false), kFileNoDirectory);
    EXPECT_EQ(fileErrorFromSystemError(ERROR_FILE_NOT_FOUND, u"C:\\no.txt", false), kFileNotFound);
    // Windows will not delete a read-only file, so the attribute is cleared before TearDown
    // removes the folder.
    SetFileAttributesW(wc(readOnly), FILE_ATTRIBUTE_NORMAL);
}

// Several cases rely on drive Q: not existing. The guard stops the test where that drive is
// present, because those cases would then return other codes.
TEST_F(FileTest, OpenFailuresGiveTheirCodesAndTexts) {
    wchar_t qRoot[] = L"Q:\\";
    ASSERT_EQ(GetDriveTypeW(qRoot), UINT(DRIVE_NO_ROOT_DIR)) << "this prefix must not have a drive Q:";
    writeRaw(path(u"present.txt"), "x");
    // Each case pairs a name and open flags with the expected code. After the open, lastError must
    // hold that code's fixed text and the object must stay closed.
    struct Case { std::u16string name; uint32_t flags; int code; };
    const Case cases[] = {
        {path(u"missing.txt"), kOpenExisting, kFileNotFound},
        {path(u"no folder\\x.txt"), kOpenExisting, kFileNoDirectory},
        {path(u"no folder\\x.txt"), kCreateAlways, kFileNoDirectory},
        {u"Q:\\file", kOpenExisting, kFileNoDrive},
        {u"Q:\\folder\\file", kCreateAlways, kFileNoDrive},
        {path(u"present.txt"), kCreateNew, kFileExists},
        {u"", kOpenAlways, kFileBadName},
    };
    for (const auto& c : cases) {
        File f;
        EXPECT_EQ(f.open(c.name.c_str(), c.flags), c.code) << utf16ToUtf8(c.name);
        EXPECT_STREQ(f.lastError().c_str(), fileErrorText(c.code)) << utf16ToUtf8(c.name);
        EXPECT_FALSE(f.isOpen());
        // An empty name gives kFileBadName and leaves ERROR_INVALID_NAME as the thread's last
        // error.
        if (c.name.empty()) {
            EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_NAME));
        }
    }
    // The narrow-name overload gives the same code for an empty name.
    File narrow;
    EXPECT_EQ(narrow.open("", kOpenAlways), kFileBadName);
}

// Refuses write access to read-only files as Windows does. Wine running as root opens
// them for writing, so the live open cannot show code 13 there.
class WindowsLikeFile : public File {
protected:
    // Reads the attributes before the real create. A write request on an existing read-only file
    // gets a null handle with ERROR_ACCESS_DENIED. Everything else goes to File's own create.
    void* systemCreate(const char16_t* p, uint32_t access, uint32_t share, uint32_t creation,
                       uint32_t attributes) override {
        DWORD existing = GetFileAttributesW(wc(p));
        if ((access & GENERIC_WRITE) && existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        return File::systemCreate(p, access, share, creation, attributes);
    }
};

// The live File is only tested where the system really refuses to open a read-only file for
// writing. The emulating subclass is always tested, so code 13 is checked on every host.
TEST_F(FileTest, ReadOnlyFileOpenedForWritingGives13) {
    std::u16string p = path(u"readonly.txt");
    writeRaw(p, "data");
    ASSERT_TRUE(SetFileAttributesW(wc(p), FILE_ATTRIBUTE_READONLY));
    HANDLE probe = CreateFileW(wc(p), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    bool systemRefuses = probe == INVALID_HANDLE_VALUE;
    if (!systemRefuses) CloseHandle(probe);

    File live;
    WindowsLikeFile emulated;
    std::vector<File*> files = {&emulated};
    if (systemRefuses) files.push_back(&live);
    for (File* f : files) {
        // All three flag sets ask for write access, counting kOpenNoRead as write-only, so each
        // must give kFileReadOnly.
        for (uint32_t flags : {uint32_t(kOpenExisting), uint32_t(kOpenExisting | kOpenNoRead), uint32_t(kOpenAlways)}) {
            int code = f->open(p.c_str(), flags);
            // The last error is read straight after open, to show that open leaves
            // ERROR_ACCESS_DENIED in place after mapping it to code 13.
            DWORD error = GetLastError();
            EXPECT_EQ(code, kFileReadOnly) << std::hex << flags;
            EXPECT_EQ(error, DWORD(ERROR_ACCESS_DENIED)) << "system error stays as it was";
            EXPECT_STREQ(f->lastError().c_str(), "The file's Read-Only attribute is set.");
        }
        // Without write access the open succeeds and reading works. A write is then refused by
        // File itself with its own text.
        ASSERT_EQ(f->open(p.c_str(), kOpenExisting | kOpenNoWrite), kFileOk);
        char buffer[4];
        EXPECT_TRUE(f->readExact(buffer, 4));
        EXPECT_FALSE(f->write("z", 1));
        EXPECT_STREQ(f->lastError().c_str(), "Write access denied");
        f->close();
    }
    SetFileAttributesW(wc(p), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(FileTest, FileLockedByAnotherProcessRetriesThenGives5) {
    std::u16string p = path(u"locked.dat");
    writeRaw(p, "held");
    // The holder keeps the file open, so every open below meets a sharing violation until release
    // is called.
    FileHolder holder(p);
    ASSERT_EQ(holder.error(), "");

    ObservedFile plain;
    EXPECT_EQ(plain.open(p.c_str(), kOpenExisting | kOpenNoWrite | kOpenShareRead), kFileLocked);
    EXPECT_STREQ(plain.lastError().c_str(), "The file is locked by another application.");
    // By default a sharing violation gets one attempt plus five retries 100 ms apart: six creates
    // and five pauses.
    EXPECT_EQ(plain.creates, 6) << "first try plus five retries";
    EXPECT_EQ(plain.pauses, (std::vector<uint32_t>{100, 100, 100, 100, 100}));

    ObservedFile noRetry;
    // kOpenNoSharingRetry allows exactly one attempt and no wait.
    EXPECT_EQ(noRetry.open(p.c_str(), kOpenExisting | kOpenNoSharingRetry), kFileLocked);
    EXPECT_EQ(noRetry.creates, 1);
    EXPECT_TRUE(noRetry.pauses.empty());

    // The 150 ms retry counts as one of the five.
    ObservedFile retryOnce;
    EXPECT_EQ(retryOnce.open(p.c_str(), kOpenExisting | kOpenRetryOnce), kFileLocked);
    // The 150 ms wait replaces the first 100 ms wait, so there are still five pauses and six
    // creates.
    EXPECT_EQ(retryOnce.pauses, (std::vector<uint32_t>{150, 100, 100, 100, 100}));
    EXPECT_EQ(retryOnce.creates, 6);

    // Once the holder lets go, a single attempt with no retries opens the file.
    EXPECT_EQ(holder.release(), 0u);
    File after;
    EXPECT_EQ(after.open(p.c_str(), kOpenExisting | kOpenNoSharingRetry), kFileOk);
}

// kOpenRetryOnce retries once after 150 ms even for a not-found error, giving two creates. Without
// it, a missing file gets no retry at all, because the five-retry loop is only for sharing
// violations.
TEST_F(FileTest, RetryOnceAppliesToAnyFailureButOnlyOnce) {
    ObservedFile f;
    EXPECT_EQ(f.open(path(u"missing.txt").c_str(), kOpenExisting | kOpenRetryOnce), kFileNotFound);
    EXPECT_EQ(f.creates, 2);
    EXPECT_EQ(f.pauses, std::vector<uint32_t>{150});
    ObservedFile g;
    EXPECT_EQ(g.open(path(u"missing.txt").c_str(), kOpenExisting), kFileNotFound);
    EXPECT_EQ(g.creates, 1);
    EXPECT_TRUE(g.pauses.empty());
}

TEST_F(FileTest, SharingFlagsWidenForOneWayOpens) {
    std::u16string p = path(u"shared.txt");
    writeRaw(p, "abc");
    // A write-only open sharing writes also shares reads, so a reader gets in.
    File writer;
    // The writer shares writes only, yet the read-only open below still gets in.
    ASSERT_EQ(writer.open(p.c_str(), kOpenExisting | kOpenNoRead | kOpenShareWrite), kFileOk);
    File reader;
    EXPECT_EQ(reader.open(p.c_str(), kOpenExisting | kOpenNoWrite | kOpenShareRead | kOpenNoSharingRetry), kFileOk);
    // ...and that read-only open sharing reads also shares writes, so a second writer gets in.
    writer.close();
    File writer2;
    EXPECT_EQ(writer2.open(p.c_str(), kOpenExisting | kOpenNoRead | kOpenShareWrite | kOpenNoSharingRetry), kFileOk);
    writer2.close();
    reader.close();
    // Without sharing flags nobody else gets in.
    File exclusive;
    ASSERT_EQ(exclusive.open(p.c_str(), kOpenExisting), kFileOk);
    File other;
    // An exclusive open shares nothing, so even an open offering both sharing flags is refused as
    // locked. kOpenNoSharingRetry spares the five retry waits.
    EXPECT_EQ(other.open(p.c_str(), kOpenExisting | kOpenNoWrite | kOpenShareRead | kOpenShareWrite | kOpenNoSharingRetry),
              kFileLocked);
}

// The checks run in a fixed order: a zero count succeeds first, then a negative count fails, then
// a null buffer fails, all on a file never opened. Access rights, open state and end of file are
// checked after that.
TEST_F(FileTest, ReadExactChecksInOrder) {
    std::u16string p = path(u"five.bin");
    writeRaw(p, "12345");
    char buffer[16] = {};

    File closed;
    EXPECT_TRUE(closed.readExact(buffer, 0)) << "a zero count succeeds without a file";
    EXPECT_FALSE(closed.readExact(buffer, -1));
    EXPECT_STREQ(closed.lastError().c_str(), "Illegal block size -1");
    EXPECT_FALSE(closed.readExact(nullptr, 3));
    EXPECT_STREQ(closed.lastError().c_str(), "read(NULL)");

    File writeOnly;
    ASSERT_EQ(writeOnly.open(p.c_str(), kOpenExisting | kOpenNoRead), kFileOk);
    EXPECT_FALSE(writeOnly.readExact(buffer, 1));
    EXPECT_STREQ(writeOnly.lastError().c_str(), "Read access denied");
    writeOnly.close();

    File f;
    ASSERT_EQ(f.open(p.c_str(), kOpenExisting | kOpenNoWrite | kOpenShareRead), kFileOk);
    f.close();
    // After close, a read reports "File not open" rather than any access or size text.
    EXPECT_FALSE(f.readExact(buffer, 1));
    EXPECT_STREQ(f.lastError().c_str(), "File not open");

    ASSERT_EQ(f.open(p.c_str(), kOpenExisting | kOpenNoWrite | kOpenShareRead), kFileOk);
    ASSERT_TRUE(f.readExact(buffer, 3));
    EXPECT_EQ(std::string(buffer, 3), "123");
    // Only 2 of the 5 bytes remain after reading 3, so a further 3-byte read fails as past the
    // end.
    EXPECT_FALSE(f.readExact(buffer, 3));
    EXPECT_STREQ(f.lastError().c_str(), "Read past end of file");
}

// readSome returns 0 and sets an error text for a zero count or a null buffer. Otherwise it
// returns the bytes read, cut short at the end: 2, then 3 of 16 requested ("345"), then 0.
TEST_F(FileTest, ReadSomeReturnsWhatIsThere) {
    std::u16string p = path(u"five.bin");
    writeRaw(p, "12345");
    File f;
    ASSERT_EQ(f.open(p.c_str(), kOpenExisting | kOpenNoWrite), kFileOk);
    char buffer[16] = {};
    EXPECT_EQ(f.readSome(buffer, 0), 0);
    EXPECT_STREQ(f.lastError().c_str(), "Illegal block size 0");
    EXPECT_EQ(f.readSome(nullptr, 4), 0);
    EXPECT_STREQ(f.lastError().c_str(), "NULL block pointer");
    EXPECT_EQ(f.readSome(buffer, 2), 2);
    EXPECT_EQ(f.readSome(buffer, 16), 3);
    EXPECT_EQ(std::string(buffer, 3), "345");
    EXPECT_EQ(f.readSome(buffer, 16), 0);
}

// Writes go to the system in pieces of at most 0x100000 bytes. For example, 0x280000 bytes become
// two full pieces and a final 0x80000.
TEST_F(FileTest, LargeWritesGoInOneMegabytePieces) {
    struct Case { int32_t bytes; std::vector<uint32_t> pieces; };
    const Case cases[] = {
        {3 * 0x100000, {0x100000, 0x100000, 0x100000}},
        {0x280000, {0x100000, 0x100000, 0x80000}},
        {0x100000, {0x100000}},
        {7, {7}},
    };
    for (const auto& c : cases) {
        std::string data(size_t(c.bytes), '\0');
        // The fill varies with position, so a piece written twice, skipped or out of order would
        // change the contents read back.
        for (size_t i = 0; i < data.size(); ++i) data[i] = char((i * 131 + i / 4093) & 0xFF);
        std::u16string p = path(u"big.bin");
        ObservedFile f;
        ASSERT_EQ(f.open(p.c_str(), kCreateAlways), kFileOk);
        ASSERT_TRUE(f.write(data.data(), c.bytes)) << f.lastError().c_str();
        EXPECT_EQ(f.writes, c.pieces) << c.bytes;
        // Flush-after-write is off by default, so no flush happens.
        EXPECT_EQ(f.flushes, 0);
        EXPECT_EQ(f.size(), c.bytes);
        f.close();
        EXPECT_TRUE(readRaw(p) == data) << "contents of " << c.bytes << " bytes";
    }
}

TEST_F(FileTest, WriteFailuresAndFlush) {
    ObservedFile f;
    ASSERT_EQ(f.open(path(u"w.bin").c_str(), kCreateAlways), kFileOk);
    // A zero-length write succeeds and a negative length fails with a text. Neither reaches
    // systemWrite, so writes stays empty.
    EXPECT_TRUE(f.write("", 0));
    EXPECT_FALSE(f.write("abc", -5));
    EXPECT_STREQ(f.lastError().c_str(), "Illegal block size -5");
    EXPECT_TRUE(f.writes.empty());

    // With flush-after-write on, each successful write is followed by exactly one flush.
    f.setFlushAfterWrite(true);
    EXPECT_TRUE(f.write("abc", 3));
    EXPECT_EQ(f.flushes, 1);

    // The system reports 3 bytes for a 4-byte request, so the write fails with a fixed text and
    // the flush is skipped.
    f.shortBy = 1;
    EXPECT_FALSE(f.write("abcd", 4));
    EXPECT_STREQ(f.lastError().c_str(), "Not all data could be written");
    EXPECT_EQ(f.flushes, 1) << "no flush after a failed write";

    f.shortBy = 0;
    // An injected system failure makes lastError the system's own message for that error, with no
    // trailing newline, rather than any fixed file text.
    f.failWriteWith = ERROR_HANDLE_DISK_FULL;
    EXPECT_FALSE(f.write("abcd", 4));
    std::string expected = narrowCopy(systemErrorMessage(ERROR_HANDLE_DISK_FULL));
    EXPECT_STREQ(f.lastError().c_str(), expected.c_str());
    EXPECT_NE(expected, fileErrorText(1));
    EXPECT_FALSE(expected.empty());
    EXPECT_NE(expected.back(), '\n');

    File closed;
    // A write on a never-opened File fails before any system call, with the same text a read
    // gives.
    EXPECT_FALSE(closed.write("a", 1));
    EXPECT_STREQ(closed.lastError().c_str(), "File not open");
}

// seek returns the new position. seekRelative adds to the current position (2 + 3 = 5), and
// seekFromEnd(-1) on 10 bytes gives 9. A seek to 5 << 32 succeeds, so offsets are 64-bit. A
// negative position, and every call after close, gives -1.
TEST_F(FileTest, SeekTellSizeAndAppend) {
    std::u16string p = path(u"ten.bin");
    writeRaw(p, "0123456789");
    File f;
    ASSERT_EQ(f.open(p.c_str(), kOpenExisting), kFileOk);
    EXPECT_EQ(f.size(), 10);
    EXPECT_EQ(f.seek(2), 2);
    EXPECT_EQ(f.seekRelative(3), 5);
    char c = 0;
    ASSERT_TRUE(f.readExact(&c, 1));
    EXPECT_EQ(c, '5');
    EXPECT_EQ(f.seekFromEnd(-1), 9);
    EXPECT_EQ(f.tell(), 9);
    EXPECT_EQ(f.seek(int64_t(5) << 32), int64_t(5) << 32) << "64-bit offsets pass through";
    EXPECT_EQ(f.seek(-1), -1);
    f.close();
    EXPECT_EQ(f.tell(), -1);
    EXPECT_EQ(f.seek(0), -1);
    EXPECT_EQ(f.size(), -1);

    File appender;
    // kOpenAppend sets the position to the end at open, here 10, so the write lands after the
    // existing bytes.
    ASSERT_EQ(appender.open(p.c_str(), kOpenExisting | kOpenAppend), kFileOk);
    EXPECT_EQ(appender.tell(), 10);
    ASSERT_TRUE(appender.write("AB", 2));
    appender.close();
    EXPECT_EQ(readRaw(p), "0123456789AB");
}

// readWhole reads from the current position to the end. writeWhole replaces the contents from the
// start and cuts the file off after them: "short" leaves 5 bytes, and readWhole from position 2
// gives "ort".
TEST_F(FileTest, ReadWholeAndWriteWhole) {
    std::u16string p = path(u"whole.txt");
    writeRaw(p, "a longer first version");
    File f;
    ASSERT_EQ(f.open(p.c_str(), kOpenExisting), kFileOk);
    String all;
    ASSERT_TRUE(f.readWhole(all));
    EXPECT_EQ(all.narrow(), "a longer first version");
    ASSERT_TRUE(f.writeWhole(String("short")));
    EXPECT_EQ(f.size(), 5) << "write whole ends the file after the data";
    ASSERT_EQ(f.seek(2), 2);
    String rest;
    ASSERT_TRUE(f.readWhole(rest));
    EXPECT_EQ(rest.narrow(), "ort");
    f.close();
    EXPECT_EQ(readRaw(p), "short");
}

TEST_F(FileTest, CloseAfterOpenAndCreationModes) {
    std::u16string p = path(u"probe.txt");
    File f;
    // The raw flag value 0xB19 gives kFileNotFound while the file is missing. Once the file exists
    // it gives kFileOk and leaves the object closed.
    EXPECT_EQ(f.open(p.c_str(), 0xB19), kFileNotFound);
    // kOpenCloseAfter creates the file and closes it again at once, so the result is kFileOk but
    // isOpen is false.
    EXPECT_EQ(f.open(p.c_str(), kCreateNew | kOpenCloseAfter), kFileOk);
    EXPECT_FALSE(f.isOpen());
    EXPECT_TRUE(exists(p));
    EXPECT_EQ(f.open(p.c_str(), 0xB19), kFileOk);
    EXPECT_FALSE(f.isOpen());
    writeRaw(p, "old contents");
    // kOpenAlways keeps the 12 existing bytes, while kCreateAlways on the next open empties the
    // file.
    ASSERT_EQ(f.open(p.c_str(), kOpenAlways), kFileOk);
    EXPECT_EQ(f.size(), 12) << "open-or-create keeps contents";
    ASSERT_EQ(f.open(p.c_str(), kCreateAlways), kFileOk);
    EXPECT_EQ(f.size(), 0) << "create-or-truncate empties";
}

// kOpenLoadIntoMemory reads the whole file into a buffer. Reads, seeks and writes then act on that
// buffer, and the file on disk is left unchanged.
TEST_F(FileTest, MemoryModeReadsAndAppendsInMemory) {
    std::u16string p = path(u"mem.txt");
    writeRaw(p, "hello world");
    File f;
    ASSERT_EQ(f.open(p.c_str(), kOpenExisting | kOpenLoadIntoMemory | kOpenShareRead), kFileOk);
    ASSERT_TRUE(f.inMemory());
    EXPECT_EQ(f.size(), 11);
    char buffer[16] = {};
    ASSERT_TRUE(f.readExact(buffer, 5));
    EXPECT_EQ(std::string(buffer, 5), "hello");
    // After 5 of 11 bytes are read, a 16-byte readSome returns only the 6 bytes left.
    EXPECT_EQ(f.readSome(buffer, 16), 6) << "read some is cut to what remains";
    EXPECT_FALSE(f.readExact(buffer, 1));
    EXPECT_STREQ(f.lastError().c_str(), "Read past end of file");
    // Memory seeks past the size fail: 12 is beyond the 11 bytes.
    EXPECT_EQ(f.seek(12), -1);
    EXPECT_EQ(f.seekFromEnd(-5), 6);
    // Only 5 bytes remain after seekFromEnd(-5) gives 6, so a 6-byte read fails and the position
    // stays at 6.
    EXPECT_FALSE(f.readExact(buffer, 6));
    EXPECT_EQ(f.tell(), 6) << "a failed memory read consumes nothing";
    EXPECT_FALSE(f.memoryChanged());
    // The write lands after the last byte even though the position is 6, growing the buffer to 13
    // bytes and setting memoryChanged.
    ASSERT_TRUE(f.write("!!", 2));
    EXPECT_TRUE(f.memoryChanged());
    EXPECT_EQ(std::string(f.memoryData().begin(), f.memoryData().end()), "hello world!!");
    f.close();
    EXPECT_EQ(readRaw(p), "hello world") << "memory mode leaves the file alone";

    File writeOnly;
    // A write-only open cannot read the file in, so open fails with kFileReadIntoMemory and the
    // object stays closed.
    EXPECT_EQ(writeOnly.open(p.c_str(), kOpenExisting | kOpenNoRead | kOpenLoadIntoMemory), kFileReadIntoMemory);
    EXPECT_FALSE(writeOnly.isOpen());
    EXPECT_STREQ(writeOnly.lastError().c_str(), "Failed to read the file into memory.");
}

TEST_F(FileTest, NameKindsAndNarrowNames) {
    File inTemp;
    // The leaf gets one letter chosen by process id modulo 26, so process id 28 gives 'c'.
    std::u16string leaf = u"ventrolo_kind_" + std::u16string(1, char16_t(u'a' + GetCurrentProcessId() % 26)) + u".txt";
    // The temporary-folder kinds always create or truncate.
    ASSERT_EQ(inTemp.open(leaf.c_str(), kOpenExisting | kNameInTempFolder), kFileOk);
    // kNameInTempFolder puts the leaf in the system temporary folder, and wideName returns the
    // full joined path.
    EXPECT_EQ(inTemp.wideName().wideView(), systemTempFolder() + leaf);
    inTemp.close();
    EXPECT_TRUE(exists(systemTempFolder() + leaf));
    DeleteFileW(wc(systemTempFolder() + leaf));

    File newTemp;
    // kNameNewTempFile ignores the null name and makes a fresh file starting with "KWT" in the
    // temporary folder. name() gives its narrow copy.
    ASSERT_EQ(newTemp.open(static_cast<const char*>(nullptr), kNameNewTempFile), kFileOk);
    std::u16string made(newTemp.wideName().wideView());
    EXPECT_EQ(made.rfind(systemTempFolder() + u"KWT", 0), 0u) << utf16ToUtf8(made);
    EXPECT_EQ(newTemp.name().narrow(), narrowCopy(made));
    newTemp.close();
    EXPECT_TRUE(exists(made));
    DeleteFileW(wc(made));

    // A narrow name with the '|' marker is UTF-8.
    std::string utf8Name = "|" + utf16ToUtf8(dir_) + "\\caf\xC3\xA9 \xE6\x97\xA5.txt";
    // The '|' marker is dropped before opening, as the wide-named file found below shows. name()
    // still returns the string exactly as it was given.
    File f;
    ASSERT_EQ(f.open(utf8Name.c_str(), kCreateAlways), kFileOk);
    EXPECT_EQ(f.name().narrow(), utf8Name);
    f.close();
    EXPECT_TRUE(exists(path(u"caf\u00e9 \u65e5.txt")));
}

// Throws the text, so the test catches it instead of the process ending. The function never
// returns normally, which matches [[noreturn]].
[[noreturn]] void throwingFatalHandler(const std::u16string& text) { throw text; }

// With kOpenRequired, a failed open passes the fatal handler a heading, CRLF, the path, a blank
// line and the error text. A successful open calls no handler. The previous handler is put back at
// the end.
TEST_F(FileTest, RequiredOpenFailureEndsThroughFatalHandler) {
    FatalHandler previous = setFatalHandler(throwingFatalHandler);
    std::u16string p = path(u"needed.dat");
    std::u16string caught;
    File f;
    try {
        f.open(p.c_str(), kOpenExisting | kOpenRequired);
    } catch (const std::u16string& text) {
        caught = text;
    }
    EXPECT_EQ(caught, u"Failed to open required file:\r\n" + p + u"\r\n\r\nThe file was not found.");
    writeRaw(p, "ok");
    caught.clear();
    try {
        EXPECT_EQ(f.open(p.c_str(), kOpenExisting | kOpenRequired), kFileOk);
    } catch (const std::u16string& text) {
        caught = text;
    }
    EXPECT_EQ(caught, u"");
    setFatalHandler(previous);
}

// Wine does not make ReadFile honour another handle's locks, so a second handle's own
// lock attempt shows whether a range is held.
TEST_F(FileTest, LockedRangesHeldUntilUnlockedOrClosed) {
    std::u16string p = path(u"ranges.bin");
    writeRaw(p, "0123456789");
    File owner;
    ASSERT_EQ(owner.open(p.c_str(), kOpenExisting | kOpenShareRead | kOpenShareWrite), kFileOk);
    ASSERT_TRUE(owner.lockRange(0, 4));
    ASSERT_TRUE(owner.lockRange(6, 2));
    File other;
    ASSERT_EQ(other.open(p.c_str(), kOpenExisting | kOpenShareRead | kOpenShareWrite), kFileOk);
    // Byte 2 lies inside the owner's lock on bytes 0 to 3, so the other handle's lock fails and
    // sets an error text.
    EXPECT_FALSE(other.lockRange(2, 1));
    EXPECT_FALSE(other.lastError().empty());
    // Unlocking bytes 4 to 5 fails because that range was never locked, and a zero-length unlock
    // fails too.
    EXPECT_FALSE(owner.unlockRange(4, 2)) << "never locked";
    EXPECT_FALSE(owner.unlockRange(0, 0));
    ASSERT_TRUE(owner.unlockRange(0, 4));
    EXPECT_TRUE(other.lockRange(2, 1));
    EXPECT_TRUE(other.unlockRange(2, 1));

    // Byte 7 lies in the owner's range of bytes 6 to 7, which is still locked.
    EXPECT_FALSE(other.lockRange(7, 1));
    // A second handle to the same open file keeps its locks alive unless the object
    // unlocks them itself when it closes.
    HANDLE twin = nullptr;
    // The duplicate keeps the underlying file object open after owner closes, so the lock could
    // outlive the close.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), owner.handle(), GetCurrentProcess(), &twin, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    owner.close();
    // Succeeds only because close unlocks the remaining range itself before releasing its handle.
    EXPECT_TRUE(other.lockRange(7, 1)) << "closing releases what is still locked";
    CloseHandle(twin);
}

// VirtualQuery shows the view's pages as committed while the file is open and free once close has
// run.
TEST_F(FileTest, MappedViewIsReleasedOnClose) {
    std::u16string p = path(u"mapped.bin");
    writeRaw(p, "mapped contents");
    File f;
    ASSERT_EQ(f.open(p.c_str(), kOpenExisting | kOpenNoWrite | kOpenShareRead), kFileOk);
    auto* view = static_cast<const char*>(f.mapView());
    ASSERT_NE(view, nullptr) << f.lastError().c_str();
    EXPECT_EQ(std::string(view, 15), "mapped contents");
    MEMORY_BASIC_INFORMATION info;
    ASSERT_EQ(VirtualQuery(view, &info, sizeof info), sizeof info);
    EXPECT_EQ(info.State, DWORD(MEM_COMMIT));
    f.close();
    ASSERT_EQ(VirtualQuery(view, &info, sizeof info), sizeof info);
    EXPECT_EQ(info.State, DWORD(MEM_FREE)) << "the view is unmapped on close";
}

TEST_F(FileTest, RemoveDirectoryRefusesRootsAndClearsShellFiles) {
    std::vector<std::u16string> deleted;
    FileDeleteRoutine recordingDeleter = [&deleted](const char16_t* p) {
        deleted.push_back(p);
        return DeleteFileW(wc(p)) != FALSE;
    };
    // Drive roots in several forms, and a bare backslash, fail with ERROR_BAD_PATHNAME before the
    // delete routine is ever called.
    for (const char16_t* root : {u"C:\\", u"C:", u"c:\\", u"\\"}) {
        SetLastError(0);
        EXPECT_FALSE(removeDirectory(std::u16string_view(root), 0, recordingDeleter));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_PATHNAME));
    }
    EXPECT_TRUE(deleted.empty()) << "nothing is touched for a drive root";
    EXPECT_TRUE(exists(u"C:\\windows"));

    std::u16string folder = path(u"shown");
    ASSERT_TRUE(CreateDirectoryW(wc(folder), nullptr));
    writeRaw(folder + u"\\thumbs.db", "t");
    writeRaw(folder + u"\\desktop.ini", "d");
    // Flag bit 0 keeps thumbs.db and desktop.ini, so the folder is not empty and removal fails
    // with ERROR_DIR_NOT_EMPTY.
    EXPECT_FALSE(removeDirectory(std::u16string_view(folder), 1, recordingDeleter)) << "flag bit 0 keeps the shell files";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DIR_NOT_EMPTY));
    EXPECT_TRUE(deleted.empty());
    EXPECT_TRUE(exists(folder + u"\\thumbs.db"));

    // Without the flag, both shell files are deleted through the routine in this order and then
    // the folder goes. A trailing backslash is accepted.
    EXPECT_TRUE(removeDirectory(std::u16string_view(folder + u"\\"), 0, recordingDeleter));
    EXPECT_FALSE(exists(folder));
    EXPECT_EQ(deleted, (std::vector<std::u16string>{folder + u"\\thumbs.db", folder + u"\\desktop.ini"}));

    // The overload without a routine reports ERROR_PATH_NOT_FOUND for a folder that is already
    // gone.
    EXPECT_FALSE(removeDirectory(std::u16string_view(folder), 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));

    std::u16string other = path(u"with file");
    ASSERT_TRUE(CreateDirectoryW(wc(other), nullptr));
    writeRaw(other + u"\\keep.txt", "k");
    // Only the two shell files are cleared, so any other file keeps the folder from being removed
    // and is itself left in place.
    EXPECT_FALSE(removeDirectory(std::u16string_view(other), 0, recordingDeleter));
    EXPECT_TRUE(exists(other + u"\\keep.txt"));
}

TEST(DiskFreeSpace, DriveCAndBadPaths) {
    uint64_t freeBytes = 0, totalBytes = 0;
    ASSERT_TRUE(diskFreeSpace(std::u16string_view(u"c:\\windows\\system32"), &freeBytes, &totalBytes));
    EXPECT_GT(totalBytes, 0u);
    EXPECT_LE(freeBytes, totalBytes);
    uint64_t clusterFree = 0, clusterTotal = 0;
    ASSERT_TRUE(diskFreeSpaceByClusters(std::u16string_view(u"C:"), &clusterFree, &clusterTotal));
    EXPECT_LE(clusterFree, clusterTotal);
    // The cluster form describes the same drive, give or take rounding to whole clusters.
    EXPECT_NEAR(double(clusterTotal), double(totalBytes), double(totalBytes) / 100);
    uint64_t narrowTotal = 0;
    // The narrow overload accepts null for free bytes and reports the same total as the wide call.
    EXPECT_TRUE(diskFreeSpace(std::string_view("C:\\"), nullptr, &narrowTotal));
    EXPECT_EQ(narrowTotal, totalBytes);
    // An empty path, a bad drive letter, a UNC share and a missing drive all fail.
    for (const char16_t* bad : {u"", u"1:\\", u"\\\\server\\share", u"Q:\\"}) {
        EXPECT_FALSE(diskFreeSpace(std::u16string_view(bad), &freeBytes, &totalBytes)) << utf16ToUtf8(bad);
    }
}

// Each call creates its file, so the second call cannot pick the same name as the first.
TEST_F(FileTest, TemporaryFileNames) {
    std::u16string first = temporaryFileName(dir_);
    std::u16string second = temporaryFileName(dir_);
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second);
    EXPECT_EQ(first.rfind(dir_ + u"\\KWT", 0), 0u) << utf16ToUtf8(first);
    EXPECT_TRUE(exists(first));

    std::u16string logName = temporaryFileName(dir_, u"log");
    // An extension is accepted with or without its leading dot, and the result has exactly one dot
    // before it.
    std::u16string dotted = temporaryFileName(dir_, u".txt");
    EXPECT_EQ(logName.rfind(dir_ + u"\\KWT", 0), 0u);
    EXPECT_EQ(logName.substr(logName.size() - 4), u".log");
    EXPECT_EQ(dotted.substr(dotted.size() - 4), u".txt");
    EXPECT_TRUE(exists(logName));
    // Four files remain: first, second and the two with extensions. No .tmp file is left behind.
    EXPECT_EQ(listFolder(dir_).size(), 4u) << "no .tmp left behind by the renames";

    std::u16string missing = path(u"no such folder");
    // A missing folder falls back to the system temporary folder, unless the third argument is
    // true, in which case the result is empty.
    std::u16string fallback = temporaryFileName(missing);
    EXPECT_EQ(fallback.rfind(systemTempFolder() + u"KWT", 0), 0u) << utf16ToUtf8(fallback);
    DeleteFileW(wc(fallback));
    EXPECT_EQ(temporaryFileName(missing, {}, true), u"");
}

// With flags 0, an existing " (n)" is replaced by the given number. With flag 1, the number used
// is the larger of the given number and n + 1: "report (7).txt" with 2 gives 8, with 9 gives 9. A
// non-numeric parenthesis is kept, and a new number is appended after it.
TEST(NumberName, Table) {
    struct Case { const char16_t* name; int number; uint32_t flags; const char16_t* result; int used; };
    const Case cases[] = {
        {u"report.txt", 2, 0, u"report (2).txt", 2},
        {u"report.txt", 3, 1, u"report (3).txt", 3},
        {u"report (2).txt", 3, 0, u"report (3).txt", 3},
        {u"report (7).txt", 2, 0, u"report (2).txt", 2},
        {u"report (7).txt", 2, 1, u"report (8).txt", 8},
        {u"report (7).txt", 9, 1, u"report (9).txt", 9},
        {u"report(4).txt", 2, 1, u"report (5).txt", 5},
        {u"report (x).txt", 2, 1, u"report (x) (2).txt", 2},
        {u"report ().txt", 2, 1, u"report () (2).txt", 2},
        {u"README", 2, 0, u"README (2)", 2},
        {u"archive.tar.gz", 2, 0, u"archive.tar (2).gz", 2},
        {u"C:\\my.dir\\file", 2, 0, u"C:\\my.dir\\file (2)", 2},
        {u"C:\\dir\\.profile", 2, 0, u"C:\\dir\\.profile (2)", 2},
        {u"C:\\dir (3)\\file.txt", 2, 1, u"C:\\dir (3)\\file (2).txt", 2},
        {u"caf\u00e9.doc", 12, 0, u"caf\u00e9 (12).doc", 12},
    };
    // Only the last dot of the leaf starts the extension. Dots and numbers in folder names are
    // ignored, and a leaf that starts with a dot counts as having no extension.
    for (const auto& c : cases) {
        std::u16string wide = c.name;
        EXPECT_EQ(numberName(wide, c.number, c.flags), c.used) << utf16ToUtf8(c.name);
        EXPECT_EQ(wide, c.result) << utf16ToUtf8(c.name);
        std::string narrow = narrowCopy(c.name);
        // The narrow form must give the same number and the same name as the wide form.
        EXPECT_EQ(numberName(narrow, c.number, c.flags), c.used);
        EXPECT_EQ(wideCopy(narrow), c.result) << narrow;
    }
}

}  // namespace
