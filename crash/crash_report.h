#pragma once
#include <windows.h>

// The process's unhandled-exception filter.
LONG WINAPI crashReportFilter(EXCEPTION_POINTERS* info);
