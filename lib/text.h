#pragma once
// Text conversions and the narrow-text convention: a narrow text that starts with '|'
// holds UTF-8 after the marker; plain ASCII carries no marker; any other narrow text is
// in the ANSI code page. Conversions into a code page put '?' for what cannot be mapped.
#include <string>
#include <string_view>

std::string utf16ToUtf8(std::u16string_view text);
std::u16string utf8ToUtf16(std::string_view text);   // malformed sequences become U+FFFD

// Code page 1252, whatever the system's ANSI code page is (the log's narrow texts).
std::string cp1252ToUtf8(std::string_view text);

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

// Letter case folded the way Windows file names most often differ: ASCII, Latin-1,
// Greek and basic Cyrillic. Narrow text folds ASCII only, which is safe inside UTF-8 and
// the ANSI code pages. Only letters fold: '\\' and '|' stay apart.
char16_t foldCase(char16_t c);
char foldCase(char c);
bool equalsIgnoreCase(std::u16string_view a, std::u16string_view b);
bool equalsIgnoreCase(std::string_view a, std::string_view b);
bool startsWithIgnoreCase(std::u16string_view text, std::u16string_view prefix);
bool startsWithIgnoreCase(std::string_view text, std::string_view prefix);
// Position of the first occurrence of `part` at or after `from`, or npos.
size_t findIgnoreCase(std::u16string_view text, std::u16string_view part, size_t from = 0);
size_t findIgnoreCase(std::string_view text, std::string_view part, size_t from = 0);

// Tokens such as "%InstallDir%" or "<product>": ASCII, letters without regard to case.
// findToken gives the first position at or after `from`, or npos; replaceToken replaces
// every occurrence (from `at`, a position findToken gave) and does not scan the inserted
// value again.
size_t findToken(const std::u16string& text, std::u16string_view token, size_t from = 0);
size_t findToken(const std::string& text, std::u16string_view token, size_t from = 0);
void replaceTokenAt(std::u16string& text, std::u16string_view token, size_t at, const std::u16string& value);
void replaceTokenAt(std::string& text, std::u16string_view token, size_t at, const std::string& value);
void replaceToken(std::u16string& text, std::u16string_view token, const std::u16string& value);
void replaceToken(std::string& text, std::u16string_view token, const std::string& value);

// True when the text holds a character other than space, CR, LF and tab.
bool hasVisibleText(std::u16string_view text);
bool hasVisibleText(std::string_view text);
// The text without leading and trailing spaces, CR, LF and tabs.
std::u16string trimBlanks(std::u16string_view text);
std::string trimBlanks(std::string_view text);
