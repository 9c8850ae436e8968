#pragma once
// The project file: a TOML document naming the product, its settings by readable keys,
// its files and its message tables, turned into the content of a package.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "package/package_writer.h"

// Where one file entry's data comes from.
struct ProjectSource {
    std::filesystem::path path;
    uint64_t size = 0;            // when the project was loaded
    int line = 0;                 // of its [[files]] table
};

struct ProjectResult {
    bool ok = false;
    std::string path;             // the project file, as given
    std::string error;            // "file:line: key: reason"
    std::vector<std::string> warnings;  // "file:line: key: warning: reason"
    std::vector<ProjectSource> sources; // one per file entry, in entry order
    int productLine = 0;          // of the [product] table
};

// Reads `path` (UTF-8); file paths in it are relative to its folder. `defaultMessages` is
// the default English table (TOML text). The files' data is not read here: `sources`
// says where it is (ProjectFiles reads it while the installer is written).
ProjectResult loadProject(const std::string& path, const std::string& defaultMessages, PackageContent& content);

// A failure of writeInstaller for this project's content as "file:line: key: reason":
// entries on the line of their [[files]] table, settings limits on the line of [product].
// Empty when the failure concerns neither (the stub, the output).
std::string projectError(const ProjectResult& project, const WriteFailure& failure);

// The data of the project's file entries, read from the files piece by piece.
class ProjectFiles : public EntryData {
public:
    explicit ProjectFiles(const std::vector<ProjectSource>& sources) : sources_(sources) {}
    uint64_t size(size_t index) const override { return sources_[index].size; }
    bool open(size_t index, std::string& error) override;
    bool read(uint8_t* buffer, size_t capacity, size_t& got, std::string& error) override;

private:
    const std::vector<ProjectSource>& sources_;
    size_t index_ = 0;
    std::ifstream in_;
};

// Every entry's data in `content.fileData`, for small projects and tests.
bool readProjectFiles(const ProjectResult& project, PackageContent& content, std::string& error);

// UTF-8 text and paths, the same on every build host (on Windows a path's narrow form
// is in the ANSI code page).
std::filesystem::path pathFromUtf8(const std::string& text);
std::string utf8Of(const std::filesystem::path& path);
