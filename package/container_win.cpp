#include "package/container.h"

#include <windows.h>

#include <memory>
#include <vector>

#include "install/windows_name.h"
#include "lib/checksum.h"
#include "lib/fatal.h"
#include "lib/file.h"
#include "lib/text.h"
#include "lib/win32.h"
#include "package/cipher.h"
#include "package/corrupt_package.h"
#include "package/entry_source.h"
#include "package/messages.h"
#include "package/package_reader.h"
#include "package/pe_section.h"
#include "setup/run_state.h"
#include "setup/stops.h"

namespace {
// Reads the executable through the file layer for the PE lookup.
class FileExecutable : public ExecutableReader {
public:
    FileExecutable(File& file, int64_t length) : file_(file), length_(length) {}
    bool readAt(uint64_t offset, void* buffer, size_t size) override {
        return file_.seek(int64_t(offset)) == int64_t(offset) && file_.readExact(buffer, int32_t(size));
    }
    uint64_t length() const override { return uint64_t(length_); }

private:
    File& file_;
    int64_t length_;
};

struct PackageRun {
    File file;
    std::u16string path;
    int64_t length = 0;
    PackageSection section;
    const uint8_t* sectionData = nullptr;   // in the mapped image
    size_t sectionSize = 0;
    PackageHeader header;
    std::string uninstallerCopy;
    std::vector<uint8_t> archive;           // the data area read from the file
    const uint8_t* area = nullptr;
    std::unique_ptr<EntrySource> entries;
    int32_t nextEntry = 0;
    void (*afterField6)(const Settings&) = nullptr;
};

PackageRun& run() {
    static PackageRun state;
    return state;
}

void callAfterField6(const Settings& settings, void*) {
    if (run().afterField6) run().afterField6(settings);
}

std::u16string fatalCaption() { return messageOr(21, u"Error"); }

std::u16string modulePath() {
    std::vector<wchar_t> buffer(32768);
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
    return fromWide(buffer.data(), n);
}

void openSelf(PackageRun& p) {
    p.path = modulePath();
    if (p.file.open(p.path.c_str(), kOpenExisting | kOpenNoWrite | kOpenShareRead) != kFileOk) {
        DWORD error = GetLastError();
        fatalStopWide(u"Error code 1: The installer could not open itself.\r\nFilename: %s\r\nError #%d: %s",
                      p.path.c_str(), int(error), systemErrorMessage(error).c_str());
    }
    p.length = p.file.size();
}

void findSection(PackageRun& p) {
    FileExecutable reader(p.file, p.length);
    int code = findPackageSection(reader, p.section);
    if (code == kNoInstallationData)
        fatalStopText(u"This program performs installations and uninstallations.\r\nThere is no installation "
                      u"data present.\r\nNo uninstallation parameters were specified.\r\n\r\nYou should not "
                      u"delete this program or execute it directly.");
    if (code) corruptPackageStop(code);
    if (p.file.seek(p.section.rawOffset) != int64_t(p.section.rawOffset)) corruptPackageStop(10);
}

void readHeader(PackageRun& p) {
    auto* base = reinterpret_cast<const uint8_t*>(GetModuleHandleW(nullptr));
    p.sectionData = base + p.section.virtualAddress;
    p.sectionSize = mappedSectionSize(p.section, uint64_t(p.length));
    int code = readPackageHeader(p.sectionData, p.sectionSize, p.header);
    if (code == kVersionMismatch) {
        const std::u16string& title = runState().programTitleWide;
        std::u16string version = wideCopy(p.header.version);
        fatalStopWide(u"The installer version (33.0.3) does not match the version of %s (%s).  Close all "
                      u"applications and reinstall %s.", title.c_str(), version.c_str(), title.c_str());
    }
    if (code) corruptPackageStop(code);
}

void readPackageSettings(PackageRun& p) {
    std::string stream;
    if (int code = decodeSettingsStream(p.sectionData + p.header.length, size_t(p.header.settingsSize),
                                        p.header, stream))
        corruptPackageStop(code);
    SettingsReadOptions options;
    options.productNameOverride = runState().commandLine.productNameOverride;
    options.osName = windowsDisplayName();
    options.afterField6 = callAfterField6;
    Settings& s = settings();
    if (int code = readSettings(stream, p.header.settingsCheck, options, s)) corruptPackageStop(code);
    setFatalCaptionSource(fatalCaption);
}

// Steps 12 and 13: the stub's integrity and the uninstaller image.
void checkStubAndImage(PackageRun& p) {
    std::string stub(p.section.rawOffset, '\0');
    if (p.file.seek(0) != 0 || !p.file.readExact(stub.data(), int32_t(stub.size()))) corruptPackageStop(35);
    if (settings().productFlag(32) && stubIntegrity(stub.data(), stub.size()) != p.header.stubCheck)
        corruptPackageStop(40);
    if (!(p.header.productFlags2 & kFlags2NoPackageInUninstaller)) return;
    int64_t after = int64_t(p.section.rawOffset) + p.section.rawSize;
    int64_t tail = p.length - after;
    if (tail > 0) {
        size_t at = stub.size();
        stub.resize(at + size_t(tail));
        if (p.file.seek(after) != after || !p.file.readExact(stub.data() + at, int32_t(tail))) corruptPackageStop(42);
    }
    if (!removePackageSection(stub, p.section)) corruptPackageStop(42);
    p.uninstallerCopy = std::move(stub);
}
}  // namespace

void setAfterSettingsField6(void (*hook)(const Settings&)) { run().afterField6 = hook; }

void openPackage() {
    PackageRun& p = run();
    openSelf(p);
    findSection(p);
    readHeader(p);
    readPackageSettings(p);
    checkStubAndImage(p);
}

const PackageHeader& packageHeader() { return run().header; }
uint32_t& productFlags2() { return run().header.productFlags2; }
const std::u16string& installerPath() { return run().path; }
bool uninstallerIsWholeFile() { return run().uninstallerCopy.empty(); }
const std::string& uninstallerImageCopy() { return run().uninstallerCopy; }
int64_t uninstallerImageLength() {
    return uninstallerIsWholeFile() ? run().length : int64_t(run().uninstallerCopy.size());
}

void prepareDataArea() {
    PackageRun& p = run();
    const PackageHeader& h = p.header;
    size_t start = h.dataStart();
    if (settings().readArchiveFromFile) {
        int64_t position = int64_t(p.section.rawOffset) + int64_t(start);
        int64_t present = p.length > position ? p.length - position : 0;
        int32_t count = int32_t(present < h.dataLength ? present : h.dataLength);
        p.archive.assign(size_t(h.dataLength), 0);
        if (p.file.seek(position) != position || (count > 0 && !p.file.readExact(p.archive.data(), count)))
            fatalStop("Error code 2: failed to read archive data\r\nsize=%d pos=%d", int(count), int(position));
        if (count != h.dataLength) corruptPackageStop(46);
        p.area = p.archive.data();
    } else {
        if (size_t(h.extent) < start || size_t(h.extent) - start != size_t(h.dataLength) ||
            size_t(h.extent) > p.sectionSize)
            corruptPackageStop(46);
        p.area = p.sectionData + start;
    }
    if (packageChecksum(p.area, size_t(h.dataLength)) != h.dataCheck) corruptPackageStop(55);
    EntrySourceOptions options;
    options.enciphered = h.enciphered();
    options.key = h.key;
    options.compressed = settings().productFlag(5);
    p.entries = std::make_unique<EntrySource>(p.area, size_t(h.dataLength), options);
    p.nextEntry = 0;
}

PackageFile nextPackageEntry() {
    PackageRun& p = run();
    VENTROLO_ASSERT(p.entries && p.nextEntry < p.header.entryCount);
    const uint8_t* record;
    size_t length;
    if (int code = p.entries->next(record, length)) corruptPackageStop(code);
    PackageFile file;
    if (int code = readPackageFile(record, length, p.header.entrySizes[size_t(p.nextEntry)], file))
        corruptPackageStop(code);
    ++p.nextEntry;
    return file;
}

void finishPackageEntries() {
    PackageRun& p = run();
    VENTROLO_ASSERT(p.entries);
    if (int code = p.entries->finish()) corruptPackageStop(code);
    p.entries.reset();
}

void corruptPackageStop(int code) { fatalStopText(corruptPackageText(code)); }
