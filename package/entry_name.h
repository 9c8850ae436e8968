#pragma once
// Whether a file entry's name and destination can be used as Windows paths as they are.
// Windows quietly changes or refuses some names: it drops trailing dots and spaces, opens
// a device for CON or NUL (also "nul.txt"), reads "a:b" as a stream or a drive, and
// "..\" climbs out of the target folder. The builder refuses such entries, and the
// engine can test a package's records with the same rule.
#include <string>
#include <string_view>

// Null when `name` (the entry's relative name; `\` or `/` separate folders) is usable,
// else the reason in a few words.
const char* entryNameProblem(std::u16string_view name);

// The uninstaller copy's file name in the uninstall data folder, "Uninstall <key name>.exe",
// with the characters a file name cannot hold replaced by '_'. No package file may take it.
std::u16string uninstallerFileName(const std::u16string& keyName);

// The same for a destination field: a new file name, or a path that may start with a
// folder variable or a drive ("D:\") and may end in `\` (a folder). Empty is usable (the
// default folder).
const char* entryDestinationProblem(std::u16string_view destination);
