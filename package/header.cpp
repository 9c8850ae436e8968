/*
 * Reads and writes the package header field by field, unmasks and inflates the settings stream
 * that follows it, and wraps zlib for whole-buffer inflation and deflation. readPackageHeader
 * checks each rule as soon as its field is read, so the first broken rule decides the code, and
 * its `length` marks where the settings stream starts. decodeSettingsStream unmasks a copy of that
 * stream and inflates it under a size limit. writePackageHeader emits the same fields in the same
 * order for the builder, and ZlibDeflater keeps one deflate state that is reset before each
 * stream.
 */
#include "package/header.h"

#include <zlib.h>

#include <cstring>

#include "lib/version.h"
#include "package/byte_reader.h"
#include "package/cipher.h"
#include "package/package_types.h"

namespace {
// Upper bound handed to inflateZlib for the settings; a stream that inflates past it fails with
// 47.
constexpr size_t kSettingsInflateLimit = 0x40000000;
}

int readPackageHeader(const uint8_t* section, size_t available, PackageHeader& out) {
    ByteReader in(section, available);
    out = PackageHeader{};
    out.magic = in.u32();
    if (out.magic != kPackageMagic) return 20;
    out.version = in.text8();
    if (in.overrun()) return 45;
    // The version is compared before any later field is read, so a package of another version
    // gives kVersionMismatch even when its later fields are broken.
    if (compareVersions(out.version, kInstallerVersion) != 0) return kVersionMismatch;
    out.productFlags2 = in.u32();
    out.settingsSize = in.i32();
    if (out.settingsSize < 1 || out.settingsSize > kMaxSettingsSize) return 22;
    out.settingsCheck = in.u32();
    out.stubCheck = in.u32();
    out.extent = in.i32();
    if (out.extent < 0) return 45;
    out.entryCount = in.i32();
    if (out.entryCount < 0) return 27;
    out.dataLength = in.i32();
    if (out.dataLength < 0) return 29;
    out.dataCheck = in.u32();
    // The entry count is tested against the bytes left before the table is sized, so a huge count
    // cannot allocate more than the section holds; for example, 40 bytes left and a count of 11
    // gives 45.
    if (in.overrun() || size_t(out.entryCount) > in.remaining() / 4) return 45;
    out.entrySizes.resize(size_t(out.entryCount));
    for (auto& size : out.entrySizes) {
        size = in.i32();
        if (size < 0 || size > kMaxEntrySize) return 28;
    }
    if (out.enciphered()) {
        // take yields null when fewer than 8 bytes remain; that short read is caught by the
        // overrun test below.
        if (const uint8_t* key = in.take(8)) std::memcpy(out.key, key, 8);
    }
    if (in.overrun()) return 45;
    out.length = in.position();
    // The settings stream must also lie within `available`, so a header whose settings run past
    // the section gives 45.
    if (size_t(out.settingsSize) > in.remaining()) return 45;
    return kPackageOk;
}

std::string writePackageHeader(PackageHeader& header) {
    ByteWriter out;
    out.u32(header.magic);
    out.text8(header.version);
    out.u32(header.productFlags2);
    out.i32(header.settingsSize);
    out.u32(header.settingsCheck);
    out.u32(header.stubCheck);
    out.i32(header.extent);
    out.i32(header.entryCount);
    out.i32(header.dataLength);
    out.u32(header.dataCheck);
    for (int32_t size : header.entrySizes) out.i32(size);
    if (header.enciphered()) out.raw(header.key, 8);
    // Setting `length` here keeps dataStart() right for a header the builder has just written.
    header.length = out.size();
    return out.buffer();
}

void scrambleBytes(uint8_t* data, size_t size, uint32_t word) {
    size_t words = size / 4;
    // Each byte is XORed with byte i%4 of `word`. For a size of 6, bytes 0 to 3 take word bytes 0
    // to 3, and the tail loop gives bytes 4 and 5 word bytes 0 and 1.
    for (size_t i = 0; i < words * 4; ++i) data[i] ^= uint8_t(word >> (8 * (i % 4)));
    for (size_t i = 0; i < size % 4; ++i) data[words * 4 + i] ^= uint8_t(word >> (8 * i));
}

void maskSettingsStream(uint8_t* data, size_t size, const PackageHeader& header) {
    if (header.enciphered()) {
        PackageCipher cipher(header.key);
        cipher.apply(data, size);
    } else {
        scrambleBytes(data, size, header.settingsCheck);
    }
}

int decodeSettingsStream(const uint8_t* stored, size_t size, const PackageHeader& header,
                         std::string& settings) {
    // Unmasking happens on a copy, so the caller's stored bytes stay as they are.
    std::string copy(reinterpret_cast<const char*>(stored), size);
    auto* bytes = reinterpret_cast<uint8_t*>(copy.data());
    maskSettingsStream(bytes, copy.size(), header);
    if (!inflateZlib(bytes, copy.size(), settings, kSettingsInflateLimit)) return 47;
    return kPackageOk;
}

bool inflateZlib(const uint8_t* data, size_t size, std::string& out, size_t limit) {
    out.clear();
    // avail_in is a 32-bit uInt, so larger input cannot be handed to zlib in one go.
    if (size > 0xFFFFFFFFu) return false;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(size);
    size_t reserve = size * 3 + 1024;
    out.reserve(reserve < limit ? reserve : limit);
    constexpr size_t kStep = 16 * 1024;
    int status = Z_OK;
    while (status == Z_OK) {
        size_t have = out.size();
        // Reaching `limit` leaves the loop with status Z_OK, so `complete` is false and the output
        // is dropped.
        if (have >= limit) break;
        size_t step = limit - have < kStep ? limit - have : kStep;
        out.resize(have + step);
        z.next_out = reinterpret_cast<Bytef*>(out.data() + have);
        z.avail_out = uInt(step);
        status = inflate(&z, Z_NO_FLUSH);
        out.resize(have + step - z.avail_out);
        // With output room still free, Z_BUF_ERROR means that inflate ran out of input before the
        // end mark. With the output full, it only needs more room, so the loop goes on.
        if (status == Z_BUF_ERROR && z.avail_out != 0) break;  // input ended early
        if (status == Z_BUF_ERROR) status = Z_OK;
    }
    // A zero avail_in rejects any bytes that follow the stream's end.
    bool complete = status == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    if (!complete) out.clear();
    return complete;
}

std::string deflateZlib(const std::string& data, int level) {
    uLongf bound = compressBound(uLong(data.size()));
    std::string out(bound, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &bound,
              reinterpret_cast<const Bytef*>(data.data()), uLong(data.size()), level);
    // `bound` now holds the length that compress2 actually wrote.
    out.resize(bound);
    return out;
}

ZlibDeflater::ZlibDeflater(int level) : z_(std::make_unique<z_stream>()) { deflateInit(z_.get(), level); }

ZlibDeflater::~ZlibDeflater() { deflateEnd(z_.get()); }

void ZlibDeflater::compress(const void* data, size_t size, std::string& out) {
    size_t start = out.size();
    uLong bound = compressBound(uLong(size));
    out.resize(start + bound);
    // The reset makes each call emit a complete, independent zlib stream. Z_FINISH with
    // compressBound room finishes it in one deflate call.
    deflateReset(z_.get());
    z_->next_in = static_cast<Bytef*>(const_cast<void*>(data));
    z_->avail_in = uInt(size);
    z_->next_out = reinterpret_cast<Bytef*>(out.data() + start);
    z_->avail_out = uInt(bound);
    deflate(z_.get(), Z_FINISH);
    out.resize(start + (bound - z_->avail_out));
}
