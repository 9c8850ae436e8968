#pragma once
// The file data area: a chain of checked blocks, each deciphered and inflated as the
// package says, whose concatenation is the entry stream of length-prefixed records.
// Blocks are prepared one at a time as the records need them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "package/cipher.h"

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

// Blocks written by the builder (the counterpart of EntrySource): the entry stream cut
// into pieces of `blockSize` bytes, never cutting a length word, each compressed and
// enciphered as asked and framed with its length and checksum.
// `blockSize` is at least 4. Returns the area; each record is a length word and its bytes.
// `tail` follows the last record without a length word; `splitWords` lets blocks end
// anywhere (both only for making damaged packages).
std::string writeDataArea(const std::vector<std::string>& records, size_t blockSize,
                          const EntrySourceOptions& options, const std::string& tail = {},
                          bool splitWords = false);
