/*
 * A file-local switch, off at start, chooses which ProductFlags bit setRestartFlag sets and
 * restartFlagSet tests; both read settings() at call time.
 */
#include "install/run_flags.h"

#include "package/settings.h"

namespace {

bool g_uninstalling = false;

constexpr int kInstallRestartBit = 14;
constexpr int kUninstallRestartBit = 45;

}  // namespace

bool uninstalling() { return g_uninstalling; }

void setUninstalling(bool on) { g_uninstalling = on; }

int restartFlagBit() { return g_uninstalling ? kUninstallRestartBit : kInstallRestartBit; }

void setRestartFlag() { settings().ProductFlags |= uint64_t(1) << restartFlagBit(); }

bool restartFlagSet() { return settings().productFlag(restartFlagBit()); }
