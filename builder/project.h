#pragma once
// The project file: a TOML document naming the product, its settings by readable keys,
// its files and its message tables, turned into the content of a package.
#include <string>

#include "package/package_writer.h"

struct ProjectResult {
    bool ok = false;
    std::string error;    // "file:line: key: reason"
};

// Reads `path`; file paths in it are relative to its folder. `defaultMessages` is the
// default English table (TOML text).
ProjectResult loadProject(const std::string& path, const std::string& defaultMessages, PackageContent& content);
