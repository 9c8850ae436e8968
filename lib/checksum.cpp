#include "lib/checksum.h"

uint32_t packageChecksum(const void* data, size_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t sum = 0x79E2BC9Du;
    size_t words = length / 4;
    for (size_t i = 0; i < words; ++i, p += 4)
        sum += uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    for (size_t i = 0; i < length % 4; ++i) sum += uint32_t(int32_t(int8_t(p[i])));
    return sum + uint32_t(length);
}
