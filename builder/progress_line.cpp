/*
 * Draws one status line on stderr that overwrites itself. update redraws it at most every 250 ms
 * with files and MiB done, adding rate and time left once half a second has passed. finish blanks
 * the line. Nothing is drawn when show is false.
 */
#include "builder/progress_line.h"

#include <algorithm>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

bool stderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

namespace {
std::string mebibytes(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", double(bytes) / (1024.0 * 1024.0));
    return text;
}
}  // namespace

ProgressLine::ProgressLine(size_t files, uint64_t bytes, bool show)
    : files_(files), bytes_(bytes), show_(show), start_(std::chrono::steady_clock::now()), lastShown_(start_) {}

std::string ProgressLine::text(const WriteProgress& p, size_t files, uint64_t bytes, double seconds) {
    std::string line = std::to_string(p.entriesDone) + "/" + std::to_string(files) + " files, " +
                       mebibytes(p.dataBytesRead) + "/" + mebibytes(bytes) + " MiB";
    if (seconds < 0.5 || p.dataBytesRead == 0) return line;
    double rate = double(p.dataBytesRead) / seconds;
    // For a 300 MiB total with 100 MiB read in 10 s, the rate is 10 MiB/s and 200 MiB remain, so
    // 20 s left. min keeps the subtraction from wrapping if more than the total was read.
    long left = long(double(bytes - std::min(bytes, p.dataBytesRead)) / rate + 0.5);
    line += ", " + mebibytes(uint64_t(rate)) + " MiB/s, ";
    // 125 s shows as "2 min 5 s left".
    line += left >= 60 ? std::to_string(left / 60) + " min " + std::to_string(left % 60) + " s left"
                       : std::to_string(left) + " s left";
    return line;
}

void ProgressLine::update(const WriteProgress& progress) {
    if (!show_) return;
    auto now = std::chrono::steady_clock::now();
    if (now - lastShown_ < std::chrono::milliseconds(250)) return;
    lastShown_ = now;
    std::string line = text(progress, files_, bytes_, std::chrono::duration<double>(now - start_).count());
    size_t width = line.size();
    // Pads with spaces when the new text is shorter, so the tail of a longer earlier line does not
    // remain.
    if (width < shownWidth_) line.append(shownWidth_ - width, ' ');
    shownWidth_ = width;
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
}

void ProgressLine::finish() {
    // Only a line that was actually drawn is blanked.
    if (!show_ || shownWidth_ == 0) return;
    std::fprintf(stderr, "\r%s\r", std::string(shownWidth_, ' ').c_str());
    std::fflush(stderr);
}
