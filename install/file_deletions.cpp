/*
 * Tests one deletion rule's condition against a file: kinds 1 to 3 compare versions, 4 to 6
 * compare sizes, and any kind above 6 never matches.
 */
#include "install/file_deletions.h"

#include <cstdlib>

#include "lib/text.h"
#include "lib/version.h"

bool deletionConditionHolds(int kind, const std::string& value, const std::u16string& fileVersion, uint64_t fileSize) {
    if (kind <= 0) return true;
    if (kind <= 3) {
        int c = compareVersions(narrowCopy(fileVersion), value);
        return kind == 1 ? c == 0 : kind == 2 ? c >= 0 : c <= 0;
    }
    if (kind <= 6) {
        // strtoull reads the leading decimal digits, so a value without any digits is taken as a
        // size of 0.
        uint64_t wanted = std::strtoull(value.c_str(), nullptr, 10);
        return kind == 4 ? fileSize == wanted : kind == 5 ? fileSize >= wanted : fileSize <= wanted;
    }
    return false;
}
