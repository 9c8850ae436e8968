/*
 * Shows each question as a system message box and turns the button pressed into a yes-or-no
 * answer. The box is owned by the first live window among the progress and background windows.
 */
#include "ui/box_prompt.h"

#include <windows.h>

#include "lib/win32.h"
#include "run/run_context.h"

namespace {
HWND ownerOf(const RunWindows& windows) {
    // The progress window is tried before the background window, and a handle that is null or no
    // longer names a window is skipped. With neither window, the box has no owner.
    for (void* candidate : {windows.progressWindow, windows.backgroundWindow}) {
        HWND h = static_cast<HWND>(candidate);
        if (h && IsWindow(h)) return h;
    }
    return nullptr;
}

UINT styleOf(QuestionKind kind) {
    switch (kind) {
    case QuestionKind::Error: return MB_ICONERROR | MB_OK;
    case QuestionKind::Warning: return MB_ICONWARNING | MB_OK;
    case QuestionKind::Information: return MB_ICONINFORMATION | MB_OK;
    case QuestionKind::YesNo: return MB_ICONQUESTION | MB_YESNO;
    case QuestionKind::OkCancel: return MB_ICONQUESTION | MB_OKCANCEL;
    case QuestionKind::RetryCancel: return MB_ICONEXCLAMATION | MB_RETRYCANCEL;
    case QuestionKind::MustUninstall: return MB_ICONWARNING | MB_OKCANCEL;
    }
    return MB_OK;
}
}  // namespace

bool BoxPrompt::ask(const Question& q) {
    int answer = MessageBoxW(ownerOf(windows_), wc(q.text), wc(q.caption), styleOf(q.kind) | MB_SETFOREGROUND);
    // OK, Yes and Retry count as agreement. No, Cancel, or a box that could not be shown (zero)
    // give false.
    return answer == IDOK || answer == IDYES || answer == IDRETRY;
}
