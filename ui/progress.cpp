/*
 * Keeps the position and status line in file-level globals that the setters write and the getters
 * read back.
 */
#include "ui/progress.h"

#include "package/messages.h"

namespace {
int g_percent = 0;
std::u16string g_status;
}

// Clamps to 0..100, so -5 gives 0 and 150 gives 100.
void setProgress(int percent) { g_percent = percent < 0 ? 0 : percent > 100 ? 100 : percent; }
int progress() { return g_percent; }
void setProgressStatus(const std::u16string& text) { g_status = text; }
void setProgressMessage(int messageNumber) { g_status = message(messageNumber); }
const std::u16string& progressStatus() { return g_status; }
