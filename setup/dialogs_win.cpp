/*
 * Shows the run's message boxes, owned by whichever run window still exists. Error boxes are held
 * back in automatic runs unless ProductFlags bit 35 is set; the question boxes do not check the
 * mode. cancelRun and refuseRun both end in the orderly exit with code 1.
 */
#include "setup/dialogs.h"

#include <windows.h>

#include "lib/win32.h"
#include "package/messages.h"
#include "setup/run_state.h"
#include "setup/stops.h"

namespace {

bool errorsShown() {
    // ProductFlags bit 35: errors are shown in automatic mode too.
    return !runState().automatic || settings().productFlag(35);
}
}  // namespace

void* dialogOwner() {
    RunState& run = runState();
    // IsWindow guards against a stored handle whose window has already been destroyed.
    if (run.progressWindow && IsWindow(run.progressWindow)) return run.progressWindow;
    if (run.backgroundWindow && IsWindow(run.backgroundWindow)) return run.backgroundWindow;
    return nullptr;
}

void errorBox(const std::u16string& text) {
    if (!errorsShown()) return;
    MessageBoxW(static_cast<HWND>(dialogOwner()), wc(text), wc(messageOr(21, u"Error")),
        MB_ICONERROR | MB_OK | MB_SETFOREGROUND);
}

bool askYesNo(const std::u16string& text, const std::u16string& caption) {
    return MessageBoxW(static_cast<HWND>(dialogOwner()), wc(text), wc(caption),
        MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND) == IDYES;
}

bool askOkCancel(const std::u16string& text, const std::u16string& caption) {
    return MessageBoxW(static_cast<HWND>(dialogOwner()), wc(text), wc(caption),
        MB_OKCANCEL | MB_ICONQUESTION | MB_SETFOREGROUND) == IDOK;
}

void cancelRun(bool uninstalling) {
    if (!runState().automatic) {
        // Uses message 101 for uninstallations and 98 for installations, captioned with message
        // 111. Automatic runs exit without this box.
        MessageBoxW(static_cast<HWND>(dialogOwner()), wc(message(uninstalling ? 101 : 98)), wc(message(111)),
            MB_ICONWARNING | MB_OK | MB_SETFOREGROUND);
    }
    orderlyExit(1);
}

void refuseRun(const std::u16string& text) {
    errorBox(text);
    orderlyExit(1);
}
