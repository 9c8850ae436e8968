#pragma once
// A System Restore point around the installation, when the package asks for one.

// Creates the restore point (ProductFlags2 bit 1); a failure is logged and clears the bit.
void createRestorePoint();
// Commits it when the bit is still set; a failure is logged.
void commitRestorePoint();
