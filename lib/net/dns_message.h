#pragma once
// DNS messages on the wire: the query we send and the checks on the answer that comes
// back, each failure one of the resolver's numbered error codes. Bytes only; the
// exchange itself is in dns_resolver_win.cpp.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/net/ip_address.h"

enum DnsError : int {
    DNS_SUCCESS = 0,
    DNS_NO_SOCKET = 1,
    DNS_NO_CONNECT = 2,
    DNS_SEND_FAILED = 3,
    DNS_NO_INFORMATION = 4,
    DNS_FETCH_FAILED = 5,        // 6 and 7 read the same: length prefix and body over TCP
    DNS_FETCH_LENGTH_FAILED = 6,
    DNS_FETCH_BODY_FAILED = 7,
    DNS_INVALID_DOMAIN = 8,
    DNS_BAD_ID = 9,
    DNS_BAD_RESPONSE_CODE = 10,
    DNS_BAD_QUESTION_COUNT = 11,
    DNS_DIFFERENT_DOMAIN = 12,
    DNS_INVALID_RESPONSE = 13,
    DNS_FORMAT_ERROR = 14,       // 14..18: the server's response codes 1..5
    DNS_SERVER_FAILURE = 15,
    DNS_NAME_ERROR = 16,
    DNS_NOT_IMPLEMENTED = 17,
    DNS_REFUSED = 18,
    DNS_SHORT_RESPONSE = 19,
    DNS_NO_SERVER = 20,
    DNS_TIMEOUT = 21,
    DNS_BAD_ANSWER_COUNT = 22,
    DNS_ABORTED = 23,
    DNS_BAD_TXT = 24,
    DNS_YXDOMAIN = 25,           // 25..29: the server's response codes 6..10
    DNS_YXRRSET = 26,
    DNS_NXRRSET = 27,
    DNS_NOT_AUTHORITATIVE = 28,
    DNS_NOT_ZONE = 29,
    DNS_TCP_REFUSED = 30,
    DNS_UNKNOWN_ERROR = 31,
    DNS_CONNECTION_RESET = 32,
    DNS_NO_INTERNET = 33,
};

// The English text of a DNS error code; "Unknown" outside 0..33.
const char* dnsErrorText(int code);

enum : uint16_t { DNS_TYPE_A = 1, DNS_TYPE_CNAME = 5, DNS_TYPE_TXT = 16 };

struct DNS_Record {
    std::string name;      // owner name, dotted, without the final dot
    uint16_t type = 0;
    uint16_t recordClass = 0;
    uint32_t ttl = 0;
    std::string data;      // raw data; for CNAME the expanded target name
};

struct DNS_Response {
    uint16_t id = 0;
    bool truncated = false;        // the server set TC: ask again over TCP
    int responseCode = 0;          // the server's RCODE
    std::string question;          // the name the answer is about
    std::vector<DNS_Record> answers;
};

// The wire form of a host name; false for a name DNS cannot carry (empty or over-long
// labels, a name over 253 characters, bytes outside printable ASCII).
bool encodeDnsName(std::string_view name, std::string& out);
// A recursive query for one record of the type; DNS_SUCCESS or DNS_INVALID_DOMAIN.
int buildDnsQuery(std::string_view name, uint16_t id, uint16_t type, std::string& out);
// Checks and parses an answer to the query (id, name, type). A truncated answer stops
// after the header with DNS_SUCCESS and response.truncated set.
int parseDnsResponse(const uint8_t* data, size_t size, uint16_t id, std::string_view name, uint16_t type,
                     DNS_Response& response);
// The first address record with a non-zero address, or 0.
IP_Address firstAddress(const DNS_Response& response);

// Names compare without regard to ASCII case or a final dot.
bool sameDnsName(std::string_view a, std::string_view b);

// Name-server discovery texts. DHCP option 6 of a stored option block as "a.b.c.d "
// per address; the options end at the end marker (255) or at the first one that does
// not fit.
std::string dhcpNameServerText(const uint8_t* data, size_t size);
// Splits at " ,;\r\n" and keeps each piece that is a non-zero dotted address, in order.
std::vector<IP_Address> parseNameServerText(std::string_view text);
