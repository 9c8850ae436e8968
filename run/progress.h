#pragma once
// The progress that long steps drive: a position in per cent and a status line. It keeps
// both, so that a display attached later shows them, and passes every change to the
// display when one is attached (the progress page).
#include <string>

class ProgressDisplay {
public:
    virtual ~ProgressDisplay() = default;
    virtual void showProgress(int percent, const std::u16string& status) = 0;
};

class Progress {
public:
    void setPercent(int percent);
    int percent() const { return percent_; }
    void setStatus(const std::u16string& text);
    const std::u16string& status() const { return status_; }
    // Not owned; null detaches.
    void attach(ProgressDisplay* display);

private:
    void show();
    int percent_ = 0;
    std::u16string status_;
    ProgressDisplay* display_ = nullptr;
};
