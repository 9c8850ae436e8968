#pragma once
// Folder variables: %Name% tokens in package paths and texts, replaced by the values of a
// fixed table walked once in its order, then Windows environment variables. Values are
// looked up afresh on every call; the product values come from the run's folders as they
// are at the time of the call.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "lib/paths.h"
#include "run/run_folders.h"

// The table rows, in the order of replacement.
enum class FolderVariable : int {
    AppDataAllDir, AppDataDir, Bits, BootDrive, CommonDir, CommonDir32, CommonDir64, DesktopAllDir,
    DesktopDir, DeviceDir, DocumentAllDir, DocumentDir, FavoritesAllDir, FavoritesDir, FontDir, Inetpub,
    InstallDir, InstallDrive, InstallerDir, InstallerDrive, InstallerFilename, InstallerFilepath, MediaDir,
    OldVersion, OldVersionMajor, OldVersionMinor, ProductName, ProgramsDir, ProgramsDir32, ProgramsDir64,
    SharedDir, SMProgramsAllDir, SMProgramsDir, StartMenuAllDir, StartMenuChosen, StartMenuDir,
    StartupAllDir, StartupDir, SystemDir, Temp, UninstallDir, Version, WinDir,
};
constexpr int kFolderVariableCount = 43;

// "%AppDataAllDir%" ... "%WinDir%".
const char16_t* folderVariableToken(FolderVariable variable);

// Replaces every known token (without regard to case, whole tokens with both percent
// signs), then expands environment variables (result up to 31,999 characters; on failure
// the text stays as the walk left it). Never fails.
void ExpandFolderVariables(std::u16string& text, const RunFolders& folders);
// Narrow form: values are inserted as narrow copies (ASCII as is, otherwise '|' + UTF-8).
void ExpandFolderVariables(std::string& text, const RunFolders& folders);
// The text with its variables expanded as above, for callers that keep the original.
std::u16string withFolderVariablesExpanded(std::u16string text, const RunFolders& folders);


// The value of one row as the walk would insert it.
std::u16string folderVariableValue(FolderVariable variable, const RunFolders& folders);

// ---- Folder look-ups (also for other parts) ----

enum class FolderView { Default, Bits32, Bits64, Bits64WhereAvailable };

// On 32-bit Windows every view is the default one; on 64-bit Windows "where available"
// is 64-bit and 32-bit is the default view (the x86 folder for this 32-bit process).
FolderView normalisedFolderView(FolderView view, bool windows64Bit);

std::u16string programFilesFolder(FolderView view);
std::u16string commonFilesFolder(FolderView view);
// SHGetSpecialFolderPathW with this CSIDL, not created; empty when it gives nothing.
std::u16string shellFolder(int csidl);
std::u16string windowsFolder();
std::u16string systemFolder();
std::u16string temporaryFolder();        // no trailing backslash; "c:\temp" when unknown
std::u16string installerFilePath();      // the running installer file
std::u16string installerFolder();        // its folder; a drive root keeps its backslash

// Tests only: behave as if shell32 lacked SHGetSpecialFolderPathW and SHGetKnownFolderPath.
void setShellFolderEntryPointsDisabled(bool disabled);

// ---- Text rules (portable) ----

// Walks the table once: for each row whose token occurs, `valueOf` is asked once and the
// value replaces every occurrence; inserted text is seen by later rows only.
void expandFolderTokens(std::u16string& text, const std::function<std::u16string(FolderVariable)>& valueOf);
void expandFolderTokens(std::string& text, const std::function<std::u16string(FolderVariable)>& valueOf);


// The text with the first occurrence of `part` removed.
std::u16string withoutFirst(std::u16string_view text, std::u16string_view part);

std::u16string oldVersionMajor(std::u16string_view oldVersion);
std::u16string oldVersionMinor(std::u16string_view oldVersion);
// "C:" from BootDir when it is a letter and ':', otherwise "C:".
std::u16string bootDriveFromBootDir(std::u16string_view bootDir);
// The web root's parent folder.
std::u16string inetpubFromWebRoot(std::u16string_view webRoot);
// DevicePath cut at its first ';', with the first "%SystemRoot%" (any case) replaced by
// `systemRoot` when that is not empty.
std::u16string deviceDirFromDevicePath(std::u16string_view devicePath, std::u16string_view systemRoot);
