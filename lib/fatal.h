#pragma once
// The fatal-error stop. One path formats the text, hands it to the installed handler
// (start-up installs one that shows it and ends the process with code 1) and never
// returns. Before a handler is installed the text is not shown.
#include <string>

using FatalHandler = void (*)(const std::u16string& text);

// Returns the previous handler. A handler must not return; if it does, the process ends.
FatalHandler setFatalHandler(FatalHandler handler);

[[noreturn]] void fatalStop(const char* format, ...);          // narrow printf form, 4,095 characters
[[noreturn]] void fatalStopWide(const char16_t* format, ...);  // wide form, 8,191 characters; %s takes char16_t*
[[noreturn]] void fatalStopText(const std::u16string& text);   // already formatted
[[noreturn]] void internalFatal(const char* module, int line);

#define VENTROLO_ASSERT(cond) \
    do { if (!(cond)) internalFatal(__FILE__, __LINE__); } while (0)
