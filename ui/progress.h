#pragma once
// The progress display that long steps drive: a position in per cent and a status line.
// It remembers both so that the progress page shows them when it exists.
#include <string>

void setProgress(int percent);
int progress();
void setProgressStatus(const std::u16string& text);
void setProgressMessage(int messageNumber);   // the package's message as status line
const std::u16string& progressStatus();
