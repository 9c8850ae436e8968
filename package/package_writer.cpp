/*
 * Builds an installer by streaming it to a sink: the stub padded to the section offset, a
 * placeholder package header, the masked compressed settings stream, then the data area of framed
 * entry blocks. InstallerWriter runs fixed steps: plan the section; prepare the header, checking
 * the engine's size limits up front with its codes; write the leading bytes; stream records
 * through BlockCutter and a BlockEncoder into emitBlock; then finishHeaders overwrites the stub
 * headers and package header with final sizes, checks and the PE checksum. Bytes written in final
 * form are added to the PE checksum as they are written, and the two rewritten regions are added
 * at the end. buildInstaller wraps this for in-memory content, and unpackInstaller reverses it.
 */
#include "package/package_writer.h"

#include <algorithm>
#include <cstring>

#include "lib/checksum.h"
#include "package/cipher.h"
#include "package/package_reader.h"
#include "package/pe_section.h"

namespace {
constexpr uint64_t kMaxExtent = 0x7FFFFFFF;          // int32 fields: extent and data area length
constexpr size_t kMaxInflatedSettings = 0x40000000;  // the engine's inflation limit (code 47)
// Entry data is read in 1 MiB pieces through buffer_.
constexpr size_t kReadPiece = 1 << 20;

std::string byteCount(uint64_t n) { return std::to_string(n) + " bytes"; }
}  // namespace

// Only records the index and rewinds, so the next read starts at the beginning of that entry's
// string.
bool MemoryEntryData::open(size_t index, std::string&) {
    index_ = index;
    position_ = 0;
    return true;
}

bool MemoryEntryData::read(uint8_t* buffer, size_t capacity, size_t& got, std::string&) {
    const std::string& d = data_[index_];
    // Gives 0 once the entry is used up, which readEntry treats as its end: a 2.5 MiB entry reads
    // as 1, 1 and 0.5 MiB, then 0.
    got = std::min(capacity, d.size() - position_);
    std::memcpy(buffer, d.data() + position_, got);
    position_ += got;
    return true;
}

bool MemorySink::append(const void* data, size_t size) {
    out_.append(static_cast<const char*>(data), size);
    return true;
}

bool MemorySink::overwrite(uint64_t offset, const void* data, size_t size) {
    // Writes only over bytes already appended; size is compared with the remaining length so that
    // offset plus size cannot wrap.
    if (offset > out_.size() || size > out_.size() - offset) return false;
    std::memcpy(out_.data() + offset, data, size);
    return true;
}

// Copies the 8 key bytes into key_ and repoints options_.key at that copy, so the encoder no
// longer depends on the caller's key storage once start returns.
void InlineBlockEncoder::start(const EntrySourceOptions& options, Emit emit) {
    options_ = options;
    if (options.enciphered) {
        std::memcpy(key_, options.key, 8);
        options_.key = key_;
        cipher_.setKey(key_);
    }
    emit_ = std::move(emit);
    ok_ = true;
}

bool InlineBlockEncoder::push(std::string& raw) {
    encodeBlock(raw, options_, deflater_, cipher_, framed_);
    // After one emit fails, ok_ stays false and later emits are skipped by short-circuiting,
    // though blocks are still encoded.
    ok_ = ok_ && emit_(framed_);
    return ok_;
}

namespace {
// One build: the steps of writeInstaller and what they share.
class InstallerWriter {
public:
    InstallerWriter(const PackageContent& content, EntryData& data, InstallerSink& sink, const WriteOptions& options,
                    WriteFailure& failure)
        : content_(content), data_(data), sink_(sink), options_(options), failure_(failure) {}

    bool write(const std::string& stub) {
        std::string error;
        if (!planPackageSection(stub, plan_, error)) return fail(error);
        if (!prepareHeader()) return false;
        // The stub and its padding, then the header: placeholders until the end.
        headers_ = stub;
        // Zero padding up to the raw offset; position_ then skips past the header placeholder that
        // follows.
        headers_.resize(plan_.rawOffset, '\0');
        headerBytes_ = writePackageHeader(header_);
        position_ = plan_.rawOffset + header_.length;
        // The stub and header placeholders go through sink_.append rather than appendFinal, so
        // they are left out of peSum_ until finishHeaders adds their final bytes. The stored
        // settings are already final.
        if (!sink_.append(headers_.data(), headers_.size()) || !sink_.append(headerBytes_.data(), headerBytes_.size()) ||
            !appendFinal(stored_.data(), stored_.size()))
            return fail("cannot write the installer");
        if (!writeDataArea()) return false;
        return finishHeaders();
    }

private:
    bool fail(const std::string& reason, int code = 0, long entry = -1) {
        // The first failure wins: later calls keep its reason, code and entry. fail always returns
        // false, so callers can return it directly.
        if (failure_.reason.empty()) failure_ = WriteFailure{reason, code, entry};
        return false;
    }

    // Bytes at their final value: the PE checksum counts them now.
    bool appendFinal(const void* data, size_t size) {
        if (!sink_.append(data, size)) return false;
        // peSum_ takes the file offset, so position_ must count every appended byte, including the
        // placeholders.
        peSum_.add(position_, data, size);
        position_ += size;
        return true;
    }

    bool prepareHeader() {
        const Settings& s = content_.settings;
        std::string stream = writeSettings(s);
        // The limit applies to the uncompressed stream, before deflating.
        if (stream.size() > kMaxInflatedSettings)
            return fail("the settings stream is " + byteCount(stream.size()) + ", above 1 GiB (the engine stops "
                        "with code 47)", 47);
        header_.productFlags2 = content_.productFlags2;
        std::memcpy(header_.key, content_.key, 8);
        // The check covers the plain stream, before compression and masking.
        header_.settingsCheck = packageChecksum(stream.data(), stream.size());
        stored_ = deflateZlib(stream);
        // Masking receives header_, which already holds the productFlags2 and key set just above,
        // so those assignments must come first.
        maskSettingsStream(reinterpret_cast<uint8_t*>(stored_.data()), stored_.size(), header_);
        if (stored_.size() > size_t(kMaxSettingsSize))
            return fail("the compressed settings stream is " + byteCount(stored_.size()) + ", above " +
                        std::to_string(kMaxSettingsSize) + " (the engine stops with code 22)", 22);
        header_.settingsSize = int32_t(stored_.size());
        size_t count = content_.files.size();
        // Each entry adds a 4-byte size to the header, so the count is capped at kMaxExtent / 4,
        // which is 536870911.
        if (count > size_t(kMaxExtent) / 4) return fail("too many file entries (the engine stops with code 45)", 45);
        for (size_t i = 0; i < count; ++i) {
            uint64_t size = data_.size(i);
            // Sizes come from data_.size before any byte is read; readEntry later rejects data
            // whose actual size differs.
            if (size > uint64_t(kMaxEntrySize))
                return fail("the file has " + byteCount(size) + ", above 1 GiB (" + std::to_string(kMaxEntrySize) +
                            " bytes, the largest entry; the engine stops with code 28)", 28, long(i));
            header_.entrySizes.push_back(int32_t(size));
        }
        header_.entryCount = int32_t(count);
        writePackageHeader(header_);  // for its length
        if (header_.length + stored_.size() > kMaxExtent) return fail(tooLarge(), 45);
        // Stored blocks: the size is known before a byte is read.
        if (!content_.settings.productFlag(5) && !content_.recordHook) {
            std::vector<uint64_t> records;
            for (size_t i = 0; i < count; ++i) {
                records.push_back(writePackageFileFields(content_.files[i]).size() + data_.size(i) + 4);
                uint64_t area = plainAreaLength(records, content_.blockSize, content_.streamTail.size(),
                                                content_.splitLengthWords);
                if (header_.length + stored_.size() + area + content_.areaTail.size() > kMaxExtent)
                    return fail(tooLarge(), 45, long(i));
            }
        }
        return true;
    }

    static std::string tooLarge() {
        return "the package passes 2 GiB (" + std::to_string(kMaxExtent) + " bytes), the largest package extent "
               "and data area length (the engine stops with code 45)";
    }

    // A stored block, in order.
    bool emitBlock(const void* data, size_t size) {
        // The length grows before the check, so the error names currentEntry_, the entry being
        // written.
        areaLength_ += size;
        if (header_.length + stored_.size() + areaLength_ > kMaxExtent) return fail(tooLarge(), 45, currentEntry_);
        areaCheck_.update(data, size);
        return appendFinal(data, size) || fail("cannot write the installer");
    }

    bool writeDataArea() {
        EntrySourceOptions blockOptions;
        blockOptions.enciphered = header_.enciphered();
        blockOptions.key = header_.key;
        blockOptions.compressed = content_.settings.productFlag(5);
        InlineBlockEncoder inlineEncoder;
        // A caller-supplied encoder, or else the inline one that encodes on this thread.
        BlockEncoder& encoder = options_.encoder ? *options_.encoder : inlineEncoder;
        encoder.start(blockOptions, [this](const std::string& framed) { return emitBlock(framed.data(), framed.size()); });
        // The cutter slices the record stream into blocks of blockSize for the encoder, which
        // passes framed blocks to emitBlock.
        BlockCutter cutter(content_.blockSize, [&encoder](std::string& block) { return encoder.push(block); },
                           content_.splitLengthWords);
        bool ok = content_.recordHook ? writeRecordsInMemory(cutter) : writeRecords(cutter);
        // streamTail goes through the cutter into the blocks; areaTail is emitted later, outside
        // any block.
        ok = ok && cutter.append(content_.streamTail.data(), content_.streamTail.size()) && cutter.finish();
        // The encoder finishes in any case: its threads end before it goes.
        ok = encoder.finish() && ok;
        if (!ok) return fail("cannot write the installer");
        const std::string& tail = content_.areaTail;
        // areaTail bypasses the encoder but still counts toward the area length and checksum.
        return emitBlock(tail.data(), tail.size());
    }

    // Reads entry i whole through `visit`, checking that it has the size announced.
    bool readEntry(size_t i, const std::function<bool(const uint8_t*, size_t)>& visit) {
        std::string error;
        if (!data_.open(i, error)) return fail(error, 0, long(i));
        uint64_t expected = data_.size(i), total = 0;
        buffer_.resize(kReadPiece);
        for (;;) {
            size_t got = 0;
            if (!data_.read(reinterpret_cast<uint8_t*>(buffer_.data()), buffer_.size(), got, error))
                return fail(error, 0, long(i));
            if (got == 0) break;
            total += got;
            // Bytes beyond the announced size never reach visit: with 100 expected and a 150-byte
            // piece, the loop breaks and the size check below fails.
            if (total > expected) break;
            if (!visit(reinterpret_cast<const uint8_t*>(buffer_.data()), got)) return false;
            progress_.dataBytesRead += got;
            if (options_.progress) options_.progress(progress_);
        }
        if (total != expected)
            return fail("the file changed while the installer was built (" + byteCount(expected) + " expected)", 0,
                        long(i));
        return true;
    }

    bool writeRecords(BlockCutter& cutter) {
        for (size_t i = 0; i < content_.files.size(); ++i) {
            currentEntry_ = long(i);
            std::string fields = writePackageFileFields(content_.files[i]);
            uint64_t size = data_.size(i);
            PackageChecksumStream check;
            // The length word is written before any data is read, so it relies on the exact size
            // check in readEntry. For example, 40 field bytes and 1000 data bytes give 1044.
            if (!cutter.lengthWord(uint32_t(fields.size() + size + 4)) || !cutter.append(fields.data(), fields.size()) ||
                !readEntry(i, [&](const uint8_t* p, size_t n) {
                    check.update(p, n);
                    return cutter.append(p, n);
                }))
                return false;
            uint8_t word[4];
            // The checksum covers only the entry's data, not its fields, which matches what
            // readPackageFile verifies.
            writeLe32(word, check.value());
            if (!cutter.append(word, 4)) return false;
            progress_.entriesDone = i + 1;
            if (options_.progress) options_.progress(progress_);
        }
        return true;
    }

    // Whole records first, for the hook that damages them (small test packages only).
    bool writeRecordsInMemory(BlockCutter& cutter) {
        std::vector<std::string> records;
        for (size_t i = 0; i < content_.files.size(); ++i) {
            std::string entryData;
            if (!readEntry(i, [&](const uint8_t* p, size_t n) {
                    entryData.append(reinterpret_cast<const char*>(p), n);
                    return true;
                }))
                return false;
            records.push_back(writePackageFile(content_.files[i], entryData));
        }
        // The hook may change records in place, and the length words are taken from the records as
        // they stand after it.
        content_.recordHook(records);
        for (const auto& r : records)
            if (!cutter.lengthWord(uint32_t(r.size())) || !cutter.append(r.data(), r.size())) return false;
        return true;
    }

    // The values known only now: sizes and check words in the header, the section in the
    // stub's headers, the stub's integrity value, and the PE checksum over everything.
    bool finishHeaders() {
        header_.dataLength = int32_t(areaLength_);
        header_.dataCheck = areaCheck_.value();
        // The extent is the header length plus the stored settings plus the data area.
        header_.extent = int32_t(header_.length + stored_.size() + areaLength_);
        // finishPackageSection edits the stub's headers for the final extent and returns the
        // section's raw size; the gap between that size and the extent is filled with zeros.
        uint32_t rawSize = finishPackageSection(headers_, plan_, uint32_t(header_.extent));
        std::string padding(rawSize - uint32_t(header_.extent), '\0');
        if (!appendFinal(padding.data(), padding.size())) return fail("cannot write the installer");
        // Computed after finishPackageSection has edited headers_, so it must follow that call.
        header_.stubCheck = stubIntegrity(headers_.data(), headers_.size());
        headerBytes_ = writePackageHeader(header_);
        // The placeholder regions enter the PE checksum only now, with their final bytes; its
        // total length is rawOffset plus rawSize.
        peSum_.add(0, headers_.data(), headers_.size());
        peSum_.add(plan_.rawOffset, headerBytes_.data(), headerBytes_.size());
        SigningFields signing = findSigningFields(reinterpret_cast<const uint8_t*>(headers_.data()), headers_.size());
        // An offset of 0 means no checksum field was found, and the value is not written.
        if (signing.checksumOffset)
            writeLe32(reinterpret_cast<uint8_t*>(headers_.data()) + signing.checksumOffset,
                      peSum_.value(uint64_t(plan_.rawOffset) + rawSize));
        // The sink must accept overwrites at earlier offsets; both placeholders keep their
        // original positions and lengths.
        if (!sink_.overwrite(0, headers_.data(), headers_.size()) ||
            !sink_.overwrite(plan_.rawOffset, headerBytes_.data(), headerBytes_.size()))
            return fail("cannot write the installer");
        return true;
    }

    const PackageContent& content_;
    EntryData& data_;
    InstallerSink& sink_;
    const WriteOptions& options_;
    WriteFailure& failure_;
    SectionPlan plan_;
    PackageHeader header_;
    std::string stored_;        // the settings stream as stored
    std::string headers_;       // the stub padded to the section's raw offset
    std::string headerBytes_;
    std::string buffer_;
    uint64_t position_ = 0;     // file offset of the next byte appended
    uint64_t areaLength_ = 0;
    PackageChecksumStream areaCheck_;
    PeChecksum peSum_;
    WriteProgress progress_;
    long currentEntry_ = -1;
};
}  // namespace

bool writeInstaller(const std::string& stub, const PackageContent& content, EntryData& data, InstallerSink& sink,
                    const WriteOptions& options, WriteFailure& failure) {
    // The failure is cleared so that fail's first-failure-wins rule starts fresh for each build.
    failure = WriteFailure{};
    return InstallerWriter(content, data, sink, options, failure).write(stub);
}

bool buildInstaller(const std::string& stub, const PackageContent& content, std::string& exe,
                    std::string& error) {
    // fileData must pair one to one with files, because MemoryEntryData serves it by index.
    if (content.fileData.size() != content.files.size()) {
        error = "the content has no data for some of its files";
        return false;
    }
    MemoryEntryData data(content.fileData);
    MemorySink sink(exe);
    WriteFailure failure;
    if (writeInstaller(stub, content, data, sink, WriteOptions{}, failure)) return true;
    error = failure.reason;
    return false;
}

int unpackInstaller(const std::string& exe, std::string& stub, PackageContent& content) {
    OpenedPackage package;
    if (int code = openPackageImage(exe, SettingsReadOptions{}, package)) return code;
    const uint8_t* area = nullptr;
    if (int code = locateDataArea(package, area)) return code;
    content = PackageContent{};
    content.settings = package.settings;
    content.productFlags2 = package.header.productFlags2;
    std::memcpy(content.key, package.header.key, 8);
    int code = forEachEntry(package, area, [&](int, const PackageFile& file) {
        content.files.push_back(file);
        // The data is copied out of exe and the pointer cleared, so the content holds nothing that
        // points into exe.
        content.fileData.emplace_back(reinterpret_cast<const char*>(file.data), file.dataSize);
        content.files.back().data = nullptr;
        return true;
    });
    if (code) return code;
    // The stub is recovered with the package section removed from its headers, giving 42 if
    // removal fails.
    stub = exe.substr(0, package.section.rawOffset);
    if (!removePackageSection(stub, package.section)) return 42;
    return 0;
}
