/*
 * Checks the text formatting of byte counts and durations against tables of exact strings.
 */
#include <gtest/gtest.h>

#include "lib/units.h"

TEST(Units, ByteSizes) {
    const uint64_t KB = 1024, MB = KB * 1024, GB = MB * 1024, TB = GB * 1024;
    struct Case { uint64_t bytes; const char* text; };
    // Below 1024 the count is shown in bytes; otherwise it is divided by the largest unit not
    // above it and shown with two decimals, so 1030 bytes is 1.0059 KB and prints as 1.01 KB.
    const Case cases[] = {
        {0, "0 bytes"},
        {1, "1 bytes"},
        {1023, "1023 bytes"},
        {KB, "1.00 KB"},
        {KB + 5, "1.00 KB"},
        {KB + 6, "1.01 KB"},             // 1.00586 rounds up
        {1536, "1.50 KB"},
        {MB - 1, "1024.00 KB"},          // the unit follows the raw value, not the rounded text
        {MB, "1.00 MB"},
        {MB * 5 / 2, "2.50 MB"},
        {GB - 1, "1024.00 MB"},
        {GB, "1.00 GB"},
        {GB * 3 + GB / 4, "3.25 GB"},
        {TB, "1.00 TB"},
        {TB * 2048, "2048.00 TB"},       // nothing above TB
    };
    for (const auto& c : cases) EXPECT_EQ(formatByteSize(c.bytes), c.text) << c.bytes;
}

TEST(Units, Durations) {
    const int64_t minute = 60, hour = 3600, day = 86400;
    struct Case { int64_t seconds; const char* text; };
    // Negative counts show as 0, and up to 99 seconds only seconds appear. Longer spans show their
    // two largest units with lower units cut off, so 3719 seconds is "1 hour, 1 minute". Singular
    // names appear only in that two-part form.
    const Case cases[] = {
        {-5, "0 seconds"},
        {0, "0 seconds"},
        {1, "1 seconds"},
        {59, "59 seconds"},
        {60, "60 seconds"},
        {99, "99 seconds"},
        {100, "1 minute, 40 seconds"},
        {2 * minute + 1, "2 minutes, 1 second"},
        {hour - 1, "59 minutes, 59 seconds"},
        {hour, "1 hour, 0 minutes"},
        {hour + minute + 59, "1 hour, 1 minute"},   // seconds are cut off
        {2 * hour + 5 * minute, "2 hours, 5 minutes"},
        {day - 1, "23 hours, 59 minutes"},
        {day, "1 day, 0 hours"},
        {day + hour, "1 day, 1 hour"},
        {3 * day + 23 * hour + 59 * minute, "3 days, 23 hours"},
        {400 * day + 2 * hour, "400 days, 2 hours"},
        {int64_t(1) << 40, "12725829 days, 0 hours"},  // beyond 32 bits
    };
    for (const auto& c : cases) EXPECT_EQ(formatDuration(c.seconds), c.text) << c.seconds;
}
