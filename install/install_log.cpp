#include "install/install_log.h"

#include "lib/text.h"
#include "package/header.h"

namespace {

// Code page 1252 in 0x80..0x9F; the five unassigned bytes keep their C1 code points, as
// the system's conversion does.
const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void appendLine(std::string& out, std::string_view label, std::u16string_view value) {
    out += label;
    out += utf16ToUtf8(value);
    out += "\r\n";
}

}  // namespace

std::string cp1252ToUtf8(std::string_view text) {
    if (isAscii(text)) return std::string(text);
    std::u16string wide;
    wide.reserve(text.size());
    for (char c : text) {
        auto b = uint8_t(c);
        wide += (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : char16_t(b);
    }
    return utf16ToUtf8(wide);
}

std::string upgradeOldLog(std::string_view content) {
    if (content.substr(0, kUtf8Mark.size()) == kUtf8Mark) return std::string(content);
    return std::string(kUtf8Mark) + cp1252ToUtf8(content);
}

bool hasVisibleText(std::u16string_view text) {
    for (char16_t c : text)
        if (c != u' ' && c != u'\r' && c != u'\n' && c != u'\t') return true;
    return false;
}

std::string installLogHeaderText(const InstallLogHeader& h) {
    std::string out;
    appendLine(out, "Installation log for: ", h.productName);
    out += "Install date: " + h.installDate + "\r\n";
    if (h.registersUninstaller) out += h.reinstall ? "Install type: Reinstall\r\n" : "Install type: New\r\n";
    appendLine(out, "Install location: ", h.installFolder);
    out += "Installer version: " + std::string(kInstallerVersion) + "\r\n";
    if (hasVisibleText(h.productVersion)) appendLine(out, "Product version: ", h.productVersion);
    if (hasVisibleText(h.oldVersion)) appendLine(out, "Overwriting version: ", h.oldVersion);
    appendLine(out, "Operating system: ", h.operatingSystem);
    out += "\r\n";
    return out;
}
