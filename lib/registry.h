#pragma once
// Registry reading and writing in the forms the installer needs: keys named by a root and
// a path, values read up to a character limit, and the 32/64-bit view chosen per call.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

enum class RegistryRoot { LocalMachine, CurrentUser, ClassesRoot, Users, CurrentConfig, DynData };
enum class RegistryView { Default, Bits32, Bits64 };

// Access rights as the system numbers them (KEY_QUERY_VALUE and so on), for portable headers.
enum RegistryAccess : uint32_t {
    kRegistryQuery = 0x0001,
    kRegistrySet = 0x0002,
    kRegistryCreateSubkey = 0x0004,
    kRegistryEnumerate = 0x0008,
    kRegistryReadControl = 0x00020000,
    kRegistryRead = 0x00020019,
    kRegistryWrite = 0x00020006,
};

// One open key; closed when the object goes. Results are the system's codes (0 success).
class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey() { close(); }
    RegistryKey(RegistryKey&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }
    RegistryKey& operator=(RegistryKey&& other) noexcept;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    long open(RegistryRoot root, const std::u16string& path, uint32_t access, RegistryView view = RegistryView::Default);
    // Opens the key, creating it and its missing parents.
    long create(RegistryRoot root, const std::u16string& path, uint32_t access,
                RegistryView view = RegistryView::Default);
    bool isOpen() const { return key_ != nullptr; }
    void close();
    // The system's key handle (an HKEY), for the calls this class does not wrap.
    void* handle() const { return key_; }

    // As readRegistryText: text values (REG_DWORD as a decimal number), cut to maxChars.
    std::optional<std::u16string> readText(const std::u16string& name, size_t maxChars = 4096) const;
    std::optional<uint32_t> readNumber(const std::u16string& name) const;
    // A REG_SZ or REG_EXPAND_SZ value whole (its type in *type); nothing for other types.
    std::optional<std::u16string> readString(const std::u16string& name, uint32_t* type = nullptr) const;
    // Any value's bytes and type.
    std::optional<std::vector<uint8_t>> readBytes(const std::u16string& name, uint32_t* type = nullptr) const;

    long writeText(const std::u16string& name, const std::u16string& value, bool expandable = false);
    // A text kept in the ANSI code page, through the ANSI call (the name too).
    long writeAnsiText(const std::string& name, const std::string& value);
    long writeNumber(const std::u16string& name, uint32_t value);
    long writeBytes(const std::u16string& name, uint32_t type, const void* data, size_t size);
    long deleteValue(const std::u16string& name);

private:
    void* key_ = nullptr;
};

// The value as text (REG_SZ, REG_EXPAND_SZ unexpanded, REG_DWORD as a decimal number),
// cut to maxChars; nothing when the key or the value is missing.
std::optional<std::u16string> readRegistryText(RegistryRoot root, const std::u16string& key,
                                               const std::u16string& value, size_t maxChars = 4096,
                                               RegistryView view = RegistryView::Default);
bool registryKeyExists(RegistryRoot root, const std::u16string& key, RegistryView view = RegistryView::Default);

// "HKLM\Software\X\Value" → root, key "Software\X", value "Value". False for other roots
// and for the all-users prefix.
bool splitRegistryValuePath(const std::u16string& path, RegistryRoot& root, std::u16string& key, std::u16string& value);

// ---- The installer's key-path syntax, shared by every step that names a key ----

// "\HKLM\Software\X": a root prefix, then the subkey. The prefix is matched in the order
// HKLM, HKCU, HKCR, HKU, HKCC, HKDD, by short or full name ("HKEY_LOCAL_MACHINE"), in any
// case, the leading backslash optional; the prefix alone ("\HKLM") is the root itself.
// "\HKAU\" means the subkey in every user profile's hive (root Users, allUsers set).
struct KeyPath {
    RegistryRoot root = RegistryRoot::LocalMachine;
    bool allUsers = false;
    std::u16string subkey;
};
// False (the system's ERROR_BAD_PATHNAME, 161) when no prefix matches.
bool parseKeyPath(std::u16string_view text, KeyPath& out);
// A key path whose last part is a value name: "\HKCU\Software\X\Value".
bool parseValuePath(std::u16string_view text, KeyPath& key, std::u16string& value);
// The prefix form of a root: "\HKLM\" and so on.
std::u16string keyPathPrefix(RegistryRoot root);
// Whether a subkey of HKEY_USERS is a user's hive: not ".DEFAULT" and not a "_Classes" hive.
bool isUserHiveName(std::u16string_view name);

constexpr long kBadKeyPath = 161;  // ERROR_BAD_PATHNAME

// Opens (or, with `create`, creates with its missing parents) the key a path names. A
// path with the all-users prefix is refused: it names many keys (forEachUserHive).
long openKeyPath(const KeyPath& path, bool create, uint32_t access, RegistryKey& key,
                 RegistryView view = RegistryView::Default);
// The loaded hives of the user profiles: the names under ProfileList, or, without that
// key, the user hives of HKEY_USERS. Hives that are not loaded are left out.
std::vector<std::u16string> userProfileHives();
// Opens or creates `subkey` in every user profile's hive and hands each key to `body`;
// hives where that fails are skipped silently.
void forEachUserHive(const std::u16string& subkey, uint32_t access, RegistryView view,
                     const std::function<void(RegistryKey&)>& body);
