#pragma once
// Run-wide facts that the deferred file operations need and that no other state holds:
// whether this process is uninstalling, and the restart flag, which lives in ProductFlags
// (bit 14 during an installation, bit 45 during an uninstallation).

// Off until the uninstaller turns it on at its start.
bool uninstalling();
void setUninstalling(bool on);

// The ProductFlags bit that means "restart needed" in this run.
int restartFlagBit();
// Sets that bit; every operation deferred to the next restart calls it.
void setRestartFlag();
bool restartFlagSet();
