#pragma once
// The process launcher: starts a command line with CreateProcessW and, when asked, waits
// for its exit code. Batches, out-of-process registration, the uninstaller and the
// launch-on-exit program all start their processes through it.
#include <cstdint>
#include <string>
#include <string_view>

enum LaunchOption : uint32_t {
    kLaunchWait = 0x1,
    kLaunchNewConsole = 0x2,
    kLaunchIdlePriority = 0x4,
    kLaunchHighPriority = 0x8,     // wins over idle
    kLaunchHidden = 0x10,          // SW_HIDE; wins over maximised and minimised
    kLaunchMaximized = 0x20,       // SW_SHOWMAXIMIZED; wins over minimised
    kLaunchMinimized = 0x40,       // SW_MINIMIZE
    kLaunchShowFailure = 0x80,     // error box "Unable to create process:..." captioned "Error"
    kLaunchPumpMessages = 0x100,   // keep dispatching window messages while waiting
    kLaunchInheritHandles = 0x200,
    kLaunchOwnFolder = 0x800,      // working folder = the folder of the started program
};

constexpr uint32_t kLaunchNotStarted = 0x80000000u;
constexpr uint32_t kLaunchExitCodeUnknown = 0x80000001u;  // not waited for, or not readable

// Starts commandLine and returns its exit code when kLaunchWait is set, else
// kLaunchExitCodeUnknown; kLaunchNotStarted when it could not start, with the system's
// error left in GetLastError (the error box, if any, does not disturb it).
// workingFolder, when not empty, is the new process's current folder unless
// kLaunchOwnFolder is set; the own folder is the path part of the command's first
// (possibly quoted) word, and a bare program name keeps the caller's folder.
uint32_t launchProcess(std::u16string_view commandLine, uint32_t options,
                       std::u16string_view workingFolder = {});

// "Unable to create process:\r\n" + command + "\r\n\r\n" + the system's text for error.
std::u16string launchFailureText(std::u16string_view commandLine, uint32_t error);

// The folder part of the command's first word ("" when it has none); for kLaunchOwnFolder.
std::u16string programFolderOf(std::u16string_view commandLine);

// CreateProcessW creation flags for the options: NORMAL_PRIORITY_CLASS always, plus
// CREATE_NEW_CONSOLE, IDLE_PRIORITY_CLASS or HIGH_PRIORITY_CLASS as asked.
uint32_t launchCreationFlags(uint32_t options);
// The STARTUPINFO show command for the options (SW_HIDE, SW_SHOWMAXIMIZED, SW_MINIMIZE),
// or -1 when none is asked for.
int launchShowCommand(uint32_t options);
