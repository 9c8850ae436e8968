#pragma once
// The readable name of the running Windows for logs and messages, always beginning
// "Windows ", such as "Windows 10 (build 19045), 64-bit".
#include <cstdint>
#include <string>

struct WindowsVersion {
    uint32_t major = 0, minor = 0, build = 0;
    bool ntLine = true;          // false for Windows 95, 98 and Me
    bool server = false;         // a server product type
    bool is64Bit = false;        // the native processor is x64, ARM64 or Itanium
    std::string servicePack;     // "Service Pack 1", or empty
};

// Portable: the name for the given facts.
std::string windowsNameFor(const WindowsVersion& version);

// The running system (the real version, not the one a manifest or compatibility mode
// would show to GetVersionEx).
WindowsVersion runningWindowsVersion();
std::u16string windowsDisplayName();

// 64-bit Windows: native processor architecture x64, Itanium or ARM64 (GetNativeSystemInfo).
bool isWindows64Bit();
