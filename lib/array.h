#pragma once
// Array<T>: the library's growable array of owned elements. Every indexed access is
// checked; a bad index ends the process through the fatal-error stop, naming the element
// type, so a corrupt count shows up as a readable stop rather than a stray write.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/fatal.h"

namespace array_detail {
// The compiler's own spelling of T, cut out of the function signature.
template <typename T>
constexpr std::string_view compilerTypeName() {
    std::string_view signature = __PRETTY_FUNCTION__;
    size_t start = signature.find("T = ");
    if (start == std::string_view::npos) return "?";
    start += 4;
    size_t end = signature.find(';', start);
    if (end == std::string_view::npos) end = signature.rfind(']');
    return signature.substr(start, end - start);
}
}  // namespace array_detail

// The element type's name in fatal-error texts. The compiler's spelling serves for
// plain types; specialise (see VENTROLO_TYPE_NAME) where that spelling is unreadable.
template <typename T>
struct TypeName {
    static constexpr std::string_view value = array_detail::compilerTypeName<T>();
};

#define VENTROLO_TYPE_NAME(Type, text) \
    template <> struct TypeName<Type> { static constexpr std::string_view value = text; }

VENTROLO_TYPE_NAME(std::string, "std::string");
VENTROLO_TYPE_NAME(std::u16string, "std::u16string");

[[noreturn]] inline void arrayIndexFatal(std::string_view typeName, int32_t index, int32_t maxIndex) {
    fatalStop("Vector<%.*s>[%d]\r\nmax_index = %d", int(typeName.size()), typeName.data(), int(index),
              int(maxIndex));
}

template <typename T>
class Array {
public:
    Array() = default;
    Array(std::initializer_list<T> items) : items_(items) {}
    Array(const Array&) = default;
    Array(Array&&) noexcept = default;
    Array& operator=(const Array&) = default;
    Array& operator=(Array&&) noexcept = default;
    virtual ~Array() = default;

    int32_t count() const { return int32_t(items_.size()); }
    bool empty() const { return items_.empty(); }

    T& operator[](int32_t index) { check(index); return items_[size_t(index)]; }
    const T& operator[](int32_t index) const { check(index); return items_[size_t(index)]; }
    // The last element; an empty array stops with index -1.
    T& last() { check(count() - 1); return items_.back(); }
    const T& last() const { check(count() - 1); return items_.back(); }

    T& add(T item) { items_.push_back(std::move(item)); return items_.back(); }
    template <typename... Args>
    T& emplace(Args&&... args) { return items_.emplace_back(std::forward<Args>(args)...); }
    // Inserts before index; index == count appends, so the valid range ends at count.
    T& insert(int32_t index, T item) {
        if (index < 0 || index > count()) arrayIndexFatal(TypeName<T>::value, index, count());
        return *items_.insert(items_.begin() + index, std::move(item));
    }
    void removeAt(int32_t index) { check(index); items_.erase(items_.begin() + index); }
    void clear() { items_.clear(); }
    void reserve(int32_t capacity) { if (capacity > 0) items_.reserve(size_t(capacity)); }

    // Index of the first element equal to item, or -1.
    int32_t indexOf(const T& item) const {
        for (size_t i = 0; i < items_.size(); ++i)
            if (items_[i] == item) return int32_t(i);
        return -1;
    }

    T* begin() { return items_.data(); }
    T* end() { return items_.data() + items_.size(); }
    const T* begin() const { return items_.data(); }
    const T* end() const { return items_.data() + items_.size(); }

private:
    void check(int32_t index) const {
        if (index < 0 || index >= count()) arrayIndexFatal(TypeName<T>::value, index, count() - 1);
    }

    std::vector<T> items_;
};
