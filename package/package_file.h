#pragma once
// One file entry of the package, as a record of the entry stream holds it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "package/package_types.h"

enum class FileKind : uint32_t {
    Program = 0, Shared = 1, PathOnly2 = 2, PathOnly3 = 3, Font = 4, Startup = 5,
    SystemShared = 6, ComServer = 7, TypeLibrary = 8, Versioned = 9, Driver = 10, Msi = 11,
    ControlPanel = 12,
};

// PackageFileFlags
constexpr uint32_t kFileDesktopShortcut = 0x1;
constexpr uint32_t kFileStartMenuShortcut = 0x2;
constexpr uint32_t kFileOverwriteMask = 0x1C;
constexpr uint32_t kFilePermanent = 0x20;
constexpr uint32_t kFileInUninstallDir = 0x40;
constexpr uint32_t kFileMsiRemove = 0x80;
constexpr uint32_t kFileKeepAttributes = 0xFFFFFFFFu;

struct PackageFile {
    std::string name;
    uint32_t kind = 0;
    uint32_t flags = 0;
    uint32_t attributes = kFileKeepAttributes;
    DateTime date;
    std::string label;            // UTF-8
    std::string shortcutIcon;     // only with flags bit 0 or 1
    std::string shortcutArguments;
    std::string destination;
    std::string shortcutWorkingFolder;
    uint32_t msiOption = 0;       // only for kind 11
    const uint8_t* data = nullptr;  // points into the record
    size_t dataSize = 0;
    uint32_t checksum = 0;
};

// What an entry's fields besides its data may take at most: a record longer than its
// stored size and this is damaged.
constexpr size_t kMaxRecordFields = 1 << 20;

// Reads a record whose data has `storedSize` bytes (the size table's value for it).
// Codes: 70 empty name, 71 size below 0, 72 size above 0x40000000, 110 kind outside
// 0..12 or kind 2 or 3 without destination, 100 data checksum, and 100 also when the
// fields run past the record or leave bytes over.
int readPackageFile(const uint8_t* record, size_t length, int64_t storedSize, PackageFile& out);

// The record's bytes for a file (the builder's side); `data` becomes field 12 and the
// checksum is computed.
std::string writePackageFile(const PackageFile& file, const std::string& data);
// Fields 1 to 11 of the record: what comes before the data (a streaming writer then
// adds the data and its checksum).
std::string writePackageFileFields(const PackageFile& file);
