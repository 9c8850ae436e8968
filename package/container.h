#pragma once
// The installer's own executable, opened once: its `.setup` section, header, settings,
// uninstaller image and file data area. Every failure here ends the process through the
// fatal-error stop; nothing on the system has changed by then.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lib/file.h"
#include "package/installer_package.h"
#include "package/package_file.h"
#include "package/pe_section.h"
#include "package/settings.h"

class EntrySource;

struct PackageOpenOptions {
    std::u16string programTitle;             // the version-mismatch text names it
    std::string productNameOverride;         // /n:
    std::u16string osName;                   // replaces "<os>"
    // Called after settings field 6, before the settings checksum is tested: the place
    // where the background window is created.
    void (*afterField6)(const Settings& settings, void* context) = nullptr;
    void* context = nullptr;
};

class PackageContainer {
public:
    PackageContainer();
    ~PackageContainer();
    PackageContainer(const PackageContainer&) = delete;
    PackageContainer& operator=(const PackageContainer&) = delete;

    // Opening steps 1 to 13: finds the section, reads and checks the header, reads the
    // settings (with the /n: override), checks the stub and prepares the uninstaller
    // image. Returns only when all passed.
    void open(const PackageOpenOptions& options, InstallerPackage& package, Settings& settings);

    // Makes the file data area ready (in place, or read from the file when the settings
    // ask) and proves the whole package sound before the run changes anything: codes 46
    // and 55, the "Error code 2" stop, and every code an entry could give in the file
    // phase (60 to 63, 70 to 72, 80, 83, 100, 110, 120). Returns only when all passed.
    void proveDataArea();
    // The next file entry, whole, with every check of the entry stream and the record
    // (codes 60 to 63, 70, 71, 72, 100, 110). Its data stays valid until the next call.
    PackageFile nextEntry();
    // After the last entry: codes 80 and 83.
    void finishEntries();

private:
    void prepareDataArea();

    File file_;
    const InstallerPackage* package_ = nullptr;
    const Settings* settings_ = nullptr;
    PackageSection section_;
    const uint8_t* sectionData_ = nullptr;   // in the mapped image
    size_t sectionSize_ = 0;
    std::vector<uint8_t> archive_;           // the data area read from the file
    const uint8_t* area_ = nullptr;
    std::unique_ptr<EntrySource> entries_;
    int32_t nextEntry_ = 0;
};

// Shows message 13 (or the built-in English text) with the code and ends the process.
[[noreturn]] void corruptPackageStop(const Settings& settings, int code);
