// Test helper for the restart scenarios: registers work for the next start the way the
// installer does, while the files are held open.
//   reboot_probe <destination> <new content> <file to delete> <log output>
// Holds the destination and the file to delete open without sharing, writes the content
// with replacement at restart allowed and deletes the other file with the restart
// fallback, then writes the run's collected log to <log output>.
// Exit code: 0 both deferred, 1 the write was not deferred, 2 the deletion was not, 4 bad
// arguments or files.
#include <windows.h>

#include <string>

#include "install/reboot_operations.h"
#include "run/run_context.h"

namespace {
std::u16string u16(const wchar_t* s) { return reinterpret_cast<const char16_t*>(s); }

HANDLE holdOpen(const wchar_t* path) {
    return CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 5) return 4;
    HANDLE destination = holdOpen(argv[1]);
    HANDLE doomed = holdOpen(argv[3]);
    if (destination == INVALID_HANDLE_VALUE || doomed == INVALID_HANDLE_VALUE) return 4;
    RunContext run;
    run.log.OpenCollection();
    std::string content;
    for (const wchar_t* c = argv[2]; *c; ++c) content += char(*c);
    bool pending = false, deferred = false;
    WriteFileWithRetry(run, std::u16string_view(u16(argv[1])), content.data(), int64_t(content.size()), nullptr,
                       kKeepAttributes, true, &pending);
    deleteFile(run, u16(argv[3]), DeleteMode::NowOrAtRestart, &deferred);
    CloseHandle(destination);
    CloseHandle(doomed);

    std::string log = run.log.collectedLog() + run.log.failureSummary;
    HANDLE out = CreateFileW(argv[4], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    if (out != INVALID_HANDLE_VALUE) {
        WriteFile(out, log.data(), DWORD(log.size()), &written, nullptr);
        CloseHandle(out);
    }
    run.log.CloseCollection();
    if (!pending) return 1;
    return deferred ? 0 : 2;
}
