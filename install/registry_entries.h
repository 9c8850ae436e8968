#pragma once
// The package's registry entries: the product's own key and the registry list.
struct RunContext;

// Creates Software\<product registry key> in every user hive and under HKLM, writes the
// registry list's keys and values, and keeps the list for the uninstall data. Failures go
// to the failure summary; nothing is logged. Skipped on a removable target when the
// package asks for no uninstall traces there (ProductFlags bit 56).
void writeRegistryEntries(RunContext& run);
