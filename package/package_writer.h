#pragma once
// Assembling an installer (the builder's side): the stub with a new `.setup` section that
// holds the header, the settings stream and the data area. The installer is written as
// it grows, so that a payload of any size passes through a few blocks of memory: the
// header's sizes and check words and the stub's PE headers are written first as
// placeholders and put right when the end is reached.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "package/entry_source.h"
#include "package/header.h"
#include "package/package_file.h"
#include "package/settings.h"

struct PackageContent {
    Settings settings;                 // ProductFlags bit 5 compresses the blocks
    uint32_t productFlags2 = 0;        // bit 12 enciphers with `key`
    uint8_t key[8] = {};
    std::vector<PackageFile> files;
    std::vector<std::string> fileData; // one per file, when the data is held in memory
    size_t blockSize = 1 << 20;        // entry-stream bytes per block

    // Only for making damaged packages in tests: change the records before they are cut
    // into blocks, add bytes after the last record, allow a block to end inside a length word.
    std::function<void(std::vector<std::string>& records)> recordHook;
    std::string streamTail;
    std::string areaTail;              // bytes after the last block
    bool splitLengthWords = false;
};

// The data of the file entries, asked for in entry order.
class EntryData {
public:
    virtual ~EntryData() = default;
    // The size of entry i's data, known before it is read (the size table and the
    // record's length word come first).
    virtual uint64_t size(size_t index) const = 0;
    // Makes entry i's data ready for reading.
    virtual bool open(size_t index, std::string& error) = 0;
    // The next bytes of the open entry, at most `capacity`; `got` is 0 at its end.
    virtual bool read(uint8_t* buffer, size_t capacity, size_t& got, std::string& error) = 0;
};

// The data held in `content.fileData`.
class MemoryEntryData : public EntryData {
public:
    explicit MemoryEntryData(const std::vector<std::string>& data) : data_(data) {}
    uint64_t size(size_t index) const override { return data_[index].size(); }
    bool open(size_t index, std::string& error) override;
    bool read(uint8_t* buffer, size_t capacity, size_t& got, std::string& error) override;

private:
    const std::vector<std::string>& data_;
    size_t index_ = 0, position_ = 0;
};

// Where the installer goes: bytes appended in order, and bytes already written replaced
// in place.
class InstallerSink {
public:
    virtual ~InstallerSink() = default;
    virtual bool append(const void* data, size_t size) = 0;
    virtual bool overwrite(uint64_t offset, const void* data, size_t size) = 0;
};

class MemorySink : public InstallerSink {
public:
    explicit MemorySink(std::string& out) : out_(out) { out_.clear(); }
    bool append(const void* data, size_t size) override;
    bool overwrite(uint64_t offset, const void* data, size_t size) override;

private:
    std::string& out_;
};

// Turns the entry stream's blocks into stored blocks (encodeBlock), handing them to
// `emit` in the order they were given. The plain one works inline; the builder has one
// that spreads the work over threads and gives the same bytes.
class BlockEncoder {
public:
    using Emit = std::function<bool(const std::string& framed)>;
    virtual ~BlockEncoder() = default;
    // Starts a data area with these options; framed blocks go to `emit`.
    virtual void start(const EntrySourceOptions& options, Emit emit) = 0;
    // The next block; the encoder may take its bytes and leave another buffer in `raw`.
    virtual bool push(std::string& raw) = 0;
    // Waits for every block given and emits it; false when a push or emit failed.
    virtual bool finish() = 0;
};

class InlineBlockEncoder : public BlockEncoder {
public:
    void start(const EntrySourceOptions& options, Emit emit) override;
    bool push(std::string& raw) override;
    bool finish() override { return ok_; }

private:
    EntrySourceOptions options_;
    uint8_t key_[8] = {};
    Emit emit_;
    ZlibDeflater deflater_;
    PackageCipher cipher_;
    std::string framed_;
    bool ok_ = true;
};

// What stopped a build. `engineCode` is the corrupt-package code with which the engine
// would refuse the result (0 when the reason is not such a limit); `entry` is the file
// entry concerned, or -1.
struct WriteFailure {
    std::string reason;
    int engineCode = 0;
    long entry = -1;
};

struct WriteProgress {
    size_t entriesDone = 0;
    uint64_t dataBytesRead = 0;        // of the entries' data
};

struct WriteOptions {
    BlockEncoder* encoder = nullptr;   // null: inline, on the calling thread
    // Called now and then while the data area is written (after each piece of data).
    std::function<void(const WriteProgress&)> progress;
};

// Writes the installer: stub, `.setup` section, correct PE checksum. The entries' data
// comes from `data`; their records from `content.files`. Checks the limits of the format
// (docs/package-format.md) and fails with the engine's code where one applies.
bool writeInstaller(const std::string& stub, const PackageContent& content, EntryData& data, InstallerSink& sink,
                    const WriteOptions& options, WriteFailure& failure);

// A whole installer in memory (tests, the corruption tool): the data of `content.fileData`.
bool buildInstaller(const std::string& stub, const PackageContent& content, std::string& exe,
                    std::string& error);

// The reverse: the stub without its package section and the package's content, read with
// the engine's checks. Returns 0 or the code that stopped the reading.
int unpackInstaller(const std::string& exe, std::string& stub, PackageContent& content);
