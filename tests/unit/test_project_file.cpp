// The builder's project files: what each key puts into the package's settings, and the
// "file:line: key: reason" errors for bad input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "builder/project.h"
#include "package_test_support.h"

namespace fs = std::filesystem;

namespace {
// A small default table, so that message counts and texts follow from the test itself.
const char* const kDefaults = "[messages]\n0 = \"<product> Setup\"\n13 = \"Corrupt, code %d\"\n";

// A folder of its own per test, with the project written as ventrolo.toml.
class ProjectFolder {
public:
    // mkdtemp replaces the trailing XXXXXX with unique characters and creates the folder, so tests
    // never share files. It needs a writable buffer, which pattern.data() gives on a non-const
    // string.
    ProjectFolder() {
        std::string pattern = (fs::path(testing::TempDir()) / "ventrolo-project-XXXXXX").string();
        folder_ = mkdtemp(pattern.data());
    }
    // The error_code overload of remove_all reports failures in ec instead of throwing, so cleanup
    // cannot throw from a destructor.
    ~ProjectFolder() {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    // Parent folders are created first, so names such as "files/a.txt" work. Binary mode writes
    // the text byte for byte, with no newline translation.
    void write(const std::string& name, const std::string& text) const {
        fs::create_directories((folder_ / name).parent_path());
        std::ofstream(folder_ / name, std::ios::binary) << text;
    }
    std::string projectPath() const { return (folder_ / "ventrolo.toml").string(); }
    // Writes the text as the project file, replacing any earlier one, then loads it with kDefaults
    // as the default message table. The content argument is filled in place; the result carries
    // ok, error, warnings and the sources.
    ProjectResult load(const std::string& project, PackageContent& content) const {
        write("ventrolo.toml", project);
        return loadProject(projectPath(), kDefaults, content);
    }

private:
    fs::path folder_;
};

const char* const kProduct = "[product]\nname = \"Hello\"\n";

// Sets bit n of the word for each listed number. For example, bits({0, 5, 63}) = 1 | 32 | 1 << 63.
// Shifting a 64-bit 1 keeps bit 63 defined.
uint64_t bits(std::initializer_list<int> numbers) {
    uint64_t word = 0;
    for (int n : numbers) word |= uint64_t(1) << n;
    return word;
}

// One settings test: a name for the trace, the project text after kProduct, and a check run on the
// loaded content.
struct SettingsCase {
    const char* name;
    std::string project;  // appended to kProduct
    std::function<void(const PackageContent&)> check;
};

// Each case gets a fresh folder holding files/licence.txt and files/a.txt. It loads kProduct plus
// the case text, then calls readProjectFiles to read the contents of the files the project names.
// A failed ASSERT returns from runCases, so later cases do not run. SCOPED_TRACE puts the case
// name on every failure.
void runCases(const std::vector<SettingsCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectFolder folder;
        folder.write("files/licence.txt", "licence text");
        folder.write("files/a.txt", "alpha");
        PackageContent content;
        ProjectResult result = folder.load(kProduct + c.project, content);
        ASSERT_TRUE(result.ok) << result.error;
        std::string error;
        ASSERT_TRUE(readProjectFiles(result, content, error)) << error;
        c.check(content);
    }
}
}  // namespace

// Only [product].name is given, so every other field must come out at its default.
TEST(ProjectFile, MinimalProjectTakesTheDefaults) {
    ProjectFolder folder;
    PackageContent c;
    ProjectResult result = folder.load(kProduct, c);
    ASSERT_TRUE(result.ok) << result.error;
    const Settings& s = c.settings;
    EXPECT_EQ(s.productName, "Hello");
    // Default product flags are bits 2, 5, 7, 32 and 34. Bit 5 follows the compress setting.
    EXPECT_EQ(s.ProductFlags, bits({2, 5, 7, 32, 34}));
    EXPECT_EQ(s.TitleSize, 24);
    EXPECT_EQ(s.TopColor, 0x800000u);
    EXPECT_EQ(s.BottomColor, 0u);
    for (uint32_t style : s.pageStyles) EXPECT_EQ(style, 1u);
    EXPECT_EQ(s.minimumProgressTime, 0);
    EXPECT_TRUE(s.DisplayVersion.empty());
    EXPECT_TRUE(s.licences.empty());
    EXPECT_TRUE(s.conditionalList.empty());
    EXPECT_TRUE(s.associations.empty());
    EXPECT_TRUE(s.shortcuts.empty());
    EXPECT_TRUE(s.extraUninstallValues.empty());
    EXPECT_TRUE(s.autoCloseList.empty());
    EXPECT_TRUE(c.files.empty());
    // The default block size is 1 MiB.
    EXPECT_EQ(c.blockSize, size_t(1) << 20);
    EXPECT_EQ(c.productFlags2, 0u);
    // One language, the default table's highest number + 1 strings, gaps empty.
    ASSERT_EQ(s.languages, std::vector<std::u16string>{u"English"});
    // kDefaults numbers its messages up to 13, so 13 + 1 = 14 strings exist. The unnumbered ones
    // in between stay empty.
    ASSERT_EQ(s.stringCount, 14);
    EXPECT_EQ(s.strings[0], u"<product> Setup");
    EXPECT_EQ(s.strings[13], u"Corrupt, code %d");
    EXPECT_TRUE(s.strings[5].empty());
}

TEST(ProjectFile, MainKeysFillTheirFields) {
    runCases({
        {"texts, narrow and wide",
         "version = \"2.5\"\npublisher = \"Caf\xC3\xA9 Ltd\"\ninstall_folder = \"%ProgramFiles%\\\\Hello\"\n"
         "start_menu_folder = \"Hello Tools\"\n",
         [](const PackageContent& c) {
             // A plain ASCII text is stored unchanged with no marker.
             EXPECT_EQ(c.settings.DisplayVersion, "2.5");
             // Narrow texts beyond ASCII carry the UTF-8 marker.
             EXPECT_EQ(c.settings.Publisher, "|Caf\xC3\xA9 Ltd");
             // Wide fields hold UTF-16. The doubled backslash escape in TOML becomes a single
             // backslash.
             EXPECT_EQ(c.settings.defaultInstallFolder, u"%ProgramFiles%\\Hello");
             EXPECT_EQ(c.settings.ProductStartMenu, u"Hello Tools");
         }},
        {"product name in Windows-1252", "",
         [](const PackageContent& c) { EXPECT_EQ(c.settings.productName, "Hello"); }},
        {"numbers, a float and the flag list",
         "[settings]\nminimum_progress_ms = 9999\nbitmap_size = 100\ntitle_size = 9.5\nbitness = 1\n"
         "product_flags = [0, 63]\n",
         [](const PackageContent& c) {
             // 9999 is the top of the accepted range for minimum_progress_ms, so it loads.
             EXPECT_EQ(c.settings.minimumProgressTime, 9999);
             EXPECT_EQ(c.settings.BitmapSize, 100);
             EXPECT_EQ(c.settings.TitleSize, 9.5);
             EXPECT_EQ(c.settings.Bitness, 1);
             // The list is the whole word; bit 5 follows the compress setting (on by default).
             EXPECT_EQ(c.settings.ProductFlags, bits({0, 5, 63}));
         }},
        {"licence files", "[settings]\nlicences = [\"files/licence.txt\", \"files/a.txt\"]\n",
         [](const PackageContent& c) {
             // Each licence entry becomes the text of its file, in list order.
             EXPECT_EQ(c.settings.licences, (std::vector<std::string>{"licence text", "alpha"}));
         }},
        {"package table",
         "[package]\nblock_size = 4\ncompress = false\ncipher_key = \"0011223344556677\"\n"
         "without_package_in_uninstaller = true\nflags2 = [3]\n",
         [](const PackageContent& c) {
             // 4 is the smallest block size accepted.
             EXPECT_EQ(c.blockSize, 4u);
             EXPECT_FALSE(c.settings.productFlag(5));
             // Bit 3 from the flags2 list gives 0x8. The expected 0x1000 and 0x20 come from the
             // other keys of this [package] table.
             EXPECT_EQ(c.productFlags2, 0x1000u | 0x20u | 0x8u);
             const uint8_t key[8] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
             // The 16 hex digits of cipher_key become 8 key bytes in the order written.
             EXPECT_EQ(std::memcmp(c.key, key, 8), 0);
         }},
        {"a file pattern in name order, with its entry settings",
         "[[files]]\nsource = \"files/*.txt\"\nkind = 9\nlabel = \"1.0\"\noverwrite = 16\n"
         "start_menu_shortcut = true\npermanent = true\nno_date = true\n",
         [](const PackageContent& c) {
             // The pattern expands to both files, sorted by name: a.txt before licence.txt.
             // fileData holds the contents in the same order as files.
             ASSERT_EQ(c.files.size(), 2u);
             EXPECT_EQ(c.files[0].name, "a.txt");
             EXPECT_EQ(c.files[1].name, "licence.txt");
             EXPECT_EQ(c.fileData, (std::vector<std::string>{"alpha", "licence text"}));
             EXPECT_EQ(c.files[0].kind, 9u);
             // An entry's flags combine the shortcut and permanent bits with the overwrite mode,
             // here 16.
             EXPECT_EQ(c.files[0].flags, kFileStartMenuShortcut | kFilePermanent | 16u);
             EXPECT_EQ(c.files[1].label, "1.0");
             // no_date leaves the entry's date as a default DateTime.
             EXPECT_EQ(c.files[0].date, DateTime{});
         }},
        {"messages of another language fall back to English",
         "[messages.Deutsch]\n0 = \"<product> Installation\"\n",
         [](const PackageContent& c) {
             // Languages are listed with English first, then each [messages.X] table.
             ASSERT_EQ(c.settings.languages, (std::vector<std::u16string>{u"English", u"Deutsch"}));
             // Strings are laid out message by message, with one slot per language at number *
             // languageCount + languageIndex. Deutsch message 0 is at 0 * 2 + 1 = 1.
             EXPECT_EQ(c.settings.strings[0 * 2 + 1], u"<product> Installation");
             // Deutsch message 13, at 13 * 2 + 1 = 27, is not given. It takes the English text
             // from the default table.
             EXPECT_EQ(c.settings.strings[13 * 2 + 1], u"Corrupt, code %d");
         }},
    });
}

// Two sets of cases. One maps each flag key to its bit. The other maps each condition kind to its
// number, by name and by number. A last case checks number values, record order and a non-ASCII
// name.
TEST(ProjectFile, ConditionalDeletionsMapNamesAndFlags) {
    struct Flag { const char* key; uint8_t bit; };
    const Flag flags[] = {{"at_restart_if_locked", 0x1}, {"always_at_restart", 0x2},
                          {"during_installation", 0x4}, {"during_uninstallation", 0x8}};
    std::vector<SettingsCase> cases;
    for (const Flag& f : flags) {
        // Every rule needs a phase: the other phase than the flag's own is added.
        const Flag phase = f.bit == 0x8 ? flags[2] : flags[3];
        cases.push_back({f.key,
                         std::string("[[conditional_deletions]]\nfile = \"x.dll\"\n") + phase.key + " = true\n" +
                             f.key + " = true\n",
                         [f, phase](const PackageContent& c) {
                             ASSERT_EQ(c.settings.conditionalList.size(), 1u);
                             EXPECT_EQ(c.settings.conditionalList[0].flags, f.bit | phase.bit);
                         }});
    }
    // The array index is the condition's number, so kinds[4] is "size_equal" with type 4.
    const char* const kinds[] = {"always", "version_equal", "version_at_least", "version_at_most",
                                 "size_equal", "size_at_least", "size_at_most"};
    for (int kind = 0; kind < 7; ++kind) {
        // Each kind gets a value it accepts: none for always, a version for kinds 1 to 3, and a
        // byte count for kinds 4 to 6.
        std::string value = kind == 0 ? "" : kind <= 3 ? "1.2.3b" : "4096";
        for (bool numeric : {false, true}) {
            // Every kind is written twice, once as a quoted name and once as a bare number, and
            // both must give the same record.
            std::string condition = numeric ? std::to_string(kind) : std::string("\"") + kinds[kind] + "\"";
            cases.push_back({kinds[kind],
                             "[[conditional_deletions]]\nfile = \"%InstallDir%\\\\old\\\\*.dll\"\ncondition = " +
                                 condition + "\nvalue = \"" + value + "\"\nduring_installation = true\n",
                             [kind, value](const PackageContent& c) {
                                 ASSERT_EQ(c.settings.conditionalList.size(), 1u);
                                 const ConditionalRecord& r = c.settings.conditionalList[0];
                                 // The TOML doubled backslashes become single ones, and the
                                 // wildcard is kept as written.
                                 EXPECT_EQ(r.name, "%InstallDir%\\old\\*.dll");
                                 EXPECT_EQ(r.type, kind);
                                 EXPECT_EQ(r.value, value);
                                 EXPECT_EQ(r.flags, 0x4);
                             }});
        }
    }
    // A TOML integer value is stored as its decimal text "1024". The non-ASCII file name gets the
    // "|" UTF-8 marker. A rule with no condition key gets type 0, always.
    cases.push_back({"a size as a number, records in order, a non-ASCII name",
                     "[[conditional_deletions]]\nfile = \"a.txt\"\ncondition = \"size_at_most\"\nvalue = 1024\n"
                     "during_installation = true\n"
                     "[[conditional_deletions]]\nfile = \"\xC3\xA9t\xC3\xA9.txt\"\nduring_uninstallation = true\n",
                     [](const PackageContent& c) {
                         ASSERT_EQ(c.settings.conditionalList.size(), 2u);
                         EXPECT_EQ(c.settings.conditionalList[0].value, "1024");
                         EXPECT_EQ(c.settings.conditionalList[1].name, "|\xC3\xA9t\xC3\xA9.txt");
                         EXPECT_EQ(c.settings.conditionalList[1].type, 0);
                     }});
    runCases(cases);
}

TEST(ProjectFile, ListKeysFillTheirRecords) {
    runCases({
        {"association with every key",
         "[[associations]]\nmode = \"verb_only\"\nextension = \".hlo\"\nfile_type = \"!Hello.File\"\n"
         "description = \"Hello caf\xC3\xA9 file\"\nverb = \"open\"\nverb_caption = \"&Open\"\n"
         "command = \"\\\"%InstallDir%\\\\hello.exe\\\" \\\"%1\\\"\"\nlanguage = \"Deutsch\"\n"
         "icon = \"hello.ico\"\n"
         "[messages.Deutsch]\n0 = \"x\"\n",
         [](const PackageContent& c) {
             ASSERT_EQ(c.settings.associations.size(), 1u);
             const FileAssociation& a = c.settings.associations[0];
             // The mode "verb_only" maps to 2. The next case gives default_verb as 1 and a missing
             // mode as 0.
             EXPECT_EQ(a.mode, 2u);
             EXPECT_EQ(a.extension, ".hlo");
             EXPECT_EQ(a.fileType, "!Hello.File");
             // The description is converted from UTF-8 to Windows-1252, so é becomes the single
             // byte 0xE9.
             EXPECT_EQ(a.description, "Hello caf\xE9 file");  // Windows-1252
             EXPECT_EQ(a.verb, "open");
             EXPECT_EQ(a.verbCaption, "&Open");
             // The TOML escapes are undone, leaving the quoted program path and "%1".
             EXPECT_EQ(a.command, "\"%InstallDir%\\hello.exe\" \"%1\"");
             // language names a [messages] table. This project adds [messages.Deutsch] so that the
             // name is valid.
             EXPECT_EQ(a.language, u"Deutsch");
             EXPECT_EQ(a.icon, "hello.ico");
         }},
        {"association modes by name and number",
         "[[associations]]\nextension = \"a\"\nverb = \"open\"\ncommand = \"c\"\n"
         "[[associations]]\nextension = \"b\"\nverb = \"open\"\ncommand = \"c\"\nmode = \"default_verb\"\n"
         "[[associations]]\nextension = \"c\"\nverb = \"open\"\ncommand = \"c\"\nmode = 2\n",
         [](const PackageContent& c) {
             ASSERT_EQ(c.settings.associations.size(), 3u);
             EXPECT_EQ(c.settings.associations[0].mode, 0u);
             EXPECT_EQ(c.settings.associations[1].mode, 1u);
             EXPECT_EQ(c.settings.associations[2].mode, 2u);
             // With no language key, the association's language stays empty.
             EXPECT_TRUE(c.settings.associations[0].language.empty());
         }},
        {"shortcut with every key",
         "[[shortcuts]]\ntarget = \"%InstallDir%\\\\hello.exe\"\ncaption = \"Tools\\\\Gr\xC3\xBC\xC3\x9F" "e\"\n"
         "icon = \"hello.ico\"\narguments = \"/x caf\xC3\xA9\"\nworking_folder = \"%InstallDir%\"\n"
         "desktop = true\nstart_menu = true\nstartup = true\nfolder = \"%InstallDir%\\\\links\"\n"
         "show = \"maximized\"\npermanent = true\n",
         [](const PackageContent& c) {
             ASSERT_EQ(c.settings.shortcuts.size(), 1u);
             const ShortcutRequest& r = c.settings.shortcuts[0];
             EXPECT_EQ(r.target, "%InstallDir%\\hello.exe");
             // The caption stays UTF-8 with no marker, unlike arguments below, which are converted
             // to Windows-1252.
             EXPECT_EQ(r.caption, "Tools\\Gr\xC3\xBC\xC3\x9F" "e");  // kept as UTF-8
             EXPECT_EQ(r.icon, "hello.ico");
             EXPECT_EQ(r.arguments, "/x caf\xE9");                 // Windows-1252
             EXPECT_EQ(r.workingFolder, "%InstallDir%");
             EXPECT_EQ(r.folder, "%InstallDir%\\links");
             EXPECT_EQ(r.desktop, 1);
             EXPECT_EQ(r.startMenu, 1);
             EXPECT_EQ(r.startup, 1);
             // "maximized" maps to 2. The next case shows "minimized" as 1 and a bare 0 as normal.
             EXPECT_EQ(r.showMode, 2);
             EXPECT_EQ(r.permanent, 1);
             // No key sets these two; they are defaults.
             EXPECT_TRUE(r.expandTarget);
             EXPECT_FALSE(r.quiet);
         }},
        {"shortcut places one at a time, show modes",
         "[[shortcuts]]\ntarget = \"a.exe\"\ndesktop = true\n"
         "[[shortcuts]]\ntarget = \"b.exe\"\nstartup = true\nshow = \"minimized\"\n"
         "[[shortcuts]]\ntarget = \"c.exe\"\nfolder = \"%InstallDir%\"\nshow = 0\n",
         [](const PackageContent& c) {
             ASSERT_EQ(c.settings.shortcuts.size(), 3u);
             const auto& s = c.settings.shortcuts;
             // Each shortcut gets only the places its own keys name. Permanent stays 0 unless it
             // is set.
             EXPECT_EQ(std::vector<int>({s[0].desktop, s[0].startMenu, s[0].startup, s[0].permanent}),
                       std::vector<int>({1, 0, 0, 0}));
             EXPECT_EQ(std::vector<int>({s[1].desktop, s[1].startMenu, s[1].startup}), std::vector<int>({0, 0, 1}));
             EXPECT_EQ(s[1].showMode, 1);
             EXPECT_EQ(s[2].folder, "%InstallDir%");
             EXPECT_EQ(s[2].showMode, 0);
             EXPECT_TRUE(s[0].caption.empty());  // the engine makes one from the target
         }},
        {"uninstall values of each type",
         "[[uninstall_values]]\nname = \"Comments\"\ntext = \"Hello\"\n"
         "[[uninstall_values]]\nname = \"HelpLink\"\ntype = \"expandable\"\ntext = \"%InstallDir%\\\\help.html\"\n"
         "[[uninstall_values]]\nname = \"\\\\HKLM\\\\Software\\\\Hello\\\\Size\"\ntype = \"number\"\ntext = 4294967295\n"
         "[[uninstall_values]]\nname = \"NoModify\"\ntype = 4\ntext = \"1\"\n",
         [](const PackageContent& c) {
             // Without a type key a value is a string (1). "expandable" is 2, and "number" or the
             // number 4 is 4. Number values are kept as decimal text, and 4294967295 is the
             // largest accepted. A name starting with a backslash is kept as written.
             ASSERT_EQ(c.settings.extraUninstallValues.size(), 4u);
             const auto& v = c.settings.extraUninstallValues;
             EXPECT_EQ(v[0].name, "Comments");
             EXPECT_EQ(v[0].type, 1);
             EXPECT_EQ(v[0].text, "Hello");
             EXPECT_EQ(v[1].type, 2);
             EXPECT_EQ(v[1].text, "%InstallDir%\\help.html");
             EXPECT_EQ(v[2].name, "\\HKLM\\Software\\Hello\\Size");
             EXPECT_EQ(v[2].type, 4);
             EXPECT_EQ(v[2].text, "4294967295");
             EXPECT_EQ(v[3].type, 4);
         }},
        {"applications to close, every mode and phase",
         "[[close_applications]]\nwindow_class = \"HelloWnd\"\nwindow_title = \"*Hello\"\n"
         "display_name = \"Hello\"\nmode = \"ask\"\nduring_installation = true\nduring_uninstallation = true\n"
         "[[close_applications]]\nwindow_title = \"Other\"\nmode = \"terminate\"\nduring_uninstallation = true\n"
         "[[close_applications]]\nwindow_class = \"Q\"\nmode = \"quit\"\nduring_installation = true\n"
         "[[close_applications]]\nwindow_class = \"C\"\nduring_installation = true\n",
         [](const PackageContent& c) {
             // Modes are close 0 (the default), quit 1, ask 2 and terminate 3. Flags take 0x1 for
             // during_installation and 0x2 for during_uninstallation, so both phases give 0x3.
             ASSERT_EQ(c.settings.autoCloseList.size(), 4u);
             const auto& a = c.settings.autoCloseList;
             EXPECT_EQ(a[0].windowClass, "HelloWnd");
             EXPECT_EQ(a[0].windowTitle, "*Hello");
             EXPECT_EQ(a[0].displayName, "Hello");
             EXPECT_EQ(a[0].mode, 2);
             EXPECT_EQ(a[0].flags, 0x3);
             EXPECT_TRUE(a[1].windowClass.empty());
             EXPECT_EQ(a[1].mode, 3);
             EXPECT_EQ(a[1].flags, 0x2);
             EXPECT_EQ(a[2].mode, 1);
             EXPECT_EQ(a[2].flags, 0x1);
             EXPECT_EQ(a[3].mode, 0);
         }},
    });
}

// The engine takes up to 1,000 records per list; the builder takes as many.
TEST(ProjectFile, ListsOfAThousandRecordsAreAccepted) {
    // Each record text is the smallest that passes that table's required-key checks.
    const std::pair<const char*, std::string> lists[] = {
        {"conditional_deletions", "file = \"x\"\nduring_installation = true\n"},
        {"associations", "extension = \"x\"\nverb = \"open\"\ncommand = \"c\"\n"},
        {"shortcuts", "target = \"x\"\ndesktop = true\n"},
        {"uninstall_values", "name = \"x\"\n"},
        {"close_applications", "window_class = \"x\"\nduring_installation = true\n"},
    };
    for (const auto& [table, record] : lists) {
        SCOPED_TRACE(table);
        std::string project = kProduct;
        // Adds 1000 copies of one table after kProduct. 1001 copies fail in the error tests for
        // the lists that have a limit.
        for (int i = 0; i < 1000; ++i) project += std::string("[[") + table + "]]\n" + record;
        ProjectFolder folder;
        PackageContent c;
        ProjectResult result = folder.load(project, c);
        ASSERT_TRUE(result.ok) << result.error;
        const Settings& s = c.settings;
        // Adds the sizes of all five lists, so 1000 records of any one table give a total of 1000.
        size_t counts[] = {s.conditionalList.size(), s.associations.size(), s.shortcuts.size(),
                           s.extraUninstallValues.size(), s.autoCloseList.size()};
        size_t total = 0;
        for (size_t n : counts) total += n;
        EXPECT_EQ(total, 1000u);
    }
}

// Each case must fail with "<path>:" followed by the expected text. Line numbers point at the
// offending key, or at the table header when a key is missing.
TEST(ProjectFileErrors, NameFileLineAndKey) {
    struct ErrorCase {
        const char* name;
        std::string project;   // the whole project file
        std::string expected;  // after "<path>:"
    };
    std::string p = kProduct;  // lines 1 and 2
    std::string thousandAndOne;
    for (int i = 0; i < 1001; ++i) thousandAndOne += "[[close_applications]]\nwindow_class = \"x\"\nduring_installation = true\n";
    std::string thousandAndOneRules;
    for (int i = 0; i < 1001; ++i) thousandAndOneRules += "[[conditional_deletions]]\nfile = \"x\"\nduring_installation = true\n";
    // "no product" expects no line number because there is no [product] table to point at. "TOML
    // syntax", "missing file" and "missing licence" check only the start of the message, since a
    // parser message or path follows.
    const ErrorCase cases[] = {
        // Unknown keys.
        {"unknown settings key", p + "[settings]\ncolour = 1\n", "4: colour: unknown settings key"},
        {"unknown table", p + "\n[setings]\nx = 1\n", "4: setings: unknown table or key"},
        {"unknown file key", p + "[[files]]\nsource = \"a.txt\"\ndestinaton = \"x\"\n", "5: files.destinaton: unknown key"},
        {"unknown package key", p + "[package]\nblocksize = 4\n", "4: package.blocksize: unknown key"},
        {"unknown shortcut key", p + "[[shortcuts]]\ntarget = \"a\"\ndesktop = true\nhidden = true\n",
         "6: shortcuts.hidden: unknown key"},
        {"unknown close key", p + "[[close_applications]]\nwindow_class = \"a\"\nclass = \"b\"\n",
         "5: close_applications.class: unknown key"},
        // Wrong types.
        {"text for a number", p + "[settings]\nminimum_progress_ms = \"10\"\n",
         "4: minimum_progress_ms: expected an integer"},
        {"number for a text", p + "version = 1\n", "3: version: expected a text"},
        {"text for a file kind", p + "[[files]]\nsource = \"a.txt\"\nkind = \"3\"\n", "5: files.kind: expected an integer"},
        {"text for a boolean", p + "[[shortcuts]]\ntarget = \"a\"\ndesktop = \"yes\"\n",
         "5: shortcuts.desktop: expected true or false"},
        {"number for a verb", p + "[[associations]]\nextension = \"a\"\nverb = 1\ncommand = \"c\"\n",
         "5: associations.verb: expected a text"},
        {"single table for a list", p + "[associations]\nextension = \"a\"\n", "3: associations: expected [[associations]] tables"},
        {"flags that are not a list", p + "[settings]\nproduct_flags = 4\n", "4: product_flags: expected a list of bit numbers"},
        {"zero character", p + "[[uninstall_values]]\nname = \"a\\u0000b\"\n",
         "4: uninstall_values.name: a text cannot hold a zero character"},
        // Out of range.
        {"progress time", p + "[settings]\nminimum_progress_ms = 10000\n",
         "4: minimum_progress_ms: out of range 0 to 9999 (the engine stops with code 19)"},
        {"bitmap size", p + "[settings]\nbitmap_size = -1\n",
         "4: bitmap_size: out of range 0 to 100 (the engine stops with code 39)"},
        {"byte field", p + "bitness = 256\n", "3: bitness: out of range"},
        {"flag bit", p + "[settings]\nproduct_flags = [64]\n", "4: product_flags: bit numbers are 0 to 63"},
        {"file kind", p + "[[files]]\nsource = \"a.txt\"\nkind = 13\n", "5: files.kind: out of range 0 to 12"},
        {"overwrite mode", p + "[[files]]\nsource = \"a.txt\"\noverwrite = 6\n",
         "5: files.overwrite: overwrite modes are 0, 4, 8, 12 and 16"},
        {"block size", p + "[package]\nblock_size = 3\n", "4: package.block_size: out of range 4 to 1073741824"},
        {"condition kind", p + "[[conditional_deletions]]\nfile = \"x\"\ncondition = 7\nduring_installation = true\n",
         "5: conditional_deletions.condition: expected one of always, version_equal, version_at_least, "
         "version_at_most, size_equal, size_at_least, size_at_most (or its number)"},
        {"close mode", p + "[[close_applications]]\nwindow_class = \"x\"\nmode = \"kill\"\nduring_installation = true\n",
         "5: close_applications.mode: expected one of close, quit, ask, terminate (or its number)"},
        {"show mode", p + "[[shortcuts]]\ntarget = \"x\"\ndesktop = true\nshow = 3\n",
         "6: shortcuts.show: expected one of normal, minimized, maximized (or its number)"},
        {"value type", p + "[[uninstall_values]]\nname = \"x\"\ntype = 3\n",
         "5: uninstall_values.type: expected one of string, expandable, number (or its number)"},
        {"number value", p + "[[uninstall_values]]\nname = \"x\"\ntype = \"number\"\ntext = 4294967296\n",
         "6: uninstall_values.text: a number value holds 0 to 4294967295"},
        {"size condition", p + "[[conditional_deletions]]\nfile = \"x\"\ncondition = \"size_equal\"\nvalue = \"1k\"\n"
                                "during_installation = true\n",
         "6: conditional_deletions.value: a size condition needs a size in bytes"},
        {"version condition", p + "[[conditional_deletions]]\nfile = \"x\"\ncondition = \"version_equal\"\n"
                                   "during_installation = true\n",
         "3: conditional_deletions.value: a version condition needs a version such as 1.2.3"},
        {"1,001 applications to close", p + thousandAndOne,
         "3: close_applications: at most 1000 records (the engine stops with code 41)"},
        {"1,001 conditional deletions", p + thousandAndOneRules,
         "3: conditional_deletions: at most 1000 records (the engine stops with code 38)"},
        {"21 licences", p + "[settings]\nlicences = [" + [] {
             // Writes 21 entries with a trailing comma, which TOML arrays allow. One over the
             // limit of 20 licences.
             std::string list;
             for (int i = 0; i < 21; ++i) list += "\"a.txt\",";
             return list;
         }() + "]\n",
         "4: licences: at most 20 files (the engine stops with code 24)"},
        {"list terminator as a name", p + "[[conditional_deletions]]\nfile = \"~~THE END~~\"\nduring_installation = true\n",
         "4: conditional_deletions.file: this text ends the list in the package"},
        {"close terminator as a class", p + "[[close_applications]]\nwindow_class = \"~~THE~END~~\"\n"
                                            "during_installation = true\n",
         "4: close_applications.window_class: this text ends the list in the package"},
        {"not in Windows-1252", p + "[[associations]]\nextension = \"a\"\nverb = \"open\"\ncommand = \"c\"\n"
                                    "description = \"\xE6\x97\xA5\"\n",
         "7: associations.description: a character cannot be written in Windows-1252"},
        {"unknown association language", p + "[[associations]]\nextension = \"a\"\nverb = \"open\"\ncommand = \"c\"\n"
                                              "language = \"Klingon\"\n",
         "7: associations.language: no [messages.Klingon] table"},
        // Missing names and other required keys.
        {"no product", "[settings]\nversion = \"1\"\n", " product.name: a project names its product"},
        {"no product name", "[product]\nversion = \"1\"\n", "1: product.name: a project names its product"},
        {"shortcut without target", p + "\n[[shortcuts]]\ndesktop = true\n", "4: shortcuts.target: missing"},
        {"association without extension", p + "[[associations]]\nverb = \"open\"\ncommand = \"c\"\n",
         "3: associations.extension: missing"},
        {"empty command", p + "[[associations]]\nextension = \"a\"\nverb = \"open\"\ncommand = \"\"\n",
         "6: associations.command: cannot be empty"},
        {"uninstall value without name", p + "[[uninstall_values]]\ntext = \"a\"\n", "3: uninstall_values.name: missing"},
        {"conditional deletion without file", p + "[[conditional_deletions]]\nduring_installation = true\n",
         "3: conditional_deletions.file: missing"},
        {"file without source", p + "[[files]]\nkind = 1\n", "3: files.source: missing"},
        {"kind 2 without destination", p + "[[files]]\nsource = \"a.txt\"\nkind = 2\n",
         "3: files.destination: kinds 2 and 3 need a destination"},
        {"shortcut without place", p + "[[shortcuts]]\ntarget = \"x\"\n",
         "3: shortcuts.desktop: a shortcut needs a place: desktop, start_menu, startup or folder"},
        {"close rule without window", p + "[[close_applications]]\ndisplay_name = \"x\"\nduring_installation = true\n",
         "3: close_applications.window_class: a rule needs a window class or a window title"},
        {"rule without phase", p + "[[conditional_deletions]]\nfile = \"x\"\n",
         "3: conditional_deletions.during_installation: a rule applies during installation, uninstallation or both"},
        {"close rule without phase", p + "[[close_applications]]\nwindow_class = \"x\"\n",
         "3: close_applications.during_installation: a rule applies during installation, uninstallation or both"},
        // Files.
        {"glob matching nothing", p + "[[files]]\nsource = \"files/*.none\"\n", "4: files.source: no file matches files/*.none"},
        {"missing file", p + "[[files]]\nsource = \"nothing.txt\"\n", "4: files.source: no such file: "},
        {"missing licence", p + "[settings]\nreadmes = [\"nothing.txt\"]\n", "4: readmes: cannot read "},
        {"name for several files", p + "[[files]]\nsource = \"*.txt\"\nname = \"one.txt\"\n",
         "5: files.name: a name is for a single file, not a pattern"},
        // Messages.
        {"message number", p + "[messages.English]\nten = \"x\"\n", "4: messages.English.ten: message numbers are 0 to 9999"},
        {"message text", p + "[messages.Deutsch]\n3 = 3\n", "4: messages.Deutsch.3: expected a text"},
        {"TOML syntax", p + "version = \n", "3: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectFolder folder;
        // a.txt and b.txt sit in the project folder itself, for the cases whose sources must
        // exist.
        folder.write("a.txt", "alpha");
        folder.write("b.txt", "beta");
        PackageContent content;
        ProjectResult result = folder.load(c.project, content);
        ASSERT_FALSE(result.ok);
        std::string prefix = folder.projectPath() + ":";
        // Only the first prefix.size() + expected.size() characters are compared, so anything
        // after the expected text may vary.
        EXPECT_EQ(result.error.substr(0, prefix.size() + c.expected.size()), prefix + c.expected);
    }
}

// Builder and engine agree: a loaded project, built into an installer in memory, reads
// back with the same settings.
TEST(ProjectRoundTrip, LoadedSettingsReadBackEqual) {
    ProjectFolder folder;
    // A 3000-byte program, large enough to span three 1000-byte blocks.
    folder.write("files/hello.exe", std::string(3000, 'h'));
    folder.write("files/readme.txt", "read me");
    const std::string project = std::string(kProduct) +
        "version = \"1.2\"\npublisher = \"Caf\xC3\xA9\"\nwelcome_text = \"Welcome to <product>\"\n"
        "[settings]\nproduct_flags = [2, 6]\nextra_uninstall_record = \"extra\"\ndesktop_folder_name = \"Hello\"\n"
        "[package]\nblock_size = 1000\ncipher_key = \"0123456789abcdef\"\n"
        "[[files]]\nsource = \"files/*\"\n"
        "[[conditional_deletions]]\nfile = \"old.dll\"\ncondition = \"version_at_most\"\nvalue = \"1.1\"\n"
        "during_installation = true\nduring_uninstallation = true\nat_restart_if_locked = true\n"
        "[[associations]]\nextension = \".hlo\"\nfile_type = \"Hello.File\"\nverb = \"open\"\n"
        "command = \"\\\"%InstallDir%\\\\hello.exe\\\" \\\"%1\\\"\"\nlanguage = \"Deutsch\"\n"
        "[[shortcuts]]\ntarget = \"hello.exe\"\ncaption = \"Hello\"\narguments = \"" + std::string(300, 'a') +
        "\"\nstart_menu = true\n"
        "[[uninstall_values]]\nname = \"Comments\"\ntext = \"Hi\"\n"
        "[[uninstall_values]]\nname = \"Size\"\ntype = \"number\"\ntext = 7\n"
        "[[close_applications]]\nwindow_class = \"HelloWnd\"\ndisplay_name = \"Hello\"\nmode = \"ask\"\n"
        "during_uninstallation = true\n"
        "[messages.Deutsch]\n0 = \"<product> Installation\"\n";
    PackageContent c;
    ProjectResult result = folder.load(project, c);
    ASSERT_TRUE(result.ok) << result.error;
    std::string error;
    ASSERT_TRUE(readProjectFiles(result, c, error)) << error;

    // buildOrDie builds the installer in memory. readWhole returns 0 when the engine opens the
    // whole package.
    std::string exe = package_test::buildOrDie(c);
    OpenedPackage opened;
    ASSERT_EQ(package_test::readWhole(exe, opened), 0);
    // The engine inflates the builder's stream byte for byte.
    EXPECT_TRUE(opened.settingsStream == writeSettings(c.settings));
    // The engine fills defaults and placeholders into some fields when it reads them; the
    // lists and message tables it keeps as they are.
    auto listsAndMessages = [](const Settings& from) {
        Settings t;
        t.conditionalList = from.conditionalList;
        t.associations = from.associations;
        t.shortcuts = from.shortcuts;
        t.extraUninstallValues = from.extraUninstallValues;
        t.autoCloseList = from.autoCloseList;
        t.languages = from.languages;
        t.stringCount = from.stringCount;
        t.strings = from.strings;
        return writeSettings(t);
    };
    EXPECT_TRUE(listsAndMessages(opened.settings) == listsAndMessages(c.settings));
    const Settings& s = opened.settings;
    EXPECT_EQ(s.productName, "Hello");
    // The engine replaces the <product> placeholder with the product name when it reads the
    // settings.
    EXPECT_EQ(s.welcomeText, u"Welcome to Hello");
    EXPECT_EQ(s.Publisher, "|Caf\xC3\xA9");
    EXPECT_EQ(s.desktopFolderName, u"Hello");
    ASSERT_EQ(s.conditionalList.size(), 1u);
    // The three booleans give 0x1 | 0x4 | 0x8 = 0xD.
    EXPECT_EQ(s.conditionalList[0].flags, 0x1 | 0x4 | 0x8);
    ASSERT_EQ(s.associations.size(), 1u);
    EXPECT_EQ(s.associations[0].language, u"Deutsch");
    ASSERT_EQ(s.shortcuts.size(), 1u);
    // The 300-character argument text comes back whole.
    EXPECT_EQ(s.shortcuts[0].arguments, std::string(300, 'a'));
    ASSERT_EQ(s.extraUninstallValues.size(), 2u);
    // The number value 7 is stored and read back as the text "7".
    EXPECT_EQ(s.extraUninstallValues[1].text, "7");
    ASSERT_EQ(s.autoCloseList.size(), 1u);
    // A rule for uninstallation only gives 0x2.
    EXPECT_EQ(s.autoCloseList[0].flags, 0x2);
    EXPECT_EQ(s.extraUninstallRecord, "extra");
    EXPECT_TRUE(s.productFlag(6));
    EXPECT_EQ(s.languages, c.settings.languages);
}

namespace {
// Runs the test from another working folder and goes back.
class WorkingFolder {
public:
    // Records the current folder before changing it. The destructor goes back even when an ASSERT
    // leaves the test early.
    explicit WorkingFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
    ~WorkingFolder() { fs::current_path(previous_); }

private:
    fs::path previous_;
};
}  // namespace

// However the project and its sources are named, the same files are found.
TEST(ProjectFile, EveryFormOfPathWorks) {
    // A second temporary folder, so that one source lies outside the project's folder.
    ProjectFolder outside;
    outside.write("b.txt", "beta");
    fs::path outsideFile = fs::path(outside.projectPath()).parent_path() / "b.txt";
    ProjectFolder folder;
    folder.write("files/a.txt", "alpha");
    folder.write("c.txt", "gamma");
    fs::path projectFolder = fs::path(folder.projectPath()).parent_path();
    // Assert that the relative path really starts with "..", or the "outside" case would not leave
    // the project's folder.
    fs::path relativeOutside = fs::relative(outsideFile, projectFolder);
    ASSERT_EQ(relativeOutside.begin()->string(), "..");
    struct Source {
        const char* what;
        std::string source, data;
    };
    const Source sources[] = {
        {"relative", "files/a.txt", "alpha"},
        {"pattern", "files/*.txt", "alpha"},
        {"pattern in the project's own folder", "c*.txt", "gamma"},
        {"absolute", (projectFolder / "files/a.txt").string(), "alpha"},
        {"outside the project's folder", relativeOutside.string(), "beta"},
        {"absolute outside", outsideFile.string(), "beta"},
    };
    for (const auto& [what, source, data] : sources) {
        // The project is rewritten for each source. Each of the three project path forms then
        // loads that same file.
        folder.write("ventrolo.toml", std::string(kProduct) + "[[files]]\nsource = \"" + source + "\"\n");
        const std::pair<const char*, std::string> projects[] = {
            {"bare name", "ventrolo.toml"},
            {"./name", "./ventrolo.toml"},
            {"absolute", folder.projectPath()},
        };
        for (const auto& [form, project] : projects) {
            SCOPED_TRACE(std::string(what) + " source, project as " + form);
            // Moves into the project's folder, so the bare and "./" project names resolve. The
            // folder is restored at the end of each iteration.
            WorkingFolder inside(projectFolder);
            PackageContent c;
            ProjectResult result = loadProject(project, kDefaults, c);
            ASSERT_TRUE(result.ok) << result.error;
            std::string error;
            ASSERT_TRUE(readProjectFiles(result, c, error)) << error;
            // Each source names exactly one file, whether it is a pattern or a path, so exactly
            // one content comes back.
            ASSERT_EQ(c.fileData.size(), 1u);
            EXPECT_EQ(c.fileData[0], data);
        }
    }
}

// Warnings leave the project loadable. Each one names a line and key like an error, with
// "warning:" after the key.
TEST(ProjectFile, WarningsForTheProductNameAndEveryonesRights) {
    struct Case {
        const char* what;
        std::string project;
        std::vector<std::string> warnings;  // after "<path>:"
    };
    const Case cases[] = {
        {"ASCII name, default flags", kProduct, {}},
        {"name beyond ASCII", "[product]\nname = \"Caf\xC3\xA9\"\n",
         {"2: product.name: warning: \"Caf\xC3\xA9\" has characters outside ASCII, which only some Windows code pages "
          "can show"}},
        {"bit 50", std::string(kProduct) + "[settings]\nproduct_flags = [2, 50]\n",
         {"4: product_flags: warning: bit 50 gives Everyone full control of the installation folder"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProjectFolder folder;
        PackageContent content;
        ProjectResult result = folder.load(c.project, content);
        ASSERT_TRUE(result.ok) << result.error;
        // The count must match exactly, so an unexpected extra warning fails the test.
        ASSERT_EQ(result.warnings.size(), c.warnings.size());
        for (size_t i = 0; i < c.warnings.size(); ++i) {
            std::string prefix = folder.projectPath() + ":" + c.warnings[i];
            // Only the start of each warning is compared, so a warning may carry text after the
            // expected one.
            EXPECT_EQ(result.warnings[i].substr(0, prefix.size()), prefix);
        }
    }
}

// Short length fields, entry names Windows would change, and file names that cannot be
// entry names: refused on their line.
TEST(ProjectFileErrors, WhatTheEngineWouldCutOrMisplace) {
    struct Case {
        const char* what;
        std::string project;   // after kProduct (lines 1 and 2)
        std::string expected;  // after "<path>:"; empty: loads
    };
    const Case cases[] = {
        {"no_downgrade_below of 255 bytes", "no_downgrade_below = \"" + std::string(255, '1') + "\"\n", ""},
        {"no_downgrade_below of 256 bytes", "no_downgrade_below = \"" + std::string(256, '1') + "\"\n",
         "3: no_downgrade_below: 256 bytes, but the package stores at most 255 here (a longer text would be cut)"},
        {"page_text of 65,536 bytes", "[settings]\npage_text = \"" + std::string(65536, 'p') + "\"\n",
         "4: page_text: 65536 bytes, but the package stores at most 65535 here"},
        {"support_offer of 65,535 bytes, UTF-8 marker included",
         "support_offer = \"" + std::string(65532, 's') + "\xC3\xA9\"\n", ""},
        {"support_offer of 65,536 bytes", "support_offer = \"" + std::string(65533, 's') + "\xC3\xA9\"\n",
         "3: support_offer: 65536 bytes"},
        {"a device name", "[[files]]\nsource = \"a.txt\"\nname = \"nul.txt\"\n",
         "5: files.name: a device name on Windows"},
        {"a name climbing out", "[[files]]\nsource = \"a.txt\"\nname = \"..\\\\a.txt\"\n",
         "5: files.name: a \"..\" part climbs out of the target folder"},
        {"a stream", "[[files]]\nsource = \"a.txt\"\nname = \"a.txt:x\"\n", "5: files.name: a colon"},
        {"a destination with a stream", "[[files]]\nsource = \"a.txt\"\ndestination = \"C:\\\\Tools\\\\a:b\"\n",
         "5: files.destination: a colon (a drive or a stream) cannot be part of it"},
        {"a file name ending in a dot", "[[files]]\nsource = \"odd/*\"\n",
         "4: files.source: the file name \"trailing.\" cannot be an entry name: a part ends in a dot or a space, "
         "which Windows drops (give the entry a name)"},
        {"the same file with a name of its own", "[[files]]\nsource = \"odd/trailing.\"\nname = \"trailing\"\n", ""},
        {"the uninstaller's name", "[[files]]\nsource = \"a.txt\"\nname = \"uninstall hello.exe\"\n",
         "4: files.source: \"uninstall hello.exe\" is the uninstaller's name"},
        {"the uninstaller's name by renaming", "[[files]]\nsource = \"a.txt\"\ndestination = \"Uninstall Hello.exe\"\n",
         "4: files.source: \"Uninstall Hello.exe\" is the uninstaller's name"},
        {"the uninstaller's name at a destination", "[[files]]\nsource = \"a.txt\"\ndestination = \"%InstallDir%\\\\Uninstall Hello.exe\"\n",
         "4: files.source: \"Uninstall Hello.exe\" is the uninstaller's name"},
        {"a folder destination keeps the file's name", "[[files]]\nsource = \"a.txt\"\ndestination = \"%InstallDir%\\\\Uninstall Hello.exe\\\\\"\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProjectFolder folder;
        folder.write("a.txt", "alpha");
        // The file name ends in a dot. It is refused as an entry name unless the entry is given a
        // name of its own.
        folder.write("odd/trailing.", "dot");
        PackageContent content;
        ProjectResult result = folder.load(kProduct + c.project, content);
        // An empty expected text means the project must load. Failing cases must report the given
        // prefix.
        if (c.expected.empty()) {
            EXPECT_TRUE(result.ok) << result.error;
            continue;
        }
        ASSERT_FALSE(result.ok);
        std::string prefix = folder.projectPath() + ":" + c.expected;
        EXPECT_EQ(result.error.substr(0, prefix.size()), prefix);
    }
}

// A failure met while the installer is written names the line of the [[files]] table or,
// for the settings, of [product].
TEST(ProjectFileErrors, WriteFailuresNameTheirLine) {
    ProjectFolder folder;
    folder.write("a.txt", "alpha");
    folder.write("b.txt", "beta");
    PackageContent c;
    ProjectResult result = folder.load(std::string(kProduct) + "[[files]]\nsource = \"a.txt\"\n\n[[files]]\nsource = \"b.txt\"\n", c);
    ASSERT_TRUE(result.ok) << result.error;
    // Rewriting b.txt after loading makes it longer than the 4 bytes recorded at load time, so
    // writing the installer must fail on it.
    folder.write("b.txt", "beta, longer now");
    // Builds the file list from the sources recorded at load time; it does not read the project
    // again.
    ProjectFiles files(result.sources);
    std::string exe;
    MemorySink sink(exe);
    WriteFailure failure;
    ASSERT_FALSE(writeInstaller(package_test::makeStub(), c, files, sink, WriteOptions{}, failure));
    EXPECT_EQ(projectError(result, failure), folder.projectPath() + ":6: files.source: " +
                                                 utf8Of(result.sources[1].path) +
                                                 ": the file changed while the installer was built (4 bytes expected)");
    WriteFailure settings{"the compressed settings stream is too long (the engine stops with code 22)", 22, -1};
    EXPECT_EQ(projectError(result, settings), folder.projectPath() + ":1: settings: " + settings.reason);
}
