/*
 * Implements String's single heap buffer, which always keeps two zero bytes past its length so
 * that it reads as narrow and as wide text. Every assignment and append goes through assignBytes
 * or appendBytes. These size the buffer with reserveFor and rewrite the terminator. setLength(0)
 * frees the buffer, so an empty String holds a null pointer. Moves hand the buffer over and leave
 * the source empty.
 */
#include "lib/string.h"

#include <cstdlib>
#include <cstring>
#include <new>

String::String(const char* text) { if (text) assignBytes(text, std::strlen(text)); }
String::String(std::string_view text) { assignBytes(text.data(), text.size()); }
// Wide text counts two bytes per character.
String::String(std::u16string_view text) { assignBytes(text.data(), text.size() * 2); }
String::String(const String& other) : slack_(other.slack_) { assignBytes(other.data_, size_t(other.length_)); }
String::String(String&& other) noexcept
    : data_(other.data_), length_(other.length_), capacity_(other.capacity_), slack_(other.slack_) {
    other.data_ = nullptr;
    other.length_ = other.capacity_ = 0;
}
String& String::operator=(const String& other) {
    if (this != &other) assignBytes(other.data_, size_t(other.length_));
    return *this;
}
String& String::operator=(String&& other) noexcept {
    if (this != &other) {
        std::free(data_);
        data_ = other.data_;
        length_ = other.length_;
        capacity_ = other.capacity_;
        other.data_ = nullptr;
        other.length_ = other.capacity_ = 0;
    }
    return *this;
}
String::~String() { std::free(data_); }

String String::wide(const char16_t* text) {
    String s;
    if (text) {
        size_t n = 0;
        while (text[n]) ++n;
        // The length is n*2 bytes, not counting the terminator.
        s.assignBytes(text, n * 2);
    }
    return s;
}

String String::fromBytes(const void* data, size_t bytes) {
    String s;
    s.assignBytes(data, bytes);
    return s;
}

// Capacity counts the two terminating zero bytes.
void String::reserveFor(int32_t bytes) {
    int32_t need = bytes + 2;
    // The buffer is kept as it is while it is big enough and no more than 1,024 bytes too big.
    if (need <= capacity_ && capacity_ - need <= 1024) return;
    // Example: needing 6000 bytes with a capacity of 5000 allocates 6000 + slack (1,024 by
    // default) = 7024 bytes. Needing 100 bytes of a 5000-byte buffer shrinks it to exactly 100.
    int32_t cap = need <= capacity_ ? need : need + slack_;
    auto* p = static_cast<uint8_t*>(std::realloc(data_, size_t(cap)));
    if (!p) throw std::bad_alloc();
    data_ = p;
    capacity_ = cap;
}

void String::setLength(int32_t bytes) {
    if (bytes <= 0) {
        std::free(data_);
        data_ = nullptr;
        length_ = capacity_ = 0;
        return;
    }
    int32_t old = length_;
    reserveFor(bytes);
    // Bytes past the old length are zeroed, so growing never exposes old buffer contents.
    if (bytes > old) std::memset(data_ + old, 0, size_t(bytes - old));
    length_ = bytes;
    data_[length_] = data_[length_ + 1] = 0;
}

void String::assignBytes(const void* data, size_t bytes) {
    if (bytes == 0 || !data) { setLength(0); return; }
    if (bytes > 0x7FFFFF00u) throw std::bad_alloc();
    // The source may live inside our own buffer.
    if (data_ && data >= data_ && data < data_ + capacity_) {
        // The source is copied first because reserveFor could move or free the buffer it points
        // into.
        String copy = String::fromBytes(data, bytes);
        *this = std::move(copy);
        return;
    }
    length_ = 0;
    reserveFor(int32_t(bytes));
    std::memcpy(data_, data, bytes);
    length_ = int32_t(bytes);
    data_[length_] = data_[length_ + 1] = 0;
}

void String::appendBytes(const void* data, size_t bytes) {
    if (bytes == 0 || !data) return;
    if (size_t(length_) + bytes > 0x7FFFFF00u) throw std::bad_alloc();
    if (data_ && data >= data_ && data < data_ + capacity_) {
        String copy = String::fromBytes(data, bytes);
        // The copy lies outside this buffer, so the recursive call takes the plain path.
        appendBytes(copy.data_, bytes);
        return;
    }
    reserveFor(length_ + int32_t(bytes));
    std::memcpy(data_ + length_, data, bytes);
    length_ += int32_t(bytes);
    data_[length_] = data_[length_ + 1] = 0;
}

bool String::operator==(const String& other) const {
    // Raw bytes are compared, so a narrow and a wide string with the same bytes are equal. Two
    // empty strings are equal without their null buffers being touched.
    return length_ == other.length_ && (length_ == 0 || std::memcmp(data_, other.data_, size_t(length_)) == 0);
}
