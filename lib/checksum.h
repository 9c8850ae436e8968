#pragma once
#include <cstddef>
#include <cstdint>

// The package checksum: 0x79E2BC9D plus every little-endian 32-bit word, plus each of the
// last one to three bytes as a signed byte, plus the length, all modulo 2^32.
uint32_t packageChecksum(const void* data, size_t length);
