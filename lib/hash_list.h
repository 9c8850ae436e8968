#pragma once
// List<Bucket<K,V>>: the library's chained hash table, used for maps and, with Bucket<K>,
// for sets. The caller picks the initial bucket count; when the entries exceed four per
// bucket the table grows to ceil(entries x 2.5) buckets and every entry is rehashed.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/text.h"

struct NoValue {};

// One key/value node; nodes of a chain are linked through next.
template <typename K, typename V = NoValue>
struct Bucket {
    using Key = K;
    using Value = V;
    K key;
    V value;
    Bucket* next = nullptr;
};

// Insensitive folds letter case in text keys (paths); other key types ignore it.
enum class KeyCase { Sensitive, Insensitive };

namespace hash_detail {

template <typename Char>
uint32_t hashText(std::basic_string_view<Char> text, KeyCase keyCase) {
    uint32_t h = 2166136261u;  // FNV-1a
    for (Char c : text) {
        if (keyCase == KeyCase::Insensitive) c = foldCase(c);
        h = (h ^ uint32_t(std::make_unsigned_t<Char>(c))) * 16777619u;
    }
    return h;
}

template <typename Char>
bool equalText(std::basic_string_view<Char> a, std::basic_string_view<Char> b, KeyCase keyCase) {
    if (a.size() != b.size()) return false;
    if (keyCase == KeyCase::Sensitive) return a == b;
    for (size_t i = 0; i < a.size(); ++i)
        if (foldCase(a[i]) != foldCase(b[i])) return false;
    return true;
}

}  // namespace hash_detail

// How a key type is hashed and compared. Integers and text are covered here; other key
// types use std::hash and ==, or a specialisation of their own.
template <typename K, typename = void>
struct KeyTraits {
    static uint32_t hash(const K& key, KeyCase) { return uint32_t(std::hash<K>{}(key)); }
    static bool equal(const K& a, const K& b, KeyCase) { return a == b; }
};

template <typename K>
struct KeyTraits<K, std::enable_if_t<std::is_integral_v<K> || std::is_enum_v<K>>> {
    static uint32_t hash(K key, KeyCase) {
        uint64_t v = uint64_t(key);
        return uint32_t((v ^ (v >> 32)) * 0x9E3779B1u);
    }
    static bool equal(K a, K b, KeyCase) { return a == b; }
};

template <typename Char>
struct KeyTraits<std::basic_string<Char>> {
    static uint32_t hash(const std::basic_string<Char>& key, KeyCase keyCase) {
        return hash_detail::hashText<Char>(key, keyCase);
    }
    static bool equal(const std::basic_string<Char>& a, const std::basic_string<Char>& b, KeyCase keyCase) {
        return hash_detail::equalText<Char>(a, b, keyCase);
    }
};

template <typename B>
class List {
public:
    using K = typename B::Key;
    using V = typename B::Value;
    static constexpr int32_t kDefaultBuckets = 81;

    explicit List(int32_t buckets = kDefaultBuckets, KeyCase keyCase = KeyCase::Sensitive)
        : heads_(size_t(buckets > 0 ? buckets : 1), nullptr), keyCase_(keyCase) {}
    List(const List& other) : heads_(other.heads_.size(), nullptr), keyCase_(other.keyCase_) {
        other.forEach([this](const K& key, const V& value) { insertNew(key, value); });
    }
    List(List&& other) noexcept
        : heads_(std::move(other.heads_)), count_(other.count_), keyCase_(other.keyCase_) {
        other.heads_.assign(1, nullptr);
        other.count_ = 0;
    }
    List& operator=(List other) noexcept {
        std::swap(heads_, other.heads_);
        std::swap(count_, other.count_);
        std::swap(keyCase_, other.keyCase_);
        return *this;
    }
    virtual ~List() { clear(); }

    int32_t count() const { return count_; }
    bool empty() const { return count_ == 0; }
    int32_t bucketCount() const { return int32_t(heads_.size()); }
    KeyCase keyCase() const { return keyCase_; }

    V* find(const K& key) { B* node = findNode(key); return node ? &node->value : nullptr; }
    const V* find(const K& key) const { B* node = findNode(key); return node ? &node->value : nullptr; }
    bool contains(const K& key) const { return findNode(key) != nullptr; }

    // Adds the entry when the key is absent; returns false (and changes nothing) otherwise.
    bool add(K key, V value = V{}) {
        if (findNode(key)) return false;
        insertNew(std::move(key), std::move(value));
        return true;
    }
    // Adds or replaces; returns the stored value.
    V& set(K key, V value) {
        if (B* node = findNode(key)) {
            node->value = std::move(value);
            return node->value;
        }
        return insertNew(std::move(key), std::move(value))->value;
    }
    // The value for key, added with a default value when absent.
    V& operator[](const K& key) {
        if (B* node = findNode(key)) return node->value;
        return insertNew(key, V{})->value;
    }

    bool remove(const K& key) {
        for (B** link = &heads_[indexOf(key)]; *link; link = &(*link)->next) {
            if (KeyTraits<K>::equal((*link)->key, key, keyCase_)) {
                B* node = *link;
                *link = node->next;
                delete node;
                --count_;
                return true;
            }
        }
        return false;
    }

    void clear() {
        for (B*& head : heads_) {
            while (head) {
                B* next = head->next;
                delete head;
                head = next;
            }
        }
        count_ = 0;
    }

    // Visits every entry in table order: f(key, value).
    template <typename F>
    void forEach(F f) const {
        for (B* head : heads_)
            for (B* node = head; node; node = node->next) f(std::as_const(node->key), std::as_const(node->value));
    }
    template <typename F>
    void forEach(F f) {
        for (B* head : heads_)
            for (B* node = head; node; node = node->next) f(std::as_const(node->key), node->value);
    }

private:
    size_t indexOf(const K& key) const { return KeyTraits<K>::hash(key, keyCase_) % heads_.size(); }

    B* findNode(const K& key) const {
        for (B* node = heads_[indexOf(key)]; node; node = node->next)
            if (KeyTraits<K>::equal(node->key, key, keyCase_)) return node;
        return nullptr;
    }

    B* insertNew(K key, V value) {
        B* node = new B{std::move(key), std::move(value), nullptr};
        size_t index = indexOf(node->key);
        node->next = heads_[index];
        heads_[index] = node;
        ++count_;
        if (int64_t(count_) > 4 * int64_t(heads_.size())) rehash((int64_t(count_) * 5 + 1) / 2);
        return node;
    }

    void rehash(int64_t buckets) {
        std::vector<B*> old(size_t(buckets), nullptr);
        old.swap(heads_);
        for (B* head : old) {
            while (head) {
                B* next = head->next;
                size_t index = indexOf(head->key);
                head->next = heads_[index];
                heads_[index] = head;
                head = next;
            }
        }
    }

    std::vector<B*> heads_;
    int32_t count_ = 0;
    KeyCase keyCase_;
};

template <typename K, typename V>
using HashMap = List<Bucket<K, V>>;
template <typename K>
using HashSet = List<Bucket<K>>;
