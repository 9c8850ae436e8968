#pragma once
// The prompt of interactive runs until the wizard pages take over: system message boxes
// owned by the progress window or, without one, the background window.
#include "run/prompt.h"

struct RunWindows;

class BoxPrompt : public Prompt {
public:
    explicit BoxPrompt(const RunWindows& windows) : windows_(windows) {}
    bool ask(const Question& question) override;

private:
    const RunWindows& windows_;
};
