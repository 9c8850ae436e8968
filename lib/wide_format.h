#pragma once
// printf-style formatting of UTF-16 text that behaves the same on Windows and the build
// host: %s and %ls take char16_t*, %hs takes char*, %d %u %x %X %I64d %lld %c %% are
// supported with flags, width and precision.
#include <cstdarg>
#include <string>

std::u16string formatWideV(const char16_t* format, va_list args);
std::u16string formatWide(const char16_t* format, ...);
