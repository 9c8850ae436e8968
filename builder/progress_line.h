#pragma once
// The build's progress on a terminal, one line rewritten in place: files, bytes, rate and
// time left. Nothing is shown when stderr is not a terminal or the build is quiet.
#include <chrono>
#include <cstdint>
#include <string>

#include "package/package_writer.h"

class ProgressLine {
public:
    ProgressLine(size_t files, uint64_t bytes, bool show);
    void update(const WriteProgress& progress);
    // Clears the line.
    void finish();

    // The line's text at a moment of the build (without the leading carriage return).
    static std::string text(const WriteProgress& progress, size_t files, uint64_t bytes, double seconds);

private:
    size_t files_;
    uint64_t bytes_;
    bool show_;
    size_t shownWidth_ = 0;
    std::chrono::steady_clock::time_point start_, lastShown_;
};

// Whether stderr is a terminal.
bool stderrIsTerminal();
