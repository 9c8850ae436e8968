/*
 * Prepares the portable text of Install.log: it decides whether an existing log must be converted
 * to UTF-8, and it builds the header lines of one log block. UTF-16 values are stored as UTF-8,
 * and every line ends in "\r\n".
 */
#include "install/install_log.h"

#include "lib/text.h"
#include "lib/installer_version.h"

namespace {

void appendLine(std::string& out, std::string_view label, std::u16string_view value) {
    out += label;
    out += utf16ToUtf8(value);
    out += "\r\n";
}

}  // namespace

std::string upgradeOldLog(std::string_view content) {
    // Content that starts with the three mark bytes is returned unchanged. Anything else,
    // including empty content, gets the mark in front of its code page 1252 text converted to
    // UTF-8.
    if (content.substr(0, kUtf8Mark.size()) == kUtf8Mark) return std::string(content);
    return std::string(kUtf8Mark) + cp1252ToUtf8(content);
}


std::string installLogHeaderText(const InstallLogHeader& h) {
    std::string out;
    appendLine(out, "Installation log for: ", h.productName);
    out += "Install date: " + h.installDate + "\r\n";
    // The install type line needs registersUninstaller; without it, reinstall adds nothing.
    if (h.registersUninstaller) out += h.reinstall ? "Install type: Reinstall\r\n" : "Install type: New\r\n";
    appendLine(out, "Install location: ", h.installFolder);
    out += "Installer version: " + std::string(kInstallerVersion) + "\r\n";
    if (hasVisibleText(h.productVersion)) appendLine(out, "Product version: ", h.productVersion);
    if (hasVisibleText(h.oldVersion)) appendLine(out, "Overwriting version: ", h.oldVersion);
    appendLine(out, "Operating system: ", h.operatingSystem);
    out += "\r\n";
    return out;
}
