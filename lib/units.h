#pragma once
// Byte-size and duration texts for pages, logs and crash reports.
#include <cstdint>
#include <string>

// Below 1,024: "%d bytes" (also "1 bytes"). From there the unit is chosen by the raw value,
// in steps of 1,024, with two decimals: 1,024 gives "1.00 KB", 1,048,575 gives
// "1024.00 KB", 1,048,576 gives "1.00 MB"; TB is the largest unit.
std::string formatByteSize(uint64_t bytes);

// Up to 99 seconds: "%d seconds" (also "1 seconds"); below an hour "M minute(s), S second(s)";
// below a day "H hour(s), M minute(s)"; otherwise "D day(s), H hour(s)". Smaller units are
// cut off, not rounded. A negative duration (a clock set back) counts as 0.
std::string formatDuration(int64_t seconds);
