#pragma once
// Finding the `.setup` section through an executable's PE headers; the uninstaller image
// (the executable with that section taken out); placing the section in a stub (the
// builder's side); and the values computed over a PE image: the stub integrity value and
// the PE image checksum.
#include <cstddef>
#include <cstdint>
#include <string>

// Reads bytes of the executable at a file offset; false when they are not all there.
class ExecutableReader {
public:
    virtual ~ExecutableReader() = default;
    virtual bool readAt(uint64_t offset, void* buffer, size_t size) = 0;
    virtual uint64_t length() const = 0;
};

// An executable held in memory.
class MemoryExecutable : public ExecutableReader {
public:
    MemoryExecutable(const void* data, size_t size)
        : data_(static_cast<const uint8_t*>(data)), size_(size) {}
    bool readAt(uint64_t offset, void* buffer, size_t size) override;
    uint64_t length() const override { return size_; }

private:
    const uint8_t* data_;
    size_t size_;
};

struct PackageSection {
    uint32_t peOffset = 0;
    uint32_t sectionCount = 0;
    uint32_t tableOffset = 0;     // file offset of the first section record
    uint32_t index = 0;           // record index of `.setup`
    uint32_t virtualAddress = 0;
    uint32_t virtualSize = 0;
    uint32_t rawSize = 0;
    uint32_t rawOffset = 0;
};

constexpr uint32_t kSectionRecordSize = 40;

// Codes 43 (PE header offset outside 64..4096), 44 (section count outside 4..99, or the
// section table cannot be read), kNoInstallationData, 9 (raw data offset 0), 10 (raw
// data offset beyond the end of the file).
int findPackageSection(ExecutableReader& file, PackageSection& out);

// Takes the package section out of `image` (the stub, bytes before the section's raw
// data, followed by the bytes after it): one section fewer, initialised-data size and
// image size reduced by the raw size, the section's record removed and the raw offsets
// behind it moved down. A certificate table that signing appended after the section is
// dropped with its directory entry (the signature cannot hold for the changed image), and
// the image checksum is cleared. False (code 42) when the headers do not lie inside the stub.
bool removePackageSection(std::string& image, const PackageSection& section);

// Where the builder puts the package: a new last section record, its raw data on a page
// boundary after the stub, its memory after the stub's highest section.
struct SectionPlan {
    PackageSection stub;          // the stub's layout (no `.setup` yet)
    uint32_t recordOffset = 0;    // file offset of the new record
    uint32_t rawOffset = 0;       // file offset of the section data
    uint32_t virtualAddress = 0;
    uint32_t alignment = 0;       // of raw size and virtual size
};

// Checks that `stub` is an unsigned 32-bit PE image without a `.setup` section and with
// room for one more section record; false with a reason otherwise.
bool planPackageSection(const std::string& stub, SectionPlan& plan, std::string& error);

// Writes the section record and the image sizes for `sectionSize` bytes of package into
// `headers` (the stub, padded with zeros to the plan's raw offset), and clears the image
// checksum. Returns the section's raw size (the section data padded to the alignment).
uint32_t finishPackageSection(std::string& headers, const SectionPlan& plan, uint32_t sectionSize);

// Header fields that Authenticode signing rewrites: the PE checksum and the security
// (certificate table) data-directory entry. Offsets are 0 when the image lacks them.
struct SigningFields {
    size_t checksumOffset = 0;    // 4 bytes
    size_t securityOffset = 0;    // 8 bytes: file offset and size of the certificate table
};
SigningFields findSigningFields(const uint8_t* image, size_t size);

// Integrity value of the stub (the executable's bytes before the package section):
// CRC-32 as zlib computes it (reflected polynomial 0xEDB88320, initial and final
// complement) of those bytes with the PE checksum field and the security directory entry
// counted as zeros, so that signing the installer keeps it. Bytes without PE headers are
// taken whole: CRC-32 of "123456789" is 0xCBF43926.
uint32_t stubIntegrity(const void* data, size_t size);

// The PE image checksum as Windows' CheckSumMappedFile computes it: the file's 16-bit
// little-endian words (an odd last byte is the low half of a word) added with end-around
// carry, the checksum field itself counted as zero, plus the file length. Bytes may be
// added in any order, each at its file offset, each exactly once.
class PeChecksum {
public:
    void add(uint64_t offset, const void* data, size_t size);
    uint32_t value(uint64_t fileLength) const;

private:
    uint64_t sum_ = 0;
};
uint32_t peImageChecksum(const void* image, size_t size);

uint16_t readLe16(const uint8_t* p);
uint32_t readLe32(const uint8_t* p);
void writeLe16(uint8_t* p, uint16_t v);
void writeLe32(uint8_t* p, uint32_t v);
