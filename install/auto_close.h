#pragma once
// Applications that the package asks to close before its files are placed (and, from the
// uninstall data, before they are removed).
#include <string>

struct RunContext;

// Visits every top-level window and applies the matching rules meant for installations;
// afterwards only the rules meant for uninstallations stay in the settings (they go to the
// uninstall data). False when the user cancelled while being asked to close one.
bool closeApplicationsBeforeInstalling(RunContext& run);

// A rule's text matches a window's text: "*" followed by a part that occurs anywhere, or
// the whole text. An empty rule text is no condition.
bool autoCloseTextMatches(const std::u16string& rule, const std::u16string& text);
