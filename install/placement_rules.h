#pragma once
// The decisions of the file phase, as pure functions of what the package says and what is
// on the disk: where an entry goes, whether it may replace what is there, what the log
// says about it and what is recorded for the uninstaller. file_placement_win.cpp carries
// them out.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "lib/datetime.h"
#include "package/package_file.h"

// ---- Where an entry goes ----

struct TargetRequest {
    std::u16string name;          // the entry's file name
    std::u16string destination;   // its destination field
    uint32_t kind = 0;
    uint32_t flags = 0;
    // A kind-1 entry on a removable drive whose package names a shared subfolder for
    // that case: its destination is ignored.
    bool portableSharedFolder = false;
};

struct Target {
    std::u16string name;          // a bare destination renames the file
    std::u16string path;
    bool makeFolders = false;     // the entry's folder is created (and recorded) when missing
};

// `expand` expands folder variables (%InstallDir%, ...).
Target resolveTarget(const TargetRequest& request, const std::function<std::u16string(const std::u16string&)>& expand);

// The folder variable a kind places its files in without a destination.
const char16_t* defaultFolderVariable(uint32_t kind);

// ---- Whether it may replace what is there ----

// Kinds whose files (and the folders the run creates for them) the uninstaller removes.
bool isRecordedKind(uint32_t kind);
bool isSharedKind(uint32_t kind);     // 1, 6, 7, 8: the shared-file list and its counts

// The shared-file list line of a shared kind: the target and its marker; nothing for
// other kinds.
std::optional<std::u16string> sharedFileListEntry(uint32_t kind, uint32_t flags, const std::u16string& target);

struct ExistingFile {
    bool exists = false;
    DateTime date;                // last write, UTC; unknown when it could not be read
    std::u16string version;       // FileVersion, read for kinds 6 to 9 only
};

struct PlacementDecision {
    bool place = false;
    // Rule R for a skipped entry: recorded for the uninstaller although not written.
    bool recordWhenSkipped = false;
    // The kind check found the target: a locked one may be replaced at the next restart.
    bool checkedExisting = false;
    // The log line for the decision, without the target path in front (empty: none).
    std::u16string logTail;
};

// Overwrite mode, then the kind check by date or version and date, with the two-second
// rule for dates. `label` is the entry's version text (kinds 6 to 9).
PlacementDecision decidePlacement(uint32_t kind, uint32_t flags, const DateTime& entryDate,
                                  const std::u16string& label, const ExistingFile& existing);
