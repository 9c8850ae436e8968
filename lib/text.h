#pragma once
// Text conversions and the narrow-text convention: a narrow text that starts with '|'
// holds UTF-8 after the marker; plain ASCII carries no marker; any other narrow text is
// in the ANSI code page. Conversions into a code page put '?' for what cannot be mapped.
#include <string>
#include <string_view>

std::string utf16ToUtf8(std::u16string_view text);
std::u16string utf8ToUtf16(std::string_view text);   // malformed sequences become U+FFFD

bool isAscii(std::string_view text);
bool isAscii(std::u16string_view text);

// ANSI code page of the running system (Windows), Windows-1252 on the build host.
std::u16string ansiToWide(std::string_view text);
std::string wideToAnsi(std::u16string_view text);      // unmappable characters become '?'

// Windows-1252 whatever the system: what the builder writes where the engine reads the
// ANSI code page, so that the same project gives the same package on every build host.
std::u16string windows1252ToWide(std::string_view text);
std::string wideToWindows1252(std::u16string_view text);  // unmappable characters become '?'

// Narrow copy of a wide text: plain when ASCII, else '|' + UTF-8.
std::string narrowCopy(std::u16string_view text);
// Wide copy of a narrow text following the convention above.
std::u16string wideCopy(std::string_view text);

std::string toLowerAscii(std::string_view text);
std::u16string toLowerAscii(std::u16string_view text);
bool equalsIgnoreCaseAscii(std::string_view a, std::string_view b);
