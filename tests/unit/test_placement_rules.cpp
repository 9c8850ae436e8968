// The file phase's decisions as tables: overwrite modes x kinds x dates (with the
// two-second rule) x versions, rule R, destinations and shared-list markers.
#include <gtest/gtest.h>

#include <string>

#include "install/placement_rules.h"
#include "lib/text.h"

namespace {

// Fixed date of the entry being placed; a seconds value of 10 leaves room for small offsets in
// either direction.
const DateTime kDate{2024, 5, 6, 12, 0, 10};
// Only the seconds field changes, with no carry into minutes; +5 gives 12:00:15, as the log lines
// below expect.
DateTime secondsFrom(const DateTime& d, int seconds) {
    DateTime t = d;
    t.second += seconds;
    return t;
}
// A value-initialized DateTime, which the cases use for a file without a date.
const DateTime kNoDate{};

// A default ExistingFile describes a target that is not there.
ExistingFile missing() { return {}; }
// An existing target with a date and a version string, left empty when the file has no version
// resource.
ExistingFile existing(const DateTime& date, std::u16string version = {}) { return {true, date, std::move(version)}; }

// The log tail is converted to UTF-8 so that a mismatch prints readably.
std::string tail(const PlacementDecision& d) { return utf16ToUtf8(d.logTail); }

}  // namespace

// Checks each overwrite mode against kind, target state and date: whether the file is placed,
// whether a skip is recorded (rule R), and the log line.
TEST(PlacementRules, OverwriteModes) {
    struct Case {
        const char* name;
        uint32_t kind, mode;
        ExistingFile target;
        bool place, record;
        std::string line;
    };
    // Mode 0 always places, 4 never, 8 only over an existing file, 12 only when missing, and 16
    // skips only when the existing file is newer by more than two seconds; for mode 12, a skip is
    // not recorded when the kind is 1.
    const Case cases[] = {
        {"mode 0 new", 0, 0, missing(), true, false, ""},
        {"mode 0 over existing, kind 0 has no check", 0, 0, existing(kDate), true, false, ""},
        {"mode 4 never placed, no line", 0, 4, missing(), false, false, ""},
        {"mode 4 over existing", 9, 4, existing(kDate), false, false, ""},
        {"mode 8 missing", 0, 8, missing(), false, false, " was not installed because it does not already exist.\r\n"},
        {"mode 8 existing", 0, 8, existing(kDate), true, false, ""},
        {"mode 12 existing is recorded", 0, 12, existing(kDate), false, true,
         " was not installed because it already exists.\r\n"},
        {"mode 12 existing shared kind is not recorded", 1, 12, existing(kDate), false, false,
         " was not installed because it already exists.\r\n"},
        {"mode 12 missing", 0, 12, missing(), true, false, ""},
        {"mode 16 existing newer", 10, 16, existing(secondsFrom(kDate, 3)), false, true,
         " was not installed because the existing file is newer.\r\n"},
        {"mode 16 existing within two seconds", 10, 16, existing(secondsFrom(kDate, 1)), true, false, ""},
        {"mode 16 existing older", 11, 16, existing(secondsFrom(kDate, -5)), true, false, ""},
        {"mode 16 existing without a date", 12, 16, existing(kNoDate), true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The entry date is kDate and the version label is empty, so kinds that compare by version
        // do not come into play here.
        PlacementDecision d = decidePlacement(c.kind, c.mode, kDate, u"", c.target);
        EXPECT_EQ(d.place, c.place);
        EXPECT_EQ(d.recordWhenSkipped, c.record);
        EXPECT_EQ(tail(d), c.line);
    }
    // The permanent flag keeps rule R away.
    EXPECT_FALSE(decidePlacement(0, 12 | kFilePermanent, kDate, u"", existing(kDate)).recordWhenSkipped);
}

// Kinds 1 and 4 judge by date: equal within two seconds in both directions is up to date.
TEST(PlacementRules, KindsByDate) {
    // existingOffset is in seconds relative to kDate; existingDated false makes the target
    // undated.
    struct Case {
        uint32_t kind;
        int existingOffset;
        bool existingDated;
        bool place;
        std::string line;
    };
    const std::string upToDate = " is up to date.\r\n", replaced = " is out of date and will be replaced.\r\n";
    // The existing file counts as up to date when it is newer or less than two seconds older: +2
    // and -1 are up to date, while -2 is out of date and replaced.
    const Case cases[] = {
        {1, 0, true, false, upToDate},   {1, 1, true, false, upToDate},  {1, -1, true, false, upToDate},
        {1, 2, true, false, upToDate},   {1, -2, true, true, replaced},  {1, -3, true, true, replaced},
        {4, 0, true, false, upToDate},   {4, -1, true, false, upToDate}, {4, -60, true, true, replaced},
        {4, 0, false, true, replaced},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " offset " + std::to_string(c.existingOffset));
        ExistingFile target = existing(c.existingDated ? secondsFrom(kDate, c.existingOffset) : kNoDate);
        PlacementDecision d = decidePlacement(c.kind, 0, kDate, u"", target);
        EXPECT_EQ(d.place, c.place);
        // Every date-checked case sets checkedExisting, whatever the outcome.
        EXPECT_TRUE(d.checkedExisting) << "a locked file found by the check may be replaced at restart";
        EXPECT_EQ(tail(d), c.line);
        // Kinds 1 and 4 never record a skip.
        EXPECT_FALSE(d.recordWhenSkipped);
    }
    // An entry without a date is never up to date.
    EXPECT_TRUE(decidePlacement(1, 0, kNoDate, u"", existing(kDate)).place);
    // Missing target: placed without any check or line.
    PlacementDecision fresh = decidePlacement(4, 0, kDate, u"", missing());
    EXPECT_TRUE(fresh.place);
    // With no target there is nothing to compare, so no check is marked.
    EXPECT_FALSE(fresh.checkedExisting);
    EXPECT_EQ(tail(fresh), "");
}

// Kinds 6 to 9: version first, then date; both must be newer. Kind 9 is recorded when skipped.
TEST(PlacementRules, KindsByVersionAndDate) {
    // label is the new file's version; existingVersion is the target's, and an empty string means
    // it has no version resource.
    struct Case {
        const char* name;
        uint32_t kind;
        std::u16string label, existingVersion;
        int existingOffset;
        bool place, record;
        std::string line;
    };
    // d1 is kDate as formatted in the log, and d0 is five seconds earlier.
    const std::string d1 = "2024/05/06 12:00:10", d0 = "2024/05/06 12:00:05";
    // Versions compare part by part as numbers, so 1.10 is newer than 1.9; with a blank label or
    // no existing version, the date alone decides, using the same two-second margin.
    const Case cases[] = {
        {"same version, kind 9 recorded", 9, u"2.1", u"2.1", -60, false, true,
         " was not installed because its version (2.1) is not newer than 2.1\r\n"},
        {"older version, kind 6", 6, u"1.9", u"2.0", -60, false, false,
         " was not installed because its version (1.9) is not newer than 2.0\r\n"},
        {"newer version, older date", 7, u"3.0", u"2.0", 5, false, false,
         " was not installed because its date (2024/05/06 12:00:10) is not newer than 2024/05/06 12:00:15.\r\n"},
        {"newer version and date", 8, u"3.0", u"2.0", -5, true, false,
         " needs replacement because its version (3.0) is newer than 2.0 and its date (" + d1 +
             ") is newer than " + d0 + "\r\n"},
        {"no version resource: date decides", 9, u"3.0", u"", -5, true, false,
         " needs replacement because its date (" + d1 + ") is newer than " + d0 + "\r\n"},
        {"blank label: date decides, equal within 2 s", 9, u" \t", u"1.0", -1, false, true,
         " was not installed because its date (" + d1 + ") is not newer than 2024/05/06 12:00:09.\r\n"},
        {"newer version, existing undated", 6, u"1.10", u"1.9", 0, true, false,
         " needs replacement because its version (1.10) is newer than 1.9\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the undated case is picked out by its name; every other case dates the target
        // relative to kDate.
        DateTime existingDate = c.name == std::string("newer version, existing undated") ? kNoDate
                                                                                         : secondsFrom(kDate, c.existingOffset);
        PlacementDecision d = decidePlacement(c.kind, 0, kDate, c.label, existing(existingDate, c.existingVersion));
        EXPECT_EQ(d.place, c.place);
        EXPECT_EQ(d.recordWhenSkipped, c.record);
        EXPECT_EQ(tail(d), c.line);
    }
    // Kinds 10 to 12 and 0, 5 have no check at all.
    for (uint32_t kind : {0u, 5u, 10u, 11u, 12u}) {
        // The existing file is newer by version and 100 seconds by date, and it is still placed.
        PlacementDecision d = decidePlacement(kind, 0, kDate, u"9.9", existing(secondsFrom(kDate, 100), u"10.0"));
        EXPECT_TRUE(d.place) << kind;
        EXPECT_EQ(tail(d), "") << kind;
        EXPECT_FALSE(d.checkedExisting) << kind;
    }
}

TEST(PlacementRules, TargetsAndFolders) {
    // Stands in for folder-token expansion with fixed paths, so the expected targets are fully
    // known.
    auto expand = [](const std::u16string& text) {
        std::u16string out = text;
        replaceToken(out, u"%InstallDir%", std::u16string(u"C:\\App"));
        replaceToken(out, u"%SharedDir%", std::u16string(u"C:\\Common\\Shared"));
        replaceToken(out, u"%SystemDir%", std::u16string(u"C:\\Windows\\System32"));
        replaceToken(out, u"%FontDir%", std::u16string(u"C:\\Windows\\Fonts"));
        replaceToken(out, u"%UninstallDir%", std::u16string(u"C:\\App\\Uninst"));
        return out;
    };
    struct Case {
        const char* name;
        std::u16string fileName, destination;
        uint32_t kind, flags;
        bool portableShared;
        std::u16string path, name2;
        bool makeFolders;
    };
    // name2 is the stored file name: a bare destination renames the file, while a destination with
    // a folder keeps the source name; relative destinations resolve against the shared folder for
    // kind 1 and the install folder for kind 0.
    const Case cases[] = {
        {"kind 0 default", u"a.exe", u"", 0, 0, false, u"C:\\App\\a.exe", u"a.exe", true},
        {"bare destination renames", u"a.exe", u"b.exe", 0, 0, false, u"C:\\App\\b.exe", u"b.exe", true},
        {"subfolder with trailing backslash", u"a.exe", u"%InstallDir%\\bin\\", 0, 0, false,
         u"C:\\App\\bin\\a.exe", u"a.exe", true},
        {"doubled backslash collapses", u"a.exe", u"%InstallDir%\\bin\\\\", 0, 0, false,
         u"C:\\App\\bin\\a.exe", u"a.exe", true},
        {"relative kind 1 against shared", u"s.dll", u"sub\\s2.dll", 1, 0, false,
         u"C:\\Common\\Shared\\sub\\s2.dll", u"s.dll", true},
        {"relative kind 0 against install", u"s.dll", u"sub\\s2.dll", 0, 0, false,
         u"C:\\App\\sub\\s2.dll", u"s.dll", true},
        {"kind 1 on removable ignores destination", u"s.dll", u"D:\\x\\", 1, 0, true,
         u"C:\\Common\\Shared\\s.dll", u"s.dll", false},
        {"uninstall folder flag", u"u.ico", u"", 0, kFileInUninstallDir, false, u"C:\\App\\Uninst\\u.ico", u"u.ico",
         false},
        {"kind 4 fonts", u"f.ttf", u"", 4, 0, false, u"C:\\Windows\\Fonts\\f.ttf", u"f.ttf", false},
        {"kind 7 system", u"c.dll", u"", 7, 0, false, u"C:\\Windows\\System32\\c.dll", u"c.dll", false},
        {"kind 12 applet", u"p.cpl", u"", 12, 0, false, u"C:\\App\\p.cpl", u"p.cpl", true},
        {"absolute destination", u"x.txt", u"D:\\Data\\", 0, 0, false, u"D:\\Data\\x.txt", u"x.txt", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // portableShared makes kind 1 ignore its destination and create no folders.
        TargetRequest r{c.fileName, c.destination, c.kind, c.flags, c.portableShared};
        Target t = resolveTarget(r, expand);
        EXPECT_EQ(utf16ToUtf8(t.path), utf16ToUtf8(c.path));
        EXPECT_EQ(utf16ToUtf8(t.name), utf16ToUtf8(c.name2));
        EXPECT_EQ(t.makeFolders, c.makeFolders);
    }
}

TEST(PlacementRules, SharedListMarkers) {
    const std::u16string t = u"C:\\S\\x.dll";
    // A plain kind 1 entry is the target path with no marker.
    EXPECT_EQ(sharedFileListEntry(1, 0, t), u"C:\\S\\x.dll");
    // The permanent flag, like kind 6, appends a trailing space.
    EXPECT_EQ(sharedFileListEntry(1, kFilePermanent, t), u"C:\\S\\x.dll ");
    EXPECT_EQ(sharedFileListEntry(6, 0, t), u"C:\\S\\x.dll ");
    // Kind 7 appends '^' and kind 8 appends U+00A9; non-ASCII paths get the same marker.
    EXPECT_EQ(sharedFileListEntry(7, 0, t), u"C:\\S\\x.dll^");
    EXPECT_EQ(sharedFileListEntry(8, 0, t), u"C:\\S\\x.dll\u00A9");
    EXPECT_EQ(sharedFileListEntry(8, 0, u"C:\\\u00e9.tlb"), u"C:\\\u00e9.tlb\u00A9");
    // For these kinds no shared-list entry is produced, and the result converts to false.
    for (uint32_t kind : {0u, 2u, 4u, 5u, 9u, 10u, 11u, 12u}) EXPECT_FALSE(sharedFileListEntry(kind, 0, t)) << kind;
}
