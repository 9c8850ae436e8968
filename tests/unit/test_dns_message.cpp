/*
 * Checks the DNS wire-format code from both ends and the cache that keeps its results. Queries are
 * built and compared byte for byte. Server answers are assembled by Answer, each field open to
 * change, and fed to parseDnsResponse through parse() with the expected id 0x4242 and name
 * "alpha.test". Each check is expected to report its own error code. The remaining tests cover
 * reading name servers from DHCP options and text, IPv4 parsing and formatting, error texts, and
 * how DnsCache ages entries and keeps its size bound.
 */
#include <gtest/gtest.h>

#include <string>

#include "lib/net/dns_cache.h"
#include "lib/net/dns_message.h"

namespace {

// Parses dotted IPv4 text and makes the calling test fail, naming the text, if it does not parse,
// so a mistyped expected address cannot pass unnoticed.
IP_Address ip(const char* text) {
    IP_Address a = 0;
    EXPECT_TRUE(parseIPv4(text, a)) << text;
    return a;
}

// Encodes the low 16 bits big-endian, the byte order of every count and field in a DNS message:
// u16(0x8180) gives the bytes 0x81, 0x80.
std::string u16(unsigned v) { return std::string{char(v >> 8), char(v & 0xFF)}; }

// An answer as a server would send it; each piece can be bent by a test.
struct Answer {
    // 0x8180 sets the response bit plus recursion desired and available, with response code 0; the
    // id matches the one parse() expects.
    unsigned id = 0x4242, flags = 0x8180, questions = 1, answerCount = 1;
    // Twelve bytes of length-prefixed labels ending in a zero label; they start right after the
    // 12-byte header, at offset 12.
    std::string question = std::string("\5alpha\4test\0", 12);
    unsigned qtype = 1, qclass = 1;
    // One A record: the name is a compression pointer to offset 12 (the question name), then type
    // 1, class 1, TTL 0x3C = 60, data length 4 and the address 10.1.2.3.
    std::string records = std::string("\xC0\x0C", 2) + u16(1) + u16(1) + std::string("\0\0\0\x3C", 4) + u16(4) +
                          std::string("\x0A\x01\x02\x03", 4);
    // Header in field order (id, flags, question, answer, authority and additional counts), then
    // the question and the records.
    std::string bytes() const {
        return u16(id) + u16(flags) + u16(questions) + u16(answerCount) + u16(0) + u16(0) + question + u16(qtype) +
               u16(qclass) + records;
    }
};

// The expected id and type are fixed, so only the bytes and the asked-for name vary between cases.
int parse(const std::string& bytes, DNS_Response& response, const char* name = "alpha.test") {
    return parseDnsResponse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0x4242, name, DNS_TYPE_A,
                            response);
}

}  // namespace

TEST(DnsMessage, QueryBytes) {
    std::string query;
    // The expected bytes keep the name's letter case, drop its final dot and set flags 0x0100
    // (recursion desired). The length is 12 header + 12 name + 4 type and class = 28.
    ASSERT_EQ(buildDnsQuery("Alpha.test.", 0xBEEF, DNS_TYPE_A, query), DNS_SUCCESS);
    EXPECT_EQ(query, std::string("\xBE\xEF\x01\x00\0\x01\0\0\0\0\0\0\5Alpha\4test\0\0\x01\0\x01", 28));

    // 63 characters is the longest label a DNS length byte allows, and 253 the longest whole name.
    const std::string label63(63, 'a'), label64(64, 'a');
    struct Case { std::string name; bool valid; };
    const Case cases[] = {
        {"", false}, {".", false}, {"a..b", false}, {".a", false}, {label63 + ".x", true}, {label64 + ".x", false},
        {"has space.test", false}, {"tab\t.test", false}, {"\x80.test", false},
        {label63 + "." + label63 + "." + label63 + "." + std::string(61, 'd'), true},   // 253 characters
        {label63 + "." + label63 + "." + label63 + "." + std::string(62, 'd'), false},  // 254
    };
    // The same query string is reused for every case, so a rejected name must not depend on what
    // an earlier case left in it.
    for (const auto& c : cases)
        EXPECT_EQ(buildDnsQuery(c.name, 1, DNS_TYPE_A, query), c.valid ? DNS_SUCCESS : DNS_INVALID_DOMAIN) << c.name;
}

TEST(DnsMessage, GoodAnswers) {
    DNS_Response response;
    Answer plain;
    ASSERT_EQ(parse(plain.bytes(), response), DNS_SUCCESS);
    EXPECT_EQ(firstAddress(response), ip("10.1.2.3"));
    EXPECT_EQ(response.answers[0].name, "alpha.test");
    EXPECT_EQ(response.answers[0].ttl, 60u);
    EXPECT_EQ(parse(plain.bytes(), response, "ALPHA.Test."), DNS_SUCCESS);  // case and final dot do not matter

    // An alias first, then a zero address, then the real one.
    Answer chain;
    chain.answerCount = 3;
    // Header and question end at offset 28. That first record is a CNAME whose 7 data bytes "real"
    // plus a pointer to offset 18 (the "test" label) spell real.test. The second record starts at
    // 47 (0x2F) with that name and a zero address. The third names itself by a pointer to 47.
    chain.records = std::string("\xC0\x0C", 2) + u16(5) + u16(1) + std::string(4, '\0') + u16(7) +
                    std::string("\4real\xC0\x12", 7) +
                    std::string("\4real\xC0\x12", 7) + u16(1) + u16(1) + std::string(4, '\0') + u16(4) + std::string(4, '\0') +
                    std::string("\xC0\x2F", 2) + u16(1) + u16(1) + std::string(4, '\0') + u16(4) + std::string("\x7F\0\0\x05", 4);
    ASSERT_EQ(parse(chain.bytes(), response), DNS_SUCCESS);
    ASSERT_EQ(response.answers.size(), 3u);
    EXPECT_EQ(response.answers[0].data, "real.test");
    EXPECT_EQ(response.answers[2].name, "real.test");
    // The zero address in the second record is passed over; the first nonzero A record gives the
    // result.
    EXPECT_EQ(firstAddress(response), ip("127.0.0.5"));

    Answer noData;  // the name exists but has no address record
    noData.answerCount = 0;
    noData.records.clear();
    ASSERT_EQ(parse(noData.bytes(), response), DNS_SUCCESS);
    // An empty answer section still parses; firstAddress then yields 0.
    EXPECT_EQ(firstAddress(response), 0u);

    Answer truncated;  // TC: the records do not matter, TCP is asked next
    // 0x0200 added to the usual flags is the TC bit; the single stray record byte would fail
    // parsing if it were read.
    truncated.flags = 0x8380;
    truncated.records = "\xFF";
    ASSERT_EQ(parse(truncated.bytes(), response), DNS_SUCCESS);
    EXPECT_TRUE(response.truncated);
}

TEST(DnsMessage, EveryCheckHasItsCode) {
    struct Case { const char* what; Answer answer; int code; };
    std::vector<Case> cases;
    // Each case starts from the valid default answer and changes one thing, so the expected code
    // comes from that change alone.
    auto add = [&](const char* what, int code, auto bend) {
        Answer a;
        bend(a);
        cases.push_back({what, a, code});
    };
    add("wrong id", DNS_BAD_ID, [](Answer& a) { a.id = 0x4243; });
    // The response bit is clear.
    add("a query, not an answer", DNS_INVALID_RESPONSE, [](Answer& a) { a.flags = 0x0100; });
    // Response code 11 is past the ten codes the loop below maps.
    add("unknown response code", DNS_BAD_RESPONSE_CODE, [](Answer& a) { a.flags = 0x818B; });
    add("no question", DNS_BAD_QUESTION_COUNT, [](Answer& a) { a.questions = 0; });
    add("two questions", DNS_BAD_QUESTION_COUNT, [](Answer& a) { a.questions = 2; });
    add("different domain", DNS_DIFFERENT_DOMAIN, [](Answer& a) { a.question = std::string("\5alpha\4tesu\0", 12); });
    // Type 28 is AAAA, while parse() asks for A.
    add("question for another type", DNS_INVALID_RESPONSE, [](Answer& a) { a.qtype = 28; });
    // 65535 records cannot fit in the bytes that remain.
    add("answer count past the end", DNS_BAD_ANSWER_COUNT, [](Answer& a) { a.answerCount = 65535; });
    // Eleven bytes keep the 2-byte name and 9 of the 10 fixed bytes, so the data length is cut in
    // half.
    add("record cut short", DNS_SHORT_RESPONSE, [](Answer& a) { a.records.resize(11); });
    // The low byte of the data length becomes 5, while only 4 address bytes follow.
    add("data length past the end", DNS_SHORT_RESPONSE, [](Answer& a) { a.records[11] = 5; });
    add("address of three bytes", DNS_INVALID_RESPONSE, [](Answer& a) { a.records[11] = 3; a.records.pop_back(); });
    // 0x1C is 28, the offset of this record's own name.
    add("pointer to itself", DNS_INVALID_RESPONSE, [](Answer& a) { a.records[1] = char(0x1C); });
    // 0x40 is 64, past the 44-byte message.
    add("pointer forward", DNS_INVALID_RESPONSE, [](Answer& a) { a.records[1] = char(0x40); });
    // The label claims 48 bytes, but only the 5 letters and the 4 type and class bytes follow it.
    add("label past the end", DNS_SHORT_RESPONSE, [](Answer& a) { a.question = "\x30" "alpha"; a.records.clear(); a.qtype = a.qclass = 0x6161; });
    // 0x45 has top bits 01, which are neither a plain length (00) nor a pointer (11).
    add("reserved label type", DNS_INVALID_RESPONSE, [](Answer& a) { a.question = std::string("\x45x\0", 3); });
    // The record type becomes 16 (TXT). Its first data byte becomes a string length of 9, but only
    // 3 data bytes follow, so the TXT check fails even though A was asked for.
    add("bad TXT record", DNS_BAD_TXT, [](Answer& a) { a.records[3] = 16; a.records[13] = 9; });
    // Server codes 1 to 5 map to errors 14 to 18 and 6 to 10 map to 25 to 29. For example, code 3
    // gives 16, which dnsErrorText below calls "Domain does not exist".
    for (int rcode = 1; rcode <= 10; ++rcode)
        add("server response code", rcode <= 5 ? 13 + rcode : 19 + rcode, [rcode](Answer& a) { a.flags = 0x8180 | unsigned(rcode); });

    for (const auto& c : cases) {
        DNS_Response response;
        EXPECT_EQ(parse(c.answer.bytes(), response), c.code) << c.what << " " << c.answer.flags;
    }
    DNS_Response response;
    // Eleven bytes are one short of a full header.
    EXPECT_EQ(parse(std::string(11, '\0'), response), DNS_SHORT_RESPONSE);

    // Names that lead into each other: label "a" at 28 points on to 32, label "b" at 32
    // points back to 28.
    Answer loop;
    // The ten zero bytes give the record its type, class, TTL and length fields, so only the
    // looping name can make parsing fail.
    loop.records = std::string("\1a\xC0\x20", 4) + std::string("\1b\xC0\x1C", 4) + std::string(10, '\0');
    EXPECT_EQ(parse(loop.bytes(), response), DNS_INVALID_RESPONSE);
}

TEST(DnsMessage, NameServerTexts) {
    // pad, an unrelated option, option 6 with two addresses and a stray byte, end, junk
    const uint8_t options[] = {0, 0, 3, 4, 10, 0, 0, 1, 6, 9, 127, 0, 0, 2, 10, 9, 8, 7, 0xFF, 0xFF, 6, 4, 1, 1, 1, 1};
    EXPECT_EQ(dhcpNameServerText(options, sizeof options), "127.0.0.2 10.9.8.7 ");
    const uint8_t cut[] = {6, 8, 127, 0, 0, 1};  // option longer than the data: nothing taken from it
    EXPECT_EQ(dhcpNameServerText(cut, sizeof cut), "");
    EXPECT_EQ(dhcpNameServerText(cut, 1), "");

    auto servers = parseNameServerText(" 127.0.0.1,0.0.0.0;;10.0.0.300\r\n192.168.1.1 junk 8.8.8.8.8 127.0.0.3 ");
    ASSERT_EQ(servers.size(), 3u);
    EXPECT_EQ(servers[0], ip("127.0.0.1"));
    EXPECT_EQ(servers[1], ip("192.168.1.1"));
    EXPECT_EQ(servers[2], ip("127.0.0.3"));
    EXPECT_TRUE(parseNameServerText(" \r\n ").empty());
}

TEST(DnsMessage, AddressesAndTexts) {
    struct Case { const char* text; bool valid; };
    const Case cases[] = {{"127.0.0.1", true}, {"255.255.255.255", true}, {"1.2.3", false}, {"1.2.3.4.", false},
                          {"256.1.1.1", false}, {"1.2.3.0004", false}, {" 1.2.3.4", false}, {"a.b.c.d", false}};
    for (const auto& c : cases) {
        IP_Address a;
        EXPECT_EQ(parseIPv4(c.text, a), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(formatIPv4(a), c.text);
        }
    }
    uint8_t bytes[4];
    addressToBytes(ip("10.20.30.40"), bytes);
    EXPECT_EQ(bytes[0], 10);  // network order in memory
    EXPECT_EQ(bytes[3], 40);

    EXPECT_STREQ(dnsErrorText(0), "Success");
    EXPECT_STREQ(dnsErrorText(7), "Unable to fetch response");
    EXPECT_STREQ(dnsErrorText(16), "Domain does not exist");
    EXPECT_STREQ(dnsErrorText(30), "The DNS server refused a TCP connection");
    EXPECT_STREQ(dnsErrorText(33), "There is no Internet connection.");
    EXPECT_STREQ(dnsErrorText(34), "Unknown");
    EXPECT_STREQ(dnsErrorText(-1), "Unknown");
}

TEST(DnsCacheTest, AgesAndBound) {
    DnsCache<std::string, IP_Address> cache(KeyCase::Insensitive);
    cache.store("Alpha.test", 7, 1000);
    IP_Address a = 0;
    // An entry counts as fresh from its store time up to, but not including, store time plus
    // kDnsCacheFreshMs, and as stale until store time plus kDnsCacheStaleMs.
    EXPECT_TRUE(cache.find("alpha.TEST", CacheAge::Fresh, 1000 + kDnsCacheFreshMs - 1, a));
    EXPECT_EQ(a, 7u);
    EXPECT_FALSE(cache.find("alpha.test", CacheAge::Fresh, 1000 + kDnsCacheFreshMs, a));
    EXPECT_TRUE(cache.find("alpha.test", CacheAge::Stale, 1000 + kDnsCacheFreshMs, a));
    EXPECT_FALSE(cache.find("alpha.test", CacheAge::Stale, 1000 + kDnsCacheStaleMs, a));
    EXPECT_FALSE(cache.find("alpha.test", CacheAge::Stale, 999, a));  // a clock that went back proves nothing

    // A full cache first drops what has expired, then starts over; it never grows past the bound.
    cache.clear();
    for (int i = 0; i < kDnsCacheMaxEntries; ++i) cache.store("n" + std::to_string(i), IP_Address(i), 2000);
    EXPECT_EQ(cache.count(), kDnsCacheMaxEntries);
    // Every earlier entry was stored at 2000, so at 2000 + kDnsCacheStaleMs all have expired and
    // are dropped, leaving only "late".
    cache.store("late", 1, 2000 + kDnsCacheStaleMs);
    EXPECT_EQ(cache.count(), 1);
    // These entries are all still fresh when the bound is reached, so none can be dropped as
    // expired and the cache has to start over; the last one stored must survive.
    for (int i = 0; i < kDnsCacheMaxEntries + 10; ++i) cache.store("m" + std::to_string(i), IP_Address(i), 5000);
    EXPECT_LE(cache.count(), kDnsCacheMaxEntries);
    EXPECT_TRUE(cache.find("m" + std::to_string(kDnsCacheMaxEntries + 9), CacheAge::Fresh, 5000, a));
}
