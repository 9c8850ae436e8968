// Fuzz target: the settings stream reader and the entry source on raw bytes, without the
// checksums in the way (they would stop almost every input early).
#include <cstddef>
#include <cstdint>
#include <string>

#include "lib/checksum.h"
#include "package/entry_source.h"
#include "package/package_file.h"
#include "package/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::string stream(reinterpret_cast<const char*>(data + 1), size - 1);
    Settings settings;
    readSettings(stream, packageChecksum(stream.data(), stream.size()), SettingsReadOptions{}, settings);

    // The same bytes as a data area of up to four entries.
    const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EntrySourceOptions options{(data[0] & 1) != 0, key, (data[0] & 2) != 0};
    int count = (data[0] >> 2) & 3;
    EntrySource source(data + 1, size - 1, options);
    for (int i = 0; i < count; ++i) {
        const uint8_t* record;
        size_t length;
        if (source.next(record, length) != 0) return 0;
        PackageFile file;
        readPackageFile(record, length, int64_t(length) / 2, file);
    }
    source.finish();
    return 0;
}
