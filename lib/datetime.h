#pragma once
// DateTime: six signed 32-bit fields, stored in packages as 24 little-endian bytes.
// A month of 0 means no date; an hour below 0 means no time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct DateTime {
    static constexpr size_t kStoredSize = 24;

    int32_t year = 0;
    int32_t month = 0;   // 1..12; 0 = no date
    int32_t day = 0;
    int32_t hour = -1;   // 0..23; below 0 = no time
    int32_t minute = 0;
    int32_t second = 0;

    bool hasDate() const { return month != 0; }
    bool hasTime() const { return hour >= 0; }
    // Date tests of the file placement rules act only on known dates.
    bool isKnown() const { return hasDate() && hasTime(); }
    bool operator==(const DateTime&) const = default;

    void toBytes(uint8_t out[kStoredSize]) const;
    static DateTime fromBytes(const uint8_t in[kStoredSize]);

    // 0 = Sunday .. 6 = Saturday, from the Gregorian calendar; -1 when there is no valid date.
    int weekday() const;

    // Text from a pattern. Tokens (the longest match wins, so "dd" is one token and "ddd"
    // is "dd" then "d"):
    //   d dd     day                      m mm   month number
    //   y        year, last two digits    yy     year, four digits
    //   h hh     hour, 12-hour clock (0 and 12 show as 12)
    //   H HH     hour, 24-hour clock      i ii   minutes      s ss   seconds
    //   w ww     weekday number, 0 = Sunday
    //   ap       "a" before noon, "p" from noon     AP  "a.m." / "p.m."
    //   M MM     "Mar" / "March"          W WW   "Sun" / "Sunday"
    //   D        ordinal day: "1st", "2nd", "3rd", "4th", "11th", "21st"
    //   DD       ordinal day in words: "first", "twelfth", "twenty-first", "thirtieth"
    //   Y        the last two digits of the year in words: 2024 gives "twenty-four"
    //   YY       the whole year as a number in words: "two thousand twenty-four",
    //            1999 gives "one thousand nine hundred ninety-nine"
    //   b        UTC offset as sign and hours, minutes: "+0100", "-0530"
    // Doubled number tokens are zero-padded to two digits (yy to four). Every other
    // character is copied, including an 'a' or 'A' not followed by 'p' / 'P'. A date token
    // on a DateTime without date, or a time token without time, gives nothing.
    // utcOffsetMinutes is local time minus UTC, used only by 'b'.
    std::string format(std::string_view pattern, int32_t utcOffsetMinutes = 0) const;

    // The file-date form of log lines: "%d/%02d/%02d %02d:%02d:%02d", year first.
    std::string fileDateText() const;

    bool sameFields(const DateTime& other) const;
};

// Orders two DateTimes: <0, 0 or >0. Dates compare by year, month, day; a missing date
// sorts first. On the same day times compare by time of day, a missing time sorts first,
// and two times less than 2 seconds apart compare equal (file systems that keep
// two-second times must not make a file look changed). Because of that tolerance the
// relation is not transitive: use it to test "newer", not to sort.
int compareDateTimes(const DateTime& a, const DateTime& b);

// English words for a non-negative number ("nine hundred ninety-nine") and its ordinal
// ("twenty-first"); negative numbers get "minus ".
std::string numberInWords(int64_t number);
std::string ordinalInWords(int64_t number);
