/*
 * Locale-free text conversions and comparisons. They cover code page 1252 and UTF-8 to and from
 * UTF-16, ASCII tests, the '|'-marked narrow form, ASCII lowering, a small fixed case fold,
 * trimming, and case-blind search and token replacement. Most operations come in a narrow and a
 * wide form that share one template. foldCase underlies every case-blind comparison and the token
 * search, and the token functions are built on findTokenIn and replaceTokenFrom. Invalid UTF-8 or
 * UTF-16 yields U+FFFD instead of failing.
 */
#include "lib/text.h"

namespace {
const char16_t kHigh1252[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
}

std::u16string windows1252ToWide(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto b = uint8_t(ch);
        // Only bytes 0x80..0x9F go through the table. Every other byte keeps its own value as its
        // code point, so 0xE9 gives U+00E9.
        out += (b >= 0x80 && b < 0xA0) ? kHigh1252[b - 0x80] : char16_t(b);
    }
    return out;
}

std::string wideToWindows1252(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        // Code points that are the same single byte in 1252 pass straight through.
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) { out += char(c); continue; }
        char mapped = '?';
        // Table entries equal to U+FFFD never match, so U+FFFD itself, like any character missing
        // from the table, becomes '?'.
        for (int i = 0; i < 32; ++i)
            if (kHigh1252[i] == c && c != 0xFFFD) mapped = char(0x80 + i);
        out += mapped;
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        // Example: 0xD83D followed by 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and
        // both units are used up.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A surrogate without its partner becomes U+FFFD.
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            // Example: U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        auto b = uint8_t(text[i]);
        uint32_t c;
        int extra;
        // The lead byte sets the bits kept and the number of continuation bytes. A stray
        // continuation byte, or a byte of 0xF8 or more, is replaced and skipped.
        if (b < 0x80) { c = b; extra = 0; }
        else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; extra = 1; }
        else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; extra = 2; }
        else if ((b & 0xF8) == 0xF0) { c = b & 0x07; extra = 3; }
        else { out += u'\xFFFD'; ++i; continue; }
        size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < extra; ++k, ++j) {
            if (j >= text.size() || (uint8_t(text[j]) & 0xC0) != 0x80) { ok = false; break; }
            c = (c << 6) | (uint8_t(text[j]) & 0x3F);
        }
        static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        // Overlong forms are replaced, such as 0xC0 0x80, which decodes to 0, below the two-byte
        // minimum of 0x80. So are values above U+10FFFF and surrogate code points.
        if (!ok || c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out += u'\xFFFD';
            // A complete but invalid sequence is skipped whole. A cut-off sequence skips only its
            // lead byte, so the bytes after it are read again.
            i = ok ? j : i + 1;
            continue;
        }
        if (c >= 0x10000) {
            // Example: 0x1F600 - 0x10000 = 0xF600, which gives 0xD800 + 0x3D = 0xD83D and 0xDC00 +
            // 0x200 = 0xDE00.
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
        i = j;
    }
    return out;
}

bool isAscii(std::string_view text) {
    for (char c : text) if (uint8_t(c) >= 0x80) return false;
    return true;
}

bool isAscii(std::u16string_view text) {
    for (char16_t c : text) if (c >= 0x80) return false;
    return true;
}

std::string narrowCopy(std::u16string_view text) {
    // ASCII text is copied unit by unit. Anything else becomes '|' followed by its UTF-8.
    if (isAscii(text)) return std::string(text.begin(), text.end());
    return "|" + utf16ToUtf8(text);
}

std::u16string wideCopy(std::string_view text) {
    // A leading '|' marks UTF-8, the form narrowCopy gives to non-ASCII text. Other non-ASCII text
    // goes to ansiToWide.
    if (!text.empty() && text[0] == '|') return utf8ToUtf16(text.substr(1));
    if (isAscii(text)) return std::u16string(text.begin(), text.end());
    return ansiToWide(text);
}

std::string toLowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return out;
}

std::u16string toLowerAscii(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out) if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    return out;
}

char16_t foldCase(char16_t c) {
    if (c >= u'A' && c <= u'Z') return char16_t(c + 32);
    if (c < 0xC0) return c;
    // Adding 32 folds Latin-1 capitals except 0xD7, Greek 0x391..0x3AB except 0x3A2, and Cyrillic
    // 0x410..0x42F, so 0xC9 gives 0xE9. Characters outside these ranges stay as they are.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F))
        return char16_t(c + 32);
    // 0x400..0x40F sit 80 below their lowercase forms, so 0x401 gives 0x451.
    if (c >= 0x400 && c <= 0x40F) return char16_t(c + 80);
    return c;
}

// Narrow folding is ASCII only, so bytes of other code pages are compared exactly.
char foldCase(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

namespace {
template <typename Char>
bool startsWithFolded(std::basic_string_view<Char> text, std::basic_string_view<Char> prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (foldCase(text[i]) != foldCase(prefix[i])) return false;
    return true;
}

template <typename Char>
size_t findFolded(std::basic_string_view<Char> text, std::basic_string_view<Char> part, size_t from) {
    if (part.size() > text.size()) return std::basic_string_view<Char>::npos;
    // A start past the end gives npos. An empty part matches at `from` when `from` is within the
    // text.
    for (size_t at = from; at + part.size() <= text.size(); ++at)
        if (startsWithFolded(text.substr(at), part)) return at;
    return std::basic_string_view<Char>::npos;
}

template <typename Char>
bool visible(std::basic_string_view<Char> text) {
    // Only space, CR, LF and tab count as blank. Other control characters count as visible.
    for (Char c : text)
        if (c != ' ' && c != '\r' && c != '\n' && c != '\t') return true;
    return false;
}

template <typename Char>
std::basic_string<Char> trimmed(std::basic_string_view<Char> text) {
    auto blank = [](Char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::basic_string<Char>(text);
}
}  // namespace

bool equalsIgnoreCase(std::u16string_view a, std::u16string_view b) {
    // Equal lengths plus a folded prefix match amount to a whole folded match.
    return a.size() == b.size() && startsWithFolded(a, b);
}
bool equalsIgnoreCase(std::string_view a, std::string_view b) { return a.size() == b.size() && startsWithFolded(a, b); }
bool startsWithIgnoreCase(std::u16string_view text, std::u16string_view prefix) { return startsWithFolded(text, prefix); }
bool startsWithIgnoreCase(std::string_view text, std::string_view prefix) { return startsWithFolded(text, prefix); }
size_t findIgnoreCase(std::u16string_view text, std::u16string_view part, size_t from) {
    return findFolded(text, part, from);
}
size_t findIgnoreCase(std::string_view text, std::string_view part, size_t from) { return findFolded(text, part, from); }

bool hasVisibleText(std::u16string_view text) { return visible(text); }
bool hasVisibleText(std::string_view text) { return visible(text); }
std::u16string trimBlanks(std::u16string_view text) { return trimmed(text); }
std::string trimBlanks(std::string_view text) { return trimmed(text); }

namespace {
// Code page 1252 in 0x80..0x9F; the five unassigned bytes keep their C1 code points, as
// the system's conversion does.
const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

std::string cp1252ToUtf8(std::string_view text) {
    // Pure ASCII is already UTF-8, so it is returned unchanged.
    if (isAscii(text)) return std::string(text);
    std::u16string wide;
    wide.reserve(text.size());
    for (char c : text) {
        auto b = uint8_t(c);
        wide += (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : char16_t(b);
    }
    return utf16ToUtf8(wide);
}


namespace {
// Position of the token at or after `from`, without regard to case; npos when absent.
template <typename Char>
size_t findTokenIn(const std::basic_string<Char>& text, std::u16string_view token, size_t from) {
    if (token.size() > text.size()) return std::basic_string<Char>::npos;
    const size_t last = text.size() - token.size();
    const Char first = Char(token[0]);  // '%' or '<': no case
    // Candidates come from an exact search for the first unit, and the later units are compared
    // folded. `last` keeps the token inside the text, so token "%Path%" in "a%PATH%b" matches at
    // 1.
    for (size_t at = text.find(first, from); at != std::basic_string<Char>::npos && at <= last;
         at = text.find(first, at + 1)) {
        size_t i = 1;
        while (i < token.size() && char16_t(foldCase(text[at + i])) == foldCase(token[i])) ++i;
        if (i == token.size()) return at;
    }
    return std::basic_string<Char>::npos;
}

// Every occurrence of the token, without regard to case; the value is not scanned again.
template <typename Char>
void replaceTokenFrom(std::basic_string<Char>& text, std::u16string_view token, size_t at,
                  const std::basic_string<Char>& value) {
    if (at == std::basic_string<Char>::npos) return;
    std::basic_string<Char> out;
    out.reserve(text.size() + value.size());
    size_t copied = 0;
    // Scanning resumes in the original text just past each token, so a value containing the token
    // is not replaced again. Example: "x%A%y%A%" with "%A%" replaced by "1" gives "x1y1".
    while (at != std::basic_string<Char>::npos) {
        out.append(text, copied, at - copied);
        out += value;
        copied = at + token.size();
        at = findTokenIn(text, token, copied);
    }
    out.append(text, copied, std::basic_string<Char>::npos);
    text.swap(out);
}

}  // namespace

size_t findToken(const std::u16string& text, std::u16string_view token, size_t from) {
    return findTokenIn(text, token, from);
}
size_t findToken(const std::string& text, std::u16string_view token, size_t from) { return findTokenIn(text, token, from); }
void replaceTokenAt(std::u16string& text, std::u16string_view token, size_t at, const std::u16string& value) {
    // The position is taken as a match of the token, and the text before it is copied unchanged.
    replaceTokenFrom(text, token, at, value);
}
void replaceTokenAt(std::string& text, std::u16string_view token, size_t at, const std::string& value) {
    replaceTokenFrom(text, token, at, value);
}
void replaceToken(std::u16string& text, std::u16string_view token, const std::u16string& value) {
    // Nothing changes when the token is absent, because npos returns at once.
    replaceTokenFrom(text, token, findTokenIn(text, token, 0), value);
}
void replaceToken(std::string& text, std::u16string_view token, const std::string& value) {
    replaceTokenFrom(text, token, findTokenIn(text, token, 0), value);
}
