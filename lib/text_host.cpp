// Build-host stand-in for the ANSI code page: Windows-1252, as on an English system.
#include "lib/text.h"

std::u16string ansiToWide(std::string_view text) { return windows1252ToWide(text); }

std::string wideToAnsi(std::u16string_view text) { return wideToWindows1252(text); }
