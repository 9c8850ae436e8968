// The streaming installer writer: the same bytes on any number of threads, the checks of
// the data as it is read, the format's limits with the engine's codes, the PE checksum,
// and what Authenticode signing changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "builder/output_file.h"
#include "builder/parallel_encoder.h"
#include "builder/progress_line.h"
#include "lib/checksum.h"
#include "package/package_reader.h"
#include "package/package_writer.h"
#include "package/pe_section.h"
#include "package_test_support.h"

using namespace package_test;
namespace fs = std::filesystem;

namespace {
// Bytes that deflate cannot shrink, from a recorded seed, and text that it can.
std::string noise(size_t size, uint32_t seed) {
    // A linear congruential step per byte, keeping the top eight bits. The same seed always gives
    // the same bytes, so builds can be compared byte for byte.
    std::string out(size, '\0');
    for (char& c : out) {
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 24);
    }
    return out;
}
std::string text(size_t size) {
    std::string out;
    while (out.size() < size) out += "line " + std::to_string(out.size() % 977) + " of the example text\r\n";
    out.resize(size);
    return out;
}

// Entry data whose sizes and bytes the test chooses: it may deliver other sizes than it
// announces, and counts what was read.
class ScriptedData : public EntryData {
public:
    // What size() reports for each entry. delivered is what read() actually hands out after open,
    // so the two can disagree.
    std::vector<uint64_t> announced;
    std::vector<uint64_t> delivered;
    uint64_t bytesRead = 0;
    uint64_t size(size_t i) const override { return announced[i]; }
    bool open(size_t i, std::string&) override {
        left_ = delivered[i];
        return true;
    }
    // Fills the buffer with x up to what is left of the opened entry. Once nothing is left, it
    // returns true with got 0.
    bool read(uint8_t* buffer, size_t capacity, size_t& got, std::string&) override {
        got = size_t(std::min<uint64_t>(capacity, left_));
        std::memset(buffer, 'x', got);
        left_ -= got;
        bytesRead += got;
        return true;
    }

private:
    // Bytes still to deliver for the entry opened last.
    uint64_t left_ = 0;
};

PackageContent bigContent(bool compressed, bool enciphered) {
    PackageContent c = makeContent();
    // Six copies of the first entry, renamed below, hold incompressible, compressible, all-zero,
    // empty and tiny data, enough to fill many 4096-byte blocks.
    c.files.resize(6, c.files[0]);
    c.fileData = {noise(70000, 20241212), text(90000), std::string(50000, '\0'), "", noise(3, 7), text(12345)};
    for (size_t i = 0; i < c.files.size(); ++i) c.files[i].name = "file" + std::to_string(i);
    c.blockSize = 4096;
    // 0x20 in ProductFlags turns on compression, and 0x1000 in productFlags2 turns on enciphering
    // with the fixed eight-byte key.
    if (compressed) c.settings.ProductFlags |= 0x20;
    if (enciphered) {
        c.productFlags2 |= 0x1000;
        std::memcpy(c.key, "\x01\x23\x45\x67\x89\xab\xcd\xef", 8);
    }
    return c;
}

// A null encoder gives the one-thread writer. A failure is reported through EXPECT, and whatever
// was written is still returned.
std::string writeWith(const PackageContent& c, BlockEncoder* encoder) {
    std::string exe;
    MemoryEntryData data(c.fileData);
    MemorySink sink(exe);
    WriteOptions options;
    options.encoder = encoder;
    WriteFailure failure;
    EXPECT_TRUE(writeInstaller(makeStub(), c, data, sink, options, failure)) << failure.reason;
    return exe;
}

// Non-const data() gives a writable pointer for the little-endian field writes.
uint8_t* bytesOf(std::string& s) { return reinterpret_cast<uint8_t*>(s.data()); }
}  // namespace

TEST(InstallerWriter, ParallelBlocksGiveTheOneThreadBytes) {
    for (bool compressed : {false, true})
        for (bool enciphered : {false, true}) {
            SCOPED_TRACE(testing::Message() << "compressed " << compressed << ", enciphered " << enciphered);
            PackageContent c = bigContent(compressed, enciphered);
            std::string oneThread = writeWith(c, nullptr);
            OpenedPackage opened;
            ASSERT_EQ(readWhole(oneThread, opened), 0);
            // More than four blocks of data, so every thread count has blocks to share.
            ASSERT_GT(opened.header.dataLength, 4 * 4096);  // many blocks
            for (unsigned threads : {1u, 2u, 5u}) {
                ParallelBlockEncoder parallel(threads);
                EXPECT_TRUE(writeWith(c, &parallel) == oneThread) << threads << " threads";
            }
        }
}

TEST(InstallerWriter, DataMustHaveTheSizeAnnounced) {
    PackageContent c = makeContent();
    // Entry 1 announces 100 bytes and delivers one fewer or one more. Both fail, naming that entry
    // and the announced size in the reason.
    for (uint64_t delivered : {99u, 101u}) {
        ScriptedData data;
        data.announced = {10, 100, 0};
        data.delivered = {10, delivered, 0};
        std::string exe;
        MemorySink sink(exe);
        WriteFailure failure;
        EXPECT_FALSE(writeInstaller(makeStub(), c, data, sink, WriteOptions{}, failure));
        EXPECT_EQ(failure.entry, 1);
        EXPECT_EQ(failure.reason, "the file changed while the installer was built (100 bytes expected)");
    }
}

// Each limit stops the build with the code the engine would stop with, before the work
// where the limit is known in advance.
TEST(InstallerWriter, LimitsNameTheEngineCode) {
    {
        SCOPED_TRACE("an entry above 1 GiB");
        PackageContent c = makeContent();
        ScriptedData data;
        // 0x40000001 is one byte over 1 GiB. The refusal comes from the announced size, so nothing
        // is read.
        data.announced = {10, 0x40000001, 0};
        data.delivered = data.announced;
        std::string exe;
        MemorySink sink(exe);
        WriteFailure failure;
        EXPECT_FALSE(writeInstaller(makeStub(), c, data, sink, WriteOptions{}, failure));
        EXPECT_EQ(failure.engineCode, 28);
        EXPECT_EQ(failure.entry, 1);
        EXPECT_EQ(data.bytesRead, 0u);
    }
    {
        SCOPED_TRACE("1 GiB entries of stored blocks: the package passes 2 GiB at the second");
        PackageContent c = makeContent();
        // Clearing 0x20 stores the blocks uncompressed, so the length is known before reading.
        // 0x40000000 twice is 2147483648, one past the 2147483647 named in the reason, reached at
        // entry 1.
        c.settings.ProductFlags &= ~uint64_t(0x20);
        ScriptedData data;
        data.announced = {0x40000000, 0x40000000, 0x40000000};
        data.delivered = data.announced;
        std::string exe;
        MemorySink sink(exe);
        WriteFailure failure;
        EXPECT_FALSE(writeInstaller(makeStub(), c, data, sink, WriteOptions{}, failure));
        EXPECT_EQ(failure.engineCode, 45);
        EXPECT_EQ(failure.entry, 1);
        EXPECT_EQ(data.bytesRead, 0u);
        EXPECT_NE(failure.reason.find("2147483647"), std::string::npos);
    }
    {
        SCOPED_TRACE("compressed settings of 0x3200000 bytes");
        PackageContent c = makeContent();
        // 0x3200000 incompressible bytes, 52428800 of them, keep the compressed settings at about
        // that size.
        c.settings.bitmap = noise(0x3200000, 1);
        std::string exe, error;
        EXPECT_FALSE(buildInstaller(makeStub(), c, exe, error));
        EXPECT_NE(error.find("(the engine stops with code 22)"), std::string::npos) << error;
    }
}

// The length computed in advance for stored blocks is the length written.
TEST(InstallerWriter, StoredAreaLengthIsKnownInAdvance) {
    for (size_t blockSize : {4u, 5u, 7u, 100u, 4096u, 1u << 20}) {
        PackageContent c = bigContent(false, false);
        c.blockSize = blockSize;
        c.streamTail = "xyz";
        std::vector<uint64_t> records;
        // Each record's length is the size of the serialized entry, computed apart from the build.
        for (size_t i = 0; i < c.files.size(); ++i) records.push_back(writePackageFile(c.files[i], c.fileData[i]).size());
        OpenedPackage opened;
        std::string exe = buildOrDie(c);
        ASSERT_EQ(openPackageImage(exe, {}, opened), 0);
        // plainAreaLength gets those lengths, the block size and the 3 bytes of streamTail. The
        // tiny block sizes make records cross many block edges.
        EXPECT_EQ(plainAreaLength(records, blockSize, 3), uint64_t(opened.header.dataLength)) << blockSize;
    }
}

TEST(InstallerWriter, PeChecksumOfTheWholeFile) {
    // The test stub's checksum as osslsigncode verify computes it ("Calculated PE checksum").
    std::string stub = makeStub();
    EXPECT_EQ(peImageChecksum(stub.data(), stub.size()), 0x3A2Bu);
    // An odd last byte is the low half of a word, and the length counts it.
    std::string odd = stub + 'Z';
    EXPECT_EQ(peImageChecksum(odd.data(), odd.size()), 0x3A2Bu + 'Z' + 1);
    // The writer's checksum, summed as the file grew and patched, is the whole file's.
    for (bool compressed : {false, true}) {
        // Enciphered content in both modes. The nonzero check shows the field was filled rather
        // than left blank.
        std::string exe = writeWith(bigContent(compressed, true), nullptr);
        SigningFields f = findSigningFields(bytesOf(exe), exe.size());
        ASSERT_NE(f.checksumOffset, 0u);
        EXPECT_EQ(readLe32(bytesOf(exe) + f.checksumOffset), peImageChecksum(exe.data(), exe.size()));
        EXPECT_NE(readLe32(bytesOf(exe) + f.checksumOffset), 0u);
    }
}

TEST(PackageChecksumStream, PiecesGiveTheWholeChecksum) {
    std::string data = noise(1001, 3);
    // Lengths 0 to 5 and 1001, fed in pieces that break them at different offsets, must give the
    // same value as one call. Length 0 feeds nothing.
    for (size_t length : {0u, 1u, 3u, 4u, 5u, 1001u})
        for (size_t piece : {1u, 2u, 3u, 5u, 64u}) {
            PackageChecksumStream stream;
            for (size_t at = 0; at < length; at += piece) stream.update(data.data() + at, std::min(piece, length - at));
            EXPECT_EQ(stream.value(), packageChecksum(data.data(), length)) << length << " in pieces of " << piece;
        }
}

// What osslsigncode and signtool change: the checksum field, the security directory entry,
// and a certificate table appended after the last section.
std::string simulateSigning(std::string exe, size_t tableSize) {
    SigningFields f = findSigningFields(bytesOf(exe), exe.size());
    // The file is padded with zeros to a multiple of 8, so 1001 bytes become 1008, and the table
    // starts there.
    exe.resize((exe.size() + 7) / 8 * 8, '\0');
    uint32_t at = uint32_t(exe.size());
    exe += std::string(tableSize, '\xCC');
    writeLe32(bytesOf(exe) + f.securityOffset, at);
    writeLe32(bytesOf(exe) + f.securityOffset + 4, uint32_t(tableSize));
    // The checksum is written last, since it covers the directory entry and the appended table.
    writeLe32(bytesOf(exe) + f.checksumOffset, peImageChecksum(exe.data(), exe.size()));
    return exe;
}

TEST(Signing, StubCheckLeavesOutWhatSigningRewrites) {
    PackageContent c = makeContent();
    c.settings.ProductFlags |= uint64_t(1) << 32;  // the stub check is made
    std::string exe = buildOrDie(c);
    std::string signedExe = simulateSigning(exe, 1000);
    OpenedPackage opened;
    // Reading gives 0 because the stub check skips the checksum, the security entry and the table.
    EXPECT_EQ(readWhole(signedExe, opened), 0);
    // Any other byte of the stub still counts.
    std::string damaged = signedExe;
    damaged[0x4E] ^= 0x20;
    // Flipping bit 0x20 of byte 0x4E changes the stub outside those fields, and reading stops with
    // 40.
    EXPECT_EQ(readWhole(damaged, opened), 40);
    // Bytes without PE headers are taken whole.
    EXPECT_EQ(stubIntegrity("123456789", 9), 0xCBF43926u);
}

TEST(Signing, UninstallerImageDropsTheCertificateTable) {
    PackageContent c = makeContent();
    c.productFlags2 |= kFlag2NoPackageInUninstaller;
    std::string exe = buildOrDie(c);
    OpenedPackage unsignedPackage, signedPackage;
    ASSERT_EQ(openPackageImage(exe, {}, unsignedPackage), 0);
    ASSERT_EQ(openPackageImage(simulateSigning(exe, 1000), {}, signedPackage), 0);
    // The signed installer's uninstaller is the unsigned one's: no table, no entry, no checksum.
    EXPECT_TRUE(signedPackage.uninstallerImage == unsignedPackage.uninstallerImage);
    std::string& image = unsignedPackage.uninstallerImage;
    // Its length equals the section's raw offset, so the image holds only the bytes before the
    // package section.
    EXPECT_EQ(image.size(), unsignedPackage.section.rawOffset);
    SigningFields f = findSigningFields(bytesOf(image), image.size());
    EXPECT_EQ(readLe32(bytesOf(image) + f.securityOffset + 4), 0u);
    EXPECT_EQ(readLe32(bytesOf(image) + f.checksumOffset), 0u);
}

TEST(Signing, ASignedStubIsRefused) {
    std::string stub = simulateSigning(makeStub(), 100);
    std::string exe, error;
    // The stub already has a certificate table recorded, so the build is refused with the text
    // below.
    EXPECT_FALSE(buildInstaller(stub, makeContent(), exe, error));
    EXPECT_EQ(error, "the stub is signed: build with an unsigned stub and sign the installer afterwards");
}

// A build that fails leaves the previous installer and no temporary file.
TEST(OutputFile, OnlyACompleteInstallerTakesTheTargetsPlace) {
    fs::path folder = fs::path(testing::TempDir()) / "ventrolo-output-test";
    // Clearing the folder first makes the file count below independent of earlier runs.
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::path target = folder / "setup.exe";
    std::ofstream(target) << "previous";
    PackageContent c = makeContent();
    {
        OutputFile out;
        std::string error;
        ASSERT_TRUE(out.open(target, error)) << error;
        ScriptedData data;
        data.announced = {10, 100, 0};
        data.delivered = {10, 50, 0};
        WriteFailure failure;
        // Entry 1 delivers 50 of the 100 bytes it announces, so the write fails and out leaves its
        // scope without commit.
        EXPECT_FALSE(writeInstaller(makeStub(), c, data, out, WriteOptions{}, failure));
    }
    auto count = [&] { return std::distance(fs::directory_iterator(folder), fs::directory_iterator()); };
    EXPECT_EQ(count(), 1);
    std::ifstream previous(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(previous), {}), "previous");
    {
        OutputFile out;
        std::string error;
        ASSERT_TRUE(out.open(target, error)) << error;
        MemoryEntryData data(c.fileData);
        WriteFailure failure;
        ASSERT_TRUE(writeInstaller(makeStub(), c, data, out, WriteOptions{}, failure)) << failure.reason;
        // Only commit puts the new file in place of the target.
        ASSERT_TRUE(out.commit(error)) << error;
    }
    EXPECT_EQ(count(), 1);
    // Binary mode, so the comparison sees the bytes as written.
    std::ifstream built(target, std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(built), {}) == buildOrDie(c));
    fs::remove_all(folder);
}

TEST(ProgressLine, FilesBytesRateAndTimeLeft) {
    WriteProgress p;
    p.entriesDone = 3;
    p.dataBytesRead = 10 << 20;
    EXPECT_EQ(ProgressLine::text(p, 40, 40 << 20, 0.2), "3/40 files, 10.0/40.0 MiB");
    EXPECT_EQ(ProgressLine::text(p, 40, 40 << 20, 2.0), "3/40 files, 10.0/40.0 MiB, 5.0 MiB/s, 6 s left");
    // Rate and time left appear here only at 2.0 s, not at 0.2 s. 10 MiB in 2 s is 5.0 MiB/s, so
    // 30 MiB left take 6 s, and 390 MiB take 78 s, shown as 1 min 18 s.
    EXPECT_EQ(ProgressLine::text(p, 40, 400 << 20, 2.0), "3/40 files, 10.0/400.0 MiB, 5.0 MiB/s, 1 min 18 s left");
}
