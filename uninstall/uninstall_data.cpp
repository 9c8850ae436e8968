/*
 * Builds the text of Uninstall.DAT. uninstallDataContent gathers the run's list, messages and
 * records into a plain structure, and uninstallDataText lays that structure out as CR LF lines.
 * The list comes first, then a [Strings] section of numbered messages, then named sections that
 * appear only when they have lines. csvLine quotes the fields of the comma-separated sections.
 */
#include "uninstall/uninstall_data.h"

#include "lib/text.h"
#include "run/run_context.h"

const int kUninstallMessageNumbers[31] = {10, 15, 20, 30, 34, 35, 49, 53, 55, 56, 57, 58, 59, 65, 67, 68,
                                          69, 70, 71, 74, 79, 80, 99, 100, 101, 104, 107, 108, 109, 110, 111};

namespace {
// An empty field is quoted so that it reads as "" and not as a missing field. Fields starting with
// a blank or an apostrophe, or ending with a blank, are quoted too.
bool needsQuotes(const std::string& f) {
    if (f.empty()) return true;
    if (f.find_first_of(",\"\t\r\n;|") != std::string::npos) return true;
    return f.front() == ' ' || f.front() == '\'' || f.back() == ' ';
}

void appendSection(std::string& out, const char* name, const std::string& lines) {
    // An empty section is left out entirely, header included; any other section is preceded by a
    // blank line.
    if (lines.empty()) return;
    out += "\r\n\r\n";
    out += name;
    out += "\r\n";
    out += lines;
}

std::string csvLines(const std::vector<std::vector<std::string>>& rows) {
    std::string out;
    for (const auto& row : rows) out += csvLine(row) + "\r\n";
    return out;
}
}  // namespace

std::string csvLine(const std::vector<std::string>& fields) {
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) out += ',';
        const std::string& f = fields[i];
        if (!needsQuotes(f)) { out += f; continue; }
        out += '"';
        for (char c : f) {
            // Quotes inside a quoted field are doubled, so a"b becomes "a""b".
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

std::string uninstallDataText(const UninstallDataContent& c) {
    std::string out;
    // List lines are joined by line breaks; one blank line then separates the list from
    // the messages.
    for (size_t i = 0; i < c.uninstallList.size(); ++i) {
        if (i) out += "\r\n";
        out += c.uninstallList[i];
    }
    out += "\r\n\r\n[Strings]\r\n";
    // Always 31 entries. A message missing from c.messages is written as an empty line, so each
    // number keeps its place.
    for (size_t i = 0; i < 31; ++i) {
        out += "~" + std::to_string(kUninstallMessageNumbers[i]) + "\r\n";
        out += (i < c.messages.size() ? c.messages[i] : std::string()) + "\r\n";
    }
    // The banner title always closes the [Strings] section as message ~999.
    out += "~999\r\n" + c.bannerTitle + "\r\n";
    appendSection(out, "[AutoClose]", csvLines(c.autoClose));
    appendSection(out, "[Associations]", c.associations);
    appendSection(out, "[Firewall]", c.firewall);
    appendSection(out, "[INF]", c.inf);
    appendSection(out, "[MSI]", c.msi);
    appendSection(out, "[Registry]", c.registry);
    appendSection(out, "[Registry2]", c.registry2);
    appendSection(out, "[ConditionalDelete]", csvLines(c.conditionalDelete));
    return out;
}

UninstallDataContent uninstallDataContent(const RunContext& run) {
    const Settings& s = run.settings;
    UninstallDataContent content;
    content.uninstallList = run.uninstallList.lines();
    // Messages are taken in the order of kUninstallMessageNumbers, so index i in content.messages
    // matches the number written before it.
    for (int n : kUninstallMessageNumbers) content.messages.push_back(utf16ToUtf8(run.message(n)));
    const UninstallRecords& r = run.records;
    content.associations = r.associations;
    content.firewall = r.firewall;
    content.inf = r.inf;
    content.msi = r.msi;
    content.registry = r.registry;
    content.registry2 = r.registry2;
    for (const AutoCloseApp& rule : s.autoCloseList)
        content.autoClose.push_back({rule.windowClass, rule.windowTitle, rule.displayName, std::to_string(rule.mode)});
    // Only conditional rules with bit 0x8 in their flags go into the file; the others are left
    // out.
    for (const ConditionalRecord& rule : s.conditionalList)
        if (rule.flags & 0x8)
            // The condition is a signed byte: 255 is "always" (-1), as the uninstaller reads it.
            content.conditionalDelete.push_back(
                {rule.name, std::to_string(int(int8_t(rule.type))), rule.value, std::to_string(rule.flags)});
    return content;
}
