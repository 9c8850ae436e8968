#pragma once
// Finding the `.setup` section through an executable's PE headers, and the uninstaller
// image: the executable with that section taken out.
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
// behind it moved down. False (code 42) when the headers do not lie inside the stub.
bool removePackageSection(std::string& image, const PackageSection& section);

uint16_t readLe16(const uint8_t* p);
uint32_t readLe32(const uint8_t* p);
void writeLe16(uint8_t* p, uint16_t v);
void writeLe32(uint8_t* p, uint32_t v);
