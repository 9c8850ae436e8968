#pragma once
#include <cstddef>
#include <cstdint>

// The package checksum: 0x79E2BC9D plus every little-endian 32-bit word, plus each of the
// last one to three bytes as a signed byte, plus the length, all modulo 2^32.
uint32_t packageChecksum(const void* data, size_t length);

// The same checksum over data that arrives in pieces of any size (the builder checks
// files and the data area as it writes them, without holding them whole).
class PackageChecksumStream {
public:
    void update(const void* data, size_t length);
    // The checksum of everything given so far.
    uint32_t value() const;

private:
    uint32_t sum_ = 0x79E2BC9Du;
    uint64_t length_ = 0;
    uint8_t pending_[4] = {};   // bytes of a word not yet complete
    size_t pendingCount_ = 0;
};
