#pragma once
// The entry stream read piece by piece: blocks are checked, deciphered and inflated as
// their bytes are needed, and an entry's data is handed out in pieces, so that memory
// stays flat whatever the size of a block or a file. The same reader proves a whole
// package before anything is changed (every entry walked, its data only checked) and
// feeds the file phase.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "lib/checksum.h"
#include "package/cipher.h"
#include "package/entry_source.h"
#include "package/package_file.h"

// Where the data area's bytes come from: the mapped image, or the installer file.
class DataAreaSource {
public:
    virtual ~DataAreaSource() = default;
    virtual uint64_t length() const = 0;
    // `size` bytes at `offset` (within the area); the pointer stays valid until the next
    // call. False when they cannot be read.
    virtual bool read(uint64_t offset, size_t size, const uint8_t*& bytes) = 0;
};

class MemoryAreaSource : public DataAreaSource {
public:
    MemoryAreaSource(const uint8_t* data, uint64_t length) : data_(data), length_(length) {}
    uint64_t length() const override { return length_; }
    bool read(uint64_t offset, size_t size, const uint8_t*& bytes) override;

private:
    const uint8_t* data_;
    uint64_t length_;
};

// The checksum of the whole area (code 55), read in pieces.
bool dataAreaChecksum(DataAreaSource& area, uint32_t& checksum);

class EntryStream {
public:
    // `checkBlocks`: test each block's check word before its bytes are used (code 62). A
    // reader over an area already proven whole may leave it out.
    EntryStream(DataAreaSource& area, const EntrySourceOptions& options, bool checkBlocks = true);
    ~EntryStream();
    EntryStream(const EntryStream&) = delete;
    EntryStream& operator=(const EntryStream&) = delete;

    // The next entry's fields, everything before its data, whose stored size the size
    // table gives. Codes: those of the block chain (60 to 63, 83), 70 empty name, 71 and
    // 72 stored size, 100 fields past the record or a record length that does not fit
    // them, 110 kind, 120 a name or destination that is no safe path. `fields.data` is
    // null; `fields.dataSize` is the stored size.
    int beginEntry(int64_t storedSize, PackageFile& fields);
    // The next piece of the entry's data; `size` 0 when it is complete.
    int readData(const uint8_t*& piece, size_t& size);
    // After the data: its check word (100).
    int endEntry();
    // An entry whose data is only checked: begin, every piece, end.
    int skipEntry(int64_t storedSize, PackageFile& fields);
    // After the last entry: 80 when bytes of the area are left, 83 when bytes of the entry
    // stream are left.
    int finish();

    // Entry-stream bytes the reader holds besides the current piece (for memory tests).
    size_t heldBytes() const;

private:
    struct Block;
    int nextPiece();                               // refills piece_ from the block chain
    int take(void* out, size_t size);              // exactly `size` stream bytes, across pieces
    int openBlock();

    DataAreaSource& area_;
    EntrySourceOptions options_;
    bool checkBlocks_;
    uint64_t areaPos_ = 0;
    uint64_t blocksOpened_ = 0;
    std::unique_ptr<Block> block_;                 // the block being read, if any
    const uint8_t* piece_ = nullptr;               // prepared stream bytes not yet used
    size_t pieceSize_ = 0;
    bool pieceEndsBlock_ = false;                  // the piece's last byte is its block's last

    // The current entry.
    bool inEntry_ = false;
    uint64_t dataLeft_ = 0;
    PackageChecksumStream checksum_;
    std::string fields_;                           // the record's bytes read for its fields
    size_t fieldsUsed_ = 0;                        // of them, the fields themselves
};
