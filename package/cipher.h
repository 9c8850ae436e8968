#pragma once
// The package cipher: ChaCha20 (RFC 8439 block function). The 8-byte package key fills
// the first 8 bytes of the 256-bit key, the other 24 are zero; the nonce is zero and the
// block counter starts at 0. Reset returns to the start of the key stream, so the settings
// stream and every data block are each enciphered from keystream position 0.
// Deciphering and enciphering are the same exclusive-or with the key stream.
#include <cstddef>
#include <cstdint>

class PackageCipher {
public:
    PackageCipher() = default;
    explicit PackageCipher(const uint8_t key[8]) { setKey(key); }

    void setKey(const uint8_t key[8]);
    // Full ChaCha20 keying, for checking the block function against published vectors.
    void setFullKey(const uint8_t key[32], const uint8_t nonce[12], uint32_t counter);
    void reset();
    void apply(void* data, size_t size);

private:
    void nextBlock();

    uint32_t start_[16] = {};
    uint32_t state_[16] = {};
    uint8_t stream_[64] = {};
    size_t used_ = 64;
};
