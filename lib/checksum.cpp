/*
 * Computes the package checksum either in one call or piece by piece. The stream class holds up to
 * three bytes of an unfinished word between updates, so the data can be split anywhere and still
 * give the same sum as packageChecksum over the whole.
 */
#include "lib/checksum.h"

namespace {
uint32_t wordAt(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
}  // namespace

uint32_t packageChecksum(const void* data, size_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t sum = 0x79E2BC9Du;
    size_t words = length / 4;
    for (size_t i = 0; i < words; ++i, p += 4) sum += wordAt(p);
    // Tail bytes count as signed: a last byte 0xFF adds 0xFFFFFFFF, which is the same as
    // subtracting 1.
    for (size_t i = 0; i < length % 4; ++i) sum += uint32_t(int32_t(int8_t(p[i])));
    return sum + uint32_t(length);
}

void PackageChecksumStream::update(const void* data, size_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    length_ += length;
    // First completes a word that an earlier call left unfinished, before counting whole words in
    // the new data.
    while (pendingCount_ > 0 && pendingCount_ < 4 && length > 0) {
        pending_[pendingCount_++] = *p++;
        --length;
    }
    if (pendingCount_ == 4) {
        sum_ += wordAt(pending_);
        pendingCount_ = 0;
    }
    size_t words = length / 4;
    for (size_t i = 0; i < words; ++i, p += 4) sum_ += wordAt(p);
    // At most three bytes remain here, so pendingCount_ stays below 4 between calls.
    for (size_t i = 0; i < length % 4; ++i) pending_[pendingCount_++] = p[i];
}

uint32_t PackageChecksumStream::value() const {
    uint32_t sum = sum_;
    for (size_t i = 0; i < pendingCount_; ++i) sum += uint32_t(int32_t(int8_t(pending_[i])));
    // The 64-bit length is cut to 32 bits, which matches the modulo-2^32 length that
    // packageChecksum adds.
    return sum + uint32_t(length_);
}
