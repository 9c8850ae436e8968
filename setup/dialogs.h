#pragma once
// The run's message boxes. Error boxes go through one routine that stays silent in
// automatic mode unless the package asks for errors to be shown anyway.
#include <string>

void errorBox(const std::u16string& text);
// Yes/No question; true for Yes. Not asked in automatic mode (callers decide first).
bool askYesNo(const std::u16string& text, const std::u16string& caption);
// OK/Cancel question; true for OK.
bool askOkCancel(const std::u16string& text, const std::u16string& caption);
// The user cancelled: a warning in interactive runs, then the orderly exit with code 1.
[[noreturn]] void cancelRun(bool uninstalling = false);
// A refusal: the error box (when shown) and the orderly exit with code 1.
[[noreturn]] void refuseRun(const std::u16string& text);
// The owner window for boxes: the progress window or the background window, if any.
void* dialogOwner();
