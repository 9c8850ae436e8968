/*
 * Tests DateTime. format expands pattern tokens, and the b token also uses a UTC offset given in
 * minutes. The other behaviours tested are fileDateText, the number-to-words helpers,
 * compareDateTimes with its same-day tolerance of one second, and the stored byte form. The helper
 * at builds a DateTime with hour -1 by default, which is what marks the time as missing.
 * expectFormats runs a table of cases and labels each failure with the date's file form.
 */
#include <gtest/gtest.h>

#include "lib/datetime.h"

namespace {

// Leaving hour at -1 gives a date without a time: hasTime and isKnown are both false for it.
DateTime at(int year, int month, int day, int hour = -1, int minute = 0, int second = 0) {
    DateTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    return t;
}

struct FormatCase {
    DateTime time;
    const char* pattern;
    const char* expected;
};

void expectFormats(const FormatCase* cases, size_t count, int32_t utcOffset = 0) {
    for (size_t i = 0; i < count; ++i) {
        const auto& c = cases[i];
        // Each case is formatted with the same offset. The default offset of 0 only matters to the
        // b token.
        EXPECT_EQ(c.time.format(c.pattern, utcOffset), c.expected)
            << "pattern \"" << c.pattern << "\" for " << c.time.fileDateText();
    }
}

}  // namespace

// Token meanings in these patterns: d is the day, M is the short month name, yy is the four-digit
// year, h is the 12-hour hour, ii and ss are the padded minute and second, and ap is a or p.
TEST(DateTimeFormat, PatternsInUse) {
    const DateTime morning = at(2024, 3, 5, 9, 7, 4);      // a Tuesday
    const DateTime afternoon = at(1999, 12, 31, 23, 59, 58);
    const FormatCase cases[] = {
        {morning, "d-M-yy h:ii:ssap", "5-Mar-2024 9:07:04a"},
        {afternoon, "d-M-yy h:ii:ssap", "31-Dec-1999 11:59:58p"},
        {morning, "yymmdd", "20240305"},
        {afternoon, "yymmdd", "19991231"},
        {morning, "m/d/y", "3/5/24"},
        {at(2005, 11, 12), "m/d/y", "11/12/05"},
        {morning, "m/d/y h:ii:ssap", "3/5/24 9:07:04a"},
        {afternoon, "h:ii:ssap", "11:59:58p"},
    };
    expectFormats(cases, std::size(cases));
}

// Lowercase tokens give numbers, unpadded when single and padded when doubled. Uppercase tokens
// give names and words. w counts weekdays from Sunday as 0, so Tuesday is 2. y is the year modulo
// 100, which gives "05" for 2005 and "zero" from Y for 2000. yy pads 987 to "0987".
TEST(DateTimeFormat, EveryToken) {
    const DateTime t = at(2024, 3, 5, 14, 7, 9);  // Tuesday, weekday 2
    const FormatCase cases[] = {
        {t, "d", "5"},       {t, "dd", "05"},        {t, "m", "3"},          {t, "mm", "03"},
        {t, "y", "24"},      {t, "yy", "2024"},      {t, "h", "2"},          {t, "hh", "02"},
        {t, "H", "14"},      {t, "HH", "14"},        {t, "i", "7"},          {t, "ii", "07"},
        {t, "s", "9"},       {t, "ss", "09"},        {t, "w", "2"},          {t, "ww", "02"},
        {t, "ap", "p"},      {t, "AP", "p.m."},      {t, "M", "Mar"},        {t, "MM", "March"},
        {t, "W", "Tue"},     {t, "WW", "Tuesday"},   {t, "D", "5th"},        {t, "DD", "fifth"},
        {t, "Y", "twenty-four"}, {t, "YY", "two thousand twenty-four"},
        {at(1999, 9, 21), "YY", "one thousand nine hundred ninety-nine"},
        {at(2000, 9, 21), "Y", "zero"},
        {at(2005, 9, 21), "y", "05"},
        {at(987, 9, 21), "yy", "0987"},
        {at(2023, 11, 12), "WW W w", "Sunday Sun 0"},
        {at(2000, 1, 1), "WW", "Saturday"},
        {at(2024, 2, 29), "WW", "Thursday"},
        {at(2100, 3, 1), "WW", "Monday"},   // 2100 is not a leap year
        {at(1601, 1, 1), "WW", "Monday"},
    };
    expectFormats(cases, std::size(cases));
}

// On the 12-hour clock both midnight and noon show as 12. Hour 0 is "a" and hour 12 is "p". H
// stays on the 24-hour clock and is unpadded.
TEST(DateTimeFormat, TwelveHourClockAndNoon) {
    const FormatCase cases[] = {
        {at(2024, 1, 1, 0, 0, 0), "h hh ap AP H", "12 12 a a.m. 0"},
        {at(2024, 1, 1, 11, 59, 59), "h ap", "11 a"},
        {at(2024, 1, 1, 12, 0, 0), "h ap AP", "12 p p.m."},
        {at(2024, 1, 1, 13, 0, 0), "hh ap HH", "01 p 13"},
        {at(2024, 1, 1, 23, 0, 0), "h ap", "11 p"},
    };
    expectFormats(cases, std::size(cases));
}

// The days 11 to 13 take "th". Only 1, 2 and 3, and 21, 22, 23 and 31, take st, nd or rd.
TEST(DateTimeFormat, OrdinalDays) {
    struct Case { int day; const char* digits; const char* words; };
    const Case cases[] = {
        {1, "1st", "first"},          {2, "2nd", "second"},          {3, "3rd", "third"},
        {4, "4th", "fourth"},         {5, "5th", "fifth"},           {8, "8th", "eighth"},
        {9, "9th", "ninth"},          {10, "10th", "tenth"},         {11, "11th", "eleventh"},
        {12, "12th", "twelfth"},      {13, "13th", "thirteenth"},    {20, "20th", "twentieth"},
        {21, "21st", "twenty-first"}, {22, "22nd", "twenty-second"}, {23, "23rd", "twenty-third"},
        {24, "24th", "twenty-fourth"}, {30, "30th", "thirtieth"},    {31, "31st", "thirty-first"},
    };
    for (const auto& c : cases) {
        DateTime t = at(2024, 1, c.day);
        EXPECT_EQ(t.format("D"), c.digits) << c.day;
        EXPECT_EQ(t.format("DD"), c.words) << c.day;
    }
}

// Worked case: "ddd" reads as "dd" and then "d", giving "05" followed by "5". "HHH" reads as "HH"
// and then "H", giving "1414".
TEST(DateTimeFormat, Tokenising) {
    const DateTime t = at(2024, 3, 5, 14, 7, 9);
    const FormatCase cases[] = {
        {t, "ddd", "055"},                  // longest match first
        {t, "sap", "9p"},                   // "s" then "ap"
        {t, "sa", "9a"},                    // a lone 'a' is copied
        {t, "at A.P. Ax", "at A.P. Ax"},    // neither 'a' nor 'A' alone is a token; 't' and 'x' are text
        {t, "HHH", "1414"},
        {t, "[yy]-{mm} %d", "[2024]-{03} %5"},
        {t, "", ""},
        {t, "DD of MM", "fifth of March"},
    };
    expectFormats(cases, std::size(cases));
}

// The offset in minutes becomes a sign followed by hours and minutes: 330 is 5 h 30 min, so
// "+0530". -30 gives "-0030".
TEST(DateTimeFormat, UtcOffset) {
    const DateTime t = at(2024, 3, 5, 14, 7, 9);
    EXPECT_EQ(t.format("b", 0), "+0000");
    EXPECT_EQ(t.format("b", 60), "+0100");
    EXPECT_EQ(t.format("b", 330), "+0530");
    EXPECT_EQ(t.format("b", -300), "-0500");
    EXPECT_EQ(t.format("b", -30), "-0030");
    EXPECT_EQ(DateTime{}.format("b", 120), "+0200");  // needs neither date nor time
}

// Tokens for a missing part come out empty while the text between them stays. A date with no time
// leaves " ::", and a time with no date leaves "//".
TEST(DateTimeFormat, MissingDateOrTimeLeavesTokensEmpty) {
    const DateTime dateOnly = at(2024, 3, 5);
    EXPECT_EQ(dateOnly.format("m/d/y h:ii:ssap"), "3/5/24 ::");
    DateTime timeOnly = at(0, 0, 0, 9, 7, 4);
    EXPECT_EQ(timeOnly.format("m/d/y h:ii:ssap WW D"), "// 9:07:04a  ");
}

// Every field except the year is padded to two digits, so year 999 keeps three digits.
TEST(DateTimeFormat, FileDateForm) {
    EXPECT_EQ(at(2024, 3, 5, 9, 7, 4).fileDateText(), "2024/03/05 09:07:04");
    EXPECT_EQ(at(999, 12, 31, 23, 59, 58).fileDateText(), "999/12/31 23:59:58");
}

TEST(DateTimeWords, Numbers) {
    struct Case { int64_t n; const char* cardinal; const char* ordinal; };
    const Case cases[] = {
        {0, "zero", "zeroth"},
        {14, "fourteen", "fourteenth"},
        {40, "forty", "fortieth"},
        {99, "ninety-nine", "ninety-ninth"},
        {100, "one hundred", "one hundredth"},
        {101, "one hundred one", "one hundred first"},
        {1000, "one thousand", "one thousandth"},
        {2012, "two thousand twelve", "two thousand twelfth"},
        {1000001, "one million one", "one million first"},
        {-5, "minus five", "minus fifth"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(numberInWords(c.n), c.cardinal) << c.n;
        EXPECT_EQ(ordinalInWords(c.n), c.ordinal) << c.n;
    }
    // The most negative 64-bit value is spelled out in full after "minus".
    EXPECT_EQ(numberInWords(INT64_MIN),
              "minus nine quintillion two hundred twenty-three quadrillion three hundred seventy-two trillion "
              "thirty-six billion eight hundred fifty-four million seven hundred seventy-five thousand eight "
              "hundred eight");
}

// Two times on the same date that are one second apart or less compare equal, even across a minute
// or an hour boundary. Times on different dates always compare strictly. A missing time or date
// sorts before any known one.
TEST(DateTimeCompare, SameDayTolerance) {
    struct Case { DateTime a, b; int sign; };
    const Case cases[] = {
        {at(2024, 3, 5, 10, 0, 0), at(2024, 3, 5, 10, 0, 1), 0},
        {at(2024, 3, 5, 10, 0, 1), at(2024, 3, 5, 10, 0, 0), 0},
        {at(2024, 3, 5, 10, 0, 0), at(2024, 3, 5, 10, 0, 2), -1},
        {at(2024, 3, 5, 10, 0, 2), at(2024, 3, 5, 10, 0, 0), 1},
        {at(2024, 3, 5, 9, 59, 59), at(2024, 3, 5, 10, 0, 0), 0},  // across a minute and an hour
        {at(2024, 3, 5, 10, 0, 0), at(2024, 3, 5, 9, 0, 0), 1},
        // Across midnight the days differ, so the tolerance does not apply.
        {at(2024, 3, 5, 23, 59, 59), at(2024, 3, 6, 0, 0, 0), -1},
        {at(2024, 3, 6, 0, 0, 0), at(2024, 3, 5, 23, 59, 59), 1},
        {at(2023, 12, 31, 10, 0, 0), at(2024, 1, 1, 9, 0, 0), -1},
        {at(2024, 2, 1, 10, 0, 0), at(2024, 1, 31, 10, 0, 0), 1},
        {at(2024, 3, 5), at(2024, 3, 5, 0, 0, 0), -1},   // a missing time sorts first
        {at(2024, 3, 5), at(2024, 3, 5), 0},
        {DateTime{}, at(1601, 1, 1), -1},                 // a missing date sorts first
        {DateTime{}, DateTime{}, 0},
    };
    for (const auto& c : cases) {
        int r = compareDateTimes(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a.fileDateText() << " vs " << c.b.fileDateText();
    }
}

TEST(DateTimeStorage, LittleEndianBytesRoundTrip) {
    // Negative fields and a minute far outside the normal range are stored as given, which checks
    // the raw field layout rather than a valid clock time.
    const DateTime t = at(2024, 3, 5, -1, 0x12345678, -2);
    uint8_t bytes[DateTime::kStoredSize];
    t.toBytes(bytes);
    const uint8_t expected[24] = {0xE8, 0x07, 0, 0, 3, 0, 0, 0, 5, 0, 0, 0,
                                  0xFF, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(0, memcmp(bytes, expected, sizeof bytes));
    // Reading the fixed bytes back gives the same fields, including the -1 hour that marks a
    // missing time.
    DateTime back = DateTime::fromBytes(expected);
    EXPECT_TRUE(back.sameFields(t));
    EXPECT_FALSE(back.hasTime());
    const DateTime fresh;
    EXPECT_FALSE(fresh.hasDate());
    EXPECT_FALSE(fresh.hasTime());
    EXPECT_FALSE(at(2024, 3, 5).isKnown());
    EXPECT_TRUE(at(2024, 3, 5, 0).isKnown());
}
