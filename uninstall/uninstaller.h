#pragma once
#include <string>

struct RunContext;

// Removes the named product; returns whether the uninstallation completed.
bool runUninstaller(RunContext& run, const std::u16string& product);

// After a completed uninstallation: notification request and removal of the uninstaller's files.
void uninstallCompleted(RunContext& run, const std::u16string& product);
