#pragma once
// The product's record for its later removal: the uninstaller copy, the entry under the
// system's Uninstall key and Uninstall.DAT.
#include <string>

struct RunContext;

// Places the uninstaller, writes the Uninstall entry (with the shared-files text) and the
// install-folder registry value, then Uninstall.DAT. Failures go to the failure summary.
void registerForUninstall(RunContext& run, const std::u16string& sharedFilesText);

// The uninstaller's path: the uninstall data folder joined with the installer's file name.
std::u16string uninstallerPath(const RunContext& run);
