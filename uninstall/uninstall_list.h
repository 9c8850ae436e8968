#pragma once
// The run's uninstall list: what the installation created, in order, for the uninstaller.
// Lines: a file's full path; "~" and a folder's path; "!" and a registry key.
#include <string>
#include <string_view>
#include <vector>

enum UninstallEntryKind { kUninstallFile = 0, kUninstallFolder = 1, kUninstallRegistryKey = 2 };

// Texts of three characters or fewer (a drive root) are never recorded; a folder is
// recorded once per run, compared without regard to case. Narrow texts follow the
// narrow-text convention.
void AddUninstallEntry(std::string_view pathOrKey, int kind);
void AddUninstallEntry(std::u16string_view pathOrKey, int kind);

const std::vector<std::string>& uninstallList();
void clearUninstallList();
