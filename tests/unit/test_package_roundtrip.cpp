/*
 * Builds installers from package content and a stub executable, then reads them back through the
 * package reader. The tests check the settings, the file entries, the layout of the added section
 * in the PE headers, byte-identical rebuilds, and the error codes for damaged headers. The helpers
 * makeContent, makeStub and buildOrDie supply the inputs. removePackageSection is tested on its
 * own: it is the step that turns an image back into an uninstaller without its package data.
 */
#include <gtest/gtest.h>

#include "package/cipher.h"
#include "package/package_reader.h"
#include "package/package_writer.h"
#include "package_test_support.h"

using namespace package_test;

TEST(PackageRoundTrip, SettingsAndFilesComeBackInEveryMode) {
    // Each variant switches enciphering, compression and the without-package flag on or off, and
    // picks a block size; 8 forces many tiny blocks and 1 << 20 one large block.
    struct Variant { bool enciphered, compressed, withoutPackage; size_t blockSize; };
    const Variant variants[] = {
        {false, false, false, 1000}, {true, false, false, 1000}, {false, true, false, 1000},
        {true, true, true, 1000},    {false, true, true, 8},     {true, false, false, 1 << 20},
    };
    for (const auto& v : variants) {
        // The four fields are streamed with no separator, so {true, true, true, 1000} prints as
        // "1111000" in a failure report.
        SCOPED_TRACE(testing::Message() << v.enciphered << v.compressed << v.withoutPackage << v.blockSize);
        PackageContent c = makeContent();
        if (v.enciphered) {
            c.productFlags2 |= 0x1000;
            std::memcpy(c.key, "\x10\x32\x54\x76\x98\xba\xdc\xfe", 8);
        }
        if (v.compressed) c.settings.ProductFlags |= 0x20;
        if (v.withoutPackage) c.productFlags2 |= 0x20;
        c.settings.ProductFlags |= uint64_t(1) << 32;  // the stub check is made
        c.blockSize = v.blockSize;
        std::string stub = makeStub();
        std::string exe = buildOrDie(c, stub);

        OpenedPackage p;
        ASSERT_EQ(openPackageImage(exe, {}, p), 0);
        // Both settings are serialized and the streams compared, so every written field is checked
        // at once without an equality operator on Settings.
        EXPECT_TRUE(writeSettings(p.settings) == writeSettings(c.settings));
        const uint8_t* area = nullptr;
        ASSERT_EQ(locateDataArea(p, area), 0);
        std::vector<std::string> data;
        // The entry index i is expected to line up with the position in c.files, so both order and
        // per-entry metadata must survive the round trip.
        ASSERT_EQ(forEachEntry(p, area, [&](int i, const PackageFile& f) {
                      EXPECT_EQ(f.name, c.files[size_t(i)].name);
                      EXPECT_EQ(f.kind, c.files[size_t(i)].kind);
                      EXPECT_EQ(f.date, c.files[size_t(i)].date);
                      // The bytes are copied out of the data area so that all entries can be
                      // compared after the walk finishes.
                      data.emplace_back(reinterpret_cast<const char*>(f.data), f.dataSize);
                      return true;
                  }),
                  0);
        // The vector comparison checks the entry count as well as each file's bytes and their
        // order.
        EXPECT_TRUE(data == c.fileData);

        if (v.withoutPackage) {
            // The uninstaller image is the stub again, headers and all, followed only by the
            // zero padding that put the package on a page boundary.
            ASSERT_EQ(p.uninstallerImage.size(), (stub.size() + 0xFFF) / 0x1000 * 0x1000);
            EXPECT_TRUE(p.uninstallerImage.compare(0, stub.size(), stub) == 0);
            // Searching from the stub's end gives npos when every remaining byte is zero, and also
            // when there are none.
            EXPECT_EQ(p.uninstallerImage.find_first_not_of('\0', stub.size()), std::string::npos);
        } else {
            // Without the without-package flag, reading extracts no uninstaller image.
            EXPECT_TRUE(p.uninstallerImage.empty());
        }
    }
}

TEST(PackageRoundTrip, SectionIsAValidLastSection) {
    std::string stub = makeStub();
    std::string exe = buildOrDie(makeContent(), stub);
    MemoryExecutable file(exe.data(), exe.size());
    PackageSection s;
    ASSERT_EQ(findPackageSection(file, s), 0);
    const auto* b = reinterpret_cast<const uint8_t*>(exe.data());
    // The stub holds four sections, so the package section is the fifth record, at index 4.
    EXPECT_EQ(s.sectionCount, 5u);
    EXPECT_EQ(s.index, 4u);
    EXPECT_EQ(s.virtualAddress, 0x5000u);   // after the last section, aligned
    // The package starts on a page boundary, so the loader can map it from the file.
    EXPECT_EQ(s.rawOffset, (stub.size() + 0xFFF) / 0x1000 * 0x1000);
    EXPECT_EQ(s.rawSize % 0x1000, 0u);
    EXPECT_EQ(exe.size(), size_t(s.rawOffset) + s.rawSize);
    // SizeOfImage lies at PE offset 4 + 20 + 56; it must end exactly where the new section ends.
    EXPECT_EQ(readLe32(b + s.peOffset + 80), 0x5000u + s.rawSize);          // SizeOfImage
    // SizeOfInitializedData lies at PE offset 4 + 20 + 8; it grows from the stub's 0x600 by the
    // section's raw size.
    EXPECT_EQ(readLe32(b + s.peOffset + 32), 0x600u + s.rawSize);           // initialised data
    std::string again = buildOrDie(makeContent(), stub);
    // A second build from the same inputs must give identical bytes, which the rebuild test below
    // also relies on.
    EXPECT_TRUE(again == exe);  // same inputs, same bytes
}

TEST(PackageRoundTrip, UnpackAndRebuildGivesTheSameInstaller) {
    PackageContent c = makeContent();
    c.blockSize = 1 << 20;
    std::string exe = buildOrDie(c);
    std::string stub;
    PackageContent back;
    ASSERT_EQ(unpackInstaller(exe, stub, back), 0);
    // The block size is copied over before rebuilding, and the rebuilt installer must then match
    // the original byte for byte.
    back.blockSize = c.blockSize;
    EXPECT_TRUE(buildOrDie(back, stub) == exe);
}

TEST(PackageRoundTrip, StubsThatCannotTakeASection) {
    std::string error, exe;
    PackageContent c = makeContent();
    std::string full = makeStub();
    // SizeOfHeaders sits at optional header offset 60 (0x98 + 60); setting it to 0x218, the end of
    // the four records (0x178 + 4 * 40), leaves no space for a fifth 40-byte record.
    writeLe32(reinterpret_cast<uint8_t*>(full.data()) + 0x98 + 60, 0x218);  // no room for a record
    EXPECT_FALSE(buildInstaller(full, c, exe, error));
    // A hundred 'x' bytes have no executable headers at all.
    EXPECT_FALSE(buildInstaller(std::string(100, 'x'), c, exe, error));
    std::string built = buildOrDie(c);
    // An installer that already carries the package section is refused, and the error names
    // ".setup".
    EXPECT_FALSE(buildInstaller(built, c, exe, error));  // already has one
    EXPECT_NE(error.find(".setup"), std::string::npos);
}

TEST(PackageSectionLookup, HeaderChecksAndMissingSection) {
    std::string exe = buildOrDie(makeContent());
    // Each case overwrites width bytes at offset with value, then expects findPackageSection to
    // return code.
    struct Case { const char* what; size_t offset; uint32_t value; int width; int code; };
    const Case cases[] = {
        {"pe offset 63", 0x3C, 63, 2, 43},
        {"pe offset 4097", 0x3C, 4097, 2, 43},
        {"sections 3", 0x86, 3, 2, 44},
        {"sections 100", 0x86, 100, 2, 44},
        {"no .setup", 0x178 + 4 * 40 + 1, 'S', 1, kNoInstallationData},
        {"raw offset 0", 0x178 + 4 * 40 + 20, 0, 4, 9},
        {"raw offset past the end", 0x178 + 4 * 40 + 20, 0x7FFFFFFF, 4, 10},
    };
    for (const auto& c : cases) {
        std::string e = exe;
        // Each case patches a fresh copy, so every case damages exactly one field.
        auto* b = reinterpret_cast<uint8_t*>(e.data()) + c.offset;
        if (c.width == 1) *b = uint8_t(c.value);
        else if (c.width == 2) writeLe16(b, uint16_t(c.value));
        else writeLe32(b, c.value);
        MemoryExecutable file(e.data(), e.size());
        PackageSection s;
        EXPECT_EQ(findPackageSection(file, s), c.code) << c.what;
    }
    // A section table that the file does not hold.
    MemoryExecutable cut(exe.data(), 0x178 + 40);
    PackageSection s;
    EXPECT_EQ(findPackageSection(cut, s), 44);
}

// The section counts, offsets and sizes in s are filled in by hand to describe the stub's second
// section, without building a package.
TEST(UninstallerImage, MiddleSectionRemovedAndLaterOffsetsMoved) {
    // A package section in the middle of the file: later raw offsets move down by its size.
    std::string image = makeStub();
    PackageSection s;
    s.peOffset = 0x80;
    s.sectionCount = 4;
    s.tableOffset = 0x178;
    s.index = 1;
    s.rawOffset = 0x600;
    s.rawSize = 0x200;
    ASSERT_TRUE(removePackageSection(image, s));
    const auto* b = reinterpret_cast<const uint8_t*>(image.data());
    // The section count at PE offset 6 drops from 4 to 3.
    EXPECT_EQ(readLe16(b + 0x86), 3);
    // SizeOfImage shrinks by the removed section's raw size.
    EXPECT_EQ(readLe32(b + 0x80 + 80), 0x5000u - 0x200);
    // Records after the removed one move up by 40 bytes, so the third section's name now sits in
    // the second slot.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 0x178 + 40)), ".rdata");
    EXPECT_EQ(readLe32(b + 0x178 + 40 + 20), 0x600u);      // was 0x800
    // A raw offset of 0 marks a section with no file data, so it is not moved down.
    EXPECT_EQ(readLe32(b + 0x178 + 80 + 20), 0u);          // .bss keeps its 0
    EXPECT_EQ(b[0x178 + 120], 0);                           // freed record cleared
    // Headers that do not lie before the section's data cannot be rewritten (code 42).
    std::string tooShort = makeStub().substr(0, 0x200);
    // With the section's data starting at 0x200 in an image of only 0x200 bytes, removal is
    // expected to fail.
    s.rawOffset = 0x200;
    EXPECT_FALSE(removePackageSection(tooShort, s));
}
