// Test helper: allocates until memory runs out, with the engine's out-of-memory handler
// and a fatal handler that writes the stop's text to the file named on the command line.
//   oom_probe <report file>
// Exit code: 1 from the fatal stop (as the engine ends), 0 if allocation never failed.
#include <windows.h>

#include <cstdio>
#include <vector>

#include "lib/fatal.h"
#include "lib/out_of_memory.h"
#include "lib/text.h"

namespace {
const wchar_t* g_report = nullptr;

void writeReport(const std::u16string& text) {
    std::string utf8 = utf16ToUtf8(text);
    HANDLE f = CreateFileW(g_report, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    if (f != INVALID_HANDLE_VALUE) {
        WriteFile(f, utf8.data(), DWORD(utf8.size()), &written, nullptr);
        CloseHandle(f);
    }
    ExitProcess(1);
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 4;
    g_report = argv[1];
    setFatalHandler(writeReport);
    installOutOfMemoryHandler();
    std::vector<char*> held;
    for (int i = 0; i < 4096; ++i) held.push_back(new char[64 * 1024 * 1024]);
    return 0;
}
