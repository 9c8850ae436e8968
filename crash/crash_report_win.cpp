#include "crash/crash_report.h"

#include "lib/fatal.h"

// Until the full crash report exists, an unhandled exception ends the run through the
// fatal-error stop with its code and address, so that it is at least seen and exits 1.
LONG WINAPI crashReportFilter(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* record = info ? info->ExceptionRecord : nullptr;
    fatalStop("Ventrolo Setup crashed.\r\nException 0x%08lX at address 0x%p.",
        record ? static_cast<unsigned long>(record->ExceptionCode) : 0ul,
        record ? record->ExceptionAddress : nullptr);
}
