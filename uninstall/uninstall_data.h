#pragma once
// Uninstall.DAT: the uninstall list, the messages the uninstaller shows, and the records
// of what later steps changed, as one text file beside Install.log.
#include <string>
#include <vector>

// The numbers of the messages copied into the file, in order.
extern const int kUninstallMessageNumbers[31];

struct UninstallDataContent {
    std::vector<std::string> uninstallList;          // lines as AddUninstallEntry made them
    std::vector<std::string> messages;               // UTF-8, one per kUninstallMessageNumbers entry
    std::string bannerTitle;                         // UTF-8, message ~999
    std::vector<std::vector<std::string>> autoClose; // class, title, program, mode
    std::string associations, firewall, inf, msi, registry, registry2;  // complete lines
    std::vector<std::vector<std::string>> conditionalDelete;  // specification, kind, value, flags
};

struct RunContext;

// What the run recorded for the uninstaller: its uninstall list, the messages, the
// applications to close and the conditional deletions meant for the uninstallation.
UninstallDataContent uninstallDataContent(const RunContext& run);

// The whole file, CR LF lines, no byte-order mark.
std::string uninstallDataText(const UninstallDataContent& content);

// One comma-separated line: fields quoted when they hold a separator or edge blank.
std::string csvLine(const std::vector<std::string>& fields);
