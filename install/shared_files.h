#pragma once
// Use counts of files that several products may share, kept under HKLM
// Software\Microsoft\Windows\CurrentVersion\SharedDLLs (one REG_DWORD per full path), and
// the product's own list of the files it holds a count for (value SharedFiles of its
// Uninstall entry), so that a reinstall or an upgrade does not count a file twice.
#include <string>
#include <vector>

struct RunContext;

// The markers a shared-file list entry may end with.
constexpr char kSharedMarkerPermanent = ' ';
constexpr char kSharedMarkerComServer = '^';
constexpr char kSharedMarkerTypeLibrary = char(0xA9);

constexpr const char* kSharedDllsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

// Counts each entry of `sharedFileList` (target path plus marker, narrow convention) that
// `sharedFilesText` does not yet hold as a quoted entry, and appends those entries to it
// ("\"path^\";\"path\""). Does nothing unless the product is made uninstallable
// (ProductFlags bit 2). A SharedDLLs key that cannot be opened adds one line to
// the run's failure summary and leaves everything unchanged; a count that cannot be written is
// logged and its entry still joins the text. The caller sets progress 93 afterwards.
void CountSharedFiles(RunContext& run, const std::vector<std::string>& sharedFileList, std::string& sharedFilesText);

// The path of a list entry: the entry without its trailing markers.
std::string sharedFilePath(const std::string& entry);
