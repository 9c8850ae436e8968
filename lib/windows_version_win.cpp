/*
 * Reads the running system's version, preferring ntdll's RtlGetVersion and falling back to
 * GetVersionExW, and fills WindowsVersion for the portable naming code. Bitness comes separately
 * from the native processor architecture, so a 32-bit process on 64-bit Windows still reports
 * 64-bit.
 */
#include "lib/windows_version.h"

#include <windows.h>

#include "lib/text.h"
#include "lib/win32.h"

bool isWindows64Bit() {
    SYSTEM_INFO info;
    // GetNativeSystemInfo reports the machine's architecture even inside a WOW64 process, where
    // GetSystemInfo would report the emulated one.
    GetNativeSystemInfo(&info);
    switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
    case PROCESSOR_ARCHITECTURE_IA64:
    case 12:  // PROCESSOR_ARCHITECTURE_ARM64
        return true;
    default:
        return false;
    }
}

WindowsVersion runningWindowsVersion() {
    WindowsVersion version;
    version.is64Bit = isWindows64Bit();
    OSVERSIONINFOEXW info = {};
    info.dwOSVersionInfoSize = sizeof info;
    // RtlGetVersion is not subject to the manifest's compatibility shims.
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto rtlGetVersion = ntdll ? reinterpret_cast<RtlGetVersionFn>(
                                     reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                               : nullptr;
    // A missing function or a nonzero status leads to the fallback, and the structure is cleared
    // first so nothing from the failed call remains.
    if (!rtlGetVersion || rtlGetVersion(&info) != 0) {
        info = {};
        info.dwOSVersionInfoSize = sizeof info;
        // If both calls fail, the defaults stand: NT line, version 0.0, which names as "Windows NT
        // 0.0" with only the bitness added.
        if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) return version;
    }
    version.major = info.dwMajorVersion;
    version.minor = info.dwMinorVersion;
    version.ntLine = info.dwPlatformId == VER_PLATFORM_WIN32_NT;
    // On the 9x line only the low word of dwBuildNumber holds the build, so the high word is
    // masked off.
    version.build = version.ntLine ? info.dwBuildNumber : (info.dwBuildNumber & 0xFFFF);
    // A product type of 0 is not treated as a server.
    version.server = info.wProductType != VER_NT_WORKSTATION && info.wProductType != 0;
    version.servicePack = utf16ToUtf8(c16(info.szCSDVersion));
    return version;
}

std::u16string windowsDisplayName() { return utf8ToUtf16(windowsNameFor(runningWindowsVersion())); }
