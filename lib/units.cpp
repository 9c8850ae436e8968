/*
 * Builds the byte-size and duration texts with snprintf into fixed stack buffers. Durations above
 * 99 seconds go through a helper that joins two unit counts, each with its own plural ending.
 */
#include "lib/units.h"

#include <cinttypes>
#include <cstdio>

namespace {

// Only exactly 1 is singular, so a zero minor part reads "0 seconds".
const char* plural(int64_t n) { return n == 1 ? "" : "s"; }

std::string pair(int64_t major, const char* majorUnit, int64_t minor, const char* minorUnit) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%" PRId64 " %s%s, %" PRId64 " %s%s", major, majorUnit, plural(major),
                  minor, minorUnit, plural(minor));
    return buffer;
}

}  // namespace

std::string formatByteSize(uint64_t bytes) {
    char buffer[64];
    if (bytes < 1024) {
        std::snprintf(buffer, sizeof buffer, "%d bytes", int(bytes));
        return buffer;
    }
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB"};
    int unit = 0;
    uint64_t divisor = 1024;
    // Stops at TB (unit 3). For example, 5,000,000 bytes passes 1,048,576 but not 1,073,741,824,
    // so the divisor stays at 1,048,576 and the text is "4.77 MB".
    while (unit < 3 && bytes >= divisor * 1024) {
        divisor *= 1024;
        ++unit;
    }
    std::snprintf(buffer, sizeof buffer, "%.2f %s", double(bytes) / double(divisor), kUnits[unit]);
    return buffer;
}

std::string formatDuration(int64_t seconds) {
    if (seconds < 0) seconds = 0;
    if (seconds <= 99) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%d seconds", int(seconds));
        return buffer;
    }
    if (seconds < 3600) return pair(seconds / 60, "minute", seconds % 60, "second");
    // For example, 3,725 seconds gives 1 hour and 3725 / 60 % 60 = 62 % 60 = 2 minutes; the 5
    // leftover seconds are dropped.
    if (seconds < 86400) return pair(seconds / 3600, "hour", seconds / 60 % 60, "minute");
    return pair(seconds / 86400, "day", seconds / 3600 % 24, "hour");
}
