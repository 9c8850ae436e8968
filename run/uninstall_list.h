#pragma once
// What the run created, in order, for the uninstaller. Lines: a file's full path; "~" and
// a folder's path; "!" and a registry key.
#include <string>
#include <string_view>
#include <vector>

#include "lib/hash_list.h"

enum UninstallLineKind { kUninstallFile = 0, kUninstallFolder = 1, kUninstallRegistryKey = 2 };

class UninstallList {
public:
    // Texts of three characters or fewer (a drive root) are never recorded; a folder is
    // recorded once per run, compared without regard to case. Narrow texts follow the
    // narrow-text convention.
    void AddUninstallEntry(std::u16string_view pathOrKey, int kind);
    void AddUninstallEntry(std::string_view pathOrKey, int kind);

    const std::vector<std::string>& lines() const { return lines_; }
    void clear();

private:
    std::vector<std::string> lines_;
    HashSet<std::u16string> folders_{81, KeyCase::Insensitive};
};

// The uninstall data's record sections, each a text of complete CR LF lines, filled by the
// steps that change the system, and the font record saved as ProductFonts.
struct UninstallRecords {
    std::string associations, firewall, inf, msi, registry, registry2;
    std::string productFonts;  // "\"name\" \"file\" " per font, UTF-8
};
