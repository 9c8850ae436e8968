/*
 * Records created files, folders and registry keys as narrow lines, with a one-character prefix
 * for folders and keys.
 */
#include "run/uninstall_list.h"

#include "lib/text.h"

void UninstallList::AddUninstallEntry(std::u16string_view pathOrKey, int kind) {
    if (pathOrKey.size() <= 3) return;
    // A folder already added in this run makes the add return false, so the folder is not recorded
    // twice.
    if (kind == kUninstallFolder && !folders_.add(std::u16string(pathOrKey))) return;
    std::string line = narrowCopy(pathOrKey);
    if (kind == kUninstallFolder) line.insert(0, "~");
    else if (kind == kUninstallRegistryKey) line.insert(0, "!");
    lines_.push_back(std::move(line));
}

void UninstallList::AddUninstallEntry(std::string_view pathOrKey, int kind) {
    if (pathOrKey.size() <= 3) return;
    AddUninstallEntry(std::u16string_view(wideCopy(pathOrKey)), kind);
}

void UninstallList::clear() {
    lines_.clear();
    folders_.clear();
}
