/*
 * Parses the package's registry list the way the engine reads it. The list splits into lines at
 * CR, LF or CR LF, each line splits at every comma, and the field count decides the kind. The type
 * field and the binary or number data are then checked and turned into registry bytes. The same
 * lines, each ending in CR LF, form the uninstall record.
 */
#include "package/registry_list.h"

#include <limits>

namespace {
// Only spaces and tabs count; CR and LF are already gone after the lines are split.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A decimal number that fits `bits` bits, unsigned or as a negative two's complement.
bool decimal(std::string_view text, int bits, uint64_t& out) {
    text = trimmed(text);
    bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    // More than 20 digits cannot fit 64 bits. The check in the loop catches overflow within 20
    // digits.
    if (text.empty() || text.size() > 20) return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        unsigned digit = unsigned(c - '0');
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
        value = value * 10 + digit;
    }
    // The 64-bit case is separate because shifting by 64 is undefined. With 32 bits, "4294967295"
    // and "-2147483648" are accepted but "-2147483649" is refused; "-1" becomes 0xFFFFFFFF.
    const uint64_t unsignedMax = bits == 64 ? std::numeric_limits<uint64_t>::max() : (uint64_t(1) << bits) - 1;
    const uint64_t negativeMax = uint64_t(1) << (bits - 1);
    if (negative) {
        if (value > negativeMax) return false;
        out = (~value + 1) & unsignedMax;
    } else {
        if (value > unsignedMax) return false;
        out = value;
    }
    return true;
}
}  // namespace

std::vector<std::string_view> registryListLines(std::string_view list) {
    std::vector<std::string_view> lines;
    while (!list.empty()) {
        size_t end = list.find_first_of("\r\n");
        lines.push_back(list.substr(0, end));
        if (end == std::string_view::npos) break;
        // A CR directly followed by LF ends one line. "a\r\n\r\nb" gives "a", "", "b", and a final
        // line end adds no empty line.
        if (list[end] == '\r' && end + 1 < list.size() && list[end + 1] == '\n') ++end;
        list.remove_prefix(end + 1);
    }
    return lines;
}

RegistryListEntry parseRegistryListEntry(std::string_view line) {
    std::vector<std::string_view> fields;
    for (size_t start = 0;;) {
        size_t comma = line.find(',', start);
        // Every comma splits the line, with no quoting, so a key or data containing a comma
        // changes the field count. "a,b" has two fields and is Illegal.
        fields.push_back(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    RegistryListEntry e;
    if (fields.size() == 1) {
        std::string_view key = trimmed(fields[0]);
        e.kind = key.empty() ? RegistryListEntry::Kind::Blank : RegistryListEntry::Kind::Key;
        e.keyPath = std::string(key);
    } else if (fields.size() == 6) {
        e.kind = RegistryListEntry::Kind::Value;
        // Value fields are kept untrimmed, unlike a key line. The sixth field is not stored in the
        // entry.
        e.keyPath = std::string(fields[0]);
        e.valueName = std::string(fields[1]);
        e.typeField = std::string(fields[2]);
        e.data = std::string(fields[3]);
        e.write = fields[4] == "1";
    } else {
        e.kind = RegistryListEntry::Kind::Illegal;
    }
    return e;
}

int registryListType(std::string_view field) {
    uint64_t n = 0;
    // A negative number passes decimal as its two's complement: "-1" becomes 0xFFFFFFFF and
    // returns 0.
    if (!decimal(field, 32, n)) return 0;
    switch (n) {
    case kRegistryString: case kRegistryExpandString: case kRegistryBinary: case kRegistryNumber: case kRegistryQword:
        return int(n);
    default: return 0;
    }
}

bool registryListBytes(int type, std::string_view data, std::vector<uint8_t>& bytes) {
    bytes.clear();
    // "0aFF" gives 0x0A 0xFF, and empty data gives no bytes but succeeds. String types (1, 2) and
    // any other type return false.
    if (type == kRegistryBinary) {
        data = trimmed(data);
        if (data.size() % 2) return false;
        for (size_t i = 0; i < data.size(); i += 2) {
            int high = hexDigit(data[i]), low = hexDigit(data[i + 1]);
            if (high < 0 || low < 0) return false;
            bytes.push_back(uint8_t(high * 16 + low));
        }
        return true;
    }
    if (type != kRegistryNumber && type != kRegistryQword) return false;
    const int width = type == kRegistryNumber ? 4 : 8;
    uint64_t value = 0;
    if (!decimal(data, width * 8, value)) return false;
    // Little-endian, as the registry stores numbers: "258" as type 4 gives 02 01 00 00.
    for (int i = 0; i < width; ++i) bytes.push_back(uint8_t(value >> (8 * i)));
    return true;
}

std::string registryListRecord(std::string_view list) {
    std::string record;
    for (std::string_view line : registryListLines(list)) {
        // Every line gets CR LF, including the last: "a\nb" becomes "a\r\nb\r\n".
        record += line;
        record += "\r\n";
    }
    return record;
}
