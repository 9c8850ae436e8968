// Runs one Windows program and reports the memory the system counted for its process.
//
//   peakmem.exe <output file> <program> [arguments...]
//
// The program is started with CreateProcessW and waited for; the report is written to
// <output file> as key=value lines:
//   exit_code, wall_ms                          the child's exit code and wall time
//   user_ms, kernel_ms                          GetProcessTimes (Wine reports 0 for another
//                                               process; the benchmark takes CPU from time)
//   final_peak_private, final_peak_working_set  GetProcessMemoryInfo on the handle after exit
//   polled_peak_private, polled_peak_working_set  the largest values seen while it ran
//   polls                                       how many samples were taken
// On Windows the final call after exit gives the true peaks (PeakPagefileUsage is the
// peak private commit). Wine fills these counters from the child's /proc status while
// it lives (private = RssAnon + VmSwap, its "peak" being the current value) and, once
// the child has ended, refuses the call or answers with a late value; so the helper also
// samples every millisecond while the child runs. A zero "final" value means refused.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <string>

namespace {
// The command line after the first two arguments, exactly as given (quotes kept).
std::wstring commandTail(const wchar_t* line, int skip) {
    const wchar_t* p = line;
    for (int i = 0; i < skip; ++i) {
        while (*p == L' ' || *p == L'\t') ++p;
        bool quoted = false;
        while (*p && (quoted || (*p != L' ' && *p != L'\t'))) {
            if (*p == L'"') quoted = !quoted;
            ++p;
        }
    }
    while (*p == L' ' || *p == L'\t') ++p;
    return p;
}

unsigned long long milliseconds(const FILETIME& t) {
    return ((unsigned long long)t.dwHighDateTime << 32 | t.dwLowDateTime) / 10000;
}

struct Peaks {
    SIZE_T privateBytes = 0;
    SIZE_T workingSet = 0;
    unsigned polls = 0;
};

void sample(HANDLE process, Peaks& peaks) {
    PROCESS_MEMORY_COUNTERS c{};
    c.cb = sizeof c;
    if (!GetProcessMemoryInfo(process, &c, sizeof c)) return;
    ++peaks.polls;
    SIZE_T priv = c.PeakPagefileUsage > c.PagefileUsage ? c.PeakPagefileUsage : c.PagefileUsage;
    SIZE_T ws = c.PeakWorkingSetSize > c.WorkingSetSize ? c.PeakWorkingSetSize : c.WorkingSetSize;
    if (priv > peaks.privateBytes) peaks.privateBytes = priv;
    if (ws > peaks.workingSet) peaks.workingSet = ws;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        fwprintf(stderr, L"usage: peakmem <output file> <program> [arguments...]\n");
        return 2;
    }
    std::wstring command = commandTail(GetCommandLineW(), 2);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        fwprintf(stderr, L"peakmem: cannot start %ls (error %lu)\n", command.c_str(), GetLastError());
        return 3;
    }
    CloseHandle(pi.hThread);
    Peaks peaks;
    while (WaitForSingleObject(pi.hProcess, 1) == WAIT_TIMEOUT) sample(pi.hProcess, peaks);
    QueryPerformanceCounter(&end);

    PROCESS_MEMORY_COUNTERS last{};
    last.cb = sizeof last;
    if (!GetProcessMemoryInfo(pi.hProcess, &last, sizeof last)) last = PROCESS_MEMORY_COUNTERS{};
    DWORD exitCode = 0;
    GetExitCodeProcess(pi.hProcess, &exitCode);
    FILETIME created, exited, kernel{}, user{};
    GetProcessTimes(pi.hProcess, &created, &exited, &kernel, &user);
    CloseHandle(pi.hProcess);

    FILE* out = _wfopen(argv[1], L"w");
    if (!out) return 4;
    fprintf(out, "exit_code=%lu\n", exitCode);
    fprintf(out, "wall_ms=%llu\n", (unsigned long long)((end.QuadPart - start.QuadPart) * 1000 / frequency.QuadPart));
    fprintf(out, "user_ms=%llu\nkernel_ms=%llu\n", milliseconds(user), milliseconds(kernel));
    fprintf(out, "final_peak_private=%llu\nfinal_peak_working_set=%llu\n",
            (unsigned long long)last.PeakPagefileUsage, (unsigned long long)last.PeakWorkingSetSize);
    fprintf(out, "polled_peak_private=%llu\npolled_peak_working_set=%llu\npolls=%u\n",
            (unsigned long long)peaks.privateBytes, (unsigned long long)peaks.workingSet, peaks.polls);
    fclose(out);
    return 0;
}
