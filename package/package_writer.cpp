#include "package/package_writer.h"

#include <algorithm>
#include <cstring>

#include "lib/checksum.h"
#include "package/cipher.h"
#include "package/entry_source.h"
#include "package/package_reader.h"
#include "package/pe_section.h"

std::string buildPackageSection(const PackageContent& content, uint32_t stubCheck, PackageHeader& header) {
    const Settings& s = content.settings;
    std::string stream = writeSettings(s);
    header = PackageHeader{};
    header.productFlags2 = content.productFlags2;
    std::memcpy(header.key, content.key, 8);
    header.settingsCheck = packageChecksum(stream.data(), stream.size());
    header.stubCheck = stubCheck;
    std::string stored = deflateZlib(stream);
    maskSettingsStream(reinterpret_cast<uint8_t*>(stored.data()), stored.size(), header);
    header.settingsSize = int32_t(stored.size());

    std::vector<std::string> records;
    for (size_t i = 0; i < content.files.size(); ++i) {
        records.push_back(writePackageFile(content.files[i], content.fileData[i]));
        header.entrySizes.push_back(int32_t(content.fileData[i].size()));
    }
    if (content.recordHook) content.recordHook(records);
    EntrySourceOptions options;
    options.enciphered = header.enciphered();
    options.key = header.key;
    options.compressed = s.productFlag(5);
    std::string area = writeDataArea(records, content.blockSize, options, content.streamTail,
                                     content.splitLengthWords);
    area += content.areaTail;
    header.entryCount = int32_t(records.size());
    header.dataLength = int32_t(area.size());
    header.dataCheck = packageChecksum(area.data(), area.size());

    writePackageHeader(header);  // for its length
    header.extent = int32_t(header.length + stored.size() + area.size());
    std::string section = writePackageHeader(header);
    section += stored;
    section += area;
    return section;
}

size_t stubCheckOffset(const PackageHeader& header) { return 4 + header.version.size() + 1 + 12; }

namespace {
uint32_t alignUp(uint64_t v, uint32_t a) { return uint32_t((v + a - 1) / a * a); }
}

bool appendPackageSection(std::string& exe, const std::string& section, std::string& error) {
    MemoryExecutable reader(exe.data(), exe.size());
    PackageSection found;
    int code = findPackageSection(reader, found);
    if (code == 0) {
        error = "the stub already has a .setup section";
        return false;
    }
    if (code != kNoInstallationData) {
        error = "the stub is not a PE image with 4 to 98 sections (code " + std::to_string(code) + ")";
        return false;
    }
    auto* b = reinterpret_cast<uint8_t*>(exe.data());
    uint8_t* pe = b + found.peOffset;
    if (readLe32(pe) != 0x00004550u || found.sectionCount >= 99) {
        error = "the stub is not a PE image";
        return false;
    }
    uint16_t optionalSize = readLe16(pe + 20);
    uint8_t* optional = pe + 24;
    if (optionalSize < 64 || readLe16(optional) != 0x10B) {
        error = "the stub is not a 32-bit PE image";
        return false;
    }
    uint32_t sectionAlign = readLe32(optional + 32);
    uint32_t fileAlign = readLe32(optional + 36);
    uint32_t headersSize = readLe32(optional + 60);
    size_t newRecord = found.tableOffset + size_t(found.sectionCount) * kSectionRecordSize;
    if (newRecord + kSectionRecordSize > headersSize || sectionAlign == 0 || fileAlign == 0) {
        error = "the stub's headers have no room for one more section record";
        return false;
    }
    // The new section follows the highest existing one, in memory and in the file.
    uint32_t imageEnd = 0;
    for (uint32_t i = 0; i < found.sectionCount; ++i) {
        const uint8_t* r = b + found.tableOffset + i * kSectionRecordSize;
        uint32_t vsize = readLe32(r + 8) ? readLe32(r + 8) : readLe32(r + 16);
        imageEnd = std::max(imageEnd, alignUp(uint64_t(readLe32(r + 12)) + vsize, sectionAlign));
    }
    // On a page boundary the loader can map the package from the file instead of reading
    // it into private memory at start-up.
    uint32_t rawOffset = alignUp(exe.size(), std::max<uint32_t>(fileAlign, 0x1000));
    uint32_t rawSize = alignUp(section.size(), std::max(sectionAlign, fileAlign));

    uint8_t* r = b + newRecord;
    std::memset(r, 0, kSectionRecordSize);
    std::memcpy(r, ".setup", 6);
    writeLe32(r + 8, rawSize);
    writeLe32(r + 12, imageEnd);
    writeLe32(r + 16, rawSize);
    writeLe32(r + 20, rawOffset);
    writeLe32(r + 36, 0x40000040u);  // initialised data, readable
    writeLe16(pe + 6, uint16_t(found.sectionCount + 1));
    writeLe32(pe + 32, readLe32(pe + 32) + rawSize);
    writeLe32(pe + 80, imageEnd + rawSize);
    writeLe32(optional + 64, 0);      // the image checksum no longer holds

    exe.resize(rawOffset, '\0');
    exe += section;
    exe.resize(size_t(rawOffset) + rawSize, '\0');
    return true;
}

bool buildInstaller(const std::string& stub, const PackageContent& content, std::string& exe,
                    std::string& error) {
    PackageHeader header;
    std::string section = buildPackageSection(content, 0, header);
    exe = stub;
    if (!appendPackageSection(exe, section, error)) return false;
    MemoryExecutable reader(exe.data(), exe.size());
    PackageSection found;
    findPackageSection(reader, found);
    writeLe32(reinterpret_cast<uint8_t*>(exe.data()) + found.rawOffset + stubCheckOffset(header),
              stubIntegrity(exe.data(), found.rawOffset));
    return true;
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
        content.fileData.emplace_back(reinterpret_cast<const char*>(file.data), file.dataSize);
        content.files.back().data = nullptr;
        return true;
    });
    if (code) return code;
    stub = exe.substr(0, package.section.rawOffset);
    if (!removePackageSection(stub, package.section)) return 42;
    return 0;
}
