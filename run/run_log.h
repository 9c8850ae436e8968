#pragma once
// The run's log collection and failure summary. Entries are collected, UTF-8 encoded, in
// the run's temporary working file while the run works (in memory until that file is
// open); failures are collected in the failure summary (ANSI). The end of the run turns
// both into a block of Install.log.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

class RunLog {
public:
    RunLog() = default;
    ~RunLog();
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    // Opens the collection file (the run's temporary working file); what was logged before
    // is written to it first. On the build host the collection stays in memory.
    bool OpenCollection();
    // Closes and deletes the collection file and drops what it held.
    void CloseCollection();
    bool collectionIsOpen() const;
    // Hands what has been collected, in order, to `sink` piece by piece; false when reading
    // failed or the sink refused a piece.
    bool readCollected(const std::function<bool(const char* data, size_t size)>& sink) const;
    std::string collectedLog() const;
    // The collection file's path, empty when none is open.
    const std::u16string& collectionPath() const { return path_; }

    // None of these adds a line end: every caller's text carries its own "\r\n".
    void LogText(std::string_view text);          // code page 1252
    void LogTextRaw(std::string_view text);       // already UTF-8
    void LogWide(std::u16string_view text);       // UTF-16
    void LogFormat(const char* format, ...);      // printf, then as LogText
    void LogFormatWide(const char16_t* format, ...);  // lib/wide_format.h rules, then as LogWide

    // The failure summary in the ANSI code page; empty means success. Every entry ends in
    // a blank line.
    std::string failureSummary;
    void addFailureText(std::u16string_view entry);   // converted to ANSI and appended

private:
    void collect(std::string_view utf8);
    std::string pending_;     // collected while no file is open
    void* file_ = nullptr;    // the collection file (engine), or null
    bool open_ = false;
    std::u16string path_;
};
