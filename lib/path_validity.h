#pragma once
// Path-validity check and the name filter used while walking directories. Portable:
// the same rules apply to narrow and wide (UTF-16) text.
#include <cstdint>
#include <string_view>

// Flags of isPathValid.
enum PathCheckFlags : uint32_t {
    kPathAllowStar = 0x1,              // '*' allowed
    kPathAllowQuestion = 0x2,          // '?' allowed
    kPathTrimBlanks = 0x4,             // trim blanks, CR, LF and tabs first instead of refusing them
    kPathPipeMarksUtf8 = 0x40,         // narrow only: a path holding '|' skips the character checks
    kPathAllowTrailingBackslash = 0x80,
};

// Forbidden characters for each value of flags & 3; ':' is always forbidden as well,
// except as the colon of a leading drive letter.
const char* pathForbiddenCharacters(uint32_t flags);

bool isPathValid(std::string_view path, uint32_t flags);
bool isPathValid(std::u16string_view path, uint32_t flags);

// A name found while walking a directory is used only when this holds: not empty,
// not "." or "..", and none of "/\"<>|*?;".
bool isAcceptableDirectoryEntryName(std::string_view name);
bool isAcceptableDirectoryEntryName(std::u16string_view name);
