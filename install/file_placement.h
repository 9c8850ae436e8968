#pragma once
// The file phase: every entry of the package, in order, placed by its kind, destination
// and overwrite rules (install/placement_rules.h), with each decision written to the log.
#include <cstdint>
#include <string>

struct RunContext;

// Places entries 0..count-1 from the run's package (progress 28 to 90), then checks the
// end of the entry stream, tells windows about new fonts and prunes pending restart
// operations for the placed files (progress 91, 92). Fills run.lists and the uninstall list.
void placeFiles(RunContext& run, int32_t count);

// The FileVersion string of a file's version resource, commas turned into dots and
// trimmed; empty without one.
std::u16string fileVersionString(const std::u16string& path);
