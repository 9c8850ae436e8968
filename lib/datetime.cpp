/*
 * Implements DateTime's byte storage, weekday, pattern formatting and ordering, and English number
 * words. format scans the pattern from left to right against kTokens, takes the first spelling
 * that matches and appends the field it names, drawing on weekday, ordinalSuffix and the
 * number-word functions. Characters that match no token are copied unchanged. Number words are
 * built from three-digit groups by hundredsInWords, which magnitudeInWords joins with scale names;
 * ordinalInWords rewrites only the last word.
 */
#include "lib/datetime.h"

#include <cstdio>
#include <cstdlib>

namespace {

const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char* const kWeekdayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};
const char* const kSmallNumbers[] = {"zero",    "one",     "two",       "three",    "four",
                                     "five",    "six",     "seven",     "eight",    "nine",
                                     "ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                     "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
// Indexed by the tens digit. Entries 0 and 1 are never read, because numbers below 20 come from
// kSmallNumbers.
const char* const kTens[] = {"", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};

// Writes the value's two's-complement bits low byte first, so -1 is stored as FF FF FF FF.
void storeLE(uint8_t* out, int32_t value) {
    uint32_t v = uint32_t(value);
    for (int i = 0; i < 4; ++i) out[i] = uint8_t(v >> (8 * i));
}

// The reverse of storeLE: FF FF FF FF reads back as -1.
int32_t loadLE(const uint8_t* in) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(in[i]) << (8 * i);
    return int32_t(v);
}

// All numeric tokens pass through here widened to long long; 32 bytes hold any 64-bit value with
// its sign.
std::string printed(const char* format, long long value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// Words below one thousand; 0 gives "".
std::string hundredsInWords(int64_t n) {
    // Expects n in 0..999. For example, 342 gives "three hundred forty-two", and 100 gives "one
    // hundred" with no trailing space.
    std::string out;
    if (n >= 100) {
        out = std::string(kSmallNumbers[n / 100]) + " hundred";
        n %= 100;
        if (n) out += ' ';
    }
    if (n >= 20) {
        out += kTens[n / 10];
        if (n % 10) out += std::string("-") + kSmallNumbers[n % 10];
    } else if (n > 0) {
        out += kSmallNumbers[n];
    }
    return out;
}

// 11, 12 and 13, and also 111, take "th" despite their last digit, while 21 gives "st".
std::string ordinalSuffix(int32_t n) {
    int lastTwo = std::abs(n) % 100;
    if (lastTwo >= 11 && lastTwo <= 13) return "th";
    switch (lastTwo % 10) {
    case 1: return "st";
    case 2: return "nd";
    case 3: return "rd";
    default: return "th";
    }
}

// A pattern token: the letters it is written with and what it stands for.
enum class Token { Day, Day2, Month, Month2, Year2, Year4, Hour12, Hour12x2, Hour24, Hour24x2, Minute,
                   Minute2, Second, Second2, Weekday, Weekday2, AmPmLetter, AmPmDotted, MonthShort,
                   MonthLong, WeekdayShort, WeekdayLong, DayOrdinal, DayOrdinalWords, YearWords,
                   YearFullWords, UtcOffset };

struct TokenSpelling {
    const char* text;
    Token token;
};

// Two-letter spellings come first so that the longest match wins.
const TokenSpelling kTokens[] = {
    {"dd", Token::Day2},          {"mm", Token::Month2},         {"yy", Token::Year4},
    {"hh", Token::Hour12x2},      {"HH", Token::Hour24x2},       {"ii", Token::Minute2},
    {"ss", Token::Second2},       {"ww", Token::Weekday2},       {"ap", Token::AmPmLetter},
    {"AP", Token::AmPmDotted},    {"MM", Token::MonthLong},      {"WW", Token::WeekdayLong},
    {"DD", Token::DayOrdinalWords}, {"YY", Token::YearFullWords},
    {"d", Token::Day},            {"m", Token::Month},           {"y", Token::Year2},
    {"h", Token::Hour12},         {"H", Token::Hour24},          {"i", Token::Minute},
    {"s", Token::Second},         {"w", Token::Weekday},         {"M", Token::MonthShort},
    {"W", Token::WeekdayShort},   {"D", Token::DayOrdinal},      {"Y", Token::YearWords},
    {"b", Token::UtcOffset},
};

// Time tokens need hasTime(). Every other token except UtcOffset needs hasDate(), the weekday and
// ordinal tokens included.
bool isTimeToken(Token t) {
    switch (t) {
    case Token::Hour12: case Token::Hour12x2: case Token::Hour24: case Token::Hour24x2:
    case Token::Minute: case Token::Minute2: case Token::Second: case Token::Second2:
    case Token::AmPmLetter: case Token::AmPmDotted:
        return true;
    default:
        return false;
    }
}

}  // namespace

// Fields are stored in the order year, month, day, hour, minute, second at offsets 0, 4, ... 20,
// filling exactly kStoredSize bytes; fromBytes reads them back in the same order.
void DateTime::toBytes(uint8_t out[kStoredSize]) const {
    const int32_t fields[] = {year, month, day, hour, minute, second};
    for (int i = 0; i < 6; ++i) storeLE(out + 4 * i, fields[i]);
}

DateTime DateTime::fromBytes(const uint8_t in[kStoredSize]) {
    DateTime t;
    t.year = loadLE(in);
    t.month = loadLE(in + 4);
    t.day = loadLE(in + 8);
    t.hour = loadLE(in + 12);
    t.minute = loadLE(in + 16);
    t.second = loadLE(in + 20);
    return t;
}

// Compares all six fields exactly, without the two-second tolerance of compareDateTimes.
bool DateTime::sameFields(const DateTime& o) const {
    return year == o.year && month == o.month && day == o.day && hour == o.hour && minute == o.minute &&
           second == o.second;
}

int DateTime::weekday() const {
    // Months outside 1..12 would index past kMonthOffset, so they give -1. The day is not checked.
    if (month < 1 || month > 12) return -1;
    // Sakamoto's method, with floor division so that years before 1 stay consistent.
    static const int kMonthOffset[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count as months of the previous year, so that a leap day falls into
    // that year's sum. For 2024-03-01: w = 2024 + 506 - 20 + 5 + 2 + 1 = 2518, and 2518 % 7 = 5,
    // which is Friday.
    int64_t y = int64_t(year) - (month < 3 ? 1 : 0);
    // C++ division truncates toward zero; floorDiv rounds down instead, so floorDiv(-1, 4) is -1
    // and not 0.
    auto floorDiv = [](int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); };
    int64_t w = y + floorDiv(y, 4) - floorDiv(y, 100) + floorDiv(y, 400) + kMonthOffset[month - 1] + day;
    // w can be negative for early years; adding 7 before the second % keeps the result in 0..6.
    return int(((w % 7) + 7) % 7);
}

std::string DateTime::format(std::string_view pattern, int32_t utcOffsetMinutes) const {
    std::string out;
    size_t i = 0;
    while (i < pattern.size()) {
        const TokenSpelling* match = nullptr;
        // The first spelling that matches wins. Since two-letter spellings come first, "ddd" reads
        // as "dd" followed by "d".
        for (const auto& spelling : kTokens) {
            if (pattern.substr(i).starts_with(spelling.text)) {
                match = &spelling;
                break;
            }
        }
        // Characters that match no token, such as '/' or an 'a' not followed by 'p', are copied
        // one at a time.
        if (!match) {
            out += pattern[i++];
            continue;
        }
        i += std::char_traits<char>::length(match->text);
        Token t = match->token;
        // A token whose part is absent is still consumed but emits nothing; 'b' is never
        // suppressed.
        if (t != Token::UtcOffset && (isTimeToken(t) ? !hasTime() : !hasDate())) continue;

        // Hours 0 and 12 both show as 12, and 13 shows as 1.
        int hour12 = hour % 12 == 0 ? 12 : hour % 12;
        int wd = weekday();
        bool monthValid = month >= 1 && month <= 12;
        switch (t) {
        case Token::Day: out += printed("%lld", day); break;
        case Token::Day2: out += printed("%02lld", day); break;
        case Token::Month: out += printed("%lld", month); break;
        case Token::Month2: out += printed("%02lld", month); break;
        // Adding 100 before the second % keeps negative years in range: year -5 gives 95.
        case Token::Year2: out += printed("%02lld", ((year % 100) + 100) % 100); break;
        case Token::Year4: out += printed("%04lld", year); break;
        case Token::Hour12: out += printed("%lld", hour12); break;
        case Token::Hour12x2: out += printed("%02lld", hour12); break;
        case Token::Hour24: out += printed("%lld", hour); break;
        case Token::Hour24x2: out += printed("%02lld", hour); break;
        case Token::Minute: out += printed("%lld", minute); break;
        case Token::Minute2: out += printed("%02lld", minute); break;
        case Token::Second: out += printed("%lld", second); break;
        case Token::Second2: out += printed("%02lld", second); break;
        case Token::Weekday: if (wd >= 0) out += printed("%lld", wd); break;
        case Token::Weekday2: if (wd >= 0) out += printed("%02lld", wd); break;
        case Token::AmPmLetter: out += hour < 12 ? "a" : "p"; break;
        case Token::AmPmDotted: out += hour < 12 ? "a.m." : "p.m."; break;
        // monthValid guards the name table, so month 13 gives no name, while the number tokens
        // still print 13.
        case Token::MonthShort: if (monthValid) out += std::string_view(kMonthNames[month - 1]).substr(0, 3); break;
        case Token::MonthLong: if (monthValid) out += kMonthNames[month - 1]; break;
        case Token::WeekdayShort: if (wd >= 0) out += std::string_view(kWeekdayNames[wd]).substr(0, 3); break;
        case Token::WeekdayLong: if (wd >= 0) out += kWeekdayNames[wd]; break;
        // A day of 22 gives "22nd".
        case Token::DayOrdinal: out += printed("%lld", day) + ordinalSuffix(day); break;
        case Token::DayOrdinalWords: out += ordinalInWords(day); break;
        // Year 2024 gives "twenty-four", and year 2000 gives "zero".
        case Token::YearWords: out += numberInWords(((year % 100) + 100) % 100); break;
        case Token::YearFullWords: out += numberInWords(year); break;
        case Token::UtcOffset: {
            // The sign comes from the original value, and the digits from its magnitude: -330
            // gives "-0530".
            int32_t magnitude = std::abs(utcOffsetMinutes);
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "%c%02d%02d", utcOffsetMinutes < 0 ? '-' : '+',
                          int(magnitude / 60), int(magnitude % 60));
            out += buffer;
            break;
        }
        }
    }
    return out;
}

std::string DateTime::fileDateText() const {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%d/%02d/%02d %02d:%02d:%02d", int(year), int(month), int(day),
                  int(hour), int(minute), int(second));
    return buffer;
}

int compareDateTimes(const DateTime& a, const DateTime& b) {
    // A value without a date sorts before a dated one. When both lack a date, only the times
    // decide.
    if (a.hasDate() != b.hasDate()) return a.hasDate() ? 1 : -1;
    if (a.hasDate()) {
        if (a.year != b.year) return a.year < b.year ? -1 : 1;
        if (a.month != b.month) return a.month < b.month ? -1 : 1;
        if (a.day != b.day) return a.day < b.day ? -1 : 1;
    }
    if (a.hasTime() != b.hasTime()) return a.hasTime() ? 1 : -1;
    if (!a.hasTime()) return 0;
    // 64-bit arithmetic keeps out-of-range field values from overflowing.
    int64_t secondsA = int64_t(a.hour) * 3600 + int64_t(a.minute) * 60 + a.second;
    int64_t secondsB = int64_t(b.hour) * 3600 + int64_t(b.minute) * 60 + b.second;
    int64_t difference = secondsA - secondsB;
    // 10:00:00 against 10:00:01 gives 0, while against 10:00:02 it gives -1.
    if (difference > -2 && difference < 2) return 0;
    return difference < 0 ? -1 : 1;
}

namespace {
// Works from the largest scale down, reducing number modulo each scale it uses, so every group
// passed to hundredsInWords is below 1000. For example, 1,000,021 gives "one million", leaves 21,
// and ends as "one million twenty-one".
std::string magnitudeInWords(uint64_t number) {
    if (number == 0) return "zero";
    static const struct { uint64_t value; const char* name; } kScales[] = {
        {1000000000000000000ULL, "quintillion"}, {1000000000000000ULL, "quadrillion"},
        {1000000000000ULL, "trillion"},          {1000000000ULL, "billion"},
        {1000000ULL, "million"},                 {1000ULL, "thousand"},
    };
    std::string out;
    for (const auto& scale : kScales) {
        if (number >= scale.value) {
            if (!out.empty()) out += ' ';
            out += hundredsInWords(int64_t(number / scale.value)) + " " + scale.name;
            number %= scale.value;
        }
    }
    if (number) {
        if (!out.empty()) out += ' ';
        out += hundredsInWords(int64_t(number));
    }
    return out;
}
}  // namespace

std::string numberInWords(int64_t number) {
    // Negating number + 1 avoids negating the smallest int64, which has no positive counterpart.
    // For example, -5 gives 4 + 1 = 5.
    if (number < 0) return "minus " + magnitudeInWords(uint64_t(-(number + 1)) + 1);
    return magnitudeInWords(uint64_t(number));
}

std::string ordinalInWords(int64_t number) {
    std::string words = numberInWords(number);
    // start points at the first character of the last word, after a space or hyphen, so
    // "twenty-one" yields "one".
    size_t start = words.find_last_of(" -") + 1;  // npos + 1 == 0
    std::string_view last = std::string_view(words).substr(start);
    static const struct { const char* cardinal; const char* ordinal; } kIrregular[] = {
        {"one", "first"}, {"two", "second"}, {"three", "third"}, {"five", "fifth"},
        {"eight", "eighth"}, {"nine", "ninth"}, {"twelve", "twelfth"},
    };
    // Only the last word is replaced: "twenty-one" becomes "twenty-first".
    for (const auto& word : kIrregular)
        if (last == word.cardinal) return words.substr(0, start) + word.ordinal;
    // "twenty" becomes "twentieth" by dropping the 'y'.
    if (last.ends_with('y')) return words.substr(0, words.size() - 1) + "ieth";
    // "four" becomes "fourth", "hundred" becomes "hundredth", and "zero" becomes "zeroth".
    return words + "th";
}
