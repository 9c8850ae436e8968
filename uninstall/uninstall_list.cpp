/*
 * Keeps one process-wide uninstall list in a function-local static, created on first use. A
 * case-insensitive set stops a folder from being recorded twice, and clearUninstallList empties
 * both the list and the set.
 */
#include "uninstall/uninstall_list.h"

#include "lib/hash_list.h"
#include "lib/text.h"

namespace {
struct UninstallListState {
    std::vector<std::string> lines;
    HashSet<std::u16string> folders{81, KeyCase::Insensitive};
};

UninstallListState& state() {
    static UninstallListState s;
    return s;
}
}  // namespace

void AddUninstallEntry(std::u16string_view pathOrKey, int kind) {
    if (pathOrKey.size() <= 3) return;
    UninstallListState& s = state();
    // A folder already in the set is dropped even if its case differs. Files and registry keys are
    // never checked for repeats.
    if (kind == kUninstallFolder && !s.folders.add(std::u16string(pathOrKey))) return;
    std::string line = narrowCopy(pathOrKey);
    if (kind == kUninstallFolder) line.insert(0, "~");
    else if (kind == kUninstallRegistryKey) line.insert(0, "!");
    s.lines.push_back(std::move(line));
}

void AddUninstallEntry(std::string_view pathOrKey, int kind) {
    if (pathOrKey.size() <= 3) return;
    // The length is checked on the narrow text before conversion, then again by the wide overload.
    AddUninstallEntry(std::u16string_view(wideCopy(pathOrKey)), kind);
}

const std::vector<std::string>& uninstallList() { return state().lines; }

void clearUninstallList() {
    state().lines.clear();
    state().folders.clear();
}
