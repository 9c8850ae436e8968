/*
 * Reads and writes the package's file data area. For reading, EntrySource walks the blocks (a
 * 4-byte length, a 4-byte check word, then the bytes) and checks each one. It deciphers the block
 * from keystream position 0 and inflates it as the options say. The result is appended to stream_,
 * from which next cuts length-prefixed records. For writing, BlockCutter gathers the stream into
 * fixed-size blocks, encodeBlock frames each one in the same layout, and writeDataArea joins them.
 * plainAreaLength predicts the area's length for uncompressed blocks.
 */
#include "package/entry_source.h"

#include <algorithm>

#include "lib/checksum.h"
#include "package/header.h"
#include "package/pe_section.h"

namespace {
// A block inflates to at most one largest entry and its fields.
constexpr size_t kBlockInflateLimit = size_t(kMaxEntrySize) + 0x1000000;
}

EntrySource::EntrySource(const uint8_t* area, size_t length, const EntrySourceOptions& options)
    : area_(area), length_(length), options_(options) {
    if (options_.enciphered && options_.key) cipher_.setKey(options_.key);
}

int EntrySource::appendBlock() {
    size_t left = length_ - areaPos_;
    // Fewer than 4 bytes cannot hold a block length, so the area ends in the middle of a block
    // header.
    if (left < 4) return 63;
    int32_t blockLength = int32_t(readLe32(area_ + areaPos_));
    // Read as signed, any length of 0x80000000 or more is negative and falls here with 0.
    if (blockLength <= 0) return 61;
    // The check word is not room for block bytes.
    if (left < 8 || size_t(blockLength) > left - 8) return 63;
    uint32_t check = readLe32(area_ + areaPos_ + 4);
    const uint8_t* bytes = area_ + areaPos_ + 8;
    // The checksum covers the stored bytes, before they are deciphered or inflated.
    if (packageChecksum(bytes, size_t(blockLength)) != check) return 62;
    areaPos_ += 8 + size_t(blockLength);

    // Erasing consumed bytes moves the buffer's contents, which is why a record from next is valid
    // only until the next call.
    stream_.erase(0, consumed_);
    consumed_ = 0;
    if (!options_.enciphered && !options_.compressed) {
        stream_.append(reinterpret_cast<const char*>(bytes), size_t(blockLength));
        return 0;
    }
    // The scratch buffers keep their capacity from block to block: fresh buffers for every
    // block cost a page fault per page written.
    const uint8_t* prepared = bytes;
    size_t preparedLength = size_t(blockLength);
    if (options_.enciphered) {
        block_.assign(reinterpret_cast<const char*>(bytes), size_t(blockLength));
        // Every block is deciphered from keystream position 0, matching the reset in encodeBlock.
        cipher_.reset();
        cipher_.apply(block_.data(), block_.size());
        prepared = reinterpret_cast<const uint8_t*>(block_.data());
    }
    if (options_.compressed) {
        if (!inflateZlib(prepared, preparedLength, inflated_, kBlockInflateLimit)) return 60;
        prepared = reinterpret_cast<const uint8_t*>(inflated_.data());
        preparedLength = inflated_.size();
    }
    stream_.append(reinterpret_cast<const char*>(prepared), preparedLength);
    return 0;
}

int EntrySource::next(const uint8_t*& record, size_t& length, size_t maxLength) {
    bool reserved = false;
    for (;;) {
        size_t available = stream_.size() - consumed_;
        if (available >= 4) {
            const auto* at = reinterpret_cast<const uint8_t*>(stream_.data()) + consumed_;
            size_t recordLength = readLe32(at);
            // A length no entry can have is damage: it is not buffered for.
            if (recordLength > maxLength) return 100;
            if (!reserved && available - 4 < recordLength) {
                // One allocation for the whole record instead of growing block by block.
                stream_.reserve(stream_.size() + recordLength);
                reserved = true;
            }
            if (available - 4 >= recordLength) {
                record = at + 4;
                length = recordLength;
                consumed_ += 4 + recordLength;
                ++taken_;
                return 0;
            }
        } else if (available > 0) {
            // The writer never cuts a block inside a length word, so a partial word at the end of
            // the prepared bytes is damage.
            return 83;  // a length word would continue in the next block
        }
        // The area is used up while a record is still incomplete, or more records are asked for
        // than the area holds.
        if (areaPos_ >= length_) return 63;
        if (int code = appendBlock()) return code;
    }
}

int EntrySource::finish() const {
    // Order matters: unread blocks are reported before leftover stream bytes.
    if (areaPos_ < length_) return 80;
    if (stream_.size() > consumed_) return 83;
    return 0;
}

BlockCutter::BlockCutter(size_t blockSize, Emit emit, bool splitWords)
    : blockSize_(std::max<size_t>(blockSize, 4)), emit_(std::move(emit)), splitWords_(splitWords) {}

bool BlockCutter::flush() {
    if (block_.empty()) return true;
    bool ok = emit_(block_);
    block_.clear();
    return ok;
}

bool BlockCutter::lengthWord(uint32_t length) {
    uint8_t word[4];
    writeLe32(word, length);
    // For example, with blockSize 10 and 8 bytes held, only 2 are left, so the block is emitted
    // and the word starts a new one.
    if (!splitWords_ && blockSize_ - block_.size() < 4 && !flush()) return false;
    return append(word, 4);
}

bool BlockCutter::append(const void* data, size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        // A full block is emitted only when more bytes arrive, so the last one waits for finish.
        if (block_.size() == blockSize_ && !flush()) return false;
        // The reservation is capped at 4 MiB, however large the block size.
        if (block_.capacity() < blockSize_) block_.reserve(std::min<size_t>(blockSize_, 1 << 22));
        size_t take = std::min(size, blockSize_ - block_.size());
        block_.append(p, take);
        p += take;
        size -= take;
    }
    return true;
}

bool BlockCutter::finish() { return flush(); }

uint64_t plainAreaLength(const std::vector<uint64_t>& recordLengths, size_t blockSize, uint64_t tailLength,
                         bool splitWords) {
    const uint64_t size = std::max<size_t>(blockSize, 4);
    uint64_t used = 0, emitted = 0, stream = 0;  // bytes in the open block, blocks emitted
    // The same cuts as BlockCutter::append: a full block is emitted when more bytes come.
    auto add = [&](uint64_t n) {
        if (n == 0) return;
        stream += n;
        if (used == size) {
            ++emitted;
            used = 0;
        }
        uint64_t room = size - used;
        if (n <= room) {
            used += n;
            return;
        }
        n -= room;
        // For example, with size 10, used 7 and n 25: room is 3 and n becomes 22. emitted grows by
        // 1 + 21/10 = 3, and used ends at 21%10+1 = 2, which matches blocks of 10, 10 and then 2
        // bytes.
        emitted += 1 + (n - 1) / size;
        used = (n - 1) % size + 1;
    };
    for (uint64_t length : recordLengths) {
        // The used > 0 test mirrors flush, which emits nothing for an empty block.
        if (!splitWords && size - used < 4 && used > 0) {
            ++emitted;
            used = 0;
        }
        add(4);
        add(length);
    }
    add(tailLength);
    if (used > 0) ++emitted;
    // Each block adds its 8 header bytes to the stream bytes.
    return stream + 8 * emitted;
}

void encodeBlock(const std::string& raw, const EntrySourceOptions& options, ZlibDeflater& deflater,
                 PackageCipher& cipher, std::string& framed) {
    // The 8 leading bytes are placeholders for the length and check word, which are written once
    // the stored bytes are known.
    framed.assign(8, '\0');
    if (options.compressed) deflater.compress(raw.data(), raw.size(), framed);
    else framed += raw;
    auto* bytes = reinterpret_cast<uint8_t*>(framed.data());
    size_t length = framed.size() - 8;
    if (options.enciphered) {
        cipher.reset();
        cipher.apply(bytes + 8, length);
    }
    writeLe32(bytes, uint32_t(length));
    // The check word is computed over the bytes as stored, after enciphering, which is what
    // appendBlock tests before deciphering.
    writeLe32(bytes + 4, packageChecksum(bytes + 8, length));
}

std::string writeDataArea(const std::vector<std::string>& records, size_t blockSize,
                          const EntrySourceOptions& options, const std::string& tail, bool splitWords) {
    ZlibDeflater deflater;
    PackageCipher cipher;
    if (options.enciphered) cipher.setKey(options.key);
    std::string area, framed;
    BlockCutter cutter(blockSize, [&](std::string& block) {
        encodeBlock(block, options, deflater, cipher, framed);
        area += framed;
        return true;
    }, splitWords);
    for (const auto& r : records) {
        // Record lengths are narrowed to 32 bits for the length word.
        cutter.lengthWord(uint32_t(r.size()));
        cutter.append(r.data(), r.size());
    }
    cutter.append(tail.data(), tail.size());
    cutter.finish();
    return area;
}
