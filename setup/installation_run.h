#pragma once
// One installation: opens the package and performs the run's steps in their order.
#include "run/run_context.h"

// `visible` is the prompt of interactive runs (message boxes, later the wizard pages).
void runInstallation(RunContext& run, Prompt& visible);
