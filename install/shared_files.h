#pragma once
// Use counts of files that several products may share, kept under HKLM
// Software\Microsoft\Windows\CurrentVersion\SharedDLLs (one REG_DWORD per full path), and
// the product's own list of the files it holds a count for (value SharedFiles of its
// Uninstall entry), so that a reinstall or an upgrade does not count a file twice.
//
// The list and the SharedFiles text are wide text from end to end (written and read back
// as UTF-16), so a path in any script and the type-library marker compare equal on the
// next run.
#include <string>
#include <vector>

struct RunContext;

// The markers a shared-file list entry may end with.
constexpr char16_t kSharedMarkerPermanent = u' ';
constexpr char16_t kSharedMarkerComServer = u'^';
constexpr char16_t kSharedMarkerTypeLibrary = u'\u00A9';

constexpr const char16_t* kSharedDllsKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

// Counts each entry of `sharedFileList` (target path plus marker) that `sharedFilesText`
// does not yet hold as a quoted entry, and appends those entries to it
// ("\"path^\";\"path\""). Does nothing unless the product is made uninstallable
// (ProductFlags bit 2) and the list holds something. A SharedDLLs key that cannot be
// opened adds one line to the run's failure summary and leaves everything unchanged; a
// count that cannot be written is logged and its entry still joins the text. The caller
// sets progress 93 afterwards.
void countSharedFiles(RunContext& run, const std::vector<std::u16string>& sharedFileList,
                      std::u16string& sharedFilesText);

// The path of a list entry: the entry without its trailing markers.
std::u16string sharedFilePath(const std::u16string& entry);
