/*
 * Implements the little-endian reader and writer. Every reader bounds check goes through need(),
 * which on a shortfall moves the cursor to the end and sets the overrun flag, so all later reads
 * also come back empty. The writer builds wide values from narrower ones, low half first,
 * mirroring the reader, and its bytesV picks one of the three length prefixes that the reader's
 * bytesV decodes.
 */
#include "package/byte_reader.h"

#include <cstring>

bool ByteReader::need(size_t count) {
    // Written as count <= size_ - pos_ rather than pos_ + count so that a huge count cannot
    // overflow; pos_ never exceeds size_.
    if (count <= size_ - pos_) return true;
    pos_ = size_;
    overrun_ = true;
    return false;
}

const uint8_t* ByteReader::take(size_t count) {
    if (!need(count)) return nullptr;
    const uint8_t* p = data_ + pos_;
    pos_ += count;
    return p;
}

uint8_t ByteReader::u8() {
    const uint8_t* p = take(1);
    return p ? p[0] : 0;
}

uint16_t ByteReader::u16() {
    const uint8_t* p = take(2);
    return p ? uint16_t(p[0] | p[1] << 8) : 0;
}

uint32_t ByteReader::u32() {
    const uint8_t* p = take(4);
    return p ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24 : 0;
}

uint64_t ByteReader::u64() {
    // Checking all 8 bytes first keeps a 4-byte tail from being consumed by the low word alone.
    if (!need(8)) return 0;
    uint64_t low = u32();
    uint64_t high = u32();
    return low | high << 32;
}

double ByteReader::f64() {
    uint64_t bits = u64();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

std::string ByteReader::text8() {
    // Only the remaining bytes are searched; no zero means an unterminated text, which gives an
    // empty result and an overrun.
    const void* end = std::memchr(data_ + pos_, 0, size_ - pos_);
    if (!end) {
        // Asking for one byte more than remains always fails, which forces the end-of-data state.
        need(size_ - pos_ + 1);
        return {};
    }
    size_t length = static_cast<const uint8_t*>(end) - (data_ + pos_);
    std::string text(reinterpret_cast<const char*>(data_ + pos_), length);
    pos_ += length + 1;
    return text;
}

std::u16string ByteReader::text16() {
    std::u16string text;
    // p + 1 < size_ keeps both bytes of a unit in range; an odd trailing byte counts as
    // unterminated.
    for (size_t p = pos_; p + 1 < size_; p += 2) {
        char16_t unit = char16_t(data_[p] | data_[p + 1] << 8);
        if (unit == 0) {
            pos_ = p + 2;
            return text;
        }
        text += unit;
    }
    need(size_ - pos_ + 1);
    return {};
}

std::string ByteReader::bytes(size_t count) {
    const uint8_t* p = take(count);
    return p ? std::string(reinterpret_cast<const char*>(p), count) : std::string();
}

std::string ByteReader::bytesV() {
    uint32_t length = u8();
    if (length == 255) {
        uint32_t m = u8();
        // For example, bytes FF 2C 01 give 0x2C + 256 * 1 = 300, and FF FF followed by four bytes
        // gives a 32-bit length.
        length = m < 255 ? m + 256u * u8() : u32();
    }
    // Lengths over 0x40000000 are rejected before bytes(), so a corrupt prefix sets badLength as
    // well as overrun.
    if (length > 0x40000000u) {
        badLength_ = true;
        need(size_ - pos_ + 1);
        return {};
    }
    return bytes(length);
}

DateTime ByteReader::date() {
    // The six 32-bit fields are checked as one 24-byte block, so a truncated date reads as all
    // zeros.
    if (!need(24)) return {};
    DateTime d;
    d.year = i32();
    d.month = i32();
    d.day = i32();
    d.hour = i32();
    d.minute = i32();
    d.second = i32();
    return d;
}

void ByteWriter::u16(uint16_t v) {
    u8(uint8_t(v));
    u8(uint8_t(v >> 8));
}

void ByteWriter::u32(uint32_t v) {
    u16(uint16_t(v));
    u16(uint16_t(v >> 16));
}

void ByteWriter::u64(uint64_t v) {
    u32(uint32_t(v));
    u32(uint32_t(v >> 32));
}

void ByteWriter::f64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    u64(bits);
}

void ByteWriter::text8(const std::string& text) {
    // c_str stops at the first zero, so only the part before an embedded zero is written and the
    // terminator stays unambiguous.
    out_.append(text.c_str());
    u8(0);
}

void ByteWriter::text16(const std::u16string& text) {
    for (char16_t c : text) {
        if (c == 0) break;
        u16(c);
    }
    u16(0);
}

void ByteWriter::bytes8(const std::string& data) {
    u8(uint8_t(data.size()));
    // The mask keeps the payload length equal to the one-byte prefix, so the reader stays in step.
    raw(data.data(), data.size() & 0xFF);
}

void ByteWriter::bytes16(const std::string& data) {
    u16(uint16_t(data.size()));
    raw(data.data(), data.size() & 0xFFFF);
}

void ByteWriter::bytes32(const std::string& data) {
    u32(uint32_t(data.size()));
    raw(data);
}

void ByteWriter::bytesV(const std::string& data) {
    size_t n = data.size();
    if (n < 255) {
        u8(uint8_t(n));
    } else if (n <= 0xFFFF && n % 256 != 255) {
        u8(255);
        u8(uint8_t(n % 256));
        u8(uint8_t(n / 256));
    } else {
        u8(255);
        u8(255);
        u32(uint32_t(n));
    }
    raw(data);
}

void ByteWriter::date(const DateTime& d) {
    // Written in the order the reader expects: year, month, day, hour, minute, second.
    for (int32_t v : {d.year, d.month, d.day, d.hour, d.minute, d.second}) i32(v);
}
