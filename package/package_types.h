#pragma once
// Small value types shared by the package's readers and writers.
#include <cstdint>

#include "lib/datetime.h"

// The portable readers return 0 or a corrupt-package code; these two outcomes have
// messages of their own instead of a code.
constexpr int kPackageOk = 0;
constexpr int kNoInstallationData = -1;
constexpr int kVersionMismatch = -2;
