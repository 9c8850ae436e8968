#pragma once
// The run's log: entries are collected, UTF-8 encoded, in a temporary file while the run
// works; failures are collected in the failure summary (ANSI); at the end one block with
// a header, the collected lines and the summary (or the closing line) is appended to
// Install.log in the uninstall data folder.
#include <cstdint>
#include <string>
#include <string_view>

// The collection and the failure summary live in the run's RunLog (run/run_log.h).

struct RunContext;

// Appends message 31, a blank, the object, "\r\n", the system's text for the current last
// error and a blank line to the failure summary. The narrow form follows the narrow-text
// convention. The last error is kept.
void AddFailure(RunContext& run, std::u16string_view object);
void AddFailure(RunContext& run, std::string_view object);

// ---- End of the run ----

// The uninstall data folder joined with "Install.log".
std::u16string installLogPath(const RunContext& run);

// Asks the end-of-run questions (when interactive), appends the block to Install.log when
// ProductFlags bit 6 is set or there are failures, shows the log when asked for, and
// closes the collection. `summary` is the failure summary (ANSI); the crash handler hands
// its own text.
void FinishInstallLog(RunContext& run, const std::string& summary, bool reinstall, bool interactive);

// Opens Install.log with the shell's default verb, or in notepad when the shell refuses.
void ViewInstallLog(const RunContext& run);

// ---- Text rules (portable) ----

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
// Put before every block but the first: a blank line and 46 asterisks.
constexpr std::string_view kLogBlockSeparator = "\r\n\r\n**********************************************\r\n";
constexpr std::string_view kFailureSummaryHeading = "*** FAILURE SUMMARY ***\r\n";
constexpr std::string_view kInstallLogDatePattern = "d-M-yy h:ii:ssap";

// An old log without the byte-order mark, converted from code page 1252 and given the
// mark; a log that has the mark is returned unchanged.
std::string upgradeOldLog(std::string_view content);


struct InstallLogHeader {
    std::u16string productName;
    std::string installDate;          // already formatted
    bool registersUninstaller = false;  // ProductFlags bit 2: the "Install type" line
    bool reinstall = false;
    std::u16string installFolder;
    std::u16string productVersion;
    std::u16string oldVersion;
    std::u16string operatingSystem;
};

// The header lines of one block, UTF-8; the last ends in "\r\n\r\n".
std::string installLogHeaderText(const InstallLogHeader& header);
