#pragma once
// Small value types shared by the package's readers and writers.
#include <cstdint>

// A date as a package stores it: six 32-bit fields. A month of 0 means no date, an hour
// below 0 means no time.
struct PackageDate {
    int32_t year = 0, month = 0, day = 0, hour = -1, minute = 0, second = 0;
    bool operator==(const PackageDate&) const = default;
};

// The portable readers return 0 or a corrupt-package code; these two outcomes have
// messages of their own instead of a code.
constexpr int kPackageOk = 0;
constexpr int kNoInstallationData = -1;
constexpr int kVersionMismatch = -2;
