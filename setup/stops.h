#pragma once
// The ways every other part ends the process, besides the fatal-error stop in lib/fatal.h.
#include <string>

// Shows the message followed by the usage text and ends with exit code 1.
[[noreturn]] void usageStop(const std::u16string& message);

// Winds down windows, the working file and the notification worker, then exits.
[[noreturn]] void orderlyExit(int code);

// The fatal-error handler of the installer: a message box with the error icon, captioned
// with message 21 of the package or "Error", then the orderly exit with code 1.
void installFatalHandler();

// Caption source for the fatal box; the package installs one once its messages are loaded.
using CaptionSource = std::u16string (*)();
void setFatalCaptionSource(CaptionSource source);
