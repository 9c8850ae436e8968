#pragma once
// Assembling a package (the builder's side): the section data with header, settings
// stream and data area, and the executable with that data as a new `.setup` section.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "package/header.h"
#include "package/package_file.h"
#include "package/settings.h"

struct PackageContent {
    Settings settings;                 // ProductFlags bit 5 compresses the blocks
    uint32_t productFlags2 = 0;        // bit 12 enciphers with `key`
    uint8_t key[8] = {};
    std::vector<PackageFile> files;
    std::vector<std::string> fileData; // one per file
    size_t blockSize = 1 << 20;        // entry-stream bytes per block

    // Only for making damaged packages in tests: change the records before they are cut
    // into blocks, add bytes after the last record, allow a block to end inside a length word.
    std::function<void(std::vector<std::string>& records)> recordHook;
    std::string streamTail;
    std::string areaTail;              // bytes after the last block
    bool splitLengthWords = false;
};

// The section data. `stubCheck` goes into header field 6; `header` receives the header
// as written.
std::string buildPackageSection(const PackageContent& content, uint32_t stubCheck, PackageHeader& header);

// File offset inside the section data of header field 6, for patching it afterwards.
size_t stubCheckOffset(const PackageHeader& header);

// Appends `section` to the executable `exe` as a new last section named `.setup` (raw
// size and virtual size rounded up to the section alignment, so that taking it out again
// keeps a valid image). Fails with a reason when `exe` is not a PE image with room for
// one more section record, or already has a `.setup` section.
bool appendPackageSection(std::string& exe, const std::string& section, std::string& error);

// A whole installer: stub + package, with the stub integrity value filled in.
bool buildInstaller(const std::string& stub, const PackageContent& content, std::string& exe,
                    std::string& error);

// The reverse: the stub without its package section and the package's content, read with
// the engine's checks. Returns 0 or the code that stopped the reading.
int unpackInstaller(const std::string& exe, std::string& stub, PackageContent& content);
