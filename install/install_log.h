#pragma once
// The run's log: entries are collected, UTF-8 encoded, in a temporary file while the run
// works; failures are collected in the failure summary (ANSI); at the end one block with
// a header, the collected lines and the summary (or the closing line) is appended to
// Install.log in the uninstall data folder.
#include <cstdint>
#include <string>
#include <string_view>

// ---- Collection ----

// Opens the collection file (the run's temporary working file, which the orderly exit
// closes and deletes). Entries logged while no collection is open are kept in memory and
// written first.
bool OpenCollection();
// Closes and deletes the collection file and drops what it held.
void CloseCollection();
bool collectionIsOpen();
// What has been collected so far, UTF-8 (open or pending).
std::string collectedLog();

// None of these adds a line end: every caller's text carries its own "\r\n".
void LogText(std::string_view text);          // code page 1252
void LogTextRaw(std::string_view text);       // already UTF-8
void LogWide(std::u16string_view text);       // UTF-16
void LogFormat(const char* format, ...);      // printf, then as LogText
void LogFormatWide(const char16_t* format, ...);  // lib/wide_format.h rules, then as LogWide

// ---- Failure summary ----

// The run's failure summary in the ANSI code page; empty means success.
std::string& failureSummary();
// Appends message 31, a blank, the object, "\r\n", the system's text for the current last
// error and a blank line. The narrow form follows the narrow-text convention.
void AddFailure(std::u16string_view object);
void AddFailure(std::string_view object);

// ---- End of the run ----

// The uninstall data folder joined with "Install.log".
std::u16string installLogPath();

// Asks the end-of-run questions (when interactive), appends the block to Install.log when
// ProductFlags bit 6 is set or there are failures, shows the log when asked for, and
// closes the collection. `summary` is the failure summary (ANSI).
void FinishInstallLog(const std::string& summary, bool reinstall, bool interactive);

// Opens Install.log with the shell's default verb, or in notepad when the shell refuses.
void ViewInstallLog();

// The summary page (shown by the end of the run when it has something to offer); until
// one is set, the success message box stands in for it.
using SummaryPageRoutine = void (*)();
void setSummaryPageRoutine(SummaryPageRoutine routine);

// ---- Text rules (portable) ----

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
// Put before every block but the first: a blank line and 46 asterisks.
constexpr std::string_view kLogBlockSeparator = "\r\n\r\n**********************************************\r\n";
constexpr std::string_view kFailureSummaryHeading = "*** FAILURE SUMMARY ***\r\n";
constexpr std::string_view kInstallLogDatePattern = "d-M-yy h:ii:ssap";

std::string cp1252ToUtf8(std::string_view text);

// An old log without the byte-order mark, converted from code page 1252 and given the
// mark; a log that has the mark is returned unchanged.
std::string upgradeOldLog(std::string_view content);

// True when the text holds a character other than space, CR, LF and tab.
bool hasVisibleText(std::u16string_view text);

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
