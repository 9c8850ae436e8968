#pragma once
#include <string>

// Removes the named product; returns whether the uninstallation completed.
bool runUninstaller(const std::u16string& product);

// After a completed uninstallation: notification request and removal of the uninstaller's files.
void uninstallCompleted(const std::u16string& product);
