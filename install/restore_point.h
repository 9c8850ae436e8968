#pragma once
// A System Restore point around the installation, when the package asks for one.

struct RunContext;

// Creates the restore point (ProductFlags2 bit 1); a failure is logged and clears the bit.
void createRestorePoint(RunContext& run);
// Commits it when the bit is still set; a failure is logged.
void commitRestorePoint(RunContext& run);
