#pragma once
// DateTime from and to the system's time structures, in local time.
#include <windows.h>

#include "lib/datetime.h"

DateTime dateTimeFromSystemTime(const SYSTEMTIME& time);
// The fields of a DateTime with a date and a time; weekday and milliseconds are derived / 0.
SYSTEMTIME systemTimeFromDateTime(const DateTime& time);

// A file time as the file system keeps it (UTC) shown in local time, the way the file
// placement rules and the log read file dates. No date when the value cannot be converted.
DateTime localDateTimeFromFileTime(const FILETIME& utc);
// The reverse, for giving a file a local date; false when the fields are out of range.
bool fileTimeFromLocalDateTime(const DateTime& local, FILETIME& utc);

// Package file dates are UTC, so that a package means the same instant in every zone.
DateTime utcDateTimeFromFileTime(const FILETIME& utc);
bool fileTimeFromUtcDateTime(const DateTime& time, FILETIME& utc);
DateTime currentLocalDateTime();
// Local time minus UTC in minutes, daylight saving included ("b" of DateTime::format).
int32_t currentUtcOffsetMinutes();
