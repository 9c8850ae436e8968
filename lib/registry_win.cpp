/*
 * Wraps the system registry calls. RegistryKey owns one open HKEY and reads or writes values
 * through it, while the free functions open short-lived keys for single reads, existence checks
 * and key paths. rootKey and viewFlag turn the portable root and view into the handle and the
 * access bit that each open or create adds. readValueText is the shared text reader behind
 * readText and readRegistryText. userProfileHives lists the loaded user hives, and forEachUserHive
 * opens or creates one subkey in each of them and hands it on.
 */
#include "lib/registry.h"

#include <windows.h>

#include <cstring>

#include "lib/text.h"
#include "lib/win32.h"

namespace {
HKEY rootKey(RegistryRoot root) {
    switch (root) {
    case RegistryRoot::LocalMachine: return HKEY_LOCAL_MACHINE;
    case RegistryRoot::CurrentUser: return HKEY_CURRENT_USER;
    case RegistryRoot::ClassesRoot: return HKEY_CLASSES_ROOT;
    case RegistryRoot::Users: return HKEY_USERS;
    case RegistryRoot::CurrentConfig: return HKEY_CURRENT_CONFIG;
    case RegistryRoot::DynData: return HKEY_DYN_DATA;
    }
    // This line is reached only for a value outside the enum.
    return HKEY_LOCAL_MACHINE;
}

REGSAM viewFlag(RegistryView view) {
    // Default adds no bit, which leaves the choice of view to the system.
    return view == RegistryView::Bits64 ? KEY_WOW64_64KEY : view == RegistryView::Bits32 ? KEY_WOW64_32KEY : 0;
}

std::optional<std::u16string> readValueText(HKEY h, const std::u16string& value, size_t maxChars) {
    DWORD type = 0, bytes = 0;
    LONG rc = RegQueryValueExW(h, wc(value), nullptr, &type, nullptr, &bytes);
    std::optional<std::u16string> result;
    if (rc == ERROR_SUCCESS) {
        // The buffer holds the reported size plus two spare characters. A 12-byte value gets 8
        // characters (16 bytes), so a stored string without a terminator still has zeros after it.
        std::u16string data(bytes / 2 + 2, u'\0');
        DWORD size = DWORD(data.size() * 2);
        // The size is asked for again here. If the value grew past the buffer in between, this
        // call fails and the result stays empty.
        if (RegQueryValueExW(h, wc(value), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) == ERROR_SUCCESS) {
            // A REG_DWORD becomes its decimal digits, so the number 1000 gives "1000". maxChars is
            // not applied to it.
            if (type == REG_DWORD && size >= 4) {
                DWORD n;
                memcpy(&n, data.data(), 4);
                std::string s = std::to_string(n);
                result = std::u16string(s.begin(), s.end());
            } else if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
                data.resize(size / 2);
                // Only the text before the first zero is kept, so a REG_MULTI_SZ keeps only its
                // first string.
                size_t nul = data.find(u'\0');
                if (nul != std::u16string::npos) data.resize(nul);
                if (data.size() > maxChars) data.resize(maxChars);
                result = data;
            } else {
                // A value of any other type is found but read as empty text. A missing value, by
                // contrast, gives nothing.
                result = std::u16string();
            }
        }
    }
    return result;
}
}  // namespace

RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept {
    // A self-move keeps the key open instead of closing it.
    if (this != &other) {
        close();
        key_ = other.key_;
        other.key_ = nullptr;
    }
    return *this;
}

long RegistryKey::open(RegistryRoot root, const std::u16string& path, uint32_t access, RegistryView view) {
    // Any key held before is closed first, so after a failure the object is closed rather than
    // still holding the old key.
    close();
    HKEY h = nullptr;
    LONG rc = RegOpenKeyExW(rootKey(root), wc(path), 0, access | viewFlag(view), &h);
    if (rc == ERROR_SUCCESS) key_ = h;
    return rc;
}

long RegistryKey::create(RegistryRoot root, const std::u16string& path, uint32_t access, RegistryView view) {
    close();
    HKEY h = nullptr;
    LONG rc = RegCreateKeyExW(rootKey(root), wc(path), 0, nullptr, 0, access | viewFlag(view), nullptr, &h, nullptr);
    if (rc == ERROR_SUCCESS) key_ = h;
    return rc;
}

void RegistryKey::close() {
    if (!key_) return;
    LastErrorKeeper keep;
    RegCloseKey(static_cast<HKEY>(key_));
    key_ = nullptr;
}

std::optional<std::u16string> RegistryKey::readText(const std::u16string& name, size_t maxChars) const {
    if (!key_) return std::nullopt;
    return readValueText(static_cast<HKEY>(key_), name, maxChars);
}

std::optional<uint32_t> RegistryKey::readNumber(const std::u16string& name) const {
    DWORD value = 0, type = 0, size = sizeof value;
    // The result is nothing unless the value is exactly a 4-byte REG_DWORD. A larger value makes
    // the query itself fail.
    if (!key_ || RegQueryValueExW(static_cast<HKEY>(key_), wc(name), nullptr, &type, reinterpret_cast<BYTE*>(&value),
                                  &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
        return std::nullopt;
    return value;
}

std::optional<std::vector<uint8_t>> RegistryKey::readBytes(const std::u16string& name, uint32_t* type) const {
    if (!key_) return std::nullopt;
    HKEY h = static_cast<HKEY>(key_);
    DWORD kind = 0, size = 0;
    // This first call only learns the size and the type.
    if (RegQueryValueExW(h, wc(name), nullptr, &kind, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    std::vector<uint8_t> data(size);
    // The value may change between the two calls; take what the second one says.
    if (RegQueryValueExW(h, wc(name), nullptr, &kind, data.data(), &size) != ERROR_SUCCESS) return std::nullopt;
    // The vector shrinks to the size the second call reported.
    data.resize(size);
    if (type) *type = kind;
    return data;
}

std::optional<std::u16string> RegistryKey::readString(const std::u16string& name, uint32_t* type) const {
    uint32_t kind = 0;
    auto bytes = readBytes(name, &kind);
    if (!bytes || (kind != REG_SZ && kind != REG_EXPAND_SZ)) return std::nullopt;
    if (type) *type = kind;
    // An odd trailing byte is dropped by the division.
    std::u16string text(bytes->size() / sizeof(char16_t), u'\0');
    std::memcpy(text.data(), bytes->data(), text.size() * sizeof(char16_t));
    // The stored terminator, if any, and whatever follows it.
    text.resize(std::u16string_view(text.c_str()).size());
    return text;
}

long RegistryKey::writeText(const std::u16string& name, const std::u16string& value, bool expandable) {
    // The size counts the terminating zero, so "ab" is stored as 6 bytes.
    return writeBytes(name, expandable ? REG_EXPAND_SZ : REG_SZ, value.c_str(), (value.size() + 1) * sizeof(char16_t));
}

long RegistryKey::writeAnsiText(const std::string& name, const std::string& value) {
    if (!key_) return ERROR_INVALID_HANDLE;
    // Here too the terminator is counted, so "ab" is stored as 3 bytes.
    return RegSetValueExA(static_cast<HKEY>(key_), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          DWORD(value.size() + 1));
}

long RegistryKey::writeNumber(const std::u16string& name, uint32_t value) {
    return writeBytes(name, REG_DWORD, &value, sizeof value);
}

long RegistryKey::writeBytes(const std::u16string& name, uint32_t type, const void* data, size_t size) {
    if (!key_) return ERROR_INVALID_HANDLE;
    return RegSetValueExW(static_cast<HKEY>(key_), wc(name), 0, type, static_cast<const BYTE*>(data), DWORD(size));
}

long RegistryKey::deleteValue(const std::u16string& name) {
    if (!key_) return ERROR_INVALID_HANDLE;
    return RegDeleteValueW(static_cast<HKEY>(key_), wc(name));
}

std::optional<std::u16string> readRegistryText(RegistryRoot root, const std::u16string& key,
                                               const std::u16string& value, size_t maxChars, RegistryView view) {
    RegistryKey k;
    // The key is opened with query rights only, so a key that exists but cannot be opened this way
    // also reads as nothing.
    if (k.open(root, key, KEY_QUERY_VALUE, view) != ERROR_SUCCESS) return std::nullopt;
    return k.readText(value, maxChars);
}

bool registryKeyExists(RegistryRoot root, const std::u16string& key, RegistryView view) {
    RegistryKey k;
    return k.open(root, key, KEY_QUERY_VALUE, view) == ERROR_SUCCESS;
}

long openKeyPath(const KeyPath& path, bool create, uint32_t access, RegistryKey& key, RegistryView view) {
    // The all-users form names a key in every hive, so no single key can be opened for it.
    if (path.allUsers) return kBadKeyPath;
    return create ? key.create(path.root, path.subkey, access, view) : key.open(path.root, path.subkey, access, view);
}

std::vector<std::u16string> userProfileHives() {
    std::vector<std::u16string> names;
    RegistryKey list;
    const bool fromProfileList =
        list.open(RegistryRoot::LocalMachine, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList",
                  KEY_ENUMERATE_SUB_KEYS) == ERROR_SUCCESS;
    // Without ProfileList, HKEY_USERS is listed directly, and its names then need the
    // isUserHiveName filter below.
    if (!fromProfileList) list.open(RegistryRoot::Users, u"", KEY_ENUMERATE_SUB_KEYS);
    if (!list.isOpen()) return names;
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
        // This is reset every round because the call overwrites it with the name's length.
        DWORD length = 256;
        LONG rc = RegEnumKeyExW(static_cast<HKEY>(list.handle()), i, name, &length, nullptr, nullptr, nullptr, nullptr);
        // A name longer than 255 characters does not fit the buffer, so it is skipped and the next
        // index is tried.
        if (rc == ERROR_MORE_DATA) continue;
        // Any other failure, including the end of the list, stops the enumeration.
        if (rc != ERROR_SUCCESS) break;
        std::u16string hive(c16(name), length);
        if (!fromProfileList && !isUserHiveName(hive)) continue;
        // A profile whose hive is not loaded has no key under HKEY_USERS.
        if (fromProfileList && !registryKeyExists(RegistryRoot::Users, hive)) continue;
        names.push_back(hive);
    }
    return names;
}

void forEachUserHive(const std::u16string& subkey, uint32_t access, RegistryView view,
                     const std::function<void(RegistryKey&)>& body) {
    for (const std::u16string& hive : userProfileHives()) {
        RegistryKey key;
        // An empty subkey names the hive's root key itself.
        std::u16string path = subkey.empty() ? hive : hive + u"\\" + subkey;
        // create also makes any missing keys under the hive. A hive where it fails gets no call to
        // body.
        if (key.create(RegistryRoot::Users, path, access, view) == ERROR_SUCCESS) body(key);
    }
}
