#pragma once
// IPv4 addresses as the networking code passes them around.
#include <cstdint>
#include <string>
#include <string_view>

// An IPv4 address in network byte order: its four bytes lie in memory as a.b.c.d on every
// host, so it can be copied straight into a sockaddr. 0 is "no address".
using IP_Address = uint32_t;

IP_Address addressFromBytes(const uint8_t bytes[4]);
void addressToBytes(IP_Address address, uint8_t bytes[4]);
// Strict dotted form: four decimal numbers 0..255, nothing else.
bool parseIPv4(std::string_view text, IP_Address& address);
std::string formatIPv4(IP_Address address);
