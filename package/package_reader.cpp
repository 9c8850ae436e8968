/*
 * Opens an installer image held in memory in three stages that must run in order, each reading
 * what the previous one stored in OpenedPackage. openPackageImage finds the package section, reads
 * its header, decodes and parses the settings, checks the stub and may build the uninstaller
 * image. locateDataArea then bounds and checksums the entry area, and forEachEntry decodes the
 * records one by one. sectionData points into the caller's exe string, which must stay alive and
 * unchanged for as long as these results are used.
 */
#include "package/package_reader.h"

#include "lib/checksum.h"
#include "package/cipher.h"
#include "package/entry_source.h"
#include "package/package_types.h"

// Example: rawSize 0x3000, virtualSize 0x2800, rawOffset 0x1000 and file length 0x3000 give size
// 0x2800 and present 0x2000, so the result is 0x2000. A rawOffset past the end of the file gives
// 0.
size_t mappedSectionSize(const PackageSection& section, uint64_t fileLength) {
    uint64_t size = section.rawSize;
    if (section.virtualSize != 0 && section.virtualSize < size) size = section.virtualSize;
    uint64_t present = fileLength > section.rawOffset ? fileLength - section.rawOffset : 0;
    return size_t(size < present ? size : present);
}

int openPackageImage(const std::string& exe, const SettingsReadOptions& options, OpenedPackage& out) {
    MemoryExecutable file(exe.data(), exe.size());
    if (int code = findPackageSection(file, out.section)) return code;
    const PackageSection& section = out.section;
    out.sectionData = reinterpret_cast<const uint8_t*>(exe.data()) + section.rawOffset;
    out.sectionSize = mappedSectionSize(section, exe.size());
    if (int code = readPackageHeader(out.sectionData, out.sectionSize, out.header)) return code;
    // The stored settings stream starts right after the header, and its stored size comes from the
    // header.
    if (int code = decodeSettingsStream(out.sectionData + out.header.length, size_t(out.header.settingsSize),
                                        out.header, out.settingsStream))
        return code;
    if (int code = readSettings(out.settingsStream, out.header.settingsCheck, options, out.settings)) return code;

    // The stub is every byte before the section's raw data.
    std::string stub = exe.substr(0, section.rawOffset);
    // The stub is checked only when product flag 32 is set; a mismatch yields code 40.
    if (out.settings.productFlag(32) && stubIntegrity(stub.data(), stub.size()) != out.header.stubCheck)
        return 40;
    // The uninstaller copy is the stub followed by whatever lies after the section's raw data,
    // with the section then removed from its headers (code 42 if that fails).
    if (out.header.productFlags2 & kFlag2NoPackageInUninstaller) {
        uint64_t after = uint64_t(section.rawOffset) + section.rawSize;
        if (after < exe.size()) stub.append(exe, size_t(after), std::string::npos);
        if (!removePackageSection(stub, section)) return 42;
        out.uninstallerImage = std::move(stub);
    }
    return 0;
}

int locateDataArea(const OpenedPackage& package, const uint8_t*& area) {
    const PackageHeader& h = package.header;
    // The extent must be at least dataStart, the bytes between them must equal dataLength exactly,
    // and the extent must fit in the section bytes present: start 0x200 with dataLength 0x1000
    // needs an extent of 0x1200. Any other value gives 46.
    size_t start = h.dataStart();
    if (size_t(h.extent) < start || size_t(h.extent) - start != size_t(h.dataLength) ||
        size_t(h.extent) > package.sectionSize)
        return 46;
    area = package.sectionData + start;
    if (packageChecksum(area, size_t(h.dataLength)) != h.dataCheck) return 55;
    return 0;
}

int forEachEntry(const OpenedPackage& package, const uint8_t* area,
                 const std::function<bool(int index, const PackageFile& file)>& visit) {
    const PackageHeader& h = package.header;
    EntrySourceOptions options;
    options.enciphered = h.enciphered();
    options.key = h.key;
    options.compressed = package.settings.productFlag(5);
    EntrySource source(area, size_t(h.dataLength), options);
    // One record per header entry, and each record's data size is taken from entrySizes at the
    // same index.
    for (int i = 0; i < h.entryCount; ++i) {
        const uint8_t* record;
        size_t length;
        if (int code = source.next(record, length)) return code;
        PackageFile file;
        if (int code = readPackageFile(record, length, h.entrySizes[size_t(i)], file)) return code;
        // An early stop returns 0 without calling source.finish, so its end-of-stream checks are
        // skipped.
        if (!visit(i, file)) return 0;
    }
    return source.finish();
}
