#pragma once
// What happens when an allocation fails: memory that callbacks can give back is released
// and the allocation retried; when nothing more can be freed, the fatal-error stop shows an
// out-of-memory report instead of the program ending without a word.
#include <string>

// Installs the handler as the allocator's new-handler. A reserve is set aside now and
// given back on the first failure, so that the report itself can still be made.
void installOutOfMemoryHandler();

// A routine that frees memory it can do without; true when it freed something.
using MemoryReleaseRoutine = bool (*)();
void addMemoryReleaseRoutine(MemoryReleaseRoutine routine);

// The advice line of the report ("Make sure the hard drive is not full." by default).
void setOutOfMemoryAdvice(const std::string& advice);

// Whether the handler has run in this process (the crash report mentions it).
bool outOfMemoryHappened();
