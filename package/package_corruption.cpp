/*
 * Builds damaged installers for tests, one recipe per failure code. A recipe either edits bytes of
 * a built installer at offsets taken from the opened package, or unpacks the installer, changes
 * its content and rebuilds it. After a rebuild, an optional byte step can still edit the result.
 * corruptInstaller runs the named recipe in that order and reopens the image before any byte step,
 * so the offsets match the current layout. corruptions() lists the recipes' descriptions in the
 * same order as recipes().
 */
#include "package/package_corruption.h"

#include <cstring>
#include <functional>

#include "lib/checksum.h"
#include "package/package_reader.h"
#include "package/package_types.h"
#include "package/package_writer.h"

namespace {
using Bytes = std::string;
// Writable pointer into the installer bytes at a file offset; there is no bounds check.
uint8_t* at(Bytes& b, size_t offset) { return reinterpret_cast<uint8_t*>(b.data()) + offset; }

// Damage made on the bytes of a built installer: `package` describes the original.
using ByteDamage = std::function<bool(Bytes& exe, const OpenedPackage& package)>;
// Damage made on the content, after which the installer is built again.
using ContentDamage = std::function<bool(PackageContent& content)>;

// `info` names and describes the damage. `bytes` and `content` are the main step, and `after`
// edits bytes once the content rebuild is done.
struct Recipe {
    Corruption info;
    ByteDamage bytes;
    ContentDamage content;
    ByteDamage after;     // bytes changed after the content rebuild
};

size_t recordOffset(const OpenedPackage& p) {
    // File offset of the package section's record in the section table.
    return p.section.tableOffset + size_t(p.section.index) * kSectionRecordSize;
}
size_t sectionOffset(const OpenedPackage& p) { return p.section.rawOffset; }
// Offset in the file of a header field given as a byte count after the version text.
size_t afterVersion(const OpenedPackage& p, size_t bytes) {
    // Counts 4 bytes of magic, the version text and one more byte of its encoding. From there, 0
    // is productFlags2, 4 settingsSize, 8 settingsCheck, 16 extent, 20 entryCount, 24 dataLength,
    // 28 dataCheck and 32 the first entry size, the order readPackageHeader reads them.
    return sectionOffset(p) + 4 + p.header.version.size() + 1 + bytes;
}
size_t areaOffset(const OpenedPackage& p) { return sectionOffset(p) + p.header.dataStart(); }

// Recomputes the whole-area checksum over dataLength bytes and stores it in dataCheck, so that the
// area check (55) passes after a change inside the area.
void setDataCheck(Bytes& exe, const OpenedPackage& p) {
    writeLe32(at(exe, afterVersion(p, 28)),
              packageChecksum(at(exe, areaOffset(p)), size_t(p.header.dataLength)));
}

// Bytes damage inside the first block's bytes, with the block and area checks made
// right again when asked, so that the next check in line is the one that fails.
ByteDamage blockDamage(std::function<void(Bytes&, size_t block, uint32_t length)> change, bool fixBlock) {
    return [change, fixBlock](Bytes& exe, const OpenedPackage& p) {
        // The first block starts at the area: a length word, a check word, then its bytes at +8.
        // An area under 9 bytes has no block byte to change.
        if (p.header.dataLength < 9) return false;
        size_t block = areaOffset(p);
        uint32_t length = readLe32(at(exe, block));
        change(exe, block, length);
        // The block check is recomputed over the `length` read before the change, so a recipe that
        // rewrites the length word still hashes the old span.
        if (fixBlock) writeLe32(at(exe, block + 4), packageChecksum(at(exe, block + 8), length));
        setDataCheck(exe, p);
        return true;
    };
}

ContentDamage settingsDamage(std::function<void(Settings&)> change) {
    // Settings changes always apply, so these recipes suit any installer.
    return [change](PackageContent& c) {
        change(c.settings);
        return true;
    };
}

template <typename T>
ContentDamage listOf1001(std::vector<T> Settings::*list) {
    // Fills the member list with 1,001 default elements, one more than the limit the code under
    // test appears to enforce.
    return settingsDamage([list](Settings& s) { (s.*list).assign(1001, T{}); });
}

ContentDamage needsFiles(std::function<void(PackageContent&)> change) {
    return [change](PackageContent& c) {
        // Returns false before changing anything when there are no file entries, so each change
        // can use files[0].
        if (c.files.empty()) return false;
        change(c);
        return true;
    };
}

const std::vector<Recipe>& recipes() {
    // The order here is the order corruptions() reports.
    static const std::vector<Recipe> list = {
        {{"43-pe-offset-63", 43, "PE header offset below 64"},
         [](Bytes& e, const OpenedPackage&) { writeLe16(at(e, 0x3C), 63); return true; }, {}, {}},
        {{"44-count-3", 44, "section count 3"},
         [](Bytes& e, const OpenedPackage& p) { writeLe16(at(e, p.section.peOffset + 6), 3); return true; }, {}, {}},
        {{"44-count-100", 44, "section count 100"},
         [](Bytes& e, const OpenedPackage& p) { writeLe16(at(e, p.section.peOffset + 6), 100); return true; }, {}, {}},
        {{"no-setup-section", kNoInstallationData, "the section is not named .setup"},
         [](Bytes& e, const OpenedPackage& p) { *at(e, recordOffset(p) + 2) = 'X'; return true; }, {}, {}},
        {{"9-raw-offset-0", 9, "raw data offset 0"},
         [](Bytes& e, const OpenedPackage& p) { writeLe32(at(e, recordOffset(p) + 20), 0); return true; }, {}, {}},
        {{"10-raw-offset-past-end", 10, "raw data offset beyond the file"},
         [](Bytes& e, const OpenedPackage& p) {
             // An offset 64 KiB past the file's end, for code 10.
             writeLe32(at(e, recordOffset(p) + 20), uint32_t(e.size() + 0x10000));
             return true;
         }, {}, {}},
        {{"20-magic", 20, "package magic changed"},
         [](Bytes& e, const OpenedPackage& p) { *at(e, sectionOffset(p)) ^= 1; return true; }, {}, {}},
        {{"version-33.0.4", kVersionMismatch, "header version 33.0.4"},
         [](Bytes& e, const OpenedPackage& p) {
             // The edit only runs when the header carries this build's version. It overwrites the
             // byte 5 bytes into the version text.
             if (p.header.version != kInstallerVersion) return false;
             *at(e, sectionOffset(p) + 4 + 5) = '4';
             return true;
         }, {}, {}},
        {{"22-settings-size-0", 22, "settings size 0"},
         [](Bytes& e, const OpenedPackage& p) { writeLe32(at(e, afterVersion(p, 4)), 0); return true; }, {}, {}},
        {{"22-settings-size-0x3200000", 22, "settings size 0x3200000"},
         [](Bytes& e, const OpenedPackage& p) { writeLe32(at(e, afterVersion(p, 4)), 0x3200000); return true; }, {}, {}},
        {{"45-extent-negative", 45, "package extent -1"},
         [](Bytes& e, const OpenedPackage& p) { writeLe32(at(e, afterVersion(p, 16)), 0xFFFFFFFFu); return true; }, {}, {}},
        {{"27-entry-count-negative", 27, "entry count -1"},
         [](Bytes& e, const OpenedPackage& p) { writeLe32(at(e, afterVersion(p, 20)), 0xFFFFFFFFu); return true; }, {}, {}},
        {{"29-data-length-negative", 29, "data area length -1"},
         [](Bytes& e, const OpenedPackage& p) { writeLe32(at(e, afterVersion(p, 24)), 0xFFFFFFFFu); return true; }, {}, {}},
        {{"28-entry-size-0x40000001", 28, "an entry size of 0x40000001"},
         [](Bytes& e, const OpenedPackage& p) {
             // With no entries, offset 32 is not an entry size, so the recipe does not apply.
             if (p.header.entryCount == 0) return false;
             writeLe32(at(e, afterVersion(p, 32)), 0x40000001u);
             return true;
         }, {}, {}},
        {{"47-settings-byte", 47, "a flipped byte of the stored settings stream"},
         [](Bytes& e, const OpenedPackage& p) { *at(e, sectionOffset(p) + p.header.length + 2) ^= 0x5A; return true; }, {}, {}},
        {{"25-settings-check", 25, "settings check word changed (enciphered package)"},
         {}, [](PackageContent& c) { c.productFlags2 |= 0x1000; c.key[0] ^= 0x77; return true; },
         [](Bytes& e, const OpenedPackage& p) { *at(e, afterVersion(p, 8)) ^= 1; return true; }},
        {{"19-progress-time-10000", 19, "minimum progress time 10000"},
         {}, settingsDamage([](Settings& s) { s.minimumProgressTime = 10000; }), {}},
        {{"39-bitmap-size-101", 39, "background bitmap size 101"},
         {}, settingsDamage([](Settings& s) { s.BitmapSize = 101; }), {}},
        {{"24-licences-21", 24, "21 licences"},
         {}, settingsDamage([](Settings& s) { s.licences.assign(21, "licence"); }), {}},
        {{"26-readmes-21", 26, "21 readme texts"},
         {}, settingsDamage([](Settings& s) { s.readmes.assign(21, "readme"); }), {}},
        {{"38-conditional-1001", 38, "1,001 conditional records"},
         {}, listOf1001(&Settings::conditionalList), {}},
        {{"36-associations-1001", 36, "association count 1,001"},
         {}, listOf1001(&Settings::associations), {}},
        {{"48-shortcuts-1001", 48, "shortcut count 1,001"},
         {}, listOf1001(&Settings::shortcuts), {}},
        {{"37-extra-values-1001", 37, "extra uninstall value count 1,001"},
         {}, listOf1001(&Settings::extraUninstallValues), {}},
        {{"41-auto-close-1001", 41, "1,001 auto-close records"},
         {}, listOf1001(&Settings::autoCloseList), {}},
        {{"30-languages-0", 30, "no languages"},
         {}, settingsDamage([](Settings& s) { s.languages.clear(); s.strings.clear(); }), {}},
        {{"30-languages-201", 30, "201 languages (written as 201)"},
         {}, settingsDamage([](Settings& s) {
             // The strings table is sized to stringCount times 201 languages, so the language
             // count is the only rule broken.
             s.languages.assign(201, u"L");
             s.strings.assign(size_t(s.stringCount) * 201, u"");
         }), {}},
        {{"31-strings-0", 31, "string count 0"},
         {}, settingsDamage([](Settings& s) { s.stringCount = 0; s.strings.clear(); }), {}},
        {{"32-end-mark", 32, "a wrong end mark"},
         {}, settingsDamage([](Settings& s) { s.endMark = 0xD3E82B96u; }), {}},
        {{"40-stub-byte", 40, "a changed stub byte with the integrity check on"},
         {}, settingsDamage([](Settings& s) { s.ProductFlags |= uint64_t(1) << 32; }),
         [](Bytes& e, const OpenedPackage&) { *at(e, 0x4E) ^= 0x20; return true; }},
        {{"46-extent", 46, "package extent one byte too long"},
         [](Bytes& e, const OpenedPackage& p) {
             // An extent one byte longer than the package it describes gives 46.
             writeLe32(at(e, afterVersion(p, 16)), uint32_t(p.header.extent + 1));
             return true;
         }, {}, {}},
        {{"55-area-byte", 55, "a flipped byte of the data area"},
         [](Bytes& e, const OpenedPackage& p) {
             // This flips the first block byte without fixing any check, so the area checksum (55)
             // fails before any block check.
             if (p.header.dataLength < 9) return false;
             *at(e, areaOffset(p) + 8) ^= 1;
             return true;
         }, {}, {}},
        {{"62-block-byte", 62, "a flipped block byte, area check made right"},
         blockDamage([](Bytes& e, size_t b, uint32_t) { *at(e, b + 8) ^= 1; }, false), {}, {}},
        {{"61-block-length-0", 61, "block length 0"},
         blockDamage([](Bytes& e, size_t b, uint32_t) { writeLe32(at(e, b), 0); }, false), {}, {}},
        {{"63-block-length-past-area", 63, "first block as long as the area after its length word"},
         [](Bytes& e, const OpenedPackage& p) {
             // Counting the check word as room: 4 bytes more than the area holds.
             return blockDamage([&p](Bytes& x, size_t b, uint32_t) {
                 // openBlock allows a block length of at most the area's bytes minus 8. With a
                 // dataLength of 100 it writes 96, where only 92 fit, so the block ends past the
                 // area.
                 writeLe32(at(x, b), uint32_t(p.header.dataLength - 4));
             }, false)(e, p);
         }, {}, {}},
        {{"60-inflate", 60, "a compressed block whose zlib data is damaged, checks made right"},
         {}, [](PackageContent& c) {
             // Clears the bit that the 25 recipe sets and sets ProductFlags 0x20. Without file
             // entries there is no block to damage, and the recipe reports that it does not suit
             // the installer.
             c.settings.ProductFlags |= 0x20;
             c.productFlags2 &= ~0x1000u;
             return !c.files.empty();
         },
         blockDamage([](Bytes& e, size_t b, uint32_t length) { *at(e, b + 8 + length - 2) ^= 0xFF; }, true)},
        {{"80-spare-area-byte", 80, "one spare byte at the end of the data area"},
         {}, needsFiles([](PackageContent& c) { c.areaTail = std::string(1, '\0'); }), {}},
        {{"83-spare-stream-bytes", 83, "bytes left in the entry stream after the last entry"},
         {}, [](PackageContent& c) { c.blockSize = 1 << 30; c.streamTail = "xyz!"; return true; }, {}},
        {{"83-split-length-word", 83, "a length word split between two blocks"},
         {}, needsFiles([](PackageContent& c) {
             // Cut the stream two bytes into the second record's length word.
             if (c.files.size() < 2) c.files.push_back(c.files[0]), c.fileData.push_back(c.fileData[0]);
             // The first block holds the first record's 4-byte length word and record, plus 2
             // bytes of the next length word. beginEntry then sees a new block open mid-word and
             // returns 83. The first file is copied when there is no second record.
             c.blockSize = 4 + writePackageFile(c.files[0], c.fileData[0]).size() + 2;
             c.splitLengthWords = true;
         }), {}},
        {{"70-empty-name", 70, "a file entry without a name"},
         {}, needsFiles([](PackageContent& c) { c.files[0].name.clear(); }), {}},
        {{"110-kind-13", 110, "a file entry of kind 13"},
         {}, needsFiles([](PackageContent& c) { c.files[0].kind = 13; }), {}},
        {{"110-kind-2-no-destination", 110, "a kind-2 file entry without destination"},
         {}, needsFiles([](PackageContent& c) { c.files[0].kind = 2; c.files[0].destination.clear(); }), {}},
        {{"100-file-checksum", 100, "a file entry whose data checksum is wrong"},
         {}, needsFiles([](PackageContent& c) {
             // The last byte of the first record belongs to its check word, so the data checksum
             // no longer matches.
             c.recordHook = [](std::vector<std::string>& records) { records[0].back() ^= 1; };
         }), {}},
        {{"100-record-spare-byte", 100, "a file record with one byte after its checksum"},
         {}, needsFiles([](PackageContent& c) {
             // An extra byte makes the record length differ from the fields plus the data plus 4.
             c.recordHook = [](std::vector<std::string>& records) { records[0] += '!'; };
         }), {}},
    };
    return list;
}
}  // namespace

const std::vector<Corruption>& corruptions() {
    // Built once, on first call, from the recipes' `info` in the same order.
    static const std::vector<Corruption> list = [] {
        std::vector<Corruption> out;
        for (const auto& r : recipes()) out.push_back(r.info);
        return out;
    }();
    return list;
}

bool corruptInstaller(const std::string& name, std::string& exe, std::string& error) {
    for (const auto& r : recipes()) {
        if (name != r.info.name) continue;
        // A content recipe unpacks and rebuilds the installer, which replaces `exe` with the
        // damaged build.
        if (r.content) {
            std::string stub;
            PackageContent content;
            if (int code = unpackInstaller(exe, stub, content)) {
                error = "the installer does not open (code " + std::to_string(code) + ")";
                return false;
            }
            if (!r.content(content)) {
                error = "the installer does not suit this damage (it needs file entries)";
                return false;
            }
            if (!buildInstaller(stub, content, exe, error)) return false;
        }
        // `after` runs only when there is no `bytes` step; a content-only recipe returns once it
        // is rebuilt.
        ByteDamage bytes = r.bytes ? r.bytes : r.after;
        if (!bytes) return true;
        OpenedPackage package;
        // Reopening gives the offsets of the current image, so an `after` step sees the rebuilt
        // layout.
        if (int code = openPackageImage(exe, SettingsReadOptions{}, package)) {
            error = "the installer does not open (code " + std::to_string(code) + ")";
            return false;
        }
        if (!bytes(exe, package)) {
            error = "the installer does not suit this damage";
            return false;
        }
        return true;
    }
    // No recipe has this name.
    error = "unknown damage: " + name;
    return false;
}
