/*
 * Builds the installer under a random temporary name beside the target, then renames it over the
 * target only in commit. Between open and commit, append adds bytes at the end and overwrite
 * patches bytes already written at a given offset. The destructor deletes the temporary file
 * unless commit succeeded or open failed.
 */
#include "builder/output_file.h"

#include <random>

#include "builder/project.h"

OutputFile::~OutputFile() {
    if (committed_ || temporary_.empty()) return;
    out_.close();
    std::error_code ec;
    std::filesystem::remove(temporary_, ec);
}

bool OutputFile::open(const std::filesystem::path& target, std::string& error) {
    target_ = target;
    // A name of its own, so that two builds of the same target do not share it.
    std::random_device random;
    temporary_ = target;
    temporary_ += ".partial-" + std::to_string(random() % 1000000);
    // in|out makes the stream both readable and seekable for overwrite, and trunc creates the file
    // or empties a leftover one.
    out_.open(temporary_, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
    if (!out_) {
        error = "cannot write " + utf8Of(temporary_);
        temporary_.clear();
        return false;
    }
    return true;
}

bool OutputFile::append(const void* data, size_t size) {
    out_.seekp(0, std::ios::end);
    out_.write(static_cast<const char*>(data), std::streamsize(size));
    return bool(out_);
}

bool OutputFile::overwrite(uint64_t offset, const void* data, size_t size) {
    out_.seekp(std::streamoff(offset));
    out_.write(static_cast<const char*>(data), std::streamsize(size));
    return bool(out_);
}

// Closing first flushes every buffered write, so a late write error shows up before the rename. If
// the rename fails, committed_ stays false and the destructor removes the temporary file.
bool OutputFile::commit(std::string& error) {
    out_.close();
    if (out_.fail()) {
        error = "cannot write " + utf8Of(temporary_);
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(temporary_, target_, ec);
    if (ec) {
        error = "cannot write " + utf8Of(target_) + ": " + ec.message();
        return false;
    }
    committed_ = true;
    return true;
}
