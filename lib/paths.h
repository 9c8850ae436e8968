#pragma once
// Path texts: joining, cutting and testing Windows paths without asking the system.
#include <string>
#include <string_view>

// "C:\x", "\\\\server\share"; a narrow path may carry the '|' UTF-8 mark.
bool isAbsolutePath(std::string_view path);
bool isAbsolutePath(std::u16string_view path);
// One trailing backslash removed from a text of 4 characters or more (a drive root keeps it).
std::u16string withoutTrailingBackslash(std::u16string text);
// One backslash between; the other alone when either is empty.
std::u16string joinFolder(std::u16string_view folder, std::u16string_view name);
// The path without its last `count` elements; a drive root keeps its backslash.
std::u16string withoutLastElements(std::u16string_view path, int count);
// "D:" from a folder that begins with a letter and ':' (upper-cased); otherwise empty.
std::u16string driveWithColon(std::u16string_view folder);
// The folder part of a path ("C:\" for "C:\x"); empty without a backslash.
std::u16string parentFolder(std::u16string_view path);
// The last element of a path (after a drive's colon when it has no backslash).
std::u16string fileNameOf(std::u16string_view path);
