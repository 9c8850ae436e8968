/*
 * Copies a package message into the output one character at a time and puts the next text
 * argument, in order, in place of each printf-style conversion. The arguments are only appended,
 * so nothing in them is read as a format. numberText makes the UTF-16 digit text that integer
 * arguments need.
 */
#include "lib/message_format.h"

#include <vector>

namespace {
bool isConversionLetter(char16_t c) {
    return c == u's' || c == u'S' || c == u'd' || c == u'i' || c == u'u' || c == u'x' || c == u'X' ||
           c == u'c' || c == u'C' || c == u'f' || c == u'g' || c == u'e' || c == u'p' || c == u'o';
}
}  // namespace

std::u16string formatMessage(std::u16string_view format, std::initializer_list<std::u16string_view> args) {
    std::vector<std::u16string_view> list(args);
    size_t next = 0;
    std::u16string out;
    out.reserve(format.size() + 64);
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != u'%') { out += format[i]; continue; }
        if (i + 1 < format.size() && format[i + 1] == u'%') { out += u'%'; ++i; continue; }
        // Flags, width, precision and size prefixes, then the conversion letter.
        size_t j = i + 1;
        while (j < format.size() && (format[j] == u'-' || format[j] == u'+' || format[j] == u' ' ||
                                     format[j] == u'#' || format[j] == u'0' || format[j] == u'.' ||
                                     (format[j] >= u'1' && format[j] <= u'9')))
            ++j;
        // I64 is matched whole before the single-letter prefixes, because the prefix loop would
        // stop at its digits; "%-5I64d" skips "-5" and "I64" and ends on d.
        if (format.compare(j, 3, u"I64") == 0) j += 3;
        else while (j < format.size() && (format[j] == u'l' || format[j] == u'h' || format[j] == u'I')) ++j;
        if (j < format.size() && isConversionLetter(format[j]) && next < list.size()) {
            out += list[next++];
            i = j;
        } else {
            // Only the percent sign is written and i stays put, so the rest of the conversion is
            // copied as plain text on the following passes. "%5q" comes out as "%5q", as does "%d"
            // once the arguments have run out.
            out += u'%';
        }
    }
    return out;
}

std::u16string numberText(long long value) {
    // to_string yields only ASCII digits and a minus sign, so widening each char gives the same
    // text.
    std::string s = std::to_string(value);
    return std::u16string(s.begin(), s.end());
}
