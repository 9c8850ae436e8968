/*
 * Turns version facts into a readable name. NT-line versions are matched by major * 100 + minor,
 * 9x versions by their exact major and minor, and anything unmatched falls back to the raw
 * numbers. The build and the bitness are appended only for the NT line.
 */
#include "lib/windows_version.h"

namespace {

std::string ntName(const WindowsVersion& v) {
    // For example, 6.1 gives key 601, which names "7" or "Server 2008 R2".
    uint32_t key = v.major * 100 + v.minor;
    switch (key) {
    case 400: return "NT 4.0";
    case 500: return v.server ? "2000 Server" : "2000";
    case 501: return "XP";
    case 502: return v.server ? "Server 2003" : "XP";   // XP x64 Edition reports 5.2
    case 600: return v.server ? "Server 2008" : "Vista";
    case 601: return v.server ? "Server 2008 R2" : "7";
    case 602: return v.server ? "Server 2012" : "8";
    case 603: return v.server ? "Server 2012 R2" : "8.1";
    // Major 10 covers 10, 11 and several servers, and only the build tells them apart, so the
    // thresholds are checked from newest to oldest.
    case 1000:
        if (!v.server) return v.build >= 22000 ? "11" : "10";
        if (v.build >= 26100) return "Server 2025";
        if (v.build >= 20348) return "Server 2022";
        if (v.build >= 17763) return "Server 2019";
        return "Server 2016";
    default: return {};
    }
}

std::string nineXName(const WindowsVersion& v) {
    if (v.major == 4 && v.minor == 0) return "95";
    if (v.major == 4 && v.minor == 10) return "98";
    if (v.major == 4 && v.minor == 90) return "Me";
    return {};
}

}  // namespace

std::string windowsNameFor(const WindowsVersion& v) {
    std::string name = v.ntLine ? ntName(v) : nineXName(v);
    // The fallback keeps output readable: NT 10.5 gives "Windows NT 10.5", while an unmatched 9x
    // version shows just its numbers.
    if (name.empty()) name = (v.ntLine ? "NT " : "") + std::to_string(v.major) + "." + std::to_string(v.minor);
    std::string text = "Windows " + name;
    if (!v.servicePack.empty()) text += " " + v.servicePack;
    if (v.ntLine) {
        // Build 0 counts as unknown and is left out.
        if (v.build) text += " (build " + std::to_string(v.build) + ")";
        text += v.is64Bit ? ", 64-bit" : ", 32-bit";
    }
    return text;
}
