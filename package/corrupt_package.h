#pragma once
// The text of the corrupt-package stop.
#include <string>

struct Settings;

extern const char16_t* const kCorruptPackageText;

// Message 13 of the run's table with the code in its %d, or the built-in English text
// when the message is empty or not loaded. A message 13 that asks for anything but one
// number (other conversions would read arguments that are not there) is not used.
std::u16string corruptPackageText(const Settings& settings, int code);
