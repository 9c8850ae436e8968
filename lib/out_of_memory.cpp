/*
 * Turns allocation failures into release-and-retry rounds, and into a fatal report once nothing
 * more can be freed. After installOutOfMemoryHandler, the allocator calls onAllocationFailure on
 * each failure and retries whenever it returns. The first failure only frees the reserve; later
 * ones run every registered release routine.
 */
#include "lib/out_of_memory.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "lib/fatal.h"

namespace {
// Plain process-wide words: the allocator calls the handler without any context.
std::atomic<bool> g_happened{false};
// After kMaxReleaseRounds calls the report is made even if routines still claim to free memory, so
// the retries cannot loop forever.
std::atomic<long> g_calls{0};
constexpr long kMaxReleaseRounds = 50000;
void* g_reserve = nullptr;
MemoryReleaseRoutine g_routines[8] = {};
int g_routineCount = 0;
char g_advice[256] = "Make sure the hard drive is not full.";

void onAllocationFailure() {
    g_happened = true;
    if (++g_calls <= kMaxReleaseRounds) {
        if (g_reserve) {
            std::free(g_reserve);
            g_reserve = nullptr;
            return;
        }
        bool freed = false;
        for (int i = 0; i < g_routineCount; ++i) {
            try {
                // The routine is called before freed is read, so every routine runs in each round.
                // An exception from one is swallowed so the others still run.
                freed = g_routines[i]() || freed;
            } catch (...) {
            }
        }
        if (freed) return;
    }
    // No allocation from here on: the text goes through a fixed buffer.
    fatalStop("Out Of Memory.\r\nAdvice: %s", g_advice);
}
}  // namespace

void installOutOfMemoryHandler() {
    if (!g_reserve) g_reserve = std::malloc(256 * 1024);
    std::set_new_handler(onAllocationFailure);
}

void addMemoryReleaseRoutine(MemoryReleaseRoutine routine) {
    // A null routine, and any after the eighth, is dropped without notice.
    if (routine && g_routineCount < int(sizeof g_routines / sizeof g_routines[0])) g_routines[g_routineCount++] = routine;
}

void setOutOfMemoryAdvice(const std::string& advice) {
    // Longer advice is cut to 255 characters, and the terminator keeps the report's %s inside the
    // buffer.
    size_t n = advice.copy(g_advice, sizeof g_advice - 1);
    g_advice[n] = '\0';
}

bool outOfMemoryHappened() { return g_happened; }
