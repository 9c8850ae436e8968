#include "package/pe_section.h"

#include <cstring>

#include "package/package_types.h"

uint16_t readLe16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t readLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void writeLe16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void writeLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

bool MemoryExecutable::readAt(uint64_t offset, void* buffer, size_t size) {
    if (offset > size_ || size > size_ - offset) return false;
    std::memcpy(buffer, data_ + offset, size);
    return true;
}

int findPackageSection(ExecutableReader& file, PackageSection& out) {
    out = PackageSection{};
    uint8_t word[4];
    if (!file.readAt(0x3C, word, 2)) return 43;
    out.peOffset = readLe16(word);
    if (out.peOffset < 64 || out.peOffset > 4096) return 43;
    if (!file.readAt(out.peOffset + 6, word, 2)) return 44;
    out.sectionCount = readLe16(word);
    if (out.sectionCount < 4 || out.sectionCount > 99) return 44;
    if (!file.readAt(out.peOffset + 20, word, 2)) return 44;
    out.tableOffset = out.peOffset + 24 + readLe16(word);

    for (uint32_t i = 0; i < out.sectionCount; ++i) {
        uint8_t record[kSectionRecordSize];
        if (!file.readAt(out.tableOffset + uint64_t(i) * kSectionRecordSize, record, sizeof record))
            return 44;
        char name[9] = {};
        std::memcpy(name, record, 8);
        if (std::strcmp(name, ".setup") != 0) continue;
        out.index = i;
        out.virtualSize = readLe32(record + 8);
        out.virtualAddress = readLe32(record + 12);
        out.rawSize = readLe32(record + 16);
        out.rawOffset = readLe32(record + 20);
        if (out.rawOffset == 0) return 9;
        if (out.rawOffset > file.length()) return 10;
        return kPackageOk;
    }
    return kNoInstallationData;
}

bool removePackageSection(std::string& image, const PackageSection& section) {
    auto* bytes = reinterpret_cast<uint8_t*>(image.data());
    size_t headersEnd = size_t(section.tableOffset) + size_t(section.sectionCount) * kSectionRecordSize;
    if (headersEnd > section.rawOffset || headersEnd > image.size() || section.peOffset + 84 > image.size())
        return false;
    uint8_t* pe = bytes + section.peOffset;
    writeLe16(pe + 6, uint16_t(readLe16(pe + 6) - 1));
    writeLe32(pe + 32, readLe32(pe + 32) - section.rawSize);
    writeLe32(pe + 80, readLe32(pe + 80) - section.rawSize);
    uint8_t* table = bytes + section.tableOffset;
    for (uint32_t i = section.index + 1; i < section.sectionCount; ++i) {
        uint8_t* record = table + (i - 1) * kSectionRecordSize;
        std::memmove(record, record + kSectionRecordSize, kSectionRecordSize);
        uint32_t raw = readLe32(record + 20);
        if (raw > section.rawOffset) writeLe32(record + 20, raw - section.rawSize);
    }
    // The freed last record is cleared so that no tool reads a stale section from it.
    std::memset(table + (section.sectionCount - 1) * kSectionRecordSize, 0, kSectionRecordSize);
    return true;
}
