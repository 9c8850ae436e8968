/*
 * Tests the core helpers: packageChecksum against fixed sums, compareVersions ordering, and the
 * String class's storage, copying and capacity rules. It also tests the narrow-text convention, in
 * which a leading '|' marks UTF-8 and text without it is read in the ANSI code page.
 */
#include <gtest/gtest.h>

#include "lib/checksum.h"
#include "lib/string.h"
#include "lib/text.h"
#include "lib/version.h"

TEST(Checksum, KnownValues) {
    // The empty input gives the starting sum. The other cases show how data and length are added
    // to it.
    EXPECT_EQ(packageChecksum("", 0), 0x79E2BC9Du);
    // Stored packages rely on this sum: the trailing bytes are added one by one.
    EXPECT_EQ(packageChecksum("abc", 3), 0x79E2BDC6u);
    const unsigned char word[] = {1, 0, 0, 0};
    EXPECT_EQ(packageChecksum(word, 4), 0x79E2BC9Du + 1 + 4);
    const unsigned char highTail[] = {0, 0, 0, 0, 0xFF};  // tail byte counts as -1
    EXPECT_EQ(packageChecksum(highTail, 5), 0x79E2BC9Du - 1 + 5);
    const unsigned char wrap[] = {0xFF, 0xFF, 0xFF, 0xFF};
    // A whole four-byte word of all ones adds 0xFFFFFFFF. The unsigned sum then wraps modulo 2^32.
    EXPECT_EQ(packageChecksum(wrap, 4), 0x79E2BC9Du + 0xFFFFFFFFu + 4);
}

// The table shows these rules: numbers compare by value, so 1.10 > 1.9 and 007 equals 7. A missing
// leading number counts as 0. A longer version wins over its own prefix. A letter suffix ranks
// above none, and 'A' ranks below 'a'.
TEST(Version, Comparisons) {
    struct Case { const char* a; const char* b; int sign; };
    const Case cases[] = {
        {"33.0.3", "33.0.3", 0},   {"33.0.4", "33.0.3", 1},    {"1.10", "1.9", 1},
        {"1.0", "1.0.0", -1},      {"2.9", "3.0", -1},         {"1.0a", "1.0", 1},
        {"1.0b", "1.0a", 1},       {".5", "0.5", 0},           {"v1.2", "1.2", 1},
        {"", "0", -1},             {"007", "7", 0},            {"99999999999999999999", "1", 1},
        {"1.2 build 3", "1.2.3", 1}, {"1.0A", "1.0a", -1},
    };
    for (const auto& c : cases) {
        int r = compareVersions(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

// The two zero bytes end the text whether it is read as narrow or as wide characters. After
// setLength(0) there is no buffer, yet c_str still gives an empty string.
TEST(StringClass, EndsInTwoZeroBytesAndCopiesDeep) {
    String a("abc");
    ASSERT_EQ(a.byteLength(), 3);
    EXPECT_EQ(a.bytes()[3], 0);
    EXPECT_EQ(a.bytes()[4], 0);
    String b = a;
    b += std::string_view("def");
    EXPECT_STREQ(a.c_str(), "abc");
    EXPECT_STREQ(b.c_str(), "abcdef");
    String w(std::u16string_view(u"h\u00e9"));
    EXPECT_EQ(w.wideLength(), 2);
    EXPECT_EQ(w.w_str()[2], 0);
    w.setLength(0);
    EXPECT_EQ(w.bytes(), nullptr);
    EXPECT_STREQ(w.c_str(), "");
}

// Capacity is the length plus the two terminator bytes plus the slack: 1 + 2 + 100 = 103.
TEST(StringClass, CapacityGrowsWithSlackAndShrinks) {
    String s;
    s.setSlack(100);
    s.assignBytes("x", 1);
    EXPECT_EQ(s.capacity(), 1 + 2 + 100);
    std::string big(5000, 'y');
    s.assignBytes(big.data(), big.size());
    EXPECT_GE(s.capacity(), 5002);
    s.assignBytes("z", 1);
    EXPECT_LE(s.capacity(), 1 + 2 + 1024);  // shrinks once the excess passes 1,024 bytes
    // The source pointer is taken from s's own buffer before the append, so appendBytes has to
    // cope with its source being inside the string it grows.
    s.appendBytes(s.bytes(), 1);             // appending from itself stays valid
    EXPECT_STREQ(s.c_str(), "zz");
}

// Pure ASCII is copied unchanged. Other text gets a '|' and its UTF-8 form. A character the ANSI
// code page lacks becomes '?', and an invalid UTF-8 byte becomes U+FFFD. A surrogate pair maps to
// one four-byte UTF-8 sequence and back.
TEST(Text, NarrowConvention) {
    EXPECT_EQ(narrowCopy(u"plain"), "plain");
    EXPECT_EQ(narrowCopy(u"caf\u00e9"), "|caf\xc3\xa9");
    EXPECT_EQ(wideCopy("|caf\xc3\xa9"), u"caf\u00e9");
    EXPECT_EQ(wideCopy("caf\xe9"), u"caf\u00e9");  // ANSI code page
    EXPECT_EQ(wideToAnsi(u"\u4e2d"), "?");
    EXPECT_EQ(utf8ToUtf16("\xff" "a"), u"\xfffd" u"a");
    EXPECT_EQ(utf16ToUtf8(u"\xd83d\xde00"), "\xf0\x9f\x98\x80");
    EXPECT_EQ(utf8ToUtf16("\xf0\x9f\x98\x80"), u"\xd83d\xde00");
}
