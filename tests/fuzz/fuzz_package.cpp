// Fuzz target: a whole installer in memory through the engine's portable reading steps
// (section lookup, header, settings stream, data area, every entry record).
#include <cstddef>
#include <cstdint>
#include <string>

#include "package/package_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string exe(reinterpret_cast<const char*>(data), size);
    OpenedPackage package;
    if (openPackageImage(exe, SettingsReadOptions{}, package) != 0) return 0;
    const uint8_t* area = nullptr;
    if (locateDataArea(package, area) != 0) return 0;
    forEachEntry(package, area, [](int, const PackageFile&) { return true; });
    return 0;
}
