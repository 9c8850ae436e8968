/*
 * Builds DNS queries and checks the answers byte by byte, turning each failure into a DnsError
 * code. dnsErrorText looks up the text for a code by its position in the table below.
 * buildDnsQuery writes the header and then the name encoded by encodeDnsName. parseDnsResponse
 * checks the header, the echoed question and then each answer record, reading compressed names
 * with readName and mapping the server's response code through serverCodeError. The last helpers
 * turn DHCP option 6 data and separated server lists into addresses.
 */
#include "lib/net/dns_message.h"

#include "lib/text.h"

namespace {

// The table is indexed by DnsError value, so its order must follow the enum; a new code needs its
// text at the same position.
const char* const kDnsErrorTexts[] = {
    "Success",
    "Unable to create socket",
    "Unable to connect to server",
    "Unable to send request",
    "No information available for the domain",
    "Unable to fetch response",
    "Unable to fetch response",
    "Unable to fetch response",
    "Invalid domain requested",
    "The DNS server returned an invalid Request ID",
    "The DNS server returned an invalid Response Code",
    "The DNS server returned an invalid Question Count",
    "The DNS server returned a different domain",
    "The DNS server returned an invalid response",
    "Format error in request",
    "The DNS server was unable to process the request due to an internal error",
    "Domain does not exist",
    "Function not implemented",
    "The DNS server has refused to provide information",
    "The DNS server did not respond with an adequate number of bytes",
    "No DNS server is set",
    "Timeout waiting for DNS server to respond",
    "The DNS server returned an invalid Answer Count",
    "DNS query aborted by the user",
    "A TXT record is not in legal format",
    "A name that should not exist, does exist",
    "An RRset that should not exist, does exist",
    "An RRset that should exist does not",
    "The server is not authoritative for the zone",
    "A name used in the Prerequisite or Update Section is not within the zone denoted by the Zone Section",
    "The DNS server refused a TCP connection",
    "An unknown error occurred.",
    "The connection was reset by the remote host",
    "There is no Internet connection.",
};

// The id, the flags and four counts, each 16 bits.
constexpr size_t kHeaderSize = 12;
constexpr size_t kMaxNameLength = 255;   // wire form, length bytes included
// This caps the hops on top of the rule that positions only fall.
constexpr int kMaxPointerJumps = 64;

// Values on the wire are big-endian.
uint16_t read16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t read32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
void put16(std::string& out, uint16_t v) {
    out += char(v >> 8);
    out += char(v & 0xFF);
}


// Reads a possibly compressed name starting at pos. Each pointer must point before the
// start of the run of labels it ends, so positions only ever fall and a message cannot
// make the reader loop; the name may not grow past 255 bytes. On success pos is just past
// the name's first run of bytes.
int readName(const uint8_t* msg, size_t size, size_t& pos, std::string& name) {
    name.clear();
    // end is where the caller resumes: after the first pointer if one was followed, otherwise
    // after the terminating zero.
    size_t at = pos, runStart = pos, wireLength = 0, end = 0;
    bool jumped = false;
    int jumps = 0;
    for (;;) {
        if (at >= size) return DNS_SHORT_RESPONSE;
        uint8_t length = msg[at];
        if ((length & 0xC0) == 0xC0) {
            if (at + 1 >= size) return DNS_SHORT_RESPONSE;
            // The offset is 14 bits, so bytes C0 0C point to 12, the first name after the header.
            size_t target = (size_t(length & 0x3F) << 8) | msg[at + 1];
            if (target >= runStart || ++jumps > kMaxPointerJumps) return DNS_INVALID_RESPONSE;
            if (!jumped) end = at + 2;
            jumped = true;
            at = runStart = target;
            continue;
        }
        if (length & 0xC0) return DNS_INVALID_RESPONSE;  // 0x40 and 0x80 label types are not in use
        if (length == 0) {
            if (!jumped) end = at + 1;
            break;
        }
        wireLength += size_t(length) + 1;
        if (wireLength + 1 > kMaxNameLength) return DNS_INVALID_RESPONSE;
        if (at + 1 + length > size) return DNS_SHORT_RESPONSE;
        if (!name.empty()) name += '.';
        name.append(reinterpret_cast<const char*>(msg + at + 1), length);
        at += 1 + size_t(length);
    }
    pos = end;
    return DNS_SUCCESS;
}

int serverCodeError(int rcode) {
    if (rcode == 0) return DNS_SUCCESS;
    // Response code 3 maps to 14 + 3 - 1 = 16 (DNS_NAME_ERROR), and 9 maps to 25 + 3 = 28. Codes
    // 11 to 15 become DNS_BAD_RESPONSE_CODE.
    if (rcode >= 1 && rcode <= 5) return DNS_FORMAT_ERROR + rcode - 1;
    if (rcode >= 6 && rcode <= 10) return DNS_YXDOMAIN + rcode - 6;
    return DNS_BAD_RESPONSE_CODE;
}

// A TXT record's data is a run of length-prefixed strings that fill it exactly.
bool legalTxt(std::string_view data) {
    size_t pos = 0;
    while (pos < data.size()) pos += 1 + uint8_t(data[pos]);
    return pos == data.size() && !data.empty();
}

}  // namespace

const char* dnsErrorText(int code) {
    if (code < 0 || code >= int(sizeof kDnsErrorTexts / sizeof kDnsErrorTexts[0])) return "Unknown";
    return kDnsErrorTexts[code];
}

bool sameDnsName(std::string_view a, std::string_view b) {
    // Only one final dot is dropped.
    if (!a.empty() && a.back() == '.') a.remove_suffix(1);
    if (!b.empty() && b.back() == '.') b.remove_suffix(1);
    return equalsIgnoreCase(a, b);
}

bool encodeDnsName(std::string_view name, std::string& out) {
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);
    // 253 dotted characters is 255 bytes on the wire, once the first length byte and the final
    // zero are added.
    if (name.empty() || name.size() > 253) return false;
    size_t start = 0;
    // The <= lets the label after the last dot be written; start then reaches size + 1. An empty
    // label, as in "a..b" or a leading dot, is refused.
    while (start <= name.size()) {
        size_t dot = name.find('.', start);
        if (dot == std::string_view::npos) dot = name.size();
        size_t length = dot - start;
        if (length == 0 || length > 63) return false;
        out += char(length);
        for (size_t i = start; i < dot; ++i) {
            auto c = uint8_t(name[i]);
            // Spaces, control bytes, DEL and anything outside ASCII are refused.
            if (c <= 0x20 || c >= 0x7F) return false;
            out += char(c);
        }
        start = dot + 1;
    }
    out += '\0';
    return true;
}

int buildDnsQuery(std::string_view name, uint16_t id, uint16_t type, std::string& out) {
    out.clear();
    put16(out, id);
    put16(out, 0x0100);  // standard query, recursion desired
    put16(out, 1);       // one question
    // The answer, authority and additional counts are zero.
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    if (!encodeDnsName(name, out)) {
        // Cleared, so that a failed call never leaves half a query.
        out.clear();
        return DNS_INVALID_DOMAIN;
    }
    put16(out, type);
    put16(out, 1);  // class IN
    return DNS_SUCCESS;
}

int parseDnsResponse(const uint8_t* msg, size_t size, uint16_t id, std::string_view name, uint16_t type,
                     DNS_Response& response) {
    // Reset first, so nothing from an earlier parse remains on any return.
    response = DNS_Response{};
    if (size < kHeaderSize) return DNS_SHORT_RESPONSE;
    response.id = read16(msg);
    if (response.id != id) return DNS_BAD_ID;
    uint16_t flags = read16(msg + 2);
    // The QR bit must be set and the opcode must be 0, the standard query.
    if (!(flags & 0x8000) || ((flags >> 11) & 0xF) != 0) return DNS_INVALID_RESPONSE;  // not an answer to a query
    response.responseCode = flags & 0xF;
    // A truncated answer returns before the response code and the records are checked.
    if (flags & 0x0200) {
        response.truncated = true;
        return DNS_SUCCESS;
    }
    // serverCodeError gives 0 for code 0, so only an error code returns here.
    if (int error = serverCodeError(response.responseCode)) return error;
    if (read16(msg + 4) != 1) return DNS_BAD_QUESTION_COUNT;
    size_t answerCount = read16(msg + 6);

    size_t pos = kHeaderSize;
    if (int error = readName(msg, size, pos, response.question)) return error;
    if (!sameDnsName(response.question, name)) return DNS_DIFFERENT_DOMAIN;
    if (pos + 4 > size) return DNS_SHORT_RESPONSE;
    // The question's type and class IN must match what was asked.
    if (read16(msg + pos) != type || read16(msg + pos + 2) != 1) return DNS_INVALID_RESPONSE;
    pos += 4;

    // The smallest record is 11 bytes (root name and the fixed fields): a count that the
    // rest of the message cannot hold is a lie, and nothing is reserved by it.
    if (answerCount > (size - pos) / 11) return DNS_BAD_ANSWER_COUNT;
    response.answers.reserve(answerCount);
    for (size_t i = 0; i < answerCount; ++i) {
        DNS_Record record;
        if (int error = readName(msg, size, pos, record.name)) return error;
        if (pos + 10 > size) return DNS_SHORT_RESPONSE;
        record.type = read16(msg + pos);
        record.recordClass = read16(msg + pos + 2);
        record.ttl = read32(msg + pos + 4);
        size_t dataLength = read16(msg + pos + 8);
        pos += 10;
        if (pos + dataLength > size) return DNS_SHORT_RESPONSE;
        if (record.type == DNS_TYPE_A && dataLength != 4) return DNS_INVALID_RESPONSE;
        if (record.type == DNS_TYPE_CNAME) {
            size_t at = pos;
            // Passing pos + dataLength as the size keeps the target's labels inside this record,
            // though pointers may still reach earlier parts of the message. The name must also end
            // exactly at the end of the data.
            if (int error = readName(msg, pos + dataLength, at, record.data)) return error;
            if (at != pos + dataLength) return DNS_INVALID_RESPONSE;
        } else {
            record.data.assign(reinterpret_cast<const char*>(msg + pos), dataLength);
            if (record.type == DNS_TYPE_TXT && !legalTxt(record.data)) return DNS_BAD_TXT;
        }
        pos += dataLength;
        response.answers.push_back(std::move(record));
    }
    return DNS_SUCCESS;
}

IP_Address firstAddress(const DNS_Response& response) {
    for (const DNS_Record& record : response.answers) {
        if (record.type != DNS_TYPE_A || record.data.size() != 4) continue;
        IP_Address address = addressFromBytes(reinterpret_cast<const uint8_t*>(record.data.data()));
        // A zero address is skipped; 0 is also the result when no record qualifies.
        if (address != 0) return address;
    }
    return 0;
}

std::string dhcpNameServerText(const uint8_t* data, size_t size) {
    std::string text;
    size_t pos = 0;
    while (pos < size) {
        uint8_t option = data[pos];
        // Option 0 is padding: a single byte with no length.
        if (option == 0) {
            ++pos;
            continue;
        }
        // Stops at the end marker, or when no length byte follows.
        if (option == 255 || pos + 1 >= size) break;
        size_t length = data[pos + 1];
        if (pos + 2 + length > size) break;
        if (option == 6)
            for (size_t i = 0; i + 4 <= length; i += 4) text += formatIPv4(addressFromBytes(data + pos + 2 + i)) + " ";
        pos += 2 + length;
    }
    return text;
}

std::vector<IP_Address> parseNameServerText(std::string_view text) {
    std::vector<IP_Address> servers;
    size_t pos = 0;
    while (pos < text.size()) {
        // Runs of separators give empty pieces, which the end > pos test skips.
        size_t end = text.find_first_of(" ,;\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        IP_Address address;
        if (end > pos && parseIPv4(text.substr(pos, end - pos), address) && address != 0) servers.push_back(address);
        // After the last piece pos is size + 1, which ends the loop.
        pos = end + 1;
    }
    return servers;
}
