/*
 * Keeps one process-wide handler and routes the narrow, wide and internal entry points through
 * fatalStopText, which calls the handler if one is set and then ends the process with code 1.
 */
#include "lib/fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "lib/text.h"
#include "lib/wide_format.h"

namespace {
FatalHandler g_handler = nullptr;
}

FatalHandler setFatalHandler(FatalHandler handler) {
    FatalHandler old = g_handler;
    g_handler = handler;
    return old;
}

void fatalStopText(const std::u16string& text) {
    if (g_handler) g_handler(text);
    // _Exit ends the process without running atexit functions or static destructors. It is also
    // reached when a handler returns.
    std::_Exit(1);
}

void fatalStop(const char* format, ...) {
    char buffer[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    fatalStopText(wideCopy(buffer));
}

void fatalStopWide(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::u16string text = formatWideV(format, args);
    va_end(args);
    if (text.size() > 8191) text.resize(8191);
    fatalStopText(text);
}

void internalFatal(const char* module, int line) {
    // The module name and line come from VENTROLO_ASSERT's __FILE__ and __LINE__.
    fatalStop("Internal Fatal Error\r\nModule: %s\r\nLine: %d", module, line);
}
