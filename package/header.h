#pragma once
// The package header at the start of the `.setup` section, and the settings stream that
// follows it: layout, range rules, unscrambling or deciphering, and inflation.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lib/installer_version.h"
#include "package/product_flags.h"

struct z_stream_s;

constexpr uint32_t kPackageMagic = 0xA4F23DE5u;
constexpr int32_t kMaxSettingsSize = 0x31FFFFF;
constexpr int32_t kMaxEntrySize = 0x40000000;

struct PackageHeader {
    uint32_t magic = kPackageMagic;
    std::string version = kInstallerVersion;
    uint32_t productFlags2 = 0;
    int32_t settingsSize = 0;
    uint32_t settingsCheck = 0;
    uint32_t stubCheck = 0;
    int32_t extent = 0;          // section base to the end of the data area
    int32_t entryCount = 0;
    int32_t dataLength = 0;
    uint32_t dataCheck = 0;
    std::vector<int32_t> entrySizes;
    uint8_t key[8] = {};         // only with kFlag2Enciphered
    size_t length = 0;           // bytes of fields 1 to 12, i.e. where the settings start

    bool enciphered() const { return (productFlags2 & kFlag2Enciphered) != 0; }
    size_t dataStart() const { return length + size_t(settingsSize); }
};

// Reads fields 1 to 12 from `available` bytes at the section base and checks their rules
// in order: 20, version (kVersionMismatch), 22, 45, 27, 29, 28. A header or settings stream
// that runs past the section's bytes gives 45: the package does not fit its section.
int readPackageHeader(const uint8_t* section, size_t available, PackageHeader& out);

// Serialises fields 1 to 12 (the builder's side); sets `out.length`.
std::string writePackageHeader(PackageHeader& header);

// Exclusive-or of every complete little-endian word with `word`, then of the one to three
// remaining bytes with its lowest, second and third byte. Its own inverse.
void scrambleBytes(uint8_t* data, size_t size, uint32_t word);

// Enciphers the stored settings stream in place with the header's key when the package is
// enciphered, else scrambles it with the settings check word. Both are an exclusive-or, so
// the builder and the engine use the same call in opposite directions.
void maskSettingsStream(uint8_t* data, size_t size, const PackageHeader& header);

// Unscrambles or deciphers a copy of the settings stream and inflates it (code 47).
int decodeSettingsStream(const uint8_t* stored, size_t size, const PackageHeader& header,
                         std::string& settings);

// zlib stream, inflated whole. False when the stream is damaged, incomplete, followed by
// other bytes, or would inflate beyond `limit` bytes.
bool inflateZlib(const uint8_t* data, size_t size, std::string& out, size_t limit);
std::string deflateZlib(const std::string& data, int level = 9);

// zlib streams made one after another with one compression state, reset between them:
// the same bytes as deflateZlib, without setting up a new state (some 300 KiB) each time.
class ZlibDeflater {
public:
    explicit ZlibDeflater(int level = 9);
    ~ZlibDeflater();
    ZlibDeflater(const ZlibDeflater&) = delete;
    ZlibDeflater& operator=(const ZlibDeflater&) = delete;
    // Appends the zlib stream of `size` bytes (below 4 GiB) to `out`.
    void compress(const void* data, size_t size, std::string& out);

private:
    std::unique_ptr<z_stream_s> z_;
};
