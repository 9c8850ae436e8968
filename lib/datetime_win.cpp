/*
 * Converts DateTime to and from the Windows SYSTEMTIME and FILETIME structures, and reads the
 * current local time and zone offset. FILETIME conversions go through SYSTEMTIME and add a
 * local-time step only for the local forms. Failed conversions give a DateTime with no date, or
 * false.
 */
#include "lib/datetime_win.h"

DateTime dateTimeFromSystemTime(const SYSTEMTIME& time) {
    DateTime t;
    t.year = time.wYear;
    t.month = time.wMonth;
    t.day = time.wDay;
    t.hour = time.wHour;
    t.minute = time.wMinute;
    t.second = time.wSecond;
    return t;
}

SYSTEMTIME systemTimeFromDateTime(const DateTime& time) {
    SYSTEMTIME st{};
    st.wYear = WORD(time.year);
    st.wMonth = WORD(time.month);
    st.wDay = WORD(time.day);
    // A DateTime without a time (hour below 0) becomes midnight.
    st.wHour = WORD(time.hour < 0 ? 0 : time.hour);
    st.wMinute = WORD(time.minute);
    st.wSecond = WORD(time.second);
    int weekday = time.weekday();
    // wDayOfWeek gets 0 when weekday() finds no valid month.
    st.wDayOfWeek = WORD(weekday < 0 ? 0 : weekday);
    return st;
}

DateTime localDateTimeFromFileTime(const FILETIME& utc) {
    FILETIME local;
    SYSTEMTIME st;
    if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &st)) return DateTime{};
    return dateTimeFromSystemTime(st);
}

bool fileTimeFromLocalDateTime(const DateTime& local, FILETIME& utc) {
    // Out-of-range years and date-less values are refused before any system call.
    if (!local.hasDate() || local.year < 1601 || local.year > 30827) return false;
    SYSTEMTIME st = systemTimeFromDateTime(local);
    FILETIME localFileTime;
    return SystemTimeToFileTime(&st, &localFileTime) && LocalFileTimeToFileTime(&localFileTime, &utc);
}

DateTime utcDateTimeFromFileTime(const FILETIME& utc) {
    SYSTEMTIME st;
    if (!FileTimeToSystemTime(&utc, &st)) return DateTime{};
    return dateTimeFromSystemTime(st);
}

bool fileTimeFromUtcDateTime(const DateTime& time, FILETIME& utc) {
    if (!time.hasDate() || time.year < 1601 || time.year > 30827) return false;
    SYSTEMTIME st = systemTimeFromDateTime(time);
    return SystemTimeToFileTime(&st, &utc) != FALSE;
}

DateTime currentLocalDateTime() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return dateTimeFromSystemTime(st);
}

int32_t currentUtcOffsetMinutes() {
    TIME_ZONE_INFORMATION zone;
    DWORD kind = GetTimeZoneInformation(&zone);
    // A zone that cannot be read counts as UTC.
    if (kind == TIME_ZONE_ID_INVALID) return 0;
    // Bias is UTC minus local time.
    LONG bias = zone.Bias;
    // For example, Bias -60 (one hour ahead) with DaylightBias -60 during daylight saving gives
    // -120, which is returned as +120.
    if (kind == TIME_ZONE_ID_DAYLIGHT) bias += zone.DaylightBias;
    else if (kind == TIME_ZONE_ID_STANDARD) bias += zone.StandardBias;
    return -int32_t(bias);
}
