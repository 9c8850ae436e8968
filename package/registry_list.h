#pragma once
// The package's registry list: one entry per line, fields separated by commas. One field
// is a key to create; six fields are a value (key path, value name, type, data, write
// flag, uninstall field); any other count is illegal. The builder checks a project's
// lines with the same rules the engine applies.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum RegistryListType : int {
    kRegistryString = 1,        // REG_SZ, folder variables expanded
    kRegistryExpandString = 2,  // REG_EXPAND_SZ, as written
    kRegistryBinary = 3,        // pairs of hexadecimal digits
    kRegistryNumber = 4,        // REG_DWORD, decimal
    kRegistryQword = 11,        // REG_QWORD, decimal
};

struct RegistryListEntry {
    enum class Kind { Blank, Key, Value, Illegal } kind = Kind::Blank;
    std::string keyPath;     // UTF-8
    std::string valueName;   // UTF-8
    std::string typeField;
    std::string data;        // UTF-8
    bool write = false;      // the write flag is exactly "1"
};

// The list's lines, without their line ends.
std::vector<std::string_view> registryListLines(std::string_view list);
RegistryListEntry parseRegistryListEntry(std::string_view line);

// The value's type number, 0 when the field is not one of the five types.
int registryListType(std::string_view field);
// The registry type (REG_BINARY = 3, REG_DWORD = 4, REG_QWORD = 11) and bytes of a binary
// or number entry. False when the data does not fit the type: an odd count or a
// non-hexadecimal digit, a number with other characters or out of range (a negative
// number is its two's complement).
bool registryListBytes(int type, std::string_view data, std::vector<uint8_t>& bytes);

// The list as complete CR LF lines, for the uninstall data.
std::string registryListRecord(std::string_view list);
