#pragma once
// The run's package: the installer's own executable opened once, its `.setup` section,
// header, settings, uninstaller image and file data area. Every failure here ends the
// process through the fatal-error stop; nothing on the system has changed by then.
#include <cstdint>
#include <string>

#include "package/header.h"
#include "package/package_file.h"
#include "package/settings.h"

// Opening steps 1 to 13: finds the section, reads and checks the header, reads the
// settings into settings() (with the /n: override of the command line), checks the stub
// and prepares the uninstaller image. Returns only when all passed.
void openPackage();

// Called after settings field 6, before the settings checksum is tested: the place where
// the background window is created. Set it before openPackage().
void setAfterSettingsField6(void (*hook)(const Settings& settings));

const PackageHeader& packageHeader();
// ProductFlags2; the run clears bits in it (restore point, bit 10).
uint32_t& productFlags2();
const std::u16string& installerPath();

// The uninstaller image: the whole executable (image copy empty; its length is the file's
// length) or, with ProductFlags2 bit 5, an in-memory copy without the package section.
bool uninstallerIsWholeFile();
const std::string& uninstallerImageCopy();
int64_t uninstallerImageLength();

// Makes the file data area ready (in place, or read from the file when the settings ask);
// codes 46 and 55, and the "Error code 2" stop.
void prepareDataArea();

// The next file entry, whole, with every check of the entry stream and the record
// (codes 60 to 63, 70, 71, 72, 100, 110). Its data pointer stays valid until the next call.
PackageFile nextPackageEntry();
// After the last entry: codes 80 and 83.
void finishPackageEntries();

// Shows message 13 (or the built-in English text) with the code and ends the process.
[[noreturn]] void corruptPackageStop(int code);
