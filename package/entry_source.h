#pragma once
// The file data area: a chain of checked blocks, each deciphered and inflated as the
// package says, whose concatenation is the entry stream of length-prefixed records.
// Blocks are prepared one at a time as the records need them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "package/cipher.h"
#include "package/header.h"

struct EntrySourceOptions {
    bool enciphered = false;      // ProductFlags2 bit 12
    const uint8_t* key = nullptr; // 8 bytes when enciphered
    bool compressed = false;      // ProductFlags bit 5
};

class EntrySource {
public:
    EntrySource(const uint8_t* area, size_t length, const EntrySourceOptions& options);

    // The next whole record. Codes: 61 (block length not above 0), 63 (block longer than
    // the bytes left after its header, or the area ends while a record is incomplete), 62
    // (block checksum), 60 (inflation), 83 (a length word split between two blocks), 100
    // (a record longer than `maxLength`, checked before anything is buffered for it).
    // The bytes stay valid until the next call.
    int next(const uint8_t*& record, size_t& length, size_t maxLength = SIZE_MAX);
    // After the last entry: 80 when bytes of the area are left, 83 when bytes of the
    // entry stream are left.
    int finish() const;

    int32_t taken() const { return taken_; }
    size_t bufferedBytes() const { return stream_.size() - consumed_; }

private:
    int appendBlock();

    const uint8_t* area_;
    size_t length_;
    size_t areaPos_ = 0;
    int32_t taken_ = 0;
    EntrySourceOptions options_;
    PackageCipher cipher_;
    std::string stream_;          // prepared blocks not yet consumed
    std::string block_;           // scratch: a deciphered block
    std::string inflated_;        // scratch: an inflated block
    size_t consumed_ = 0;
};

// The builder's side: the entry stream cut into blocks of `blockSize` bytes (at least 4)
// as it is written, never through a record's length word; each finished block goes to
// `emit` (which may take its bytes) in stream order. `splitWords` lets blocks end
// anywhere (only for making damaged packages).
class BlockCutter {
public:
    using Emit = std::function<bool(std::string& block)>;
    BlockCutter(size_t blockSize, Emit emit, bool splitWords = false);

    // A record's length word; starts a new block when fewer than 4 bytes are left in this one.
    bool lengthWord(uint32_t length);
    bool append(const void* data, size_t size);
    // Emits the last block, if any bytes are left.
    bool finish();

private:
    bool flush();

    size_t blockSize_;
    Emit emit_;
    bool splitWords_;
    std::string block_;
};

// The length of the data area that BlockCutter and encodeBlock make from records of these
// lengths when the blocks are stored uncompressed (enciphering keeps lengths): known
// before a byte is read.
uint64_t plainAreaLength(const std::vector<uint64_t>& recordLengths, size_t blockSize, uint64_t tailLength = 0,
                         bool splitWords = false);

// One block of the data area as stored: length, check word, then the block's bytes
// compressed and enciphered as the options say. `deflater` and `cipher` (keyed when
// enciphered) are the caller's, so that they live from block to block.
void encodeBlock(const std::string& raw, const EntrySourceOptions& options, ZlibDeflater& deflater,
                 PackageCipher& cipher, std::string& framed);

// The whole data area for records held in memory (tests and small packages): each
// record is a length word and its bytes. `tail` follows the last record without a length
// word; `splitWords` lets blocks end anywhere (both only for making damaged packages).
std::string writeDataArea(const std::vector<std::string>& records, size_t blockSize,
                          const EntrySourceOptions& options, const std::string& tail = {},
                          bool splitWords = false);
