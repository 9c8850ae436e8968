/*
 * Turns each kind of log text into UTF-8 before it reaches the collection, and builds formatted
 * entries first.
 */
#include "run/run_log.h"

#include <cstdarg>
#include <cstdio>

#include "lib/text.h"
#include "lib/wide_format.h"

void RunLog::LogText(std::string_view text) { collect(cp1252ToUtf8(text)); }
void RunLog::LogTextRaw(std::string_view text) { collect(text); }
void RunLog::LogWide(std::u16string_view text) { collect(utf16ToUtf8(text)); }

void RunLog::LogFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // This first pass only measures: a null buffer with size zero returns the length the text
    // needs. The copy is used because this pass consumes the argument list.
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(size_t(n > 0 ? n : 0), '\0');
    // The size includes room for the terminating zero that vsnprintf writes. A negative length,
    // which is a formatting error, leaves the entry empty.
    if (n > 0) vsnprintf(text.data(), size_t(n) + 1, format, args);
    va_end(args);
    LogText(text);
}

void RunLog::LogFormatWide(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::u16string text = formatWideV(format, args);
    va_end(args);
    LogWide(text);
}

void RunLog::addFailureText(std::u16string_view entry) { failureSummary += wideToAnsi(entry); }

std::string RunLog::collectedLog() const {
    std::string out;
    readCollected([&](const char* data, size_t n) {
        out.append(data, n);
        return true;
    });
    return out;
}
