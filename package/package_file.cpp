/*
 * Parses and serializes one file-entry record: name, kind, flags, attributes, date, text fields,
 * an optional icon and MSI option, then the data and a trailing checksum. readPackageFile and
 * writePackageFileFields visit the fields in the same order under the same conditions, so any
 * change to one must be made to both.
 */
#include "package/package_file.h"

#include "lib/checksum.h"
#include "package/byte_reader.h"
#include "package/header.h"

namespace {
// The icon field exists only when either shortcut bit is set, and both reader and writer test
// this: flags 0x4 omits it, while flags 0x2 includes it.
bool hasShortcutIcon(uint32_t flags) { return (flags & (kFileDesktopShortcut | kFileStartMenuShortcut)) != 0; }
}

int readPackageFile(const uint8_t* record, size_t length, int64_t storedSize, PackageFile& f) {
    // Resets the output so that fields skipped by the flag or kind tests keep their defaults, such
    // as attributes holding kFileKeepAttributes.
    f = PackageFile{};
    ByteReader in(record, length);
    f.name = in.text8();
    if (f.name.empty()) return 70;
    f.kind = in.u32();
    f.flags = in.u32();
    f.attributes = in.u32();
    f.date = in.date();
    f.label = in.text8();
    if (hasShortcutIcon(f.flags)) f.shortcutIcon = in.text8();
    f.shortcutArguments = in.text8();
    f.destination = in.text8();
    f.shortcutWorkingFolder = in.text8();
    if (f.kind == uint32_t(FileKind::Msi)) f.msiOption = in.u32();
    // The size checks run after the fields but before any data is taken, so a bad stored size
    // reports 71 or 72 even when the fields are also damaged.
    if (storedSize < 0) return 71;
    if (storedSize > kMaxEntrySize) return 72;
    f.dataSize = size_t(storedSize);
    // Per the header, data points into the record, so the record's buffer must outlive f.
    f.data = in.take(f.dataSize);
    f.checksum = in.u32();
    if (in.overrun() || !in.atEnd()) return 100;
    if (f.kind > uint32_t(FileKind::ControlPanel)) return 110;
    // Kinds 2 and 3 are PathOnly2 and PathOnly3; they need a destination.
    if ((f.kind == 2 || f.kind == 3) && f.destination.empty()) return 110;
    // The checksum comes last, so a structural 110 takes priority over a checksum mismatch.
    if (packageChecksum(f.data, f.dataSize) != f.checksum) return 100;
    return 0;
}

std::string writePackageFile(const PackageFile& f, const std::string& data) {
    std::string record = writePackageFileFields(f);
    record += data;
    uint8_t check[4];
    uint32_t sum = packageChecksum(data.data(), data.size());
    // The checksum is stored little-endian: a sum of 0x11223344 becomes the bytes 44 33 22 11.
    for (int i = 0; i < 4; ++i) check[i] = uint8_t(sum >> (8 * i));
    record.append(reinterpret_cast<const char*>(check), 4);
    return record;
}

std::string writePackageFileFields(const PackageFile& f) {
    ByteWriter out;
    out.text8(f.name);
    out.u32(f.kind);
    out.u32(f.flags);
    out.u32(f.attributes);
    out.date(f.date);
    out.text8(f.label);
    if (hasShortcutIcon(f.flags)) out.text8(f.shortcutIcon);
    out.text8(f.shortcutArguments);
    out.text8(f.destination);
    out.text8(f.shortcutWorkingFolder);
    if (f.kind == uint32_t(FileKind::Msi)) out.u32(f.msiOption);
    return out.buffer();
}
