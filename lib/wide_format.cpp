/*
 * Formats UTF-16 text by walking the format one unit at a time. Plain units are copied. Each
 * conversion is rebuilt as a narrow printf spec. Numbers are rendered by snprintf and widened byte
 * by byte. Strings are cut and padded here, so wide text never passes through a narrow formatter.
 * formatWide only wraps formatWideV with its own va_list.
 */
#include "lib/wide_format.h"

#include <cstdio>
#include <cstdlib>
#include <string>

std::u16string formatWideV(const char16_t* format, va_list args) {
    std::u16string out;
    for (const char16_t* p = format; *p; ++p) {
        if (*p != u'%') { out += *p; continue; }
        // start keeps the '%' so that an unfinished or unknown conversion can be copied back
        // unchanged.
        const char16_t* start = p++;
        if (*p == u'%') { out += u'%'; continue; }
        std::string spec = "%";
        while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0') spec += char(*p++);
        while (*p >= u'0' && *p <= u'9') spec += char(*p++);
        if (*p == u'.') { spec += char(*p++); while (*p >= u'0' && *p <= u'9') spec += char(*p++); }
        enum { Int, Long64, Narrow, Wide } size = Int;
        // The size prefix decides which type va_arg pulls, and with varargs a wrongly typed read
        // would misalign every later argument.
        if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') { size = Long64; p += 3; }
        else if (p[0] == u'l' && p[1] == u'l') { size = Long64; p += 2; }
        else if (*p == u'h') { size = Narrow; ++p; }
        else if (*p == u'l') { size = Wide; ++p; }
        char conv = char(*p);
        // A format that ends mid-conversion copies the partial spec and stops, so the loop's ++p
        // never steps past the terminator.
        if (!*p) { out.append(start, p); break; }
        char buf[128];
        if (conv == 's') {
            std::u16string arg;
            if (size == Narrow) {
                // Narrow text is widened byte by byte, each byte becoming the code unit of the
                // same value, with no code-page conversion.
                const char* s = va_arg(args, const char*);
                if (!s) s = "(null)";
                while (*s) arg += char16_t(static_cast<unsigned char>(*s++));
            } else {
                const char16_t* s = va_arg(args, const char16_t*);
                arg = s ? s : u"(null)";
            }
            // Honour width and precision on the wide text.
            size_t prec = std::u16string::npos;
            size_t dot = spec.find('.');
            // Precision counts UTF-16 units: "%.3s" on "abcdef" keeps "abc". A bare '.' gives atoi
            // of an empty tail, which is 0, and so an empty text.
            if (dot != std::string::npos) prec = size_t(std::atoi(spec.c_str() + dot + 1));
            if (arg.size() > prec) arg.resize(prec);
            bool left = spec.find('-') != std::string::npos;
            size_t width = 0;
            // Width is the first number starting with 1-9 before the dot, so a '0' flag is
            // skipped: "%08s" gives width 8. Padding is always spaces, so "%5s" on "ab" gives "
            // ab" and "%-5s" gives "ab   ".
            for (size_t i = 1; i < spec.size() && spec[i] != '.'; ++i)
                if (spec[i] >= '1' && spec[i] <= '9') { width = size_t(std::atoi(spec.c_str() + i)); break; }
            if (arg.size() < width && !left) out.append(width - arg.size(), u' ');
            out += arg;
            if (arg.size() < width && left) out.append(width - arg.size(), u' ');
            continue;
        }
        if (conv == 'c') {
            // Varargs promote char16_t to int, so the code reads it back as int and appends one
            // unit.
            out += char16_t(va_arg(args, int));
            continue;
        }
        if (conv == 'd' || conv == 'i' || conv == 'u' || conv == 'x' || conv == 'X') {
            if (size == Long64) {
                // Both I64 and ll map to snprintf's ll, so the argument is read as long long.
                spec += "ll";
                spec += conv;
                std::snprintf(buf, sizeof buf, spec.c_str(), va_arg(args, long long));
            } else {
                spec += conv;
                std::snprintf(buf, sizeof buf, spec.c_str(), va_arg(args, int));
            }
        } else if (conv == 'f' || conv == 'g' || conv == 'e') {
            spec += conv;
            std::snprintf(buf, sizeof buf, spec.c_str(), va_arg(args, double));
        } else {
            // An unknown conversion is copied literally with its spec and consumes no argument.
            out.append(start, p + 1);
            continue;
        }
        // Widens snprintf's bytes the same way as %hs text.
        for (char* b = buf; *b; ++b) out += char16_t(static_cast<unsigned char>(*b));
    }
    return out;
}

std::u16string formatWide(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::u16string s = formatWideV(format, args);
    va_end(args);
    return s;
}
