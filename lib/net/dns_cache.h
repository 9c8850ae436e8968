#pragma once
// The resolver's caches: hash tables from the value looked up to the answer and the time
// it was stored. The caller holds the lock and supplies the clock (milliseconds).
#include <cstdint>
#include <string>

#include "lib/hash_list.h"
#include "lib/net/ip_address.h"

template <typename T>
struct DNS_Cache_Data {
    T value{};
    uint64_t storedAt = 0;   // milliseconds on the caller's clock
};

// How old an entry may be. A direct query is preceded by a fresh read; after the
// system's resolver has failed, an older answer is still better than none.
enum class CacheAge : int { Fresh = 0, Stale = 1 };
constexpr uint64_t kDnsCacheFreshMs = 10 * 60 * 1000;         // 10 minutes
constexpr uint64_t kDnsCacheStaleMs = 24 * 60 * 60 * 1000;    // 24 hours
constexpr int32_t kDnsCacheMaxEntries = 4096;

template <typename K, typename V>
class DnsCache {
public:
    explicit DnsCache(KeyCase keyCase = KeyCase::Sensitive) : table_(81, keyCase) {}

    bool find(const K& key, CacheAge age, uint64_t now, V& value) const {
        const DNS_Cache_Data<V>* entry = table_.find(key);
        if (!entry) return false;
        uint64_t limit = age == CacheAge::Fresh ? kDnsCacheFreshMs : kDnsCacheStaleMs;
        if (now < entry->storedAt || now - entry->storedAt >= limit) return false;
        value = entry->value;
        return true;
    }

    // A full table first loses what has outlived the stale limit, then everything: the
    // cache never grows without bound, whatever names a caller asks for.
    void store(const K& key, const V& value, uint64_t now) {
        if (table_.count() >= kDnsCacheMaxEntries && !table_.contains(key)) {
            List<Bucket<K, DNS_Cache_Data<V>>> kept(table_.bucketCount(), table_.keyCase());
            table_.forEach([&](const K& k, const DNS_Cache_Data<V>& v) {
                if (now >= v.storedAt && now - v.storedAt < kDnsCacheStaleMs) kept.add(k, v);
            });
            if (kept.count() >= kDnsCacheMaxEntries) kept.clear();
            table_ = std::move(kept);
        }
        table_.set(key, DNS_Cache_Data<V>{value, now});
    }

    void clear() { table_.clear(); }
    int32_t count() const { return table_.count(); }

private:
    List<Bucket<K, DNS_Cache_Data<V>>> table_;
};

// The three process-wide caches: forward lookups, and what the answers told on the way
// (the name an address was found for, and where an alias points).
struct DnsCaches {
    DnsCache<std::string, IP_Address> addressOfName{KeyCase::Insensitive};
    DnsCache<IP_Address, std::string> nameOfAddress;
    DnsCache<std::string, std::string> canonicalName{KeyCase::Insensitive};
};
