/*
 * Helpers of the process launcher that need no system call: the folder of a command's first word,
 * and the creation flags and show command chosen from the launch options.
 */
#include "lib/process.h"

std::u16string programFolderOf(std::u16string_view commandLine) {
    size_t start = commandLine.find_first_not_of(u" \t");
    if (start == std::u16string_view::npos) return {};
    std::u16string_view program;
    if (commandLine[start] == u'"') {
        size_t close = commandLine.find(u'"', start + 1);
        // An unclosed quote takes the rest of the line as the program. "\"C:\Program Files\a.exe\"
        // -x" gives C:\Program Files.
        program = commandLine.substr(start + 1, close == std::u16string_view::npos ? close : close - start - 1);
    } else {
        size_t end = commandLine.find_first_of(u" \t", start);
        program = commandLine.substr(start, end == std::u16string_view::npos ? end : end - start);
    }
    size_t slash = program.find_last_of(u"\\/");
    if (slash == std::u16string_view::npos) return {};
    // "C:\prog.exe" runs in "C:\": a bare "C:" would mean that drive's current folder.
    if (slash == 2 && program[1] == u':') return std::u16string(program.substr(0, 3));
    return std::u16string(program.substr(0, slash));
}

// The Windows values, kept here so that the choice can be tested on any host.
uint32_t launchCreationFlags(uint32_t options) {
    constexpr uint32_t kNewConsole = 0x10, kNormal = 0x20, kIdle = 0x40, kHigh = 0x80;
    uint32_t flags = kNormal;
    if (options & kLaunchNewConsole) flags |= kNewConsole;
    // High priority wins over idle: options 0xC give 0x20 | 0x80 = 0xA0.
    if (options & kLaunchHighPriority) flags |= kHigh;
    else if (options & kLaunchIdlePriority) flags |= kIdle;
    return flags;
}

int launchShowCommand(uint32_t options) {
    constexpr int kHide = 0, kShowMaximized = 3, kMinimize = 6;
    // Checked in order of precedence: hidden, then maximised, then minimised.
    if (options & kLaunchHidden) return kHide;
    if (options & kLaunchMaximized) return kShowMaximized;
    if (options & kLaunchMinimized) return kMinimize;
    return -1;
}
