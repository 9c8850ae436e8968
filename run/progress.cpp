/*
 * Progress keeps a percentage clamped to 0–100 and a status text, and passes both to the attached
 * display whenever either changes or a display is attached.
 */
#include "run/progress.h"

void Progress::setPercent(int percent) {
    percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    if (percent == percent_) return;
    percent_ = percent;
    show();
}

void Progress::setStatus(const std::u16string& text) {
    if (text == status_) return;
    status_ = text;
    show();
}

void Progress::attach(ProgressDisplay* display) {
    display_ = display;
    show();
}

void Progress::show() {
    if (display_) display_->showProgress(percent_, status_);
}
