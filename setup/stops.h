#pragma once
// The ways a run ends the process, besides the fatal-error stop in lib/fatal.h.
#include <string>

#include "run/run_context.h"

// Makes `run` the process's run for the places the system calls without one (the fatal
// handler, the crash filter, window procedures) and installs the fatal-error handler: a
// message box with the error icon, captioned with message 21 of the package or "Error",
// then the orderly exit with code 1.
void installStops(RunContext& run);
// The process's run, as installStops made it; null before.
RunContext* processRun();

// Shows the message followed by the usage text and ends with exit code 1.
[[noreturn]] void usageStop(const std::u16string& message);

// Winds down windows, the working file and the notification worker, then exits.
[[noreturn]] void orderlyExit(RunContext& run, int code);

// Ends the run as a step asked: End exits with code 1; Cancel first shows the
// cancellation warning (message 98, or 101 in an uninstallation, captioned 111) in
// interactive runs. Continue returns.
void finishStep(RunContext& run, StepOutcome outcome);
