#pragma once
// The package's conditional file deletions: file specifications (relative to the
// installation folder, with folder variables and wildcards) whose files are deleted when
// their condition holds.
#include <cstdint>
#include <string>

struct RunContext;

// Deletes the files of every rule meant for installations (flag 0x4), logging each
// "Deleted file: %s\r\n"; rules may defer to the next restart (flags 0x1, 0x2).
void deleteFilesBeforeInstalling(RunContext& run);

// Whether a file meets a rule's condition: kind 0 or less always; 1 version equal to the
// value, 2 at least, 3 at most; 4 size equal, 5 at least, 6 at most.
bool deletionConditionHolds(int kind, const std::string& value, const std::u16string& fileVersion, uint64_t fileSize);
