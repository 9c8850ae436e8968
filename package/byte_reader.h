#pragma once
// Cursor over a byte range for the package's field encodings. A read that would pass the
// end leaves its field empty (zero) and moves the cursor to the end; `overrun()` tells
// afterwards that it happened, for the readers whose format treats it as corruption.
#include <cstddef>
#include <cstdint>
#include <string>

#include "package/package_types.h"

class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const void* data, size_t size)
        : data_(static_cast<const uint8_t*>(data)), size_(size) {}

    size_t position() const { return pos_; }
    size_t size() const { return size_; }
    size_t remaining() const { return size_ - pos_; }
    bool atEnd() const { return pos_ >= size_; }
    bool overrun() const { return overrun_; }
    const uint8_t* data() const { return data_; }
    const uint8_t* current() const { return data_ + pos_; }

    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    int32_t i32() { return int32_t(u32()); }
    uint64_t u64();                       // low 32-bit word first
    int64_t i64() { return int64_t(u64()); }
    double f64();

    std::string text8();                  // up to and including a zero byte
    std::u16string text16();              // up to and including a zero unit
    std::string bytes(size_t count);      // exactly count bytes, or empty past the end
    // Pointer to `count` bytes in place, or null past the end (cursor then at the end).
    const uint8_t* take(size_t count);
    std::string bytes8() { return bytes(u8()); }
    std::string bytes16() { return bytes(u16()); }
    std::string bytes32() { return bytes(u32()); }
    // Variable prefix: L < 255 is the length; L = 255, M < 255: M + 256 * next byte;
    // L = M = 255: a 32-bit length. Lengths above 0x40000000 set `badLength()`.
    std::string bytesV();
    DateTime date();

    bool badLength() const { return badLength_; }

private:
    bool need(size_t count);

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;
    bool overrun_ = false;
    bool badLength_ = false;
};

// Little-endian writer, the builder's counterpart of ByteReader.
class ByteWriter {
public:
    void u8(uint8_t v) { out_.push_back(char(v)); }
    void u16(uint16_t v);
    void u32(uint32_t v);
    void i32(int32_t v) { u32(uint32_t(v)); }
    void u64(uint64_t v);
    void f64(double v);
    void text8(const std::string& text);         // stops at an embedded zero
    void text16(const std::u16string& text);
    void raw(const void* data, size_t size) { out_.append(static_cast<const char*>(data), size); }
    void raw(const std::string& data) { out_ += data; }
    void bytes8(const std::string& data);        // callers keep within 255 bytes
    void bytes16(const std::string& data);       // callers keep within 65,535 bytes
    void bytes32(const std::string& data);
    void bytesV(const std::string& data);
    void date(const DateTime& d);

    std::string& buffer() { return out_; }
    const std::string& buffer() const { return out_; }
    size_t size() const { return out_.size(); }

private:
    std::string out_;
};
