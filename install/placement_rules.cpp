/*
 * Decides placement as pure functions that callers drive in order. resolveTarget turns an entry's
 * name, destination and kind into a target path through the caller's variable expander.
 * decidePlacement then checks the overwrite mode and, for some kinds, compares the entry's date or
 * version with the existing file. It also builds the log tail and says whether a skipped entry is
 * still recorded. sharedFileListEntry adds the marker for shared kinds.
 */
#include "install/placement_rules.h"

#include "install/shared_files.h"
#include "lib/paths.h"
#include "lib/text.h"
#include "lib/version.h"

const char16_t* defaultFolderVariable(uint32_t kind) {
    switch (kind) {
    case 1: return u"%SharedDir%";
    case 4: return u"%FontDir%";
    case 6: case 7: case 8: return u"%SystemDir%";
    default: return u"%InstallDir%";
    }
}

// Kinds 0, 5 and 9 to 12 are recorded.
bool isRecordedKind(uint32_t kind) { return kind == 0 || kind == 5 || (kind >= 9 && kind <= 12); }

bool isSharedKind(uint32_t kind) { return kind == 1 || (kind >= 6 && kind <= 8); }

Target resolveTarget(const TargetRequest& request, const std::function<std::u16string(const std::u16string&)>& expand) {
    Target t;
    t.name = request.name;
    std::u16string destination = request.destination;
    // A destination without a backslash is a new name in the default folder.
    if (!destination.empty() && destination.find(u'\\') == std::u16string::npos) {
        t.name = destination;
        destination.clear();
    }
    // A kind-1 entry with portableSharedFolder drops its destination and falls through to the
    // default-folder branches.
    if (request.kind == 1 && request.portableSharedFolder) destination.clear();

    if (!destination.empty()) {
        t.path = expand(destination);
        // A doubled trailing backslash left by expansion, as in "C:\P\\", is cut to one, so the
        // name is appended below.
        if (t.path.size() >= 2 && t.path.compare(t.path.size() - 2, 2, u"\\\\") == 0) t.path.pop_back();
        // A relative result such as "bin" is placed under %SharedDir% for kind 1 and under
        // %InstallDir% otherwise.
        if (!isAbsolutePath(std::u16string_view(t.path)))
            t.path = joinFolder(expand(request.kind == 1 ? u"%SharedDir%" : u"%InstallDir%"), t.path);
        // A path ending in a backslash names a folder, so the file name is added: "C:\P\bin\"
        // becomes "C:\P\bin\app.exe".
        if (!t.path.empty() && t.path.back() == u'\\') t.path += t.name;
        t.makeFolders = true;
    } else if (request.flags & kFileInUninstallDir) {
        t.path = joinFolder(expand(u"%UninstallDir%"), t.name);
    } else {
        t.path = joinFolder(expand(defaultFolderVariable(request.kind)), t.name);
        // Only the explicit-destination branch always creates folders. The uninstall-folder branch
        // never does, and the default folder does so only for recorded kinds.
        t.makeFolders = isRecordedKind(request.kind);
    }
    return t;
}

std::optional<std::u16string> sharedFileListEntry(uint32_t kind, uint32_t flags, const std::u16string& target) {
    if (!isSharedKind(kind)) return std::nullopt;
    std::u16string line = target;
    // The permanent flag wins over the kind's own marker. Kind 6 always gets the permanent marker,
    // and kind 1 gets none unless the flag is set.
    if ((flags & kFilePermanent) || kind == 6) line += kSharedMarkerPermanent;
    else if (kind == 7) line += kSharedMarkerComServer;
    else if (kind == 8) line += kSharedMarkerTypeLibrary;
    return line;
}

PlacementDecision decidePlacement(uint32_t kind, uint32_t flags, const DateTime& entryDate,
                                  const std::u16string& label, const ExistingFile& existing) {
    PlacementDecision d;
    // A permanent entry is never recorded, so recordWhenSkipped stays false for it whatever the
    // rule asks.
    const bool recorded = isRecordedKind(kind) && !(flags & kFilePermanent);
    const bool existingDated = existing.exists && existing.date.isKnown();
    auto skip = [&](std::u16string tail, bool record) {
        d.place = false;
        d.logTail = std::move(tail);
        d.recordWhenSkipped = record && recorded;
        return d;
    };

    // Mode 4 always skips silently. Mode 8 skips when the file is missing, mode 12 when it exists,
    // and mode 16 when the existing file is strictly newer. Every other mode goes straight to the
    // kind check.
    switch (flags & kFileOverwriteMask) {
    case 4:
        return skip({}, false);
    case 8:
        if (!existing.exists) return skip(u" was not installed because it does not already exist.\r\n", false);
        break;
    case 12:
        if (existing.exists) return skip(u" was not installed because it already exists.\r\n", true);
        break;
    case 16:
        // An unknown date on either side never causes this skip.
        if (entryDate.isKnown() && existingDated && compareDateTimes(existing.date, entryDate) > 0)
            return skip(u" was not installed because the existing file is newer.\r\n", true);
        break;
    default:
        break;
    }

    d.place = true;
    if (existing.exists && (kind == 1 || kind == 4)) {
        d.checkedExisting = true;
        // Equal dates count as up to date here, unlike mode 16, which needs the existing file to
        // be strictly newer.
        if (entryDate.isKnown() && existingDated && compareDateTimes(existing.date, entryDate) >= 0)
            return skip(u" is up to date.\r\n", false);
        d.logTail = u" is out of date and will be replaced.\r\n";
    } else if (existing.exists && kind >= 6 && kind <= 9) {
        d.checkedExisting = true;
        std::u16string reason;
        // The versions are compared only when both have visible text. With a label of "2.1" and an
        // existing "2.1" the result is 0, so the entry is skipped, and it is recorded only for
        // kind 9.
        if (hasVisibleText(label) && hasVisibleText(existing.version)) {
            if (compareVersions(narrowCopy(label), narrowCopy(existing.version)) <= 0)
                return skip(u" was not installed because its version (" + label + u") is not newer than " +
                                existing.version + u"\r\n",
                            kind == 9);
            reason = u"its version (" + label + u") is newer than " + existing.version;
        }
        // An entry without a date gives the date test nothing to go on.
        if (entryDate.isKnown() && existingDated) {
            std::u16string entryText = wideCopy(entryDate.fileDateText());
            std::u16string existingText = wideCopy(existing.date.fileDateText());
            if (compareDateTimes(entryDate, existing.date) <= 0)
                return skip(u" was not installed because its date (" + entryText + u") is not newer than " +
                                existingText + u".\r\n",
                            kind == 9);
            if (!reason.empty()) reason += u" and ";
            reason += u"its date (" + entryText + u") is newer than " + existingText;
        }
        // When neither test could run, for lack of version text or dates, the existing file is
        // simply replaced with the generic log line.
        d.logTail = reason.empty() ? u" is out of date and will be replaced.\r\n"
                                   : u" needs replacement because " + reason + u"\r\n";
    }
    return d;
}
