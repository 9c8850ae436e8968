/*
 * Checks that date-time conversions to and from SYSTEMTIME and FILETIME keep their fields and
 * agree with the system's time-zone offset. The first test converts fields into a DateTime and
 * back, the second converts a fixed UTC file time to local time and back again, and the third
 * compares the reported offset with the gap between the system's UTC and local clocks.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "lib/datetime_win.h"

TEST(DateTimeWin, SystemTimeFields) {
    SYSTEMTIME st{};
    st.wYear = 2024;
    st.wMonth = 3;
    st.wDay = 5;
    st.wHour = 14;
    st.wMinute = 7;
    st.wSecond = 9;
    st.wMilliseconds = 999;
    DateTime t = dateTimeFromSystemTime(st);
    EXPECT_EQ(t.fileDateText(), "2024/03/05 14:07:09");
    SYSTEMTIME back = systemTimeFromDateTime(t);
    // On the way back the day of the week is computed and milliseconds are not kept.
    EXPECT_EQ(back.wDayOfWeek, 2);  // a Tuesday, derived from the date
    EXPECT_EQ(back.wMilliseconds, 0);
    FILETIME ft;
    EXPECT_TRUE(SystemTimeToFileTime(&back, &ft));  // fields a Windows call accepts
}

// Converting through the local time zone must agree with the zone's own offset.
TEST(DateTimeWin, FileTimesAreShownInLocalTime) {
    const int32_t offset = currentUtcOffsetMinutes();
    ULARGE_INTEGER utc2000;
    utc2000.QuadPart = 125911584000000000ULL;  // 2000-01-01 00:00:00 UTC
    ULARGE_INTEGER shifted;
    // FILETIME counts 100-ns units, 10,000,000 per second, so an offset of +60 minutes adds
    // 36,000,000,000.
    shifted.QuadPart = utc2000.QuadPart + uint64_t(int64_t(offset) * 60 * 10000000LL);
    FILETIME utc{utc2000.LowPart, utc2000.HighPart};
    FILETIME expectedLocal{shifted.LowPart, shifted.HighPart};
    SYSTEMTIME expected;
    ASSERT_TRUE(FileTimeToSystemTime(&expectedLocal, &expected));

    DateTime local = localDateTimeFromFileTime(utc);
    EXPECT_TRUE(local.sameFields(dateTimeFromSystemTime(expected))) << local.fileDateText();
    // The literal text is checked only when the offset is zero, where local time equals UTC.
    if (offset == 0) {
        EXPECT_EQ(local.fileDateText(), "2000/01/01 00:00:00");
    }

    FILETIME roundTrip;
    ASSERT_TRUE(fileTimeFromLocalDateTime(local, roundTrip));
    EXPECT_EQ(CompareFileTime(&roundTrip, &utc), 0);
    DateTime noDate;
    // A default DateTime has no date, so it cannot be converted.
    EXPECT_FALSE(fileTimeFromLocalDateTime(noDate, roundTrip));
}

TEST(DateTimeWin, CurrentOffsetMatchesClocks) {
    SYSTEMTIME utcNow, localNow;
    GetSystemTime(&utcNow);
    DateTime now = currentLocalDateTime();
    GetLocalTime(&localNow);
    EXPECT_TRUE(now.isKnown());
    FILETIME a, b;
    ASSERT_TRUE(SystemTimeToFileTime(&utcNow, &a));
    ASSERT_TRUE(SystemTimeToFileTime(&localNow, &b));
    // The gap in seconds between clocks read just before and just after currentLocalDateTime.
    int64_t difference = (int64_t(ULARGE_INTEGER{{b.dwLowDateTime, b.dwHighDateTime}}.QuadPart) -
                          int64_t(ULARGE_INTEGER{{a.dwLowDateTime, a.dwHighDateTime}}.QuadPart)) / 10000000;
    // Rounded to whole minutes, the two clocks differ by exactly the offset.
    int64_t minutes = (difference + (difference < 0 ? -30 : 30)) / 60;
    EXPECT_EQ(minutes, currentUtcOffsetMinutes());
}
