/*
 * Unit tests for each layer of the package reader on its own: ByteReader and ByteWriter, the
 * PackageCipher stream, stubIntegrity, scrambleBytes, zlib inflation, header field checks,
 * EntrySource block chains, PackageFile records and EntryStream. Most tests build bytes with the
 * matching writer (ByteWriter, writePackageHeader, writeDataArea, writePackageFile) and read them
 * back, or change one field or byte and expect a given nonzero code. Readers return 0 on success,
 * and when several checks fail the first one's code wins. Tests that cut or flip input depend on
 * ASan to catch any read past the buffer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "lib/checksum.h"
#include "package/byte_reader.h"
#include "package/cipher.h"
#include "package/entry_source.h"
#include "package/entry_stream.h"
#include "package/header.h"
#include "package/package_file.h"
#include "package/package_types.h"
#include "package/pe_section.h"

namespace {
// Two lowercase hex digits per byte, high nibble first, so byte 0x3a becomes "3a"; expected cipher
// and scramble outputs are compared in this form.
std::string hex(const uint8_t* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}
// Each int is truncated to one char, so raw bytes including 0 and values above 127 can be written,
// which a string literal would cut at the first zero.
std::string bytesOf(std::initializer_list<int> list) {
    std::string s;
    for (int v : list) s += char(v);
    return s;
}
}  // namespace

// The cases show three prefix forms: a first byte below 255 is the length itself; 255 is followed
// by a 16-bit little-endian length; 255 255 is followed by a 32-bit one. {255, 254, 0} shows the
// wider form may still carry a small value, and {255, 255, 0, 0, 1, 0} reads 0x00010000 = 65536.
TEST(ByteReader, BytesVPrefixForms) {
    struct Case { std::string prefix; size_t length; };
    const Case cases[] = {
        {bytesOf({0}), 0},
        {bytesOf({254}), 254},
        {bytesOf({255, 0x10, 0x02}), 528},          // 0x10 + 2 * 256
        {bytesOf({255, 254, 0}), 254},
        {bytesOf({255, 255, 0x00, 0x00, 0x01, 0x00}), 65536},
    };
    for (const auto& c : cases) {
        // The trailing "!" proves bytesV consumed exactly the prefix plus the length, neither more
        // nor less.
        std::string data = c.prefix + std::string(c.length, 'x') + "!";
        ByteReader in(data.data(), data.size());
        EXPECT_EQ(in.bytesV().size(), c.length) << c.length;
        EXPECT_EQ(in.u8(), '!') << c.length;
        EXPECT_FALSE(in.overrun());
    }
    // Every length the writer produces comes back through the reader.
    for (size_t n : {0u, 254u, 255u, 256u, 511u, 767u, 65535u, 65536u, 65791u}) {
        ByteWriter out;
        out.bytesV(std::string(n, 'y'));
        ByteReader in(out.buffer().data(), out.size());
        EXPECT_EQ(in.bytesV().size(), n);
        // atEnd shows the writer emitted nothing beyond the prefix and the bytes.
        EXPECT_TRUE(in.atEnd());
    }
}

// 01 00 00 40 is 0x40000001 little-endian, one above the cap, so bytesV returns empty and sets
// badLength; 0x40000000 itself is accepted and fails only through overrun because the data is
// missing.
TEST(ByteReader, LengthAbove0x40000000IsFlagged) {
    std::string data = bytesOf({255, 255, 0x01, 0x00, 0x00, 0x40}) + "abc";
    ByteReader in(data.data(), data.size());
    EXPECT_TRUE(in.bytesV().empty());
    EXPECT_TRUE(in.badLength());
    std::string exact = bytesOf({255, 255, 0x00, 0x00, 0x00, 0x40});
    ByteReader fits(exact.data(), exact.size());
    fits.bytesV();
    EXPECT_FALSE(fits.badLength());
    EXPECT_TRUE(fits.overrun());  // 0x40000000 is allowed but is not there
}

TEST(ByteReader, ReadsPastTheEndLeaveFieldsEmpty) {
    std::string data = bytesOf({'a', 'b', 0x41, 0x00, 0x42});  // text8 unterminated after "ab"
    // With only "ab" visible, text8 finds no zero terminator, so it returns empty and flags
    // overrun; the later u32 then yields 0.
    ByteReader t8(data.data(), 2);
    EXPECT_EQ(t8.text8(), "");
    EXPECT_TRUE(t8.overrun());
    EXPECT_EQ(t8.u32(), 0u);

    // The three bytes 0x41 0x00 0x42 hold one 16-bit unit and a stray byte, with no zero unit, so
    // text16 returns empty and the reader stands at its end.
    ByteReader t16(data.data() + 2, 3);  // one whole unit, no terminator
    EXPECT_EQ(t16.text16(), u"");
    EXPECT_TRUE(t16.atEnd());

    // The length word announces 5 bytes but only 2 follow.
    std::string short32 = bytesOf({5, 0, 0, 0, 'a', 'b'});
    ByteReader b32(short32.data(), short32.size());
    EXPECT_EQ(b32.bytes32(), "");
    EXPECT_TRUE(b32.atEnd());

    // Five bytes cannot hold a whole date; the test expects month 0 and a negative hour from the
    // failed read.
    ByteReader date(data.data(), data.size());
    DateTime d = date.date();
    EXPECT_EQ(d.month, 0);
    EXPECT_LT(d.hour, 0);
}

// The hex check covers the first 10 bytes: u16 0x1234 as 34 12, then the u64 lowest byte first, 88
// down to 11.
TEST(ByteReader, FixedWidthFormsAreLittleEndian) {
    ByteWriter out;
    out.u16(0x1234);
    out.u64(0x1122334455667788ull);
    out.f64(-2.5);
    out.text16(u"\u00e9x");
    out.date({2024, 2, 29, 23, 59, 58});
    EXPECT_EQ(hex(reinterpret_cast<const uint8_t*>(out.buffer().data()), 10), "34128877665544332211");
    ByteReader in(out.buffer().data(), out.size());
    EXPECT_EQ(in.u16(), 0x1234);
    EXPECT_EQ(in.u64(), 0x1122334455667788ull);  // low word first
    EXPECT_EQ(in.f64(), -2.5);
    EXPECT_EQ(in.text16(), u"\u00e9x");
    EXPECT_EQ(in.date(), (DateTime{2024, 2, 29, 23, 59, 58}));
    EXPECT_TRUE(in.atEnd());
}

// A 32-byte key of 0..31, a 12-byte nonce and 1 as the third argument to setFullKey; the output
// must match the fixed expected bytes exactly.
TEST(Cipher, ChaCha20PublishedVector) {
    uint8_t key[32];
    for (int i = 0; i < 32; ++i) key[i] = uint8_t(i);
    const uint8_t nonce[12] = {0, 0, 0, 0, 0, 0, 0, 0x4a, 0, 0, 0, 0};
    std::string text = "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for "
                       "the future, sunscreen would be it.";
    PackageCipher cipher;
    cipher.setFullKey(key, nonce, 1);
    cipher.apply(text.data(), text.size());
    EXPECT_EQ(hex(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
              "6e2e359a2568f98041ba0728dd0d6981e97e7aec1d4360c20a27afccfd9fae0bf91b65c5524733ab8f593dabcd"
              "62b3571639d624e65152ab8f530c359f0861d807ca0dbf500d6a6156a38e088a22b65e52bc514d16ccf806818c"
              "e91ab77937365af90bbf74a35be6b40b8eedf2785e42874d");
}

// Built from an 8-byte package key; enciphering 80 zero bytes exposes the raw stream, which is
// compared with the expected hex.
TEST(Cipher, PackageKeyVectorResetAndPieces) {
    const uint8_t key[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    const char* expected =
        "cf4e8c4274e8e952a7f02317f3f19726b13bd14ff7e0852d627f0a878d3e19dfc2d7b3b5a80da8e70dc4942ef63820a0"
        "d445f4a885a809b2f98397d7ac45c136110e9d02251072f3041fbb3041806667";
    PackageCipher cipher(key);
    uint8_t whole[80] = {};
    cipher.apply(whole, sizeof whole);
    EXPECT_EQ(hex(whole, sizeof whole), expected);
    // Reset starts the stream again; pieces of odd sizes give the same stream.
    cipher.reset();
    uint8_t pieces[80] = {};
    // 1 + 63 bytes end on the 64-byte ChaCha20 block boundary and the last 16 start the next
    // block, so apply must keep its position across calls and across blocks.
    cipher.apply(pieces, 1);
    cipher.apply(pieces + 1, 63);
    cipher.apply(pieces + 64, 16);
    EXPECT_EQ(0, std::memcmp(whole, pieces, 80));
    // Applying the restarted stream to the enciphered buffer must give back all zeros.
    cipher.reset();
    cipher.apply(pieces, 80);
    for (uint8_t b : pieces) EXPECT_EQ(b, 0);  // applying twice restores the bytes
}

// "123456789" giving 0xCBF43926 is the standard CRC-32 check value; empty input gives 0, and a
// one-byte change must change the result.
TEST(StubIntegrity, IsCrc32) {
    EXPECT_EQ(stubIntegrity("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(stubIntegrity("", 0), 0u);
    EXPECT_NE(stubIntegrity("MZ\x90", 3), stubIntegrity("MZ\x91", 3));
}

// Seven bytes are one 32-bit word, written low byte first as 44 33 22 11, plus three tail bytes
// taking 44 33 22 from the key's low end; a second call with the same key restores the zeros.
TEST(Scrambling, WordsThenTailBytes) {
    uint8_t data[7] = {0, 0, 0, 0, 0, 0, 0};
    scrambleBytes(data, 7, 0x11223344);
    EXPECT_EQ(hex(data, 7), "44332211443322");
    scrambleBytes(data, 7, 0x11223344);
    EXPECT_EQ(hex(data, 7), "00000000000000");
}

// 100000 'q' bytes are deflated and must inflate within a 1 MiB limit; a stream cut by one byte,
// one extra trailing byte, or a limit of 99999 below the true size must each fail.
TEST(Inflate, RejectsDamageTrailingBytesAndOverLimit) {
    std::string text(100000, 'q');
    std::string packed = deflateZlib(text);
    auto* p = reinterpret_cast<const uint8_t*>(packed.data());
    std::string out;
    ASSERT_TRUE(inflateZlib(p, packed.size(), out, 1 << 20));
    EXPECT_EQ(out, text);
    EXPECT_FALSE(inflateZlib(p, packed.size() - 1, out, 1 << 20));   // cut short
    std::string trailing = packed + "x";
    EXPECT_FALSE(inflateZlib(reinterpret_cast<const uint8_t*>(trailing.data()), trailing.size(), out, 1 << 20));
    EXPECT_FALSE(inflateZlib(p, packed.size(), out, 99999));          // would exceed the limit
    // out held the whole text after the first call; the failed calls leave it empty rather than
    // holding a partial result.
    EXPECT_TRUE(out.empty());
}

namespace {
// A header with one entry, and the settings bytes it announces.
std::string headerBytes(PackageHeader h, size_t settingsBytes) {
    // The header is followed by settingsBytes filler bytes, so a settingsSize can be checked
    // against bytes that are really there.
    std::string bytes = writePackageHeader(h);
    return bytes + std::string(settingsBytes, 's');
}
}  // namespace

// Each case changes one field of a valid header (settings size 10, one entry of size 5). Sizes 0
// and 0x3200000 both give 22, and the next test passes 0x31FFFFF. Entry size 0x40000000 is
// accepted and 0x40000001 is not. In the last case entry count and data length are both bad, and
// 27 shows the entry count is checked first.
TEST(Header, FieldRulesInOrder) {
    PackageHeader good;
    good.settingsSize = 10;
    good.entryCount = 1;
    good.entrySizes = {5};
    struct Case { const char* what; std::function<void(PackageHeader&)> change; int code; };
    const Case cases[] = {
        {"good", [](PackageHeader&) {}, 0},
        {"magic", [](PackageHeader& h) { h.magic ^= 1; }, 20},
        {"version 33.0.4", [](PackageHeader& h) { h.version = "33.0.4"; }, kVersionMismatch},
        {"version 33.0.3.0", [](PackageHeader& h) { h.version = "33.0.3.0"; }, kVersionMismatch},
        {"settings size 0", [](PackageHeader& h) { h.settingsSize = 0; }, 22},
        {"settings size 0x3200000", [](PackageHeader& h) { h.settingsSize = 0x3200000; }, 22},
        {"extent -1", [](PackageHeader& h) { h.extent = -1; }, 45},
        {"entry count -1", [](PackageHeader& h) { h.entryCount = -1; h.entrySizes.clear(); }, 27},
        {"data length -1", [](PackageHeader& h) { h.dataLength = -1; }, 29},
        {"entry size 0x40000000", [](PackageHeader& h) { h.entrySizes = {0x40000000}; }, 0},
        {"entry size 0x40000001", [](PackageHeader& h) { h.entrySizes = {0x40000001}; }, 28},
        {"entry size -1", [](PackageHeader& h) { h.entrySizes = {-1}; }, 28},
        {"first check wins", [](PackageHeader& h) { h.entryCount = -1; h.dataLength = -1; h.entrySizes.clear(); }, 27},
    };
    for (const auto& c : cases) {
        PackageHeader h = good;
        c.change(h);
        // Ten settings bytes always follow, so the 0x3200000 case, which also does not fit, still
        // expects 22: the size rule runs before the fit check that gives 45 in the next test.
        std::string bytes = headerBytes(h, 10);
        PackageHeader read;
        EXPECT_EQ(readPackageHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), read), c.code)
            << c.what;
    }
}

TEST(Header, LargestSettingsSizePassesAndKeyIsRead) {
    PackageHeader h;
    h.settingsSize = 0x31FFFFF;
    h.productFlags2 = kFlag2Enciphered;
    std::memcpy(h.key, "KEYBYTES", 8);
    std::string bytes = headerBytes(h, 0x31FFFFF);
    PackageHeader read;
    ASSERT_EQ(readPackageHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), read), 0);
    EXPECT_EQ(0, std::memcmp(read.key, "KEYBYTES", 8));
    EXPECT_EQ(read.length, bytes.size() - 0x31FFFFF);
    // One settings byte fewer than announced: the package does not fit its section.
    EXPECT_EQ(readPackageHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size() - 1, read), 45);
}

// The enciphered flag puts the key field among the cut points. n stops one short of the full size,
// so every prefix, including the empty one, must give a nonzero code.
TEST(Header, CutAnywhereNeverReadsOutOfBounds) {
    PackageHeader h;
    h.settingsSize = 4;
    h.entryCount = 3;
    h.entrySizes = {1, 2, 3};
    h.productFlags2 = kFlag2Enciphered;
    std::string bytes = headerBytes(h, 4);
    for (size_t n = 0; n < bytes.size(); ++n) {
        std::string cut = bytes.substr(0, n);  // ASan catches a read past the copy
        PackageHeader read;
        int code = readPackageHeader(reinterpret_cast<const uint8_t*>(cut.data()), cut.size(), read);
        EXPECT_NE(code, 0) << n;
    }
}

namespace {
// A record is a u32 length word followed by the body.
std::string record(const std::string& body) {
    std::string r;
    ByteWriter w;
    w.u32(uint32_t(body.size()));
    return w.buffer() + body;
}

// Pulls count records in turn and stops at the first nonzero code; otherwise finish reports what
// is left over, so 0 means all records were read and the area ended cleanly.
int drain(const std::string& area, int count, const EntrySourceOptions& options, std::vector<std::string>& got) {
    EntrySource source(reinterpret_cast<const uint8_t*>(area.data()), area.size(), options);
    for (int i = 0; i < count; ++i) {
        const uint8_t* p;
        size_t n;
        if (int code = source.next(p, n)) return code;
        got.emplace_back(reinterpret_cast<const char*>(p), n);
    }
    return source.finish();
}
}  // namespace

// The records include an empty one and one of 70000 bytes. Block sizes 4 and 7 split records and
// length words, while 1 << 20 holds everything in one block; all 16 mode and size combinations
// must return the records unchanged.
TEST(EntrySource, RecordsSpanningBlocksComeWholeInEveryMode) {
    std::vector<std::string> records = {std::string(2500, 'a'), "", "b", std::string(70000, 'c')};
    const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (bool enciphered : {false, true})
        for (bool compressed : {false, true})
            for (size_t blockSize : {4u, 7u, 1000u, 1u << 20}) {
                EntrySourceOptions options{enciphered, key, compressed};
                std::string area = writeDataArea(records, blockSize, options);
                std::vector<std::string> got;
                EXPECT_EQ(drain(area, 4, options, got), 0) << enciphered << compressed << blockSize;
                EXPECT_TRUE(got == records) << enciphered << compressed << blockSize;
            }
}

TEST(EntrySource, DamagedChains) {
    EntrySourceOptions plain;
    // One hand-made block: an i32 length, a u32 packageChecksum of the bytes (plus 1 when the
    // check should fail), then the bytes.
    auto frame = [](const std::string& bytes, int32_t length, bool goodCheck) {
        ByteWriter w;
        w.i32(length);
        w.u32(packageChecksum(bytes.data(), bytes.size()) + (goodCheck ? 0 : 1));
        return w.buffer() + bytes;
    };
    std::string one = record("hello");
    struct Case { const char* what; std::string area; int count; int code; };
    const Case cases[] = {
        {"good", frame(one, int32_t(one.size()), true), 1, 0},
        {"length 0", frame(one, 0, true), 1, 61},
        {"length negative", frame(one, -5, true), 1, 61},
        // The length counts the check word as room: 4 bytes too long for the area.
        {"length past the area", frame(one, int32_t(one.size()) + 4, true), 1, 63},
        {"check word", frame(one, int32_t(one.size()), false), 1, 62},
        {"area ends before the record", frame(one, int32_t(one.size()), true), 2, 63},
        {"area shorter than a block header", std::string(3, '\0'), 1, 63},
        {"spare area byte", frame(one, int32_t(one.size()), true) + "x", 1, 80},
        {"spare stream bytes", frame(one + "zz", int32_t(one.size()) + 2, true), 1, 83},
        {"length word split", frame(one + std::string("\x01\x00", 2), int32_t(one.size()) + 2, true) +
                                   frame(std::string("\x00\x00", 2) + "q", 3, true), 2, 83},
        {"not zlib", frame(one, int32_t(one.size()), true), 1, 60},
    };
    for (const auto& c : cases) {
        EntrySourceOptions options = plain;
        // Only the "not zlib" case reads as compressed, and the plain frame is not a zlib stream,
        // so it gives 60.
        options.compressed = std::string(c.what) == "not zlib";
        std::vector<std::string> got;
        EXPECT_EQ(drain(c.area, c.count, options, got), c.code) << c.what;
    }
}

// A record that announces more than its entry can hold is refused before its bytes are
// buffered; one that fits its limit still comes whole.
TEST(EntrySource, RecordLongerThanItsEntryIsRefusedUnbuffered) {
    // 5000 bytes in 64-byte blocks need many blocks. The third argument of next caps the record
    // length: 4999 gives 100 once the length word is read, with at most one block buffered, while
    // 5000 returns the whole record.
    EntrySourceOptions plain;
    std::string area = writeDataArea({std::string(5000, 'r')}, 64, plain);
    EntrySource source(reinterpret_cast<const uint8_t*>(area.data()), area.size(), plain);
    const uint8_t* p;
    size_t n;
    EXPECT_EQ(source.next(p, n, 4999), 100);
    EXPECT_LE(source.bufferedBytes(), 64u) << "no more than the first block was read";
    EntrySource again(reinterpret_cast<const uint8_t*>(area.data()), area.size(), plain);
    ASSERT_EQ(again.next(p, n, 5000), 0);
    EXPECT_EQ(n, 5000u);
}

// A full record round trip with 7 data bytes ("payload"). The third argument is the data size the
// caller expects: -1 gives 71, 0x40000001 gives 72, and 6 or 8 give 100 because the fields no
// longer end where the record does; a record one byte short also gives 100.
TEST(PackageFileRecord, FieldsAndCodes) {
    PackageFile f;
    f.name = "a.dll";
    f.kind = 11;
    f.flags = 0x2;
    f.attributes = 0x21;
    f.date = {2020, 1, 2, 3, 4, 5};
    f.label = "1.0";
    f.shortcutIcon = "i.ico";
    f.shortcutArguments = "/x";
    f.destination = "lib\\";
    f.shortcutWorkingFolder = "w";
    f.msiOption = 9;
    std::string data = "payload";
    std::string rec = writePackageFile(f, data);
    auto* p = reinterpret_cast<const uint8_t*>(rec.data());
    PackageFile read;
    ASSERT_EQ(readPackageFile(p, rec.size(), 7, read), 0);
    EXPECT_EQ(read.shortcutIcon, "i.ico");
    EXPECT_EQ(read.msiOption, 9u);
    EXPECT_EQ(read.date, f.date);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.data), read.dataSize), data);

    EXPECT_EQ(readPackageFile(p, rec.size(), -1, read), 71);
    EXPECT_EQ(readPackageFile(p, rec.size(), 0x40000001, read), 72);
    EXPECT_EQ(readPackageFile(p, rec.size(), 6, read), 100);       // fields leave a byte over
    EXPECT_EQ(readPackageFile(p, rec.size(), 8, read), 100);       // fields run past the record
    EXPECT_EQ(readPackageFile(p, rec.size() - 1, 7, read), 100);

    struct Case { const char* what; std::function<void(PackageFile&)> change; int code; };
    // Shortcut icons are needed only with the flags; an empty name gives 70; kind 13 gives 110;
    // kind 3 needs a destination.
    const Case cases[] = {
        {"no icon without shortcut flags", [](PackageFile& g) { g.flags = 0; g.shortcutIcon.clear(); }, 0},
        {"empty name", [](PackageFile& g) { g.name.clear(); }, 70},
        {"kind 13", [](PackageFile& g) { g.kind = 13; }, 110},
        {"kind 3 without destination", [](PackageFile& g) { g.kind = 3; g.destination.clear(); }, 110},
        {"kind 3 with destination", [](PackageFile& g) { g.kind = 3; }, 0},
    };
    for (const auto& c : cases) {
        PackageFile g = f;
        c.change(g);
        std::string r = writePackageFile(g, data);
        EXPECT_EQ(readPackageFile(reinterpret_cast<const uint8_t*>(r.data()), r.size(), 7, read), c.code) << c.what;
    }
    std::string flipped = rec;
    // Changing one data byte gives 100, the same code as the length mismatches.
    flipped[flipped.size() - 6] ^= 1;  // a data byte
    EXPECT_EQ(readPackageFile(reinterpret_cast<const uint8_t*>(flipped.data()), flipped.size(), 7, read), 100);
}

namespace {
// Entry records as the builder writes them, and the same read back through EntryStream.
std::vector<std::string> entryRecords(const std::vector<PackageFile>& files, const std::vector<std::string>& data) {
    // Records are paired with data by index, so data needs at least as many items as files.
    std::vector<std::string> records;
    for (size_t i = 0; i < files.size(); ++i) records.push_back(writePackageFile(files[i], data[i]));
    return records;
}

// Kind 2 entries get a destination under %InstallDir%; every other kind gets none.
PackageFile plainEntry(const std::string& name, uint32_t kind = 0) {
    PackageFile f;
    f.name = name;
    f.kind = kind;
    f.label = "1.0";
    f.destination = kind == 2 ? "%InstallDir%\\x\\" : "";
    return f;
}
}  // namespace

// Streamed in pieces, every entry comes back with its fields and data whole, in every
// mode and whatever the block size, including records that span many blocks.
TEST(EntryStream, PiecesAddUpToTheEntriesInEveryMode) {
    // The four entries cover small, empty, nested-path and large data, with kinds 0, 2 and 9.
    const std::vector<PackageFile> files = {plainEntry("a.txt"), plainEntry("empty.txt"), plainEntry("sub\\b.bin", 2),
                                            plainEntry("big.dat", 9)};
    std::string big(300000, '\0');
    // i * 31 + i / 977 wraps to varying bytes, so the 300000 bytes do not compress to almost
    // nothing and still span many blocks at sizes 5 and 333.
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 31 + i / 977);
    const std::vector<std::string> data = {"hello", "", std::string(70000, 'b'), big};
    const uint8_t key[8] = {9, 8, 7, 6, 5, 4, 3, 2};
    for (bool enciphered : {false, true})
        for (bool compressed : {false, true})
            for (size_t blockSize : {5u, 333u, 65536u, 1u << 20}) {
                SCOPED_TRACE(std::to_string(enciphered) + std::to_string(compressed) + " " + std::to_string(blockSize));
                EntrySourceOptions options{enciphered, key, compressed};
                std::string area = writeDataArea(entryRecords(files, data), blockSize, options);
                MemoryAreaSource source(reinterpret_cast<const uint8_t*>(area.data()), area.size());
                EntryStream stream(source, options);
                for (size_t i = 0; i < files.size(); ++i) {
                    PackageFile f;
                    // Calls must run in this order: beginEntry with the expected data size reads
                    // the fields, readData is repeated until it returns size 0, and endEntry
                    // closes the entry before the next begins; finish follows the last one.
                    ASSERT_EQ(stream.beginEntry(int64_t(data[i].size()), f), 0) << i;
                    EXPECT_EQ(f.name, files[i].name);
                    EXPECT_EQ(f.kind, files[i].kind);
                    EXPECT_EQ(f.destination, files[i].destination);
                    std::string got;
                    for (;;) {
                        const uint8_t* piece;
                        size_t size;
                        ASSERT_EQ(stream.readData(piece, size), 0);
                        if (size == 0) break;
                        got.append(reinterpret_cast<const char*>(piece), size);
                    }
                    EXPECT_TRUE(got == data[i]) << i;
                    EXPECT_EQ(stream.endEntry(), 0) << i;
                }
                EXPECT_EQ(stream.finish(), 0);
            }
}

// Memory stays flat: a 64 MiB entry in one compressed block is handed out in pieces, and
// the reader never holds more than a few hundred KiB of it.
TEST(EntryStream, LargeEntryIsStreamedWithFlatMemory) {
    // 64 MiB of zeros with one nonzero byte every 4096 bytes compresses well. A block size of 128
    // MiB puts the whole entry in one compressed block, so the stream must inflate it piece by
    // piece to keep heldBytes under 2 MiB.
    std::string data(64u << 20, '\0');
    for (size_t i = 0; i < data.size(); i += 4096) data[i] = char(i >> 12);
    EntrySourceOptions options{false, nullptr, true};
    std::string area = writeDataArea({writePackageFile(plainEntry("huge.bin"), data)}, 128u << 20, options);
    MemoryAreaSource source(reinterpret_cast<const uint8_t*>(area.data()), area.size());
    EntryStream stream(source, options);
    PackageFile f;
    ASSERT_EQ(stream.beginEntry(int64_t(data.size()), f), 0);
    size_t total = 0, largestHeld = 0;
    for (;;) {
        const uint8_t* piece;
        size_t size;
        ASSERT_EQ(stream.readData(piece, size), 0);
        if (size == 0) break;
        ASSERT_EQ(std::memcmp(piece, data.data() + total, size), 0) << total;
        total += size;
        largestHeld = std::max(largestHeld, stream.heldBytes());
    }
    EXPECT_EQ(total, data.size());
    EXPECT_LT(largestHeld, size_t(2) << 20);
    EXPECT_EQ(stream.endEntry(), 0);
    EXPECT_EQ(stream.finish(), 0);
}

// Names and destinations that are no safe path are damage (code 120), found before any
// data is read; a destination may still name its drive.
TEST(EntryStream, UnsafeNamesAreDamage) {
    // Refused are names with .. parts, reserved device names with or without an extension, a colon
    // stream, a drive-relative name and a trailing dot; a destination may start with a drive, but
    // .. or AUX after %InstallDir% is refused.
    struct Case { std::string name, destination; int code; };
    const Case cases[] = {
        {"ok.txt", "", 0},           {"ok.txt", "D:\\Data\\", 0},     {"..\\evil.dll", "", 120},
        {"a\\..\\..\\b", "", 120},   {"nul", "", 120},                {"con.txt", "", 120},
        {"x.txt:stream", "", 120},   {"c:evil.txt", "", 120},         {"dots.", "", 120},
        {"ok.txt", "%InstallDir%\\..\\", 120}, {"ok.txt", "%InstallDir%\\AUX\\", 120},
    };
    for (const Case& c : cases) {
        PackageFile f = plainEntry(c.name);
        f.destination = c.destination;
        // Empty options mean no cipher and no compression; skipEntry is given 1, the size of "x",
        // and must return the name check's code before any data is read.
        std::string area = writeDataArea({writePackageFile(f, "x")}, 1000, {});
        MemoryAreaSource source(reinterpret_cast<const uint8_t*>(area.data()), area.size());
        EntryStream stream(source, {});
        PackageFile read;
        EXPECT_EQ(stream.skipEntry(1, read), c.code) << c.name << " | " << c.destination;
    }
}
