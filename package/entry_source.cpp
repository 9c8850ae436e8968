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
    if (left < 4) return 63;
    int32_t blockLength = int32_t(readLe32(area_ + areaPos_));
    if (blockLength <= 0) return 61;
    // The check word is not room for block bytes.
    if (left < 8 || size_t(blockLength) > left - 8) return 63;
    uint32_t check = readLe32(area_ + areaPos_ + 4);
    const uint8_t* bytes = area_ + areaPos_ + 8;
    if (packageChecksum(bytes, size_t(blockLength)) != check) return 62;
    areaPos_ += 8 + size_t(blockLength);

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
            return 83;  // a length word would continue in the next block
        }
        if (areaPos_ >= length_) return 63;
        if (int code = appendBlock()) return code;
    }
}

int EntrySource::finish() const {
    if (areaPos_ < length_) return 80;
    if (stream_.size() > consumed_) return 83;
    return 0;
}

std::string writeDataArea(const std::vector<std::string>& records, size_t blockSize,
                          const EntrySourceOptions& options, const std::string& tail, bool splitWords) {
    blockSize = std::max<size_t>(blockSize, 4);
    std::string stream;
    std::vector<size_t> lengthWords;
    for (const auto& r : records) {
        lengthWords.push_back(stream.size());
        uint8_t word[4];
        writeLe32(word, uint32_t(r.size()));
        stream.append(reinterpret_cast<const char*>(word), 4);
        stream += r;
    }
    stream += tail;
    if (splitWords) lengthWords.clear();
    PackageCipher cipher;
    if (options.enciphered) cipher.setKey(options.key);
    std::string area;
    size_t next = 0;  // index into lengthWords of the first word not before `pos`
    for (size_t pos = 0; pos < stream.size();) {
        size_t end = std::min(pos + blockSize, stream.size());
        while (next < lengthWords.size() && lengthWords[next] < pos) ++next;
        for (size_t w = next; w < lengthWords.size() && lengthWords[w] < end; ++w)
            if (end < lengthWords[w] + 4) end = lengthWords[w] > pos ? lengthWords[w] : lengthWords[w] + 4;
        std::string block = stream.substr(pos, end - pos);
        pos = end;
        if (options.compressed) block = deflateZlib(block);
        if (options.enciphered) {
            cipher.reset();
            cipher.apply(block.data(), block.size());
        }
        uint8_t frame[8];
        writeLe32(frame, uint32_t(block.size()));
        writeLe32(frame + 4, packageChecksum(block.data(), block.size()));
        area.append(reinterpret_cast<const char*>(frame), 8);
        area += block;
    }
    return area;
}
