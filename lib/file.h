#pragma once
// The file class: every file the engine reads or writes goes through it. Opens by a
// compact flag word, retries briefly on sharing violations, reports failures as numbered
// file error codes with fixed texts and keeps the text of the last failure.
#include <cstdint>
#include <string>
#include <vector>

#include "lib/string.h"

// File error codes returned by File::open (and stored by other file helpers).
enum FileError : int {
    kFileOk = 0,
    kFileUnknown = 1,
    kFileBadName = 2,
    kFileNotFound = 3,
    kFileNoDirectory = 4,
    kFileLocked = 5,
    kFileReadIntoMemory = 6,
    kFileWriteFailed = 7,
    kFileTooManyOpen = 8,
    kFileBadParameter = 9,
    kFileExists = 10,
    kFileTooManyIndexed = 11,
    kFileAccessDenied = 12,
    kFileReadOnly = 13,
    kFileCorrupted = 14,
    kFileDeleteFailed = 15,
    kFileTooLarge = 16,
    kFileAborted = 17,
    kFileCreateDirectory = 18,
    kFileBadNetworkPath = 19,
    kFileNotReady = 20,
    kFileNoDrive = 21,
    kFileEraseVerify = 22,
};

// Fixed English text of a file error code; unknown codes give code 1's text.
const char* fileErrorText(int code);
// The same text converted from the ANSI code page.
std::u16string fileErrorTextWide(int code);

// Open flags. The low two bits choose the creation mode.
enum FileOpenFlags : uint32_t {
    kOpenAlways = 0,               // OPEN_ALWAYS
    kOpenExisting = 1,             // OPEN_EXISTING
    kCreateNew = 2,                // CREATE_NEW
    kCreateAlways = 3,             // CREATE_ALWAYS
    kCreationMask = 3,
    kOpenNoRead = 0x8,
    kOpenNoWrite = 0x10,
    kOpenRequired = 0x20,          // a failure ends the program through the fatal-error stop
    kOpenRetryOnce = 0x40,         // after the first failure wait 150 ms and try again
    kOpenLoadIntoMemory = 0x80,
    kOpenShareRead = 0x100,
    kOpenShareWrite = 0x200,
    kOpenAppend = 0x400,
    kOpenCloseAfter = 0x800,       // test or create-only open
    kOpenNoSharingRetry = 0x1000,
    kOpenWideName = 0x2000,
    kNameKindMask = 0xE0000000,
    kNameIsPath = 0,
    kNameNewTempFile = 0x20000000, // new temporary file in the system's temporary folder
    kNameInTempFolder = 0x60000000,// the name is a file name in the system's temporary folder
};

constexpr uint32_t kFileAttributeNormal = 128;   // FILE_ATTRIBUTE_NORMAL
constexpr int32_t kFileWritePiece = 0x100000;    // largest single system write

class File {
public:
    File();
    virtual ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens by the flag word; returns a file error code (0 on success). The narrow form
    // (a leading '|' marks UTF-8) clears kOpenWideName; the wide form sets it. The
    // attributes word goes to CreateFileW unchanged.
    int open(const char* name, uint32_t flags, uint32_t attributes = kFileAttributeNormal);
    int open(const char16_t* name, uint32_t flags, uint32_t attributes = kFileAttributeNormal);
    void close();

    bool isOpen() const { return handle_ != nullptr || memoryMode_; }
    void* handle() const { return handle_; }
    const String& name() const { return name_; }          // narrow form
    const String& wideName() const { return wideName_; }  // UTF-16
    const String& lastError() const { return lastError_; }
    bool canRead() const { return readAccess_; }
    bool canWrite() const { return writeAccess_; }

    // All-or-nothing block read: false unless exactly `count` bytes were read.
    bool readExact(void* buffer, int32_t count);
    // Reads up to `count` bytes; returns how many (0 at the end or on failure).
    int32_t readSome(void* buffer, int32_t count);
    // Writes all bytes in pieces of at most 1 MiB; false if any piece fails or is short.
    bool write(const void* buffer, int32_t count);
    void setFlushAfterWrite(bool on) { flushAfterWrite_ = on; }

    // Seeks return the new position, or -1 on failure.
    int64_t seek(int64_t offset);
    int64_t seekRelative(int64_t offset);
    int64_t seekFromEnd(int64_t offset);
    int64_t tell();
    int64_t size();

    // Reads from the current position to the end into `out` (the whole file when at 0).
    bool readWhole(String& out);
    // Seeks to 0, writes all bytes and ends the file there.
    bool writeWhole(const void* data, int32_t count);
    bool writeWhole(const String& data) { return writeWhole(data.bytes(), data.byteLength()); }

    // Byte-range locks; every range still locked is unlocked on close.
    bool lockRange(int64_t offset, int64_t count);
    bool unlockRange(int64_t offset, int64_t count);

    // Maps the whole file (read-only, or read-write with write access); the view is
    // released on close. Null on failure.
    void* mapView();

    // Memory mode: reads and writes use an in-memory stream (kOpenLoadIntoMemory).
    bool inMemory() const { return memoryMode_; }
    const std::vector<uint8_t>& memoryData() const { return memory_; }
    bool memoryChanged() const { return memoryChanged_; }

protected:
    // The system calls, one per attempt or piece; tests override them to observe or
    // inject failures. Each sets the thread's last error as the system would.
    virtual void* systemCreate(const char16_t* path, uint32_t access, uint32_t share,
                               uint32_t creation, uint32_t attributes);
    virtual bool systemRead(void* buffer, uint32_t count, uint32_t* done);
    virtual bool systemWrite(const void* buffer, uint32_t count, uint32_t* done);
    virtual bool systemFlush();
    virtual void pause(uint32_t milliseconds);

private:
    struct LockedRange { int64_t offset; int64_t count; };

    int openName(const void* name, uint32_t flags, uint32_t attributes);
    bool resolveName(const void* name, uint32_t flags, uint32_t* creation);
    bool loadIntoMemory();
    void fail(const char* text);
    void failFormat(const char* format, int value);
    void failWithSystemMessage();
    bool checkReadable();

    void* handle_ = nullptr;
    String name_;
    String wideName_;
    String lastError_;
    bool memoryMode_ = false;
    std::vector<uint8_t> memory_;
    size_t memoryPosition_ = 0;
    bool memoryChanged_ = false;
    bool readAccess_ = true;     // false only after a write-only open
    bool writeAccess_ = true;    // false only after a read-only open
    bool flushAfterWrite_ = false;
    std::vector<LockedRange> lockedRanges_;
    void* mapping_ = nullptr;
    void* view_ = nullptr;
};

// File error code for a system error met while opening `widePath` (exposed for the
// helpers that store codes): the drive and read-only checks look at the path.
int fileErrorFromSystemError(uint32_t systemError, const char16_t* widePath, bool wantWrite);

// The system's message text for an error number, without the trailing line break.
std::u16string systemErrorMessage(uint32_t systemError);
// The same text, but empty when the system has none for the number, for callers that word
// their own fallback.
std::u16string systemMessageText(uint32_t systemError);
