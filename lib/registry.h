#pragma once
// Registry reading and writing in the forms the installer needs: keys named by a root and
// a path, values read up to a character limit, and the 32/64-bit view chosen per call.
#include <cstdint>
#include <optional>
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

// "HKLM\Software\X\Value" → root, key "Software\X", value "Value". False for other roots.
bool splitRegistryValuePath(const std::u16string& path, RegistryRoot& root, std::u16string& key, std::u16string& value);
