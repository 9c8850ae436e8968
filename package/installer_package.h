#pragma once
// What a run keeps of its opened package: the installer's path and length, the header
// (with ProductFlags2, whose bits the run may clear) and the uninstaller image.
#include <cstdint>
#include <string>

#include "package/header.h"

struct InstallerPackage {
    std::u16string installerPath;
    int64_t fileLength = 0;
    PackageHeader header;
    // The uninstaller image: empty for the whole executable (its length is the file's),
    // or, with ProductFlags2 bit 5, a copy of the executable without the package section.
    std::string uninstallerCopy;

    bool uninstallerIsWholeFile() const { return uninstallerCopy.empty(); }
    int64_t uninstallerImageLength() const {
        return uninstallerIsWholeFile() ? fileLength : int64_t(uninstallerCopy.size());
    }
};
