/*
 * Checks the registry-path parser and the registry-list line format against tables of cases. Each
 * case goes through the parser and its result is compared field by field, with a trace or streamed
 * message naming the input that failed. The first two tests cover path text: root prefixes, the
 * all-users marker, splitting off a value name and user-hive names. The rest cover how a
 * comma-separated list line is classified, how its data becomes bytes for a type number, and how a
 * record is turned into CRLF lines.
 */
#include <gtest/gtest.h>

#include "lib/registry.h"
#include "package/registry_list.h"

namespace {

TEST(KeyPathSyntax, PrefixesRootsAndAllUsers) {
    // One expected parse; when ok is false the root, allUsers and subkey columns are never
    // compared, so they are left at empty values.
    struct Case {
        const char16_t* text;
        bool ok;
        RegistryRoot root;
        bool allUsers;
        const char16_t* subkey;
    };
    const Case cases[] = {
        {u"\\HKLM\\Software\\X", true, RegistryRoot::LocalMachine, false, u"Software\\X"},
        {u"HKCU\\Software\\X", true, RegistryRoot::CurrentUser, false, u"Software\\X"},
        {u"\\hkcr\\.txt", true, RegistryRoot::ClassesRoot, false, u".txt"},
        {u"\\HKU\\S-1-5-18\\Env", true, RegistryRoot::Users, false, u"S-1-5-18\\Env"},
        {u"\\HKCC\\Software", true, RegistryRoot::CurrentConfig, false, u"Software"},
        {u"\\HKDD\\PerfStats", true, RegistryRoot::DynData, false, u"PerfStats"},
        {u"\\HKEY_LOCAL_MACHINE\\Software", true, RegistryRoot::LocalMachine, false, u"Software"},
        {u"\\HKAU\\Software\\X", true, RegistryRoot::Users, true, u"Software\\X"},
        {u"\\HKLM", true, RegistryRoot::LocalMachine, false, u""},          // the root itself
        {u"\\HKLM\\", true, RegistryRoot::LocalMachine, false, u""},
        {u"\\HKLMX\\Software", false, {}, false, u""},                       // a longer name is not the prefix
        {u"\\HKXX\\Software", false, {}, false, u""},
        {u"Software\\X", false, {}, false, u""},
        {u"", false, {}, false, u""},
    };
    for (const Case& c : cases) {
        KeyPath k;
        bool ok = parseKeyPath(c.text, k);
        // SCOPED_TRACE takes a narrow string, so the char16_t text is narrowed code unit by code
        // unit, which reads correctly for the ASCII inputs used here.
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        // ASSERT stops the test at the first case whose success differs, because comparing the
        // fields of a failed parse would mean nothing.
        ASSERT_EQ(ok, c.ok);
        if (!ok) continue;
        EXPECT_EQ(k.root, c.root);
        EXPECT_EQ(k.allUsers, c.allUsers);
        EXPECT_EQ(k.subkey, c.subkey);
    }
    KeyPath k;
    std::u16string value;
    // The value name is whatever follows the last backslash and the key keeps the rest, so this
    // path splits into subkey Software\Vendor and value Folder.
    ASSERT_TRUE(parseValuePath(u"\\HKCU\\Software\\Vendor\\Folder", k, value));
    EXPECT_EQ(k.subkey, u"Software\\Vendor");
    EXPECT_EQ(value, u"Folder");
    // The prefix comes back in the short upper-case form with a backslash on both sides, although
    // the parser also accepts lower case and the long HKEY_ names.
    EXPECT_EQ(keyPathPrefix(RegistryRoot::ClassesRoot), u"\\HKCR\\");
}

TEST(KeyPathSyntax, UserHivesLeaveOutDefaultAndClasses) {
    // Only per-user SIDs count as user hives: .DEFAULT in either case, the _Classes companion hive
    // and an empty name are all refused.
    EXPECT_TRUE(isUserHiveName(u"S-1-5-21-1-2-3-1000"));
    EXPECT_FALSE(isUserHiveName(u".DEFAULT"));
    EXPECT_FALSE(isUserHiveName(u".default"));
    EXPECT_FALSE(isUserHiveName(u"S-1-5-21-1-2-3-1000_Classes"));
    EXPECT_FALSE(isUserHiveName(u""));
}

TEST(RegistryList, FieldCountsDecideTheKind) {
    using K = RegistryListEntry::Kind;
    struct Case { const char* line; K kind; bool write; };
    // A line is a Key with one field, a Value with exactly six, Blank when empty or only spaces,
    // and Illegal for any other count; write is set only when the fifth field is exactly "1", so "
    // 1" does not count.
    const Case cases[] = {
        {"\\HKLM\\Software\\X", K::Key, false},
        {"   ", K::Blank, false},
        {"", K::Blank, false},
        {"\\HKLM\\Software\\X,Name,1,text,1,1", K::Value, true},
        {"\\HKLM\\Software\\X,Name,1,text,0,1", K::Value, false},
        {"\\HKLM\\Software\\X,Name,1,text, 1,1", K::Value, false},    // the flag is exactly "1"
        {"\\HKLM\\Software\\X,Name,1,text,1", K::Illegal, false},     // five fields
        {"\\HKLM\\Software\\X,Name,1,a,b,1,1", K::Illegal, false},    // seven fields
        {"a,b", K::Illegal, false},
    };
    for (const Case& c : cases) {
        RegistryListEntry e = parseRegistryListEntry(c.line);
        EXPECT_EQ(e.kind, c.kind) << c.line;
        EXPECT_EQ(e.write, c.write) << c.line;
    }
    // The fields split in order into key path, value name, type, data and the write flag; type "4"
    // maps to the number 4 and the data stays as text.
    RegistryListEntry e = parseRegistryListEntry("\\HKCU\\Software\\X,Count,4,42,1,0");
    EXPECT_EQ(e.keyPath, "\\HKCU\\Software\\X");
    EXPECT_EQ(e.valueName, "Count");
    EXPECT_EQ(registryListType(e.typeField), 4);
    EXPECT_EQ(e.data, "42");
}

TEST(RegistryList, DataFitsItsTypeOrIsRefused) {
    // type is the registry-list type number: 3 takes hex pairs, 4 a 32-bit integer and 11 a 64-bit
    // integer, and the integers are written little-endian.
    struct Case { int type; const char* data; bool ok; std::vector<uint8_t> bytes; };
    // Hex digits may be in either case but must come in pairs, and empty hex gives no bytes. A
    // 32-bit number may run from -2147483648 to 4294967295, so -1 becomes four 0xFF bytes, while
    // empty text or trailing letters are refused. 4294967296 fits only type 11, where it becomes
    // 0,0,0,0,1,0,0,0.
    const Case cases[] = {
        {3, "00ff10Ab", true, {0x00, 0xFF, 0x10, 0xAB}},
        {3, "", true, {}},
        {3, "abc", false, {}},                 // odd count
        {3, "zz", false, {}},
        {4, "42", true, {42, 0, 0, 0}},
        {4, "4294967295", true, {0xFF, 0xFF, 0xFF, 0xFF}},
        {4, "4294967296", false, {}},
        {4, "-1", true, {0xFF, 0xFF, 0xFF, 0xFF}},
        {4, "-2147483649", false, {}},
        {4, "twelve", false, {}},
        {4, "", false, {}},
        {4, "12x", false, {}},
        {11, "4294967296", true, {0, 0, 0, 0, 1, 0, 0, 0}},
        {11, "18446744073709551616", false, {}},
        {11, "-1", true, std::vector<uint8_t>(8, 0xFF)},
    };
    for (const Case& c : cases) {
        // A fresh vector for each case keeps bytes from an earlier case out of the comparison.
        std::vector<uint8_t> bytes;
        EXPECT_EQ(registryListBytes(c.type, c.data, bytes), c.ok) << c.type << " " << c.data;
        // Bytes are compared only on success; what a refusal leaves in the vector is not checked.
        if (c.ok) {
            EXPECT_EQ(bytes, c.bytes) << c.type << " " << c.data;
        }
    }
    // An unlisted number such as "7" maps to 0 just as non-numeric text does, while "11" is kept.
    EXPECT_EQ(registryListType("7"), 0);
    EXPECT_EQ(registryListType("x"), 0);
    EXPECT_EQ(registryListType("11"), 11);
}

TEST(RegistryList, RecordIsCompleteCrLfLines) {
    // Lone LF and CRLF endings both become CRLF and an unterminated last line gets one, but an
    // empty record stays empty rather than becoming a single CRLF.
    EXPECT_EQ(registryListRecord("a\nb\r\nc"), "a\r\nb\r\nc\r\n");
    EXPECT_EQ(registryListRecord("a\r\n"), "a\r\n");
    EXPECT_EQ(registryListRecord(""), "");
}

}  // namespace
