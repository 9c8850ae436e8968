#pragma once
// Opening a whole installer held in memory with the same steps and codes as the engine:
// for the builder's inspect and extract commands, the tests and the fuzz target.
#include <cstdint>
#include <functional>
#include <string>

#include "package/header.h"
#include "package/package_file.h"
#include "package/pe_section.h"
#include "package/settings.h"

struct OpenedPackage {
    PackageSection section;
    PackageHeader header;
    std::string settingsStream;        // inflated
    Settings settings;
    const uint8_t* sectionData = nullptr;
    size_t sectionSize = 0;            // raw bytes of the section present in the file
    std::string uninstallerImage;      // only with ProductFlags2 bit 5
};

// The section's bytes as the engine sees them in the mapped image: the raw data, bounded
// by the virtual size when that is smaller and not 0.
size_t mappedSectionSize(const PackageSection& section, uint64_t fileLength);

// Opening steps 3 to 13 on an executable in memory. Returns 0, a corrupt-package code,
// kNoInstallationData or kVersionMismatch (header.version then holds the package's text).
int openPackageImage(const std::string& exe, const SettingsReadOptions& options, OpenedPackage& out);

// The data area in place (code 46) with its checksum (code 55).
int locateDataArea(const OpenedPackage& package, const uint8_t*& area);

// Walks every entry (codes of EntrySource and readPackageFile, then 80 and 83), calling
// `visit` for each file; a false answer stops the walk with success.
int forEachEntry(const OpenedPackage& package, const uint8_t* area,
                 const std::function<bool(int index, const PackageFile& file)>& visit);
