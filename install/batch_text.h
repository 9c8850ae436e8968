#pragma once
// The text rules of batches: the content of SETUPBAT.BAT, the code-page choice, the
// removal of PAUSE lines, the capture's trimming and the search-path edit. Portable, so
// that every rule has native tests; install/batches_win.cpp does the system side.
#include <functional>
#include <string>
#include <string_view>

#include "install/folder_variables.h"

constexpr int kBatchVariableCount = 41;

// One SET line of the batch file: the environment name and the folder variable that gives
// its value. InstallerDrive is the one name whose batch value differs from the variable's
// (letter and colon instead of the letter alone): the value provider decides that.
struct BatchVariable {
    const char* name;
    FolderVariable variable;
};
// The 41 SET lines in the order they are written.
extern const BatchVariable kBatchVariables[kBatchVariableCount];

constexpr std::string_view kBatchFileName = "SETUPBAT.BAT";
constexpr std::string_view kBatchCaptureName = "cs_batch.log";
constexpr std::string_view kUtf8CodePageLine = "@chcp 65001 >nul\r\n";
constexpr std::string_view kAnsiCodePageLine = "@chcp 1252 >nul\r\n";

// True when the text holds nothing but blanks, CR, LF and tabs (then no batch runs).
bool isBlankBatchText(std::string_view text);

// A line that reads PAUSE once surrounding blanks and tabs, one leading '@' and blanks after
// it are set aside, compared without regard to case.
bool isPauseLine(std::string_view line);
// The text without its PAUSE lines (each with its line end). Lines end in LF, with or
// without CR before it; the last line may have no end.
std::string withoutPauseLines(std::string_view text);

// Code page 1252 both ways; the five unassigned bytes map to their C1 code points and back,
// anything else that 1252 cannot hold becomes '?'.
std::u16string fromCodePage1252(std::string_view text);
std::string toCodePage1252(std::u16string_view text);

// A value as a SET line must hold it for the interpreter to give it back as it is: '%'
// doubled, and '&', '|', '<', '>', '^' escaped with '^' outside double quotes (between
// them the interpreter takes them as text); a line break becomes a blank. So a folder
// such as "C:\Smith & Sons" or a profile "C:\Users\R&D" can never run a command.
std::u16string batchSetValue(std::u16string_view value);

// "SET name=value\r\n" for the 41 names in order, values from `valueOf` (batchSetValue).
std::u16string batchSetLines(const std::function<std::u16string(FolderVariable)>& valueOf);

// A batch text in its file form: the code-page line in front, then the text encoded.
// UTF-8 with "@chcp 65001 >nul" when `utf8Allowed` (Windows 7 and later) and the text is
// not plain ASCII; otherwise code page 1252 with "@chcp 1252 >nul". *usedUtf8 tells which.
std::string encodedBatchText(std::u16string_view text, bool utf8Allowed, bool* usedUtf8 = nullptr);

struct BatchFileRequest {
    std::string_view commandText;   // code page 1252, lines ended by CR LF
    bool removePauses = false;      // automatic run or hidden batch
    bool utf8Allowed = false;       // NT 6.1 or later
};
// The whole SETUPBAT.BAT: code-page line, "@echo off", the SET lines, the command text and
// a final CR LF when the text does not already end with a line break.
std::string batchFileText(const BatchFileRequest& request,
                          const std::function<std::u16string(FolderVariable)>& valueOf, bool* usedUtf8 = nullptr);

// What the capture adds to the log: its text without trailing blanks, ended by CR LF; empty
// when it holds no visible text.
std::string trimmedCapture(std::string_view capture);

// The search-path edit on the text of "Path"; true when the text changed and must be
// written back. Comparison is without regard to case.
bool editSearchPathText(std::u16string& path, std::u16string_view folder, bool add);
