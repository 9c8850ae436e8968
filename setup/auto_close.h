#pragma once
#include <string>
// Applications that the package asks to close before its files are placed.

// Visits every top-level window and applies the matching rules meant for installations;
// afterwards only the rules meant for uninstallations stay in the settings (they go to the
// uninstall data). Asking the user may cancel the run.
void closeApplicationsBeforeInstalling();

// A rule's text matches a window's text: "*" followed by a part that occurs anywhere, or
// the whole text. An empty rule text is no condition.
bool autoCloseTextMatches(const std::u16string& rule, const std::u16string& text);
