#pragma once
// Fills a package message's printf-style conversions with arguments given as text. The
// format comes from the package, so it is never handed to printf: each conversion
// (%s, %d, %u, %x, %c, %ls, %hs, %I64d, ... with flags and width) takes the next
// argument in turn, "%%" is a percent sign, and a conversion without an argument stays
// as it is written.
#include <initializer_list>
#include <string>
#include <string_view>

std::u16string formatMessage(std::u16string_view format, std::initializer_list<std::u16string_view> args);
std::u16string numberText(long long value);
