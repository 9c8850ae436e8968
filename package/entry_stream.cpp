#include "package/entry_stream.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "lib/text.h"
#include "package/byte_reader.h"
#include "package/entry_name.h"
#include "package/header.h"
#include "package/pe_section.h"

namespace {
constexpr size_t kReadPiece = 64 * 1024;       // stored bytes read at a time
constexpr size_t kInflatePiece = 256 * 1024;   // inflated bytes handed out at a time
constexpr int kNeedMore = -1;

// The fields of a record from its first bytes, as readPackageFile reads them. `complete`
// says that no more bytes of the record will come; until then a field that runs past the
// bytes asks for more (kNeedMore). On success `used` is the fields' length.
int parseFields(const std::string& bytes, bool complete, int64_t storedSize, PackageFile& f, size_t& used) {
    f = PackageFile{};
    ByteReader in(bytes.data(), bytes.size());
    f.name = in.text8();
    if (in.overrun() && !complete) return kNeedMore;
    if (f.name.empty()) return 70;
    f.kind = in.u32();
    f.flags = in.u32();
    f.attributes = in.u32();
    f.date = in.date();
    f.label = in.text8();
    if (f.flags & (kFileDesktopShortcut | kFileStartMenuShortcut)) f.shortcutIcon = in.text8();
    f.shortcutArguments = in.text8();
    f.destination = in.text8();
    f.shortcutWorkingFolder = in.text8();
    if (f.kind == uint32_t(FileKind::Msi)) f.msiOption = in.u32();
    if (storedSize < 0) return 71;
    if (storedSize > kMaxEntrySize) return 72;
    if (in.overrun()) return complete ? 100 : kNeedMore;
    used = in.position();
    f.dataSize = size_t(storedSize);
    return 0;
}
}  // namespace

bool MemoryAreaSource::read(uint64_t offset, size_t size, const uint8_t*& bytes) {
    if (offset > length_ || size > length_ - offset) return false;
    bytes = data_ + offset;
    return true;
}

bool dataAreaChecksum(DataAreaSource& area, uint32_t& checksum) {
    PackageChecksumStream sum;
    const uint64_t length = area.length();
    for (uint64_t at = 0; at < length;) {
        size_t n = size_t(std::min<uint64_t>(length - at, 1 << 20));
        const uint8_t* bytes;
        if (!area.read(at, n, bytes)) return false;
        sum.update(bytes, n);
        at += n;
    }
    checksum = sum.value();
    return true;
}

// One block of the chain: its stored bytes, deciphered and inflated piece by piece.
struct EntryStream::Block {
    uint64_t start = 0;        // of the stored bytes, in the area
    size_t length = 0;
    size_t consumed = 0;       // stored bytes read so far
    bool compressed = false, enciphered = false;
    PackageCipher cipher;
    std::vector<uint8_t> in;   // deciphered stored bytes
    std::vector<uint8_t> out;  // inflated bytes
    z_stream z{};
    bool zOpen = false, zEnded = false;

    ~Block() {
        if (zOpen) inflateEnd(&z);
    }

    // The next stored bytes, deciphered when the package is enciphered.
    int storedPiece(DataAreaSource& area, const uint8_t*& bytes, size_t& size) {
        size = std::min(kReadPiece, length - consumed);
        if (!area.read(start + consumed, size, bytes)) return 63;
        consumed += size;
        if (enciphered) {
            in.assign(bytes, bytes + size);
            cipher.apply(in.data(), in.size());
            bytes = in.data();
        }
        return 0;
    }

    // The next prepared bytes of the block; size 0 once it is used up.
    int produce(DataAreaSource& area, const uint8_t*& piece, size_t& size) {
        size = 0;
        if (!compressed) {
            if (consumed == length) return 0;
            return storedPiece(area, piece, size);
        }
        if (zEnded) return (z.avail_in > 0 || consumed < length) ? 60 : 0;
        if (!zOpen) {
            if (inflateInit(&z) != Z_OK) return 60;
            zOpen = true;
            out.resize(kInflatePiece);
        }
        for (;;) {
            if (z.avail_in == 0) {
                if (consumed == length) return 60;   // the stream ends before its end mark
                const uint8_t* stored;
                size_t n;
                if (int code = storedPiece(area, stored, n)) return code;
                z.next_in = const_cast<Bytef*>(stored);
                z.avail_in = uInt(n);
            }
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            int rc = inflate(&z, Z_NO_FLUSH);
            size = out.size() - z.avail_out;
            if (rc == Z_STREAM_END) {
                zEnded = true;
                if (size == 0) return (z.avail_in > 0 || consumed < length) ? 60 : 0;
            } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
                return 60;
            }
            if (size > 0) {
                piece = out.data();
                return 0;
            }
        }
    }
};

EntryStream::EntryStream(DataAreaSource& area, const EntrySourceOptions& options, bool checkBlocks)
    : area_(area), options_(options), checkBlocks_(checkBlocks) {}

EntryStream::~EntryStream() = default;

size_t EntryStream::heldBytes() const {
    size_t held = fields_.capacity();
    if (block_) held += block_->in.capacity() + block_->out.capacity();
    return held;
}

int EntryStream::openBlock() {
    const uint64_t length = area_.length();
    uint64_t left = length - areaPos_;
    if (left < 4) return 63;
    const uint8_t* header;
    if (!area_.read(areaPos_, left >= 8 ? 8 : 4, header)) return 63;
    int32_t blockLength = int32_t(readLe32(header));
    if (blockLength <= 0) return 61;
    // The check word is not room for block bytes.
    if (left < 8 || uint64_t(blockLength) > left - 8) return 63;
    uint32_t check = readLe32(header + 4);
    auto block = std::make_unique<Block>();
    block->start = areaPos_ + 8;
    block->length = size_t(blockLength);
    if (checkBlocks_) {
        PackageChecksumStream sum;
        for (size_t at = 0; at < block->length;) {
            size_t n = std::min(kReadPiece * 16, block->length - at);
            const uint8_t* bytes;
            if (!area_.read(block->start + at, n, bytes)) return 63;
            sum.update(bytes, n);
            at += n;
        }
        if (sum.value() != check) return 62;
    }
    block->compressed = options_.compressed;
    block->enciphered = options_.enciphered;
    if (block->enciphered) {
        block->cipher.setKey(options_.key);
        block->cipher.reset();
    }
    areaPos_ = block->start + block->length;
    block_ = std::move(block);
    ++blocksOpened_;
    return 0;
}

int EntryStream::nextPiece() {
    piece_ = nullptr;
    pieceSize_ = 0;
    pieceEndsBlock_ = false;
    for (;;) {
        if (!block_) {
            if (areaPos_ >= area_.length()) return 63;   // the area ends while bytes are wanted
            if (int code = openBlock()) return code;
        }
        const uint8_t* piece;
        size_t size;
        if (int code = block_->produce(area_, piece, size)) return code;
        if (size > 0) {
            piece_ = piece;
            pieceSize_ = size;
            return 0;
        }
        block_.reset();
    }
}

int EntryStream::take(void* out, size_t size) {
    auto* to = static_cast<uint8_t*>(out);
    while (size > 0) {
        if (pieceSize_ == 0)
            if (int code = nextPiece()) return code;
        size_t n = std::min(size, pieceSize_);
        std::memcpy(to, piece_, n);
        to += n;
        piece_ += n;
        pieceSize_ -= n;
        size -= n;
    }
    return 0;
}

int EntryStream::beginEntry(int64_t storedSize, PackageFile& fields) {
    inEntry_ = false;
    // Bytes left in the current block come first; a used-up block gives way to the next.
    if (pieceSize_ == 0)
        if (int code = nextPiece()) return code;
    uint8_t word[4];
    size_t have = std::min<size_t>(pieceSize_, 4);
    std::memcpy(word, piece_, have);
    piece_ += have;
    pieceSize_ -= have;
    // The length word lies in one block: a block that ends within it is damaged.
    while (have < 4) {
        const uint64_t before = blocksOpened_;
        if (int code = nextPiece()) return code;
        if (blocksOpened_ != before) return 83;
        size_t n = std::min<size_t>(pieceSize_, 4 - have);
        std::memcpy(word + have, piece_, n);
        piece_ += n;
        pieceSize_ -= n;
        have += n;
    }
    const uint64_t recordLength = readLe32(word);

    // The fields: as many of the record's bytes as they need, never more than the record.
    fields_.clear();
    fieldsUsed_ = 0;
    const uint64_t fieldLimit = std::min<uint64_t>(recordLength, kMaxRecordFields);
    for (;;) {
        bool complete = fields_.size() >= fieldLimit;
        size_t used = 0;
        int code = parseFields(fields_, complete, storedSize, fields, used);
        if (code == 0) {
            fieldsUsed_ = used;
            break;
        }
        if (code != kNeedMore) return code;
        if (pieceSize_ == 0)
            if (int c = nextPiece()) return c;
        size_t n = size_t(std::min<uint64_t>(pieceSize_, fieldLimit - fields_.size()));
        fields_.append(reinterpret_cast<const char*>(piece_), n);
        piece_ += n;
        pieceSize_ -= n;
    }
    // The record holds exactly the fields, the data and the check word.
    if (recordLength != uint64_t(fieldsUsed_) + uint64_t(storedSize) + 4) return 100;
    if (fields.kind > uint32_t(FileKind::ControlPanel)) return 110;
    if ((fields.kind == 2 || fields.kind == 3) && fields.destination.empty()) return 110;
    if (entryNameProblem(wideCopy(fields.name)) || entryDestinationProblem(wideCopy(fields.destination))) return 120;
    dataLeft_ = uint64_t(storedSize);
    checksum_ = PackageChecksumStream();
    inEntry_ = true;
    return 0;
}

int EntryStream::readData(const uint8_t*& piece, size_t& size) {
    size = 0;
    if (!inEntry_ || dataLeft_ == 0) return 0;
    if (fieldsUsed_ < fields_.size()) {
        // Bytes read with the fields that belong to the data.
        size = size_t(std::min<uint64_t>(dataLeft_, fields_.size() - fieldsUsed_));
        piece = reinterpret_cast<const uint8_t*>(fields_.data()) + fieldsUsed_;
        fieldsUsed_ += size;
    } else {
        if (pieceSize_ == 0)
            if (int code = nextPiece()) return code;
        size = size_t(std::min<uint64_t>(dataLeft_, pieceSize_));
        piece = piece_;
        piece_ += size;
        pieceSize_ -= size;
    }
    dataLeft_ -= size;
    checksum_.update(piece, size);
    return 0;
}

int EntryStream::endEntry() {
    if (!inEntry_ || dataLeft_ != 0) return 100;
    inEntry_ = false;
    uint8_t word[4];
    size_t fromFields = std::min<size_t>(4, fields_.size() - fieldsUsed_);
    std::memcpy(word, fields_.data() + fieldsUsed_, fromFields);
    fieldsUsed_ += fromFields;
    if (int code = take(word + fromFields, 4 - fromFields)) return code;
    return readLe32(word) == checksum_.value() ? 0 : 100;
}

int EntryStream::skipEntry(int64_t storedSize, PackageFile& fields) {
    if (int code = beginEntry(storedSize, fields)) return code;
    for (;;) {
        const uint8_t* piece;
        size_t size;
        if (int code = readData(piece, size)) return code;
        if (size == 0) break;
    }
    return endEntry();
}

int EntryStream::finish() {
    if (areaPos_ < area_.length()) return 80;
    if (pieceSize_ > 0) return 83;
    // The last block may still hold bytes that were never asked for.
    if (block_) {
        const uint8_t* piece;
        size_t size;
        if (int code = block_->produce(area_, piece, size)) return code;
        if (size > 0) return 83;
    }
    return 0;
}
