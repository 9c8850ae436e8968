/*
 * Tests launchProcess and launchFailureText against real child processes: the exit codes returned
 * under combinations of options, the results for a launch that never started or was not waited
 * for, the failure text and its message box, and whether waiting dispatches queued messages. The
 * ProcessProbe fixture runs launch_probe.exe, which sits beside the test program, with a report
 * path and extra arguments, then parses the key=value report it writes. This shows how window
 * options, the working folder and handle inheritance reach the child. SetUp and TearDown delete
 * the report, so each test reads only what its own launch wrote.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <string>
#include <thread>

#include "lib/file_paths.h"
#include "lib/process.h"
#include "lib/text.h"
#include "tests/win32/support.h"

namespace {

// Folder a launch without a working folder is expected to pass on to the child; the buffer holds
// up to MAX_PATH * 2 wide characters.
std::u16string currentFolder() {
    wchar_t path[MAX_PATH * 2];
    GetCurrentDirectoryW(DWORD(std::size(path)), path);
    return fromWide(path);
}

// The probe sits beside the test program; it writes a report of how it was started.
class ProcessProbe : public ::testing::Test {
protected:
    // Stops the test at once if the probe was not built, and deletes any report left by an earlier
    // run so report() cannot return stale fields.
    void SetUp() override {
        probe_ = testProgramFolder() + u"\\launch_probe.exe";
        ASSERT_TRUE(exists(probe_)) << "build the launch_probe target beside win32_tests.exe";
        report_ = systemTempFolder() + u"launch_probe_report.txt";
        DeleteFileW(wc(report_));
    }
    void TearDown() override { DeleteFileW(wc(report_)); }

    // Both paths are quoted so spaces survive; the tail is appended unquoted, and as these tests
    // use it its first argument becomes the probe's exit code, e.g. u" 5" makes launchProcess
    // return 5.
    std::u16string command(const std::u16string& tail = u"") const {
        return u"\"" + probe_ + u"\" \"" + report_ + u"\"" + tail;
    }

    // The report as key=value pairs; empty when the probe did not write one.
    std::map<std::string, std::string> report() const {
        // Reads at most 4096 UTF-16 units (8192 bytes); read / 2 turns the byte count into units.
        // Only lines ending in \n are parsed, so an unterminated last line is dropped, and each
        // line is split at its first '='.
        std::map<std::string, std::string> fields;
        HANDLE file = CreateFileW(wc(report_), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return fields;
        char16_t buffer[4096];
        DWORD read = 0;
        ReadFile(file, buffer, sizeof buffer, &read, nullptr);
        CloseHandle(file);
        std::string text = utf16ToUtf8(std::u16string_view(buffer, read / 2));
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            std::string line = text.substr(start, end - start);
            size_t eq = line.find('=');
            fields[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return fields;
    }

    std::u16string probe_;
    std::u16string report_;
};

}  // namespace

// The last error is cleared before each launch, so a kLaunchNotStarted result must itself leave a
// nonzero error. Without kLaunchWait the result is kLaunchExitCodeUnknown even though the command
// runs, and adding pumping, hidden and new-console options to a wait still returns the child's
// code 7.
TEST(Process, ExitCodesAndFailures) {
    struct Case { const char16_t* command; uint32_t options; uint32_t expected; };
    const Case cases[] = {
        {u"cmd.exe /c exit 7", kLaunchWait, 7},
        {u"cmd.exe /c exit 0", kLaunchWait, 0},
        {u"cmd.exe /c exit 7", kLaunchWait | kLaunchPumpMessages | kLaunchHidden | kLaunchNewConsole, 7},
        {u"cmd.exe /c exit 7", 0, kLaunchExitCodeUnknown},
        {u"cmd.exe /c exit 7", kLaunchHidden, kLaunchExitCodeUnknown},
        {u"C:\\no\\such\\program.exe", kLaunchWait, kLaunchNotStarted},
        {u"\"C:\\no such folder\\p.exe\" /x", 0, kLaunchNotStarted},
        {u"", kLaunchWait, kLaunchNotStarted},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        uint32_t result = launchProcess(c.command, c.options);
        EXPECT_EQ(result, c.expected) << utf16ToUtf8(c.command) << " options " << c.options;
        if (c.expected == kLaunchNotStarted) {
            EXPECT_NE(GetLastError(), 0u) << utf16ToUtf8(c.command);
        }
    }
}

// The text is a fixed head, the command, a blank line, then the system's message for the error
// with its own trailing line break removed; two different errors must give different texts. For
// 0x2000FFFF the tail is "Error " and that code written in decimal, 536936447.
TEST(Process, FailureText) {
    std::u16string text = launchFailureText(u"C:\\x.exe /q", ERROR_FILE_NOT_FOUND);
    const std::u16string head = u"Unable to create process:\r\nC:\\x.exe /q\r\n\r\n";
    ASSERT_EQ(text.substr(0, head.size()), head);
    std::u16string system = text.substr(head.size());
    EXPECT_FALSE(system.empty());
    EXPECT_NE(system.back(), u'\n');  // the system's own line break is trimmed
    EXPECT_NE(launchFailureText(u"C:\\x.exe /q", ERROR_ACCESS_DENIED), text);
    EXPECT_EQ(launchFailureText(u"a", 0x2000FFFFu), u"Unable to create process:\r\na\r\n\r\nError 536936447");
}

// kLaunchShowFailure shows a modal box, so a second thread polls every 50 ms for a #32770 dialog
// titled Error, for up to 400 tries (about 20 seconds), copies its text and clicks OK so that
// launchProcess can return.
TEST(Process, FailureBoxShowsCommandAndSystemText) {
    std::u16string seenText;
    std::thread answerer([&] {
        // Finds the box, reads it and presses OK; gives up after a while so the test cannot hang.
        for (int tries = 0; tries < 400; ++tries) {
            HWND box = FindWindowW(L"#32770", L"Error");
            if (box) {
                wchar_t text[1024] = {};
                GetDlgItemTextW(box, 0xFFFF, text, 1024);
                seenText = fromWide(text);
                SendMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
                return;
            }
            Sleep(50);
        }
    });
    SetLastError(0);
    uint32_t result = launchProcess(u"C:\\no\\such\\program.exe", kLaunchWait | kLaunchShowFailure);
    // Read straight after the call and before the join, so it is the error launchProcess left
    // after the box was closed; the box text must match launchFailureText for that same code.
    DWORD error = GetLastError();
    answerer.join();
    EXPECT_EQ(result, kLaunchNotStarted);
    EXPECT_TRUE(error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND) << error;  // kept across the box
    EXPECT_EQ(seenText, launchFailureText(u"C:\\no\\such\\program.exe", error));
}

// Wine records but does not apply priority classes at creation, so only the window
// options are checked here; the creation flags are covered by the unit tests.
TEST_F(ProcessProbe, WindowOptionsReachTheProgram) {
    // Every case makes the probe exit with 5 and checks the show value it reports: "-" when no
    // window option is given. When hidden, maximized and minimized are all given, hidden wins.
    struct Case { uint32_t options; const char* show; };
    const Case cases[] = {
        {0, "-"},
        {kLaunchHidden, "0"},      // SW_HIDE
        {kLaunchMaximized, "3"},   // SW_SHOWMAXIMIZED
        {kLaunchMinimized, "6"},   // SW_MINIMIZE
        {kLaunchHidden | kLaunchMaximized | kLaunchMinimized, "0"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(launchProcess(command(u" 5"), kLaunchWait | c.options), 5u) << c.options;
        EXPECT_EQ(report()["show"], c.show) << "options " << c.options;
    }
    // A large exit code comes back whole.
    EXPECT_EQ(launchProcess(command(u" 3221225477"), kLaunchWait), 0xC0000005u);
}

// An empty folder leaves the child in the test's current folder, and a given folder is used as it
// is. kLaunchOwnFolder runs the probe in its own folder even when another folder is given. Paths
// are compared without regard to case.
TEST_F(ProcessProbe, WorkingFolder) {
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    const std::u16string windowsFolder = fromWide(windows);
    struct Case { uint32_t options; std::u16string folder; std::u16string expected; };
    const Case cases[] = {
        {kLaunchWait, u"", currentFolder()},
        {kLaunchWait, windowsFolder, windowsFolder},
        {kLaunchWait | kLaunchOwnFolder, u"", testProgramFolder()},
        {kLaunchWait | kLaunchOwnFolder, windowsFolder, testProgramFolder()},  // the own folder wins
    };
    for (const auto& c : cases) {
        ASSERT_EQ(launchProcess(command(), c.options, c.folder), 0u);
        EXPECT_EQ(lstrcmpiW(wc(utf8ToUtf16(report()["cwd"])), wc(c.expected)), 0)
            << report()["cwd"] << " expected " << utf16ToUtf8(c.expected);
    }
}

TEST_F(ProcessProbe, HandlesInheritedOnlyWhenAsked) {
    // A manual-reset, initially unsignaled event that can be inherited; its handle value goes on
    // the probe's command line. The test expects it to be signaled after the wait exactly when
    // kLaunchInheritHandles was given, so the probe can use that value only in that case.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    for (bool inherit : {false, true}) {
        HANDLE event = CreateEventW(&inheritable, TRUE, FALSE, nullptr);
        ASSERT_NE(event, nullptr);
        std::u16string tail = u" 0 " + numberText(reinterpret_cast<uintptr_t>(event));
        uint32_t options = kLaunchWait | (inherit ? uint32_t(kLaunchInheritHandles) : 0u);
        EXPECT_EQ(launchProcess(command(tail), options), 0u);
        EXPECT_EQ(WaitForSingleObject(event, 0) == WAIT_OBJECT_0, inherit) << "inherit " << inherit;
        CloseHandle(event);
    }
}

namespace {
// Counts WM_APP + 1 messages that reach the test window; the test resets it before use.
int g_appMessages = 0;
LRESULT CALLBACK countingProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_APP + 1) ++g_appMessages;
    return DefWindowProcW(window, message, w, l);
}
}  // namespace

// A message-only window (parent HWND_MESSAGE) gets one posted WM_APP + 1. A plain wait must leave
// it queued, and the pumping wait then dispatches it, raising the count to exactly 1.
TEST(Process, WaitingDispatchesMessagesOnlyWhenAsked) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = countingProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"VentroloLaunchTest";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowW(L"VentroloLaunchTest", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                windowClass.hInstance, nullptr);
    ASSERT_NE(window, nullptr);

    g_appMessages = 0;
    PostMessageW(window, WM_APP + 1, 0, 0);
    EXPECT_EQ(launchProcess(u"cmd.exe /c exit 0", kLaunchWait), 0u);
    EXPECT_EQ(g_appMessages, 0);  // a plain wait leaves the queue alone
    EXPECT_EQ(launchProcess(u"cmd.exe /c exit 0", kLaunchWait | kLaunchPumpMessages), 0u);
    EXPECT_EQ(g_appMessages, 1);

    // A quit request met while waiting stays queued for the caller's own loop.
    PostQuitMessage(42);
    EXPECT_EQ(launchProcess(u"cmd.exe /c exit 0", kLaunchWait | kLaunchPumpMessages), 0u);
    MSG msg;
    // PM_REMOVE takes the WM_QUIT off the queue so it cannot end anything after this test; its
    // wParam carries the 42 given to PostQuitMessage.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 42u);
    DestroyWindow(window);
}
