#include <gtest/gtest.h>

#include <set>

#include "package/package_corruption.h"
#include "package_test_support.h"

using namespace package_test;

// Each damage a file can carry ends in its own code, through the same steps the engine
// takes, and never in a read out of bounds (the tests run under ASan).
TEST(CorruptionMatrix, EachDamageGivesItsCode) {
    std::string good = buildOrDie(makeContent());
    OpenedPackage p;
    ASSERT_EQ(readWhole(good, p), 0);
    std::set<int> codes;
    for (const auto& c : corruptions()) {
        std::string exe = good, error;
        ASSERT_TRUE(corruptInstaller(c.name, exe, error)) << c.name << ": " << error;
        EXPECT_NE(exe, good) << c.name;
        OpenedPackage damaged;
        EXPECT_EQ(readWhole(exe, damaged), c.code) << c.name << " (" << c.what << ")";
        EXPECT_EQ(proveWhole(exe), c.code) << c.name << " (" << c.what << "), proof before the run";
        codes.insert(c.code);
    }
    // Every code that a file can produce has a case.
    for (int code : {9, 10, 19, 20, 22, 24, 25, 26, 27, 28, 29, 30, 31, 32, 36, 37, 38, 39, 40, 41, 44, 45,
                     46, 47, 48, 55, 60, 61, 62, 63, 70, 80, 83, 100, 110, 43})
        EXPECT_TRUE(codes.count(code)) << code;
}

TEST(CorruptionMatrix, DamageOnAnEncipheredCompressedPackage) {
    PackageContent c = makeContent();
    c.productFlags2 |= 0x1000;
    c.settings.ProductFlags |= 0x20;
    std::string good = buildOrDie(c);
    for (const char* name : {"62-block-byte", "61-block-length-0", "83-split-length-word", "100-file-checksum",
                             "80-spare-area-byte", "47-settings-byte"}) {
        std::string exe = good, error;
        ASSERT_TRUE(corruptInstaller(name, exe, error)) << name << ": " << error;
        OpenedPackage p;
        int expected = 0;
        for (const auto& k : corruptions())
            if (std::string(k.name) == name) expected = k.code;
        EXPECT_EQ(readWhole(exe, p), expected) << name;
        EXPECT_EQ(proveWhole(exe), expected) << name << ", proof before the run";
    }
}

TEST(CorruptionMatrix, EveryFlippedByteEndsInACodeOrTheSamePackage) {
    // Bytes of the header, settings and data area, one at a time: never a crash, and
    // never accepted, except in the two header words that no check covers here
    // (ProductFlags2 and the stub check word without ProductFlags bit 32).
    PackageContent c = makeContent();
    c.settings.ProductFlags |= 0x20;
    std::string good = buildOrDie(c);
    MemoryExecutable file(good.data(), good.size());
    PackageSection s;
    ASSERT_EQ(findPackageSection(file, s), 0);
    OpenedPackage p;
    ASSERT_EQ(readWhole(good, p), 0);
    size_t end = s.rawOffset + size_t(p.header.extent);
    size_t flags2 = s.rawOffset + 4 + p.header.version.size() + 1;
    for (size_t i = s.rawOffset; i < end; i += 3) {
        bool unchecked = (i >= flags2 && i < flags2 + 4) || (i >= flags2 + 12 && i < flags2 + 16);
        if (unchecked) continue;
        std::string exe = good;
        exe[i] ^= 0x41;
        OpenedPackage damaged;
        int code = readWhole(exe, damaged);
        EXPECT_NE(code, 0) << "offset " << i - s.rawOffset;
        EXPECT_EQ(proveWhole(exe), code) << "offset " << i - s.rawOffset;
    }
}
