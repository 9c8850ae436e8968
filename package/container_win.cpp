/*
 * Opens the running installer's own executable and checks its embedded package before anything on
 * the system changes. open finds the package section through FileExecutable, then reads the header
 * and settings from the mapped image and checks the stub. When the header asks, it also builds an
 * uninstaller copy with the section removed. It keeps pointers to the caller's InstallerPackage
 * and Settings, so those must outlive the container. proveDataArea must follow open: it prepares
 * the data area, walks every entry once and only then creates the EntrySource that nextEntry reads
 * and finishEntries closes.
 */
#include "package/container.h"

#include <windows.h>

#include <vector>

#include "lib/checksum.h"
#include "lib/fatal.h"
#include "lib/text.h"
#include "lib/win32.h"
#include "package/cipher.h"
#include "package/corrupt_package.h"
#include "package/entry_source.h"
#include "package/entry_stream.h"
#include "package/package_reader.h"

namespace {
// Reads the executable through the file layer for the PE lookup.
class FileExecutable : public ExecutableReader {
public:
    FileExecutable(File& file, int64_t length) : file_(file), length_(length) {}
    bool readAt(uint64_t offset, void* buffer, size_t size) override {
        // A short seek counts as failure as well as a failed read; the size is narrowed to int32
        // for the file layer.
        return file_.seek(int64_t(offset)) == int64_t(offset) && file_.readExact(buffer, int32_t(size));
    }
    uint64_t length() const override { return uint64_t(length_); }

private:
    File& file_;
    int64_t length_;
};

std::u16string modulePath() {
    std::vector<wchar_t> buffer(32768);
    // 32768 wide characters covers the longest extended-length path.
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
    return fromWide(buffer.data(), n);
}
}  // namespace

PackageContainer::PackageContainer() = default;
PackageContainer::~PackageContainer() = default;

void PackageContainer::open(const PackageOpenOptions& options, InstallerPackage& p, Settings& settings) {
    package_ = &p;
    settings_ = &settings;
    auto corrupt = [&](int code) { corruptPackageStop(settings, code); };

    // The executable itself.
    p.installerPath = modulePath();
    if (file_.open(p.installerPath.c_str(), kOpenExisting | kOpenNoWrite | kOpenShareRead) != kFileOk) {
        DWORD error = GetLastError();
        fatalStopWide(u"Error code 1: The installer could not open itself.\r\nFilename: %s\r\nError #%d: %s",
                      p.installerPath.c_str(), int(error), systemErrorMessage(error).c_str());
    }
    p.fileLength = file_.size();

    // The section.
    FileExecutable reader(file_, p.fileLength);
    int code = findPackageSection(reader, section_);
    // A missing section gets its own explanatory stop; any other nonzero code is treated as
    // damage.
    if (code == kNoInstallationData)
        fatalStopText(u"This program performs installations and uninstallations.\r\nThere is no installation "
                      u"data present.\r\nNo uninstallation parameters were specified.\r\n\r\nYou should not "
                      u"delete this program or execute it directly.");
    if (code) corrupt(code);
    if (file_.seek(section_.rawOffset) != int64_t(section_.rawOffset)) corrupt(10);

    // The header, from the mapped image.
    auto* base = reinterpret_cast<const uint8_t*>(GetModuleHandleW(nullptr));
    // The header and settings are read from the loader's mapping of the section, not from the
    // file; mappedSectionSize bounds every later read of that mapping.
    sectionData_ = base + section_.virtualAddress;
    sectionSize_ = mappedSectionSize(section_, uint64_t(p.fileLength));
    code = readPackageHeader(sectionData_, sectionSize_, p.header);
    if (code == kVersionMismatch) {
        std::u16string version = wideCopy(p.header.version);
        fatalStopWide(u"The installer version (%s) does not match the version of %s (%s).  Close all "
                      u"applications and reinstall %s.", kInstallerVersionWide, options.programTitle.c_str(),
                      version.c_str(), options.programTitle.c_str());
    }
    if (code) corrupt(code);

    // The settings.
    std::string stream;
    // The settings stream starts right after the header, at header.length within the section, and
    // is settingsSize bytes long.
    if (int c = decodeSettingsStream(sectionData_ + p.header.length, size_t(p.header.settingsSize), p.header, stream))
        corrupt(c);
    SettingsReadOptions read;
    read.productNameOverride = options.productNameOverride;
    read.osName = options.osName;
    read.afterField6 = options.afterField6;
    read.context = options.context;
    // The afterField6 callback runs inside readSettings, before the settings checksum is tested.
    if (int c = readSettings(stream, p.header.settingsCheck, read, settings)) corrupt(c);

    // The stub's integrity and the uninstaller image.
    std::string stub(section_.rawOffset, '\0');
    if (file_.seek(0) != 0 || !file_.readExact(stub.data(), int32_t(stub.size()))) corrupt(35);
    if (settings.productFlag(kFlagCheckStubIntegrity) && stubIntegrity(stub.data(), stub.size()) != p.header.stubCheck)
        corrupt(40);
    // Without this flag, uninstallerCopy is left untouched and the bytes after the section are
    // never read.
    if (!(p.header.productFlags2 & kFlag2NoPackageInUninstaller)) return;
    int64_t after = int64_t(section_.rawOffset) + section_.rawSize;
    // The bytes after the section are appended so that the copy keeps the file's tail. The length
    // is narrowed to int32 for the read.
    int64_t tail = p.fileLength - after;
    if (tail > 0) {
        size_t at = stub.size();
        stub.resize(at + size_t(tail));
        if (file_.seek(after) != after || !file_.readExact(stub.data() + at, int32_t(tail))) corrupt(42);
    }
    if (!removePackageSection(stub, section_)) corrupt(42);
    p.uninstallerCopy = std::move(stub);
}

void PackageContainer::prepareDataArea() {
    const PackageHeader& h = package_->header;
    const Settings& settings = *settings_;
    size_t start = h.dataStart();
    const uint8_t* area;
    if (settings.readArchiveFromFile) {
        int64_t position = int64_t(section_.rawOffset) + int64_t(start);
        // present is clamped at 0 when the data would start past the end of the file.
        int64_t present = package_->fileLength > position ? package_->fileLength - position : 0;
        int32_t count = int32_t(present < h.dataLength ? present : h.dataLength);
        // A length the file cannot back is damage; nothing is allocated for it.
        if (count != h.dataLength) corruptPackageStop(settings, 46);
        archive_.assign(size_t(h.dataLength), 0);
        // After the length check, a failed read is an I/O failure, not damage, so it gets its own
        // stop text.
        if (file_.seek(position) != position || (count > 0 && !file_.readExact(archive_.data(), count)))
            fatalStop("Error code 2: failed to read archive data\r\nsize=%d pos=%d", int(count), int(position));
        area = archive_.data();
    } else {
        // In place, the area must end exactly at extent, inside the mapped section. For example,
        // with start 0x200 and dataLength 0x1000, extent must be 0x1200 and no more than
        // sectionSize_.
        if (size_t(h.extent) < start || size_t(h.extent) - start != size_t(h.dataLength) ||
            size_t(h.extent) > sectionSize_)
            corruptPackageStop(settings, 46);
        area = sectionData_ + start;
    }
    if (packageChecksum(area, size_t(h.dataLength)) != h.dataCheck) corruptPackageStop(settings, 55);
    // area_ is set only after the checksum over the whole area has passed.
    area_ = area;
}

void PackageContainer::proveDataArea() {
    prepareDataArea();
    const PackageHeader& h = package_->header;
    const Settings& settings = *settings_;
    EntrySourceOptions options;
    options.enciphered = h.enciphered();
    options.key = h.key;
    options.compressed = settings.productFlag(kFlagCompressedBlocks);
    // Every entry once, its data only checked: a package damaged anywhere stops here,
    // before a batch or a file has changed the system.
    MemoryAreaSource source(area_, uint64_t(h.dataLength));
    EntryStream walk(source, options);
    for (int32_t i = 0; i < h.entryCount; ++i) {
        PackageFile fields;
        if (int code = walk.skipEntry(h.entrySizes[size_t(i)], fields)) corruptPackageStop(settings, code);
    }
    if (int code = walk.finish()) corruptPackageStop(settings, code);
    // It uses the same options, so the real read deciphers and inflates exactly as the proving
    // walk did.
    entries_ = std::make_unique<EntrySource>(area_, size_t(h.dataLength), options);
    nextEntry_ = 0;
}

PackageFile PackageContainer::nextEntry() {
    const PackageHeader& h = package_->header;
    VENTROLO_ASSERT(entries_ && nextEntry_ < h.entryCount);
    const uint8_t* record;
    size_t length;
    const int64_t storedSize = h.entrySizes[size_t(nextEntry_)];
    // The limit is the header's stored size plus room for the record fields. A length word above
    // it gives code 100 before any buffer grows.
    if (int code = entries_->next(record, length, size_t(storedSize) + kMaxRecordFields))
        corruptPackageStop(*settings_, code);
    PackageFile file;
    // record points into entries_'s buffer, which the next call to next may erase.
    if (int code = readPackageFile(record, length, storedSize, file))
        corruptPackageStop(*settings_, code);
    ++nextEntry_;
    return file;
}

void PackageContainer::finishEntries() {
    VENTROLO_ASSERT(entries_);
    if (int code = entries_->finish()) corruptPackageStop(*settings_, code);
    // Dropping the source frees its buffered stream; calling nextEntry after this fails its
    // assertion.
    entries_.reset();
}

void corruptPackageStop(const Settings& settings, int code) { fatalStopText(corruptPackageText(settings, code)); }
