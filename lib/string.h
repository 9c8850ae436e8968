#pragma once
// String: the library's one text class. One byte buffer serves narrow and wide text:
// it always ends in two zero bytes, so the same data is a zero-terminated char string
// and a zero-terminated UTF-16 string.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class String {
public:
    static constexpr int32_t kDefaultSlack = 1024;

    String() = default;
    String(const char* text);                       // narrow, zero-terminated
    String(std::string_view text);                  // narrow bytes
    String(std::u16string_view text);               // wide
    String(const String& other);
    String(String&& other) noexcept;
    String& operator=(const String& other);
    String& operator=(String&& other) noexcept;
    virtual ~String();

    static String wide(const char16_t* text);       // zero-terminated UTF-16
    static String fromBytes(const void* data, size_t bytes);

    // Growth slack in bytes chosen by the owner; capacity shrinks when it exceeds
    // the need by more than 1,024 bytes.
    void setSlack(int32_t slack) { slack_ = slack < 0 ? 0 : slack; }

    bool empty() const { return length_ == 0; }
    int32_t byteLength() const { return length_; }
    int32_t wideLength() const { return length_ / 2; }
    int32_t capacity() const { return capacity_; }
    const uint8_t* bytes() const { return data_; }      // null when empty

    const char* c_str() const { return data_ ? reinterpret_cast<const char*>(data_) : ""; }
    const char16_t* w_str() const { return data_ ? reinterpret_cast<const char16_t*>(data_) : u""; }
    std::string_view narrow() const { return {c_str(), size_t(length_)}; }
    std::u16string_view wideView() const { return {w_str(), size_t(length_ / 2)}; }
#ifdef _WIN32
    const wchar_t* wc_str() const { return reinterpret_cast<const wchar_t*>(w_str()); }
#endif

    void clear() { setLength(0); }
    // Sets the byte length, keeping the first bytes; a length of 0 frees the buffer.
    void setLength(int32_t bytes);
    void assignBytes(const void* data, size_t bytes);
    void appendBytes(const void* data, size_t bytes);
    String& operator+=(std::string_view text) { appendBytes(text.data(), text.size()); return *this; }
    String& operator+=(std::u16string_view text) { appendBytes(text.data(), text.size() * 2); return *this; }

    bool operator==(const String& other) const;
    bool operator!=(const String& other) const { return !(*this == other); }

private:
    void reserveFor(int32_t bytes);

    uint8_t* data_ = nullptr;
    int32_t length_ = 0;
    int32_t capacity_ = 0;
    int32_t slack_ = kDefaultSlack;
};
