#pragma once
// The installer file being written. It grows under a temporary name beside the target
// and takes the target's name only when it is complete: a failed build leaves the
// previous installer (if any) as it was and no half-written file.
#include <filesystem>
#include <fstream>
#include <string>

#include "package/package_writer.h"

class OutputFile : public InstallerSink {
public:
    ~OutputFile() override;
    bool open(const std::filesystem::path& target, std::string& error);
    bool append(const void* data, size_t size) override;
    bool overwrite(uint64_t offset, const void* data, size_t size) override;
    // Writes everything out and puts the file in the target's place.
    bool commit(std::string& error);

private:
    std::filesystem::path target_, temporary_;
    std::fstream out_;
    bool committed_ = false;
};
