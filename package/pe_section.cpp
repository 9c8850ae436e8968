/*
 * Reads PE headers to find, plan, add and remove the `.setup` package section, and computes two
 * values over an image: a CRC-32 that ignores the fields signing rewrites, and the PE checksum.
 * findPackageSection only reads, through an ExecutableReader. planPackageSection relies on it,
 * expecting kNoInstallationData, before the builder calls finishPackageSection on the padded stub
 * headers. removePackageSection undoes that layout for the uninstaller image. findSigningFields
 * locates the checksum and security-directory fields, and stubIntegrity, peImageChecksum and
 * removePackageSection all use it.
 */
#include "package/pe_section.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "package/package_types.h"

// Little-endian: bytes 0x34 0x12 give 0x1234.
uint16_t readLe16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t readLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void writeLe16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void writeLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

bool MemoryExecutable::readAt(uint64_t offset, void* buffer, size_t size) {
    // Written so that offset + size is never computed: with size_ 100, offset 90 and size 20, 20 >
    // 10 refuses the read without overflow.
    if (offset > size_ || size > size_ - offset) return false;
    std::memcpy(buffer, data_ + offset, size);
    return true;
}

int findPackageSection(ExecutableReader& file, PackageSection& out) {
    out = PackageSection{};
    uint8_t word[4];
    // The e_lfanew field at 0x3C; only its low two bytes are read, which is enough for the
    // 64..4096 range accepted next.
    if (!file.readAt(0x3C, word, 2)) return 43;
    out.peOffset = readLe16(word);
    if (out.peOffset < 64 || out.peOffset > 4096) return 43;
    if (!file.readAt(out.peOffset + 6, word, 2)) return 44;
    out.sectionCount = readLe16(word);
    if (out.sectionCount < 4 || out.sectionCount > 99) return 44;
    if (!file.readAt(out.peOffset + 20, word, 2)) return 44;
    // The section table follows the 24-byte signature and file header plus the optional header,
    // whose size is at pe+20: with pe 0x80 and size 0xE0 the table is at 0x178.
    out.tableOffset = out.peOffset + 24 + readLe16(word);

    for (uint32_t i = 0; i < out.sectionCount; ++i) {
        uint8_t record[kSectionRecordSize];
        if (!file.readAt(out.tableOffset + uint64_t(i) * kSectionRecordSize, record, sizeof record))
            return 44;
        // Nine zeroed bytes so that an eight-character name still ends; strcmp then asks for
        // exactly ".setup", with nothing after it.
        char name[9] = {};
        std::memcpy(name, record, 8);
        if (std::strcmp(name, ".setup") != 0) continue;
        out.index = i;
        out.virtualSize = readLe32(record + 8);
        out.virtualAddress = readLe32(record + 12);
        out.rawSize = readLe32(record + 16);
        out.rawOffset = readLe32(record + 20);
        // Only the first record named `.setup` is taken; its raw offset must be nonzero and not
        // past the file's length.
        if (out.rawOffset == 0) return 9;
        if (out.rawOffset > file.length()) return 10;
        return kPackageOk;
    }
    return kNoInstallationData;
}

SigningFields findSigningFields(const uint8_t* image, size_t size) {
    SigningFields f;
    if (size < 0x40) return f;
    size_t pe = readLe32(image + 0x3C);
    // 26 bytes are the signature, the file header and the two-byte optional-header magic read
    // below.
    if (pe > size || size - pe < 26 || std::memcmp(image + pe, "PE\0\0", 4) != 0) return f;
    size_t optional = pe + 24;
    // Fields are accepted only inside the optional header as its size declares, and never past the
    // buffer.
    size_t optionalEnd = std::min(size, optional + readLe16(image + pe + 20));
    uint16_t magic = readLe16(image + optional);
    size_t countOffset, directories;
    // 0x10B is PE32 and 0x20B PE32+; the data directories and their count sit 16 bytes later in
    // PE32+.
    if (magic == 0x10B) {
        countOffset = optional + 92;
        directories = optional + 96;
    } else if (magic == 0x20B) {
        countOffset = optional + 108;
        directories = optional + 112;
    } else {
        return f;
    }
    if (optional + 68 <= optionalEnd) f.checksumOffset = optional + 64;
    // The security directory is entry 4, eight bytes each, and is used only when at least five
    // directories are declared.
    if (directories + 5 * 8 <= optionalEnd && readLe32(image + countOffset) >= 5) f.securityOffset = directories + 4 * 8;
    return f;
}

namespace {
uLong crcOf(uLong crc, const uint8_t* p, size_t size) {
    while (size > 0) {
        // crc32 takes a uInt length, so large buffers are fed in 1 GiB pieces.
        uInt chunk = size > 0x40000000u ? 0x40000000u : uInt(size);
        crc = crc32(crc, p, chunk);
        p += chunk;
        size -= chunk;
    }
    return crc;
}
}  // namespace

uint32_t stubIntegrity(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    SigningFields f = findSigningFields(p, size);
    // The fields signing rewrites, in file order, counted as zeros.
    struct Range { size_t at, size; } skipped[2] = {{f.checksumOffset, 4}, {f.securityOffset, 8}};
    static const uint8_t zeros[8] = {};
    uLong crc = crc32(0L, Z_NULL, 0);
    size_t done = 0;
    // The checksum field comes before the security entry, so the two ranges are in file order. A
    // range that is absent (0), overlaps one already taken, or runs past the end is not zeroed.
    // With the checksum at 0xD8 and security at 0x128, the CRC runs over [0,0xD8), four zeros,
    // [0xDC,0x128), eight zeros, then the rest.
    for (const Range& r : skipped) {
        if (r.at == 0 || r.at < done || r.at + r.size > size) continue;
        crc = crcOf(crc, p + done, r.at - done);
        crc = crc32(crc, zeros, uInt(r.size));
        done = r.at + r.size;
    }
    return uint32_t(crcOf(crc, p + done, size - done));
}

void PeChecksum::add(uint64_t offset, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    // At an odd offset the first byte is the high half of its word. What follows is then
    // word-aligned, so chunks may be added in any split.
    if (size > 0 && (offset & 1)) {
        sum_ += uint64_t(*p++) << 8;
        --size;
    }
    // Four bytes at a time from an even offset: two words.
    uint64_t sum = 0;
    size_t i = 0;
    for (; i + 4 <= size; i += 4)
        sum += uint32_t(p[i] | p[i + 1] << 8) + uint32_t(p[i + 2] | p[i + 3] << 8);
    // The one to three trailing bytes: an even position is a low byte and an odd one a high byte.
    for (; i < size; ++i) sum += uint64_t(p[i]) << ((i & 1) * 8);
    sum_ += sum;
}

uint32_t PeChecksum::value(uint64_t fileLength) const {
    uint64_t s = sum_;
    while (s >> 16) s = (s & 0xFFFF) + (s >> 16);
    return uint32_t(s + fileLength);
}

uint32_t peImageChecksum(const void* image, size_t size) {
    const auto* p = static_cast<const uint8_t*>(image);
    size_t field = findSigningFields(p, size).checksumOffset;
    PeChecksum sum;
    if (field == 0) {
        sum.add(0, p, size);
    } else {
        sum.add(0, p, field);
        // Skips the four checksum bytes; because add takes the file offset, the second piece keeps
        // its word alignment.
        sum.add(field + 4, p + field + 4, size - field - 4);
    }
    return sum.value(size);
}

bool removePackageSection(std::string& image, const PackageSection& section) {
    auto* bytes = reinterpret_cast<uint8_t*>(image.data());
    size_t headersEnd = size_t(section.tableOffset) + size_t(section.sectionCount) * kSectionRecordSize;
    // The whole section table must lie before the section's data and inside the image, and
    // peOffset + 84 covers the SizeOfImage field at pe+80.
    if (headersEnd > section.rawOffset || headersEnd > image.size() || section.peOffset + 84 > image.size())
        return false;
    uint8_t* pe = bytes + section.peOffset;
    // Section count down by one; SizeOfInitializedData (pe+32) and SizeOfImage (pe+80) are each
    // reduced by the raw size.
    writeLe16(pe + 6, uint16_t(readLe16(pe + 6) - 1));
    writeLe32(pe + 32, readLe32(pe + 32) - section.rawSize);
    writeLe32(pe + 80, readLe32(pe + 80) - section.rawSize);
    uint8_t* table = bytes + section.tableOffset;
    // Each record after `.setup` moves one slot down, overwriting it. Raw data lying after the
    // section now starts rawSize bytes earlier.
    for (uint32_t i = section.index + 1; i < section.sectionCount; ++i) {
        uint8_t* record = table + (i - 1) * kSectionRecordSize;
        std::memmove(record, record + kSectionRecordSize, kSectionRecordSize);
        uint32_t raw = readLe32(record + 20);
        if (raw > section.rawOffset) writeLe32(record + 20, raw - section.rawSize);
    }
    // The freed last record is cleared so that no tool reads a stale section from it.
    std::memset(table + (section.sectionCount - 1) * kSectionRecordSize, 0, kSectionRecordSize);

    // A signed installer's certificate table follows the section; in the image it has
    // moved down by the raw size. The signature covers the section, so it cannot hold
    // for the uninstaller: the table goes, and with it the entry that points to it.
    SigningFields f = findSigningFields(bytes, std::min<size_t>(image.size(), section.rawOffset));
    // Signing fields are looked for only in the bytes before the section's data, the headers.
    if (f.securityOffset) {
        uint32_t tableAt = readLe32(bytes + f.securityOffset);
        uint32_t tableSize = readLe32(bytes + f.securityOffset + 4);
        uint64_t sectionEnd = uint64_t(section.rawOffset) + section.rawSize;
        if (tableSize != 0 && tableAt >= sectionEnd) {
            // The directory holds the table's offset in the installer; minus the raw size, it is
            // its offset in the image.
            size_t at = size_t(tableAt - section.rawSize);
            if (at < image.size()) image.erase(at, std::min<size_t>(tableSize, image.size() - at));
            // Erasing from the string can invalidate pointers into it, so the pointer is taken
            // again before clearing the entry.
            bytes = reinterpret_cast<uint8_t*>(image.data());
            std::memset(bytes + f.securityOffset, 0, 8);
        }
    }
    if (f.checksumOffset) writeLe32(bytes + f.checksumOffset, 0);
    return true;
}

namespace {
// Rounds up to a multiple of a, truncated to 32 bits: alignUp(0x1234, 0x1000) is 0x2000, and
// 0x2000 stays 0x2000.
uint32_t alignUp(uint64_t v, uint32_t a) { return uint32_t((v + a - 1) / a * a); }
}  // namespace

bool planPackageSection(const std::string& stub, SectionPlan& plan, std::string& error) {
    plan = SectionPlan{};
    MemoryExecutable reader(stub.data(), stub.size());
    int code = findPackageSection(reader, plan.stub);
    // Code 0 means a `.setup` section was found; any code other than kNoInstallationData means the
    // headers did not read.
    if (code == 0) {
        error = "the stub already has a .setup section";
        return false;
    }
    if (code != kNoInstallationData) {
        error = "the stub is not a PE image with 4 to 98 sections (code " + std::to_string(code) + ")";
        return false;
    }
    const auto* b = reinterpret_cast<const uint8_t*>(stub.data());
    const PackageSection& found = plan.stub;
    const uint8_t* pe = b + found.peOffset;
    // The PE signature must be present, and 98 sections at most, so that the added one keeps the
    // count within the 99 that findPackageSection accepts.
    if (found.peOffset + 24 + 2 > stub.size() || readLe32(pe) != 0x00004550u || found.sectionCount >= 99) {
        error = "the stub is not a PE image";
        return false;
    }
    uint16_t optionalSize = readLe16(pe + 20);
    const uint8_t* optional = pe + 24;
    if (optionalSize < 64 || found.peOffset + 24 + size_t(optionalSize) > stub.size() || readLe16(optional) != 0x10B) {
        error = "the stub is not a 32-bit PE image";
        return false;
    }
    SigningFields signing = findSigningFields(b, stub.size());
    if (signing.securityOffset && readLe32(b + signing.securityOffset + 4) != 0) {
        error = "the stub is signed: build with an unsigned stub and sign the installer afterwards";
        return false;
    }
    // SectionAlignment, FileAlignment and SizeOfHeaders at offsets 32, 36 and 60 of the PE32
    // optional header; the size check above keeps them readable.
    uint32_t sectionAlign = readLe32(optional + 32);
    uint32_t fileAlign = readLe32(optional + 36);
    uint32_t headersSize = readLe32(optional + 60);
    // The new record goes straight after the last one and must end within SizeOfHeaders.
    plan.recordOffset = found.tableOffset + found.sectionCount * kSectionRecordSize;
    if (plan.recordOffset + kSectionRecordSize > headersSize || sectionAlign == 0 || fileAlign == 0) {
        error = "the stub's headers have no room for one more section record";
        return false;
    }
    // The new section follows the highest existing one, in memory and in the file.
    for (uint32_t i = 0; i < found.sectionCount; ++i) {
        const uint8_t* r = b + found.tableOffset + i * kSectionRecordSize;
        // A VirtualSize of 0 falls back to the raw size. A section at 0x3000 of 0x1200 bytes with
        // alignment 0x1000 ends at 0x5000.
        uint32_t vsize = readLe32(r + 8) ? readLe32(r + 8) : readLe32(r + 16);
        plan.virtualAddress = std::max(plan.virtualAddress, alignUp(uint64_t(readLe32(r + 12)) + vsize, sectionAlign));
    }
    // On a page boundary the loader can map the package from the file instead of reading
    // it into private memory at start-up.
    plan.rawOffset = alignUp(stub.size(), std::max<uint32_t>(fileAlign, 0x1000));
    plan.alignment = std::max(sectionAlign, fileAlign);
    return true;
}

uint32_t finishPackageSection(std::string& headers, const SectionPlan& plan, uint32_t sectionSize) {
    auto* b = reinterpret_cast<uint8_t*>(headers.data());
    uint8_t* pe = b + plan.stub.peOffset;
    uint8_t* optional = pe + 24;
    // The raw size is used for both VirtualSize and SizeOfRawData: 0x2345 bytes with alignment
    // 0x1000 give 0x3000.
    uint32_t rawSize = alignUp(sectionSize, plan.alignment);
    uint8_t* r = b + plan.recordOffset;
    std::memset(r, 0, kSectionRecordSize);
    std::memcpy(r, ".setup", 6);
    writeLe32(r + 8, rawSize);
    writeLe32(r + 12, plan.virtualAddress);
    writeLe32(r + 16, rawSize);
    writeLe32(r + 20, plan.rawOffset);
    writeLe32(r + 36, 0x40000040u);  // initialised data, readable
    writeLe16(pe + 6, uint16_t(plan.stub.sectionCount + 1));
    writeLe32(pe + 32, readLe32(pe + 32) + rawSize);
    // The image now ends with the new section, which the plan placed above every other one.
    writeLe32(pe + 80, plan.virtualAddress + rawSize);
    writeLe32(optional + 64, 0);      // the image checksum is computed over the whole file
    return rawSize;
}
