#pragma once
// Batches: the one routine that runs any of the package's batches (pre-installation,
// upgrade, reinstall, post-installation, installation exit, the two uninstall batches),
// and two small system edits of the same step: the installation folder in the system
// search path, and rights on a folder.
#include <string>

#include "install/folder_variables.h"

struct RunContext;

// Runs the command text (code page 1252, lines ended by CR LF) as SETUPBAT.BAT through the
// command interpreter, after SET lines that define the run's folder variables. The file
// goes to the installation folder when it exists, else to %Temp%, and the batch runs
// there, hidden when asked, while window messages keep being dispatched. PAUSE lines are
// dropped in automatic runs and hidden batches. A label is logged ("Running <label>...")
// and switches on output capture into the install log. True when the text is blank
// (nothing is done) or the batch was started, whatever its exit code; false when the
// interpreter is missing or the batch file could not be written or started (logged, and
// shown in an "Error" box through the run's prompt).
bool RunBatch(RunContext& run, const std::string& commandText, bool hidden, const char* label /* nullptr = none */);

// %comspec% when it is set; else command.com in the Windows folder (9x line) or cmd.exe in
// the system folder.
std::u16string CommandInterpreter();

// Adds the run's installation folder to, or removes it from, the machine's "Path"
// (Session Manager\Environment). Reports nothing; a missing key, an empty or overlong
// value or an empty folder leaves everything as it is.
void EditSearchPath(const RunContext& run, bool add);

// With ProductFlags bit 50 (nothing otherwise): adds to the folder's access list an entry
// granting Everyone GENERIC_ALL, inherited by subfolders and files, keeping the existing
// entries. Logs "Granting rights to directory "<folder>"..." and then "OK" or
// "FAILED code %d: <text>"; a missing folder is code 3. The run calls it for the
// installation folder, and for the shared folder when bit 62 is set too.
void GrantFolderRights(RunContext& run, const std::u16string& folder);

// The value a batch SET line gets: the folder variable's value without a trailing
// backslash, except InstallerDrive, which is letter and colon here.
std::u16string batchVariableValue(FolderVariable variable, const RunFolders& folders);
// Where SETUPBAT.BAT is written for the run's current folders.
std::u16string batchFolder(const RunFolders& folders);
