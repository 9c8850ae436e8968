/*
 * Converts IPv4 addresses between four bytes, the IP_Address word holding them in that memory
 * order, and dotted text. Parsing and formatting both go through the bytes, so host byte order
 * never matters.
 */
#include "lib/net/ip_address.h"

#include <cstring>

IP_Address addressFromBytes(const uint8_t bytes[4]) {
    IP_Address address;
    std::memcpy(&address, bytes, 4);
    return address;
}

void addressToBytes(IP_Address address, uint8_t bytes[4]) { std::memcpy(bytes, &address, 4); }

bool parseIPv4(std::string_view text, IP_Address& address) {
    uint8_t bytes[4];
    size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.') return false;
            ++pos;
        }
        int value = 0, digits = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 4) {
            value = value * 10 + (text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) return false;
        bytes[part] = uint8_t(value);
    }
    // Text after the fourth number rejects the whole string.
    if (pos != text.size()) return false;
    address = addressFromBytes(bytes);
    return true;
}

std::string formatIPv4(IP_Address address) {
    uint8_t b[4];
    addressToBytes(address, b);
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}
