/*
 * Turns a TOML project file into the PackageContent that the package writer needs. It checks the
 * top-level keys and sets default settings. It then reads [product] and [settings] through a table
 * of member pointers, followed by [package], the [[files]] tables (their wildcards are expanded),
 * the record lists and the message tables, which are merged over the default English ones. A
 * Loader carries one load's state: result.error holds the last failure, result.warnings collects
 * warnings, and result.sources holds one record per packaged file. Loading stops at the first
 * failure. After loading, projectError maps a write failure back to a line of the project, and
 * readProjectFiles reads the bytes of each source, in order, into content.fileData.
 */
#include "builder/project.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string_view>
#include <tuple>
#include <variant>

#include "lib/text.h"
#include "package/entry_name.h"

namespace fs = std::filesystem;

namespace {
// One readable key of [settings] and the field it fills.
using Member = std::variant<std::string Settings::*, std::u16string Settings::*, uint8_t Settings::*,
                            uint16_t Settings::*, uint32_t Settings::*, int32_t Settings::*, double Settings::*,
                            int64_t Settings::*>;
// One entry of kSettingKeys. Which alternative the member pointer holds decides how setField
// parses the value: narrow text, wide text, a floating number, or an integer range-checked against
// the field's own type.
struct Key {
    const char* name;
    Member member;
};

// settingsTable searches this table from the top for each key in [product] or [settings]. A key
// found neither here nor among the six keys it handles itself fails as "unknown settings key". A
// new entry needs a Settings field whose type is one of Member's alternatives.
const Key kSettingKeys[] = {
    {"automatic_mode", &Settings::automaticModeOverride},
    {"taskbar_text", &Settings::TaskbarText},
    {"display_title", &Settings::DisplayTitle},
    {"title_size", &Settings::TitleSize},
    {"page_option", &Settings::pageOption},
    {"minimum_progress_ms", &Settings::minimumProgressTime},
    {"shortcut_mode", &Settings::ShortcutMode},
    {"publisher", &Settings::Publisher},
    {"name", &Settings::productName},
    {"description", &Settings::productDescription},
    {"bitness", &Settings::Bitness},
    {"shared_folder_root", &Settings::sharedFolderRoot},
    {"shared_path", &Settings::SharedPath},
    {"portable_shared_subfolder", &Settings::portableSharedSubfolder},
    {"start_menu_folder", &Settings::ProductStartMenu},
    {"version", &Settings::DisplayVersion},
    {"install_folder", &Settings::defaultInstallFolder},
    {"product_registry", &Settings::ProductRegistry},
    {"registry", &Settings::registryList},
    {"bitmap_size", &Settings::BitmapSize},
    {"stretch_mode", &Settings::StretchMode},
    {"page_text", &Settings::pageText},
    {"uninstall_subdir", &Settings::UninstallSubdir},
    {"inf_text", &Settings::infText},
    {"product_key", &Settings::productKeyName},
    {"install_folder_registry_value", &Settings::installFolderRegistryValue},
    {"welcome_text", &Settings::welcomeText},
    {"page_picture_frame", &Settings::pagePictureFrame},
    {"title_color", &Settings::TitleColor},
    {"title_shadow", &Settings::TitleShadow},
    {"title_position", &Settings::TitlePosition},
    {"title_font", &Settings::TitleFont},
    {"top_color", &Settings::TopColor},
    {"bottom_color", &Settings::BottomColor},
    {"bitmap_tpi", &Settings::BitmapTPI},
    {"copyright_position", &Settings::CopyrightPos},
    {"copyright_color", &Settings::CopyrightColor},
    {"copyright_size", &Settings::CopyrightSize},
    {"copyright_text", &Settings::CopyrightText},
    {"copyright_font", &Settings::CopyrightFont},
    {"master_product_key", &Settings::masterProductKey},
    {"master_product_name", &Settings::masterProductName},
    {"master_minimum_version", &Settings::masterMinimumVersion},
    {"uninstall_key_remark", &Settings::uninstallKeyRemark},
    {"pre_installation_batch", &Settings::preInstallationBatch},
    {"post_installation_batch", &Settings::postInstallationBatch},
    {"installation_exit_batch", &Settings::installationExitBatch},
    {"uninstall_batch_1", &Settings::UninstallBatch1},
    {"uninstall_batch_2", &Settings::UninstallBatch2},
    {"upgrade_batch", &Settings::upgradeBatch},
    {"reinstall_batch", &Settings::reinstallBatch},
    {"excluded_systems", &Settings::excludedSystems},
    {"read_archive_from_file", &Settings::readArchiveFromFile},
    {"open_at_end", &Settings::openAtEndDocument},
    {"launch_at_end", &Settings::launchAtEndProgram},
    {"second_open_at_end", &Settings::secondOpenAtEndDocument},
    {"notify_url_install", &Settings::newInstallNotifyURL},
    {"notify_url_upgrade", &Settings::upgradeNotifyURL},
    {"notify_url_downgrade", &Settings::downgradeNotifyURL},
    {"notify_url_reinstall", &Settings::reinstallNotifyURL},
    {"notify_url_uninstall", &Settings::NotifyURL},
    {"downgrade_question_version", &Settings::downgradeQuestionVersion},
    {"no_downgrade_below", &Settings::NoDowngradeBelow},
    {"password", &Settings::installationPassword},
    {"must_uninstall_below", &Settings::mustUninstallBelowVersion},
    {"firewall", &Settings::firewallList},
    {"extra_disk_space", &Settings::extraDiskSpace},
    {"extra_uninstall_record", &Settings::extraUninstallRecord},
    {"desktop_folder_name", &Settings::desktopFolderName},
    {"root_shortcut_command", &Settings::rootShortcutCommand},
    {"root_shortcut_caption", &Settings::rootShortcutCaption},
    {"taskbar_pin_command", &Settings::taskbarPinCommand},
    {"support_offer", &Settings::SupportOffer},
};

// A readable name of a numbered setting.
struct Choice {
    const char* name;
    uint32_t value;
};

// The numbering carries meaning: conditionalRecord treats 0 as no comparison, 1 to 3 as version
// comparisons and 4 and above as size comparisons. A new kind must keep to that split.
constexpr Choice kConditionKinds[] = {{"always", 0},        {"version_equal", 1}, {"version_at_least", 2},
                                      {"version_at_most", 3}, {"size_equal", 4},    {"size_at_least", 5},
                                      {"size_at_most", 6}};
constexpr Choice kAssociationModes[] = {{"normal", 0}, {"default_verb", 1}, {"verb_only", 2}};
constexpr Choice kShowModes[] = {{"normal", 0}, {"minimized", 1}, {"maximized", 2}};
// The numbers are not contiguous. uninstallValue starts from 1 ("string") when no type is given,
// and it checks its text only for 4 ("number").
constexpr Choice kValueTypes[] = {{"string", 1}, {"expandable", 2}, {"number", 4}};
constexpr Choice kCloseModes[] = {{"close", 0}, {"quit", 1}, {"ask", 2}, {"terminate", 3}};
// Must equal the number of "size_equal" in kConditionKinds; every size kind must be numbered at or
// above it.
constexpr int kConditionSizeEqual = 4;
// Must equal the number of "number" in kValueTypes.
constexpr uint32_t kValueTypeNumber = 4;

// A boolean key that sets one bit of a record's flag byte.
struct FlagKey {
    const char* name;
    uint8_t bit;
};

// flagBits ORs these bits into a conditional record's flag byte, so several keys combine. For
// example, during_installation and during_uninstallation both true give 0x4 | 0x8 = 0x0C.
constexpr FlagKey kConditionalFlags[] = {{"at_restart_if_locked", 0x1}, {"always_at_restart", 0x2},
                                         {"during_installation", 0x4}, {"during_uninstallation", 0x8}};
// conditionalRecord requires at least one of these two bits, so a rule with neither phase is
// refused.
constexpr uint8_t kConditionalPhases = 0x4 | 0x8;
// The same key names as kConditionalFlags, but with other bit values, because this byte belongs to
// a close-application record.
constexpr FlagKey kCloseFlags[] = {{"during_installation", 0x1}, {"during_uninstallation", 0x2}};
constexpr uint8_t kClosePhases = 0x1 | 0x2;

// The engine's limit on each list of the settings stream.
constexpr size_t kMaxListRecords = 1000;

// The only keys accepted in a [[files]] table; onlyKeys refuses any other key, naming its line.
const char* const kFileKeys[] = {"source", "name", "kind", "destination", "desktop_shortcut", "start_menu_shortcut",
                                 "permanent", "overwrite", "flags", "attributes", "label", "shortcut_icon",
                                 "shortcut_arguments", "shortcut_working_folder", "msi_option", "no_date"};
// The only keys accepted in [package]. product_flags and the other settings belong in [product] or
// [settings].
const char* const kPackageKeys[] = {"block_size", "compress", "cipher_key", "without_package_in_uninstaller",
                                    "flags2"};
// The only keys allowed at the top of the document. loadProject checks them before it resets the
// content, so an unknown key leaves `c` untouched.
const char* const kTopLevelKeys[] = {"product", "settings", "package", "files", "messages",
                                     "conditional_deletions", "associations", "shortcuts",
                                     "uninstall_values", "close_applications"};

// Declared early because TableReader keeps a Loader reference, and its failing methods, defined
// after Loader, report through Loader::fail.
struct Loader;

// Typed access to the keys of one table; each failure names "where.key" and the line of
// the key, or of the table when the key is missing.
struct TableReader {
    // Receives every failure, so the message lands in the loader's single result.
    Loader& loader;
    const toml::table& table;
    // The prefix of reported key names, such as "files" or "associations".
    std::string where;

    // For example, where "files" and key "kind" give "files.kind".
    std::string keyName(std::string_view key) const { return where + "." + std::string(key); }
    // Reports at the key's own line; if the key is absent, failAt falls back to the table's line.
    bool fail(std::string_view key, const std::string& reason);
    bool failAt(const toml::node* node, std::string_view key, const std::string& reason);

    // Walks the table in its own order and fails on the first key missing from `known`, reporting
    // that key's line. The match is exact and case-sensitive.
    template <size_t N>
    bool onlyKeys(const char* const (&known)[N]) {
        for (const auto& [k, node] : table)
            if (std::find_if(std::begin(known), std::end(known), [&](const char* n) { return k.str() == n; }) ==
                std::end(known))
                return failAt(&node, k.str(), "unknown key");
        return true;
    }

    // Checks only that the key is present; the typed reader that runs after it checks the type.
    bool required(std::string_view key) { return table.get(key) ? true : fail(key, "missing"); }

    // A text without zero characters; an absent key leaves `out` as it is.
    bool text(std::string_view key, std::string& out) {
        const toml::node* node = table.get(key);
        if (!node) return true;
        const auto* v = node->as_string();
        if (!v) return failAt(node, key, "expected a text");
        if (v->get().find('\0') != std::string::npos) return failAt(node, key, "a text cannot hold a zero character");
        out = v->get();
        return true;
    }

    // A text, or a whole number written as its decimal text.
    bool textOrNumber(std::string_view key, std::string& out) {
        const toml::node* node = table.get(key);
        if (node && node->is_integer()) {
            out = std::to_string(node->as_integer()->get());
            return true;
        }
        if (node && !node->is_string()) return failAt(node, key, "expected a text or a number");
        return text(key, out);
    }

    // An absent key leaves `out` unchanged, so the caller's initial value is the default.
    bool boolean(std::string_view key, bool& out) {
        const toml::node* node = table.get(key);
        if (!node) return true;
        const auto* v = node->as_boolean();
        if (!v) return failAt(node, key, "expected true or false");
        out = v->get();
        return true;
    }

    // Both bounds are inclusive. With 0 to 12, for example, `kind = 13` fails with "out of range 0
    // to 12", and an absent key keeps `out` unchanged.
    bool integer(std::string_view key, int64_t low, int64_t high, int64_t& out) {
        const toml::node* node = table.get(key);
        if (!node) return true;
        const auto* v = node->as_integer();
        if (!v) return failAt(node, key, "expected an integer");
        if (v->get() < low || v->get() > high)
            return failAt(node, key, "out of range " + std::to_string(low) + " to " + std::to_string(high));
        out = v->get();
        return true;
    }

    // One of the names, or the number of one of them.
    template <size_t N>
    bool choice(std::string_view key, const Choice (&choices)[N], uint32_t& out) {
        // An absent key keeps the caller's default. Names are compared exactly, so "Minimized"
        // matches nothing.
        const toml::node* node = table.get(key);
        if (!node) return true;
        // A name and its number give the same result: "size_at_least" and 5 both store 5. A number
        // that is not in the list, such as 9, fails, as does a value of any other type.
        for (const Choice& c : choices)
            if ((node->is_string() && node->as_string()->get() == c.name) ||
                (node->is_integer() && node->as_integer()->get() == int64_t(c.value))) {
                out = c.value;
                return true;
            }
        std::string names;
        // Lists every accepted name for the error, for example "normal, minimized, maximized".
        for (const Choice& c : choices) names += std::string(names.empty() ? "" : ", ") + c.name;
        return failAt(node, key, "expected one of " + names + " (or its number)");
    }

    // Only sets bits and never clears them, so bits already in `out` stay. An absent key or a
    // false key adds nothing.
    template <size_t N>
    bool flagBits(const FlagKey (&keys)[N], uint8_t& out) {
        for (const FlagKey& f : keys) {
            bool set = false;
            if (!boolean(f.name, set)) return false;
            if (set) out |= f.bit;
        }
        return true;
    }

    // A text for a field that the engine reads in the ANSI code page.
    bool ansiText(std::string_view key, std::string& out);
};

// Settings whose range the engine checks when it reads them, with its stop code.
struct EngineRange {
    const char* key;
    int64_t low, high;
    int code;
};
// settingsTable applies these inclusive ranges after setField has stored the value. For example,
// bitmap_size = 120 fails and gives the code 39 that the engine would stop with.
constexpr EngineRange kEngineRanges[] = {{"minimum_progress_ms", 0, 9999, 19}, {"bitmap_size", 0, 100, 39}};

// Texts stored with a one- or two-byte length (Bytes8, Bytes16): a longer one would be cut.
struct LengthLimit {
    const char* key;
    std::string Settings::*field;
    size_t max;
};
// loadProject checks these only after both [product] and [settings] are read, so the length
// checked is the final one. The limits are counted in bytes of the stored text.
const LengthLimit kLengthLimits[] = {{"no_downgrade_below", &Settings::NoDowngradeBelow, 0xFF},
                                     {"page_text", &Settings::pageText, 0xFFFF},
                                     {"support_offer", &Settings::SupportOffer, 0xFFFF}};

// ProductFlags bit 50: Everyone gets full control of the installation folder.
constexpr int kEveryoneFullControlBit = 50;
// Checked for licences and for readmes separately. The error text repeats the 20.
constexpr size_t kMaxTextFiles = 20;

struct Loader {
    // The prefix of every error and warning line.
    std::string path;
    // The folder that relative file names in the project are resolved against. An absolute name
    // replaces it, as std::filesystem's `/` does.
    fs::path folder;
    // Filled in during the load and returned by loadProject: the error, warnings, sources and
    // productLine.
    ProjectResult result;
    // Associations limited to a language, checked once the languages are known.
    std::vector<std::pair<const toml::node*, std::u16string>> associationLanguages;

    // Builds "path:line: key: reason", for example "p.toml:12: files.kind: out of range 0 to 12".
    // With no node, the ":line" part is left out. Each call replaces result.error, and the call
    // returns false so that callers can write `return fail(...)`.
    bool fail(const toml::node* node, const std::string& key, const std::string& reason) {
        std::ostringstream out;
        out << path;
        if (node) out << ":" << node->source().begin.line;
        out << ": " << key << ": " << reason;
        result.error = out.str();
        return false;
    }

    // Reads the whole file in binary, relative to the project's folder, with no size limit. On
    // failure the error names the full path that was tried.
    bool readFile(const toml::node* node, const std::string& key, const std::string& name, std::string& out) {
        fs::path full = folder / pathFromUtf8(name);
        std::ifstream in(full, std::ios::binary);
        if (!in) return fail(node, key, "cannot read " + utf8Of(full));
        out.assign(std::istreambuf_iterator<char>(in), {});
        return true;
    }

    // Uses the same format as fail, with "warning:" in front of the reason. It does not stop the
    // load or change result.ok.
    void warn(const toml::node* node, const std::string& key, const std::string& reason) {
        std::ostringstream out;
        out << path;
        if (node) out << ":" << node->source().begin.line;
        out << ": " << key << ": warning: " << reason;
        result.warnings.push_back(out.str());
    }

    // Text of a narrow field: plain ASCII as it is, else '|' + UTF-8.
    static std::string narrow(const std::string& utf8) { return narrowCopy(utf8ToUtf16(utf8)); }

    // Windows-1252 text, or false when a character has no place in it.
    static bool toAnsi(const std::string& utf8, std::string& out) {
        // Checks by round trip: the text is converted to Windows-1252 and back. A character that
        // the conversion could not keep comes back different, so the comparison fails and the
        // caller reports the key.
        std::u16string wide = utf8ToUtf16(utf8);
        out = wideToWindows1252(wide);
        return windows1252ToWide(out) == wide;
    }

    // Uses std::visit to find the field type T from the member pointer. std::string fields go
    // through narrow, std::u16string fields are stored as UTF-16, and a double takes the node's
    // floating value.
    bool setField(const toml::node& node, const std::string& key, const Member& member, Settings& s) {
        return std::visit([&](auto field) -> bool {
            using T = std::remove_reference_t<decltype(s.*field)>;
            if constexpr (std::is_same_v<T, std::string>) {
                auto v = node.value<std::string>();
                if (!v) return fail(&node, key, "expected a text");
                s.*field = narrow(*v);
            } else if constexpr (std::is_same_v<T, std::u16string>) {
                auto v = node.value<std::string>();
                if (!v) return fail(&node, key, "expected a text");
                s.*field = utf8ToUtf16(*v);
            } else if constexpr (std::is_same_v<T, double>) {
                auto v = node.value<double>();
                if (!v) return fail(&node, key, "expected a number");
                s.*field = *v;
            } else {
                // Every other alternative is an integer type. The value is checked against T's own
                // limits: 300 fails for a uint8_t field and -1 for a uint32_t field. For int64_t
                // the check can never fail.
                if (!node.is_integer()) return fail(&node, key, "expected an integer");
                int64_t v = node.as_integer()->get();
                if (v < int64_t(std::numeric_limits<T>::min()) || v > int64_t(std::numeric_limits<T>::max()))
                    return fail(&node, key, "out of range");
                s.*field = T(v);
            }
            return true;
        }, member);
    }

    // ORs each listed bit into `word` without clearing it first; the caller decides whether
    // earlier bits stay. For example, [0, 5] adds 0x21. An absent key leaves `word` unchanged.
    bool flags(const toml::table& t, const char* key, uint64_t& word) {
        const toml::node* node = t.get(key);
        if (!node) return true;
        const toml::array* bits = node->as_array();
        if (!bits) return fail(node, key, "expected a list of bit numbers");
        for (const auto& b : *bits) {
            auto v = b.value<int64_t>();
            // The is_integer test comes first, so *v is read only for an integer element; a value
            // above 63 would overflow the shift.
            if (!b.is_integer() || *v < 0 || *v > 63) return fail(&b, key, "bit numbers are 0 to 63");
            word |= uint64_t(1) << *v;
        }
        return true;
    }

    // Called for [product] and then for [settings] with the same Settings, so a key given in both
    // tables takes the value from [settings].
    bool settingsTable(const toml::table& t, Settings& s) {
        for (const auto& [k, node] : t) {
            std::string key(k.str());
            // These six keys need file reading or bit handling instead of one stored value. They
            // are handled after the loop.
            if (key == "product_flags" || key == "licences" || key == "readmes" || key == "bitmap" ||
                key == "desktop_icon" || key == "product_icon")
                continue;
            auto found = std::find_if(std::begin(kSettingKeys), std::end(kSettingKeys),
                                      [&](const Key& e) { return key == e.name; });
            // Stops at the first unknown key, and the keys before it in the table are already
            // stored.
            if (found == std::end(kSettingKeys)) return fail(&node, key, "unknown settings key");
            if (!setField(node, key, found->member, s)) return false;
            // Runs only after setField has accepted and stored the value, so a key that fails here
            // has already changed the field. Only the load's failure keeps the value from being
            // used.
            for (const EngineRange& range : kEngineRanges)
                if (key == range.key && (node.as_integer()->get() < range.low || node.as_integer()->get() > range.high))
                    return fail(&node, key, "out of range " + std::to_string(range.low) + " to " +
                                                std::to_string(range.high) + " (the engine stops with code " +
                                                std::to_string(range.code) + ")");
        }
        // A list given in the project is the whole option word, not an addition to the
        // defaults; only bit 5 keeps following the package's "compress" setting.
        if (t.get("product_flags")) s.ProductFlags &= uint64_t(0x20);
        if (!flags(t, "product_flags", s.ProductFlags)) return false;
        // Each listed file is read whole and appended as one text. Since this runs once per table,
        // lists in both [product] and [settings] add up in file order. The number is the engine's
        // stop code for too many files.
        for (auto [key, list, code] : {std::tuple{"licences", &s.licences, 24}, std::tuple{"readmes", &s.readmes, 26}}) {
            const toml::node* node = t.get(key);
            if (!node) continue;
            const toml::array* files = node->as_array();
            if (!files) return fail(node, key, "expected a list of file names");
            if (files->size() > kMaxTextFiles)
                return fail(node, key, "at most 20 files (the engine stops with code " + std::to_string(code) + ")");
            for (const auto& f : *files) {
                auto name = f.value<std::string>();
                std::string text;
                if (!name) return fail(&f, key, "expected file names");
                if (!readFile(&f, key, *name, text)) return false;
                list->push_back(text);
            }
        }
        // Each of these keys names one file, whose raw bytes replace the field. When the key
        // appears in both tables, the file named in [settings] is the one kept.
        for (auto [key, data] : {std::pair{"bitmap", &s.bitmap}, std::pair{"desktop_icon", &s.desktopIcon},
                                 std::pair{"product_icon", &s.productIcon}}) {
            const toml::node* node = t.get(key);
            if (!node) continue;
            auto name = node->value<std::string>();
            if (!name) return fail(node, key, "expected a file name");
            if (!readFile(node, key, *name, *data)) return false;
        }
        return true;
    }

    // Stores each message by language and number. A repeated number, such as "12" and "012", which
    // strtol reads alike, keeps the later text.
    bool messages(const toml::table& t, const std::string& where,
                  std::map<std::u16string, std::map<int, std::u16string>>& tables, const std::u16string& language) {
        for (const auto& [k, node] : t) {
            std::string key(k.str());
            char* end = nullptr;
            long n = std::strtol(key.c_str(), &end, 10);
            // `*end` catches trailing characters: "1a" fails, "-1" fails on its sign and "10000"
            // fails on the range. The key is also the reported name, as in "messages.French.1a".
            if (key.empty() || *end || n < 0 || n >= 10000)
                return fail(&node, where + "." + key, "message numbers are 0 to 9999");
            auto v = node.value<std::string>();
            if (!v) return fail(&node, where + "." + key, "expected a text");
            tables[language][int(n)] = utf8ToUtf16(*v);
        }
        return true;
    }

    // The file's modification time in UTC.
    static DateTime fileDate(const fs::path& p) {
        std::error_code ec;
        auto written = fs::last_write_time(p, ec);
        // A file whose time cannot be read gets a default DateTime instead of failing the load.
        if (ec) return {};
        using namespace std::chrono;
        // file_clock::to_sys gives system time, which is UTC, and seconds are cut, not rounded.
        // The day part becomes year, month and day, and the rest becomes hours, minutes and
        // seconds.
        auto time = floor<seconds>(file_clock::to_sys(written));
        auto day = floor<days>(time);
        year_month_day date(day);
        hh_mm_ss clock(time - day);
        return {int32_t(int(date.year())), int32_t(unsigned(date.month())), int32_t(unsigned(date.day())),
                int32_t(clock.hours().count()), int32_t(clock.minutes().count()), int32_t(clock.seconds().count())};
    }

    // Files matching a pattern with '*' and '?' in its last part, in name order.
    bool expand(const toml::node* node, const std::string& pattern, std::vector<fs::path>& out) {
        fs::path full = folder / pathFromUtf8(pattern);
        std::string mask = utf8Of(full.filename());
        // A pattern with no wildcard must name an existing regular file.
        if (mask.find_first_of("*?") == std::string::npos) {
            if (!fs::is_regular_file(full)) return fail(node, "files.source", "no such file: " + utf8Of(full));
            out.push_back(full);
            return true;
        }
        std::error_code ec;
        std::vector<std::pair<std::string, fs::path>> found;
        // If the folder cannot be read, the error code leaves no entries, and the load then fails
        // with "no file matches".
        for (const auto& e : fs::directory_iterator(full.parent_path(), ec)) {
            std::string name = utf8Of(e.path().filename());
            if (e.is_regular_file() && wildcardMatch(mask, name)) found.emplace_back(name, e.path());
        }
        if (found.empty()) return fail(node, "files.source", "no file matches " + pattern);
        // By the UTF-8 bytes of the names: the same order on every build host.
        std::sort(found.begin(), found.end());
        for (auto& f : found) out.push_back(std::move(f.second));
        return true;
    }

    // Matches byte by byte and case-sensitively. At a mismatch it goes back to the last '*' and
    // lets it take one more character. Since names are UTF-8, '?' matches one byte, not one
    // character. For example, "*.txt" against "a.txt": '*' first takes nothing, '.' fails against
    // 'a', and the retry lets '*' take "a", after which ".txt" matches.
    static bool wildcardMatch(const std::string& mask, const std::string& name) {
        size_t m = 0, n = 0, star = std::string::npos, mark = 0;
        while (n < name.size()) {
            if (m < mask.size() && (mask[m] == '?' || mask[m] == name[n])) { ++m; ++n; }
            else if (m < mask.size() && mask[m] == '*') { star = m++; mark = n; }
            else if (star != std::string::npos) { m = star + 1; n = ++mark; }
            else return false;
        }
        while (m < mask.size() && mask[m] == '*') ++m;
        return m == mask.size();
    }

    // One [[files]] table: the settings shared by every file its source matches.
    bool fileEntry(const toml::node& entry, PackageContent& c) {
        // Every [[files]] element must be a table, and the error points at the bad element.
        const toml::table* f = entry.as_table();
        if (!f) return fail(&entry, "files", "expected [[files]] tables");
        TableReader r{*this, *f, "files"};
        std::string source, name, label, icon, arguments, destination, workingFolder;
        // These values are the defaults for keys the table leaves out. Attributes start at
        // kFileKeepAttributes instead of 0.
        int64_t kind = 0, flags = 0, overwrite = 0, attributes = kFileKeepAttributes, msiOption = 0;
        bool desktop = false, startMenu = false, permanent = false, noDate = false;
        // The chain stops at the first reader that fails, and that reader has already set the
        // error. "source" is required; every other key keeps its default.
        if (!r.onlyKeys(kFileKeys) || !r.required("source") || !r.text("source", source) || !r.text("name", name) ||
            !r.integer("kind", 0, 12, kind) || !r.integer("flags", 0, 0xFFFFFFFF, flags) ||
            !r.integer("overwrite", 0, 16, overwrite) || !r.integer("attributes", 0, 0xFFFFFFFF, attributes) ||
            !r.integer("msi_option", 0, 0xFFFFFFFF, msiOption) || !r.boolean("desktop_shortcut", desktop) ||
            !r.boolean("start_menu_shortcut", startMenu) || !r.boolean("permanent", permanent) ||
            !r.boolean("no_date", noDate) || !r.text("label", label) || !r.text("shortcut_icon", icon) ||
            !r.ansiText("shortcut_arguments", arguments) || !r.text("destination", destination) ||
            !r.text("shortcut_working_folder", workingFolder))
            return false;
        // Together with the 0 to 16 range, this allows exactly 0, 4, 8, 12 and 16.
        if (overwrite % 4 != 0) return r.fail("overwrite", "overwrite modes are 0, 4, 8, 12 and 16");
        if ((kind == 2 || kind == 3) && destination.empty())
            return fail(&entry, "files.destination", "kinds 2 and 3 need a destination");
        if (!name.empty())
            if (const char* problem = entryNameProblem(utf8ToUtf16(name))) return r.fail("name", problem);
        // Runs even when no destination was given, so entryDestinationProblem sees an empty text
        // in that case.
        if (const char* problem = entryDestinationProblem(utf8ToUtf16(destination)))
            return r.fail("destination", problem);
        std::vector<fs::path> matched;
        // Uses the source node so that a missing file is reported at its own line.
        if (!expand(f->get("source"), source, matched)) return false;
        // One name cannot be given to several matched files, even when the pattern matched only
        // through a wildcard.
        if (!name.empty() && matched.size() > 1) return r.fail("name", "a name is for a single file, not a pattern");
        for (const auto& p : matched) {
            // The name given in the project, or else the file's own name on disk, which must then
            // pass the same entry-name rules.
            std::string fileName = name.empty() ? utf8Of(p.filename()) : name;
            if (const char* problem = entryNameProblem(utf8ToUtf16(fileName)))
                return r.fail("source", "the file name \"" + fileName + "\" cannot be an entry name: " + problem +
                                            " (give the entry a name)");
            // The name the file ends up with: a destination that is not a folder names it.
            std::u16string placedName =
                utf8ToUtf16(!destination.empty() && destination.back() != '\\' ? destination : fileName);
            // Keeps the part after the last '\\' or '/'. When there is none, npos + 1 wraps to 0
            // and the whole text is kept. For example, destination "Tools\\run.exe" gives
            // "run.exe", while "Tools\\" falls back to the file's name.
            placedName = placedName.substr(placedName.find_last_of(u"\\/") + 1);
            // The uninstaller's name comes from the settings' product key. That is why loadProject
            // reads the settings before any [[files]] table.
            if (equalsIgnoreCase(placedName, uninstallerFileName(productKeyName(c.settings))))
                return r.fail("source", "\"" + utf16ToUtf8(placedName) +
                                            "\" is the uninstaller's name; the installer would overwrite the file with it");
            std::error_code ec;
            uint64_t size = fs::file_size(p, ec);
            if (ec) return r.fail("source", "cannot read " + utf8Of(p));
            // The size is taken now, before the file is read, so an entry that is too large fails
            // at its project line.
            if (size > uint64_t(kMaxEntrySize))
                return r.fail("source", utf8Of(p) + " has " + std::to_string(size) + " bytes, above 1 GiB (" +
                                            std::to_string(kMaxEntrySize) +
                                            " bytes, the largest entry; the engine stops with code 28)");
            PackageFile file;
            file.name = narrow(fileName);
            file.kind = uint32_t(kind);
            file.flags = uint32_t(flags);
            // The shortcut and permanence keys add their bits to the numeric flags, so both ways
            // of setting them combine.
            if (desktop) file.flags |= kFileDesktopShortcut;
            if (startMenu) file.flags |= kFileStartMenuShortcut;
            if (permanent) file.flags |= kFilePermanent;
            // Only the bits in kFileOverwriteMask are taken from the overwrite mode.
            file.flags |= uint32_t(overwrite) & kFileOverwriteMask;
            file.attributes = uint32_t(attributes);
            file.label = label;
            file.shortcutIcon = narrow(icon);
            file.shortcutArguments = arguments;
            file.destination = narrow(destination);
            file.shortcutWorkingFolder = narrow(workingFolder);
            file.msiOption = uint32_t(msiOption);
            file.date = noDate ? DateTime{} : fileDate(p);
            c.files.push_back(file);
            // One source per PackageFile, pushed in the same order as c.files, so one index names
            // both. projectError and readProjectFiles depend on this.
            result.sources.push_back({p, size, int(entry.source().begin.line)});
        }
        return true;
    }

    // An array of tables, each read into one record by `readOne`; `code` is the engine's
    // stop for a list that is too long.
    template <class Record>
    bool recordList(const toml::table& doc, const char* key, int code, std::vector<Record>& out,
                    bool (Loader::*readOne)(TableReader&, Record&)) {
        const toml::node* node = doc.get(key);
        if (!node) return true;
        const toml::array* items = node->as_array();
        if (!items) return fail(node, key, std::string("expected [[") + key + "]] tables");
        // The limit is checked before any record is read, so a list that is too long is reported
        // at the list itself.
        if (items->size() > kMaxListRecords)
            return fail(node, key, "at most 1000 records (the engine stops with code " + std::to_string(code) + ")");
        for (const auto& item : *items) {
            const toml::table* t = item.as_table();
            if (!t) return fail(&item, key, std::string("expected [[") + key + "]] tables");
            TableReader r{*this, *t, key};
            Record record;
            if (!(this->*readOne)(r, record)) return false;
            out.push_back(std::move(record));
        }
        return true;
    }

    // Reads one conditional-deletion rule: the file, how it is compared (by version or by size),
    // and the phases it applies in.
    bool conditionalRecord(TableReader& r, ConditionalRecord& out) {
        static const char* const keys[] = {"file", "condition", "value", "at_restart_if_locked", "always_at_restart",
                                           "during_installation", "during_uninstallation"};
        std::string file, value;
        uint32_t kind = 0;
        if (!r.onlyKeys(keys) || !r.required("file") || !r.text("file", file) ||
            !r.choice("condition", kConditionKinds, kind) || !r.textOrNumber("value", value) ||
            !r.flagBits(kConditionalFlags, out.flags))
            return false;
        if (file.empty()) return r.fail("file", "cannot be empty");
        // The package marks the end of the list with this text, so a file with exactly that name
        // would cut the list short.
        if (file == kConditionalListEnd) return r.fail("file", "this text ends the list in the package");
        // For a size, only digits are accepted: "1024" passes and "1 KB" fails. For a version, the
        // text must start with a digit and hold only digits, dots and ASCII letters: "1.2.3b"
        // passes, while "v1" and ".5" fail. Kind 0 ignores the value.
        if (kind >= kConditionSizeEqual) {
            if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos)
                return r.fail("value", "a size condition needs a size in bytes");
        } else if (kind > 0) {
            if (value.empty() || !std::isdigit(uint8_t(value[0])) ||
                value.find_first_not_of("0123456789.abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") !=
                    std::string::npos)
                return r.fail("value", "a version condition needs a version such as 1.2.3");
        }
        if (!(out.flags & kConditionalPhases))
            return r.fail("during_installation", "a rule applies during installation, uninstallation or both");
        out.name = narrow(file);
        out.type = uint8_t(kind);
        out.value = narrow(value);
        return true;
    }

    // Reads one file association. description and verb must fit Windows-1252; the other texts go
    // through narrow.
    bool association(TableReader& r, FileAssociation& out) {
        static const char* const keys[] = {"mode", "extension", "file_type", "description", "verb",
                                           "verb_caption", "command", "language", "icon"};
        std::string extension, fileType, verbCaption, command, language, icon;
        if (!r.onlyKeys(keys) || !r.required("extension") || !r.required("verb") || !r.required("command") ||
            !r.choice("mode", kAssociationModes, out.mode) || !r.text("extension", extension) ||
            !r.text("file_type", fileType) || !r.ansiText("description", out.description) ||
            !r.ansiText("verb", out.verb) || !r.text("verb_caption", verbCaption) || !r.text("command", command) ||
            !r.text("language", language) || !r.text("icon", icon))
            return false;
        // out.verb is tested because ansiText has already written the verb there. An empty
        // extension, verb or command fails.
        for (auto [key, text] : {std::pair{"extension", &extension}, std::pair{"verb", &out.verb},
                                 std::pair{"command", &command}})
            if (text->empty()) return r.fail(key, "cannot be empty");
        out.extension = narrow(extension);
        out.fileType = narrow(fileType);
        out.verbCaption = narrow(verbCaption);
        out.command = narrow(command);
        out.language = utf8ToUtf16(language);
        out.icon = narrow(icon);
        // Remembers the node so that a language lacking a [messages.<language>] table can be
        // reported at its own line once the messages are read.
        if (!language.empty()) associationLanguages.emplace_back(r.table.get("language"), out.language);
        return true;
    }

    // Reads one shortcut. The arguments must fit Windows-1252, and show is the number of a
    // kShowModes name.
    bool shortcut(TableReader& r, ShortcutRequest& out) {
        static const char* const keys[] = {"target", "caption", "icon", "arguments", "working_folder", "desktop",
                                           "start_menu", "startup", "folder", "show", "permanent"};
        std::string target, icon, workingFolder, folder;
        bool desktop = false, startMenu = false, startup = false, permanent = false;
        uint32_t show = 0;
        if (!r.onlyKeys(keys) || !r.required("target") || !r.text("target", target) ||
            !r.text("caption", out.caption) || !r.text("icon", icon) || !r.ansiText("arguments", out.arguments) ||
            !r.text("working_folder", workingFolder) || !r.boolean("desktop", desktop) ||
            !r.boolean("start_menu", startMenu) || !r.boolean("startup", startup) || !r.text("folder", folder) ||
            !r.choice("show", kShowModes, show) || !r.boolean("permanent", permanent))
            return false;
        if (target.empty()) return r.fail("target", "cannot be empty");
        // At least one place is needed: one of the three booleans, or a non-empty folder.
        if (!desktop && !startMenu && !startup && folder.empty())
            return r.fail("desktop", "a shortcut needs a place: desktop, start_menu, startup or folder");
        out.target = narrow(target);
        out.icon = narrow(icon);
        out.workingFolder = narrow(workingFolder);
        out.folder = narrow(folder);
        out.desktop = desktop;
        out.startMenu = startMenu;
        out.startup = startup;
        out.showMode = uint8_t(show);
        out.permanent = permanent;
        return true;
    }

    // Reads one extra uninstall value. An absent type means a string (1), and the text may be
    // written as a TOML number.
    bool uninstallValue(TableReader& r, ExtraUninstallValue& out) {
        static const char* const keys[] = {"name", "type", "text"};
        std::string name, text;
        uint32_t type = 1;
        if (!r.onlyKeys(keys) || !r.required("name") || !r.text("name", name) ||
            !r.choice("type", kValueTypes, type) || !r.textOrNumber("text", text))
            return false;
        if (name.empty()) return r.fail("name", "cannot be empty");
        // A number must be plain digits with a value no higher than 0xFFFFFFFF. "4294967296"
        // fails, and so does "-1", which comes from `text = -1` through textOrNumber. strtoull
        // gives its maximum on overflow, so very long inputs fail too.
        if (type == kValueTypeNumber) {
            char* end = nullptr;
            unsigned long long n = std::strtoull(text.c_str(), &end, 10);
            if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || n > 0xFFFFFFFFull)
                return r.fail("text", "a number value holds 0 to 4294967295");
        }
        out.name = narrow(name);
        out.type = uint8_t(type);
        out.text = narrow(text);
        return true;
    }

    // Reads one close-application rule. Both texts may be given, but at least one of them is
    // needed.
    bool closeApplication(TableReader& r, AutoCloseApp& out) {
        static const char* const keys[] = {"window_class", "window_title", "display_name", "mode",
                                           "during_installation", "during_uninstallation"};
        std::string windowClass, windowTitle, displayName;
        uint32_t mode = 0;
        if (!r.onlyKeys(keys) || !r.text("window_class", windowClass) || !r.text("window_title", windowTitle) ||
            !r.text("display_name", displayName) || !r.choice("mode", kCloseModes, mode) ||
            !r.flagBits(kCloseFlags, out.flags))
            return false;
        if (windowClass.empty() && windowTitle.empty())
            return r.fail("window_class", "a rule needs a window class or a window title");
        // The package ends the list with this window class, so it cannot name a real rule.
        if (windowClass == kAutoCloseListEnd) return r.fail("window_class", "this text ends the list in the package");
        if (!(out.flags & kClosePhases))
            return r.fail("during_installation", "a rule applies during installation, uninstallation or both");
        out.windowClass = narrow(windowClass);
        out.windowTitle = narrow(windowTitle);
        out.displayName = narrow(displayName);
        out.mode = uint8_t(mode);
        return true;
    }

    bool lists(const toml::table& doc, Settings& s) {
        // The lists are read in this order, and reading stops at the first list that fails. Each
        // number is the engine's stop code for that list when it is too long.
        return recordList(doc, "conditional_deletions", 38, s.conditionalList, &Loader::conditionalRecord) &&
               recordList(doc, "associations", 36, s.associations, &Loader::association) &&
               recordList(doc, "shortcuts", 48, s.shortcuts, &Loader::shortcut) &&
               recordList(doc, "uninstall_values", 37, s.extraUninstallValues, &Loader::uninstallValue) &&
               recordList(doc, "close_applications", 41, s.autoCloseList, &Loader::closeApplication);
    }

    // Reads [package] into the content and the option words. It runs after the settings tables, so
    // its compress choice decides bit 5 of ProductFlags.
    bool packageTable(const toml::table& package, PackageContent& c) {
        TableReader r{*this, package, "package"};
        // Starts from the content's current block size, so an absent block_size keeps it.
        int64_t blockSize = int64_t(c.blockSize);
        bool compress = true, withoutPackage = false;
        std::string key;
        if (!r.onlyKeys(kPackageKeys) || !r.integer("block_size", 4, int64_t(1) << 30, blockSize) ||
            !r.boolean("compress", compress) || !r.boolean("without_package_in_uninstaller", withoutPackage) ||
            !r.text("cipher_key", key))
            return false;
        c.blockSize = size_t(blockSize);
        uint64_t flags2 = 0;
        if (!flags(package, "flags2", flags2)) return false;
        // flags accepts bits 0 to 63, but productFlags2 is 32 bits wide, so any bit from 32 up is
        // refused here.
        if (flags2 >> 32) return fail(package.get("flags2"), "package.flags2", "bit numbers are 0 to 31");
        c.productFlags2 = uint32_t(flags2);
        if (package.get("cipher_key")) {
            // Each pair of hex digits becomes one byte, so "0a1b2c3d4e5f6071" gives c.key = 0x0a,
            // 0x1b, and so on. Giving a key also sets 0x1000 in productFlags2.
            if (key.size() != 16 || key.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                return r.fail("cipher_key", "16 hexadecimal digits");
            for (int i = 0; i < 8; ++i) c.key[i] = uint8_t(std::stoi(key.substr(size_t(2 * i), 2), nullptr, 16));
            c.productFlags2 |= 0x1000;
        }
        // compress defaults to true, so a [package] table without the key still sets bit 5.
        // Without a [package] table, bit 5 keeps whatever the defaults and product_flags left.
        if (compress) c.settings.ProductFlags |= uint64_t(0x20);
        else c.settings.ProductFlags &= ~uint64_t(0x20);
        if (withoutPackage) c.productFlags2 |= 0x20;
        return true;
    }

    // Each association language must be the name of a table in `languages`, which includes
    // English. The first unknown language is reported at its association's line.
    bool knownLanguages(const std::vector<std::u16string>& languages) {
        for (const auto& [node, language] : associationLanguages)
            if (std::find(languages.begin(), languages.end(), language) == languages.end())
                return fail(node, "associations.language", "no [messages." + utf16ToUtf8(language) + "] table");
        return true;
    }
};

// A missing node falls back to the table itself, so the error still carries a line.
bool TableReader::failAt(const toml::node* node, std::string_view key, const std::string& reason) {
    return loader.fail(node ? node : &table, keyName(key), reason);
}

bool TableReader::fail(std::string_view key, const std::string& reason) {
    return failAt(table.get(key), key, reason);
}

// Reads the key as ordinary text, then stores its Windows-1252 conversion in `out`. A character
// that is lost in conversion fails the key.
bool TableReader::ansiText(std::string_view key, std::string& out) {
    std::string utf8;
    if (!text(key, utf8)) return false;
    if (!Loader::toAnsi(utf8, out)) return fail(key, "a character cannot be written in Windows-1252");
    return true;
}
}  // namespace

// Going through std::u8string makes the path read the bytes as UTF-8, whatever the host's locale.
fs::path pathFromUtf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::string utf8Of(const fs::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Every return before the end leaves result.ok false, with result.error set. `c` is reset only
// after the document has parsed and its top-level keys have passed, so an earlier failure leaves
// `c` untouched.
ProjectResult loadProject(const std::string& path, const std::string& defaultMessages, PackageContent& c) {
    Loader l;
    l.path = path;
    l.result.path = path;
    // A project named without a folder lies in the current one.
    l.folder = pathFromUtf8(path).parent_path();
    // A bare file name has an empty parent path, which is replaced by "." so that relative sources
    // resolve in the current folder.
    if (l.folder.empty()) l.folder = ".";
    toml::table doc;
    std::ifstream in(pathFromUtf8(path), std::ios::binary);
    if (!in) {
        l.result.error = path + ": cannot read the project file";
        return l.result;
    }
    std::string text((std::istreambuf_iterator<char>(in)), {});
    try {
        // A syntax error becomes "path:line: description"; nothing else is read.
        doc = toml::parse(text, path);
    } catch (const toml::parse_error& e) {
        l.result.error = path + ":" + std::to_string(e.source().begin.line) + ": " + std::string(e.description());
        return l.result;
    }
    for (const auto& [k, node] : doc)
        if (std::find_if(std::begin(kTopLevelKeys), std::end(kTopLevelKeys),
                         [&](const char* n) { return k.str() == n; }) == std::end(kTopLevelKeys)) {
            // Only the first unknown top-level key is reported.
            l.fail(&node, std::string(k.str()), "unknown table or key");
            return l.result;
        }
    c = PackageContent{};
    Settings& s = c.settings;
    // The defaults are set before any table is read, so every key in the project overrides them.
    s.TitleSize = 24;
    s.TopColor = 0x800000;
    s.BottomColor = 0x000000;
    // The default option word has bits 2, 5, 7, 32 and 34 set. A product_flags list keeps only bit
    // 5 of it.
    s.ProductFlags = 0x4 | 0x20 | 0x80 | (uint64_t(1) << 32) | (uint64_t(1) << 34);
    // Each entry of pageStyles starts at 1.
    for (auto& style : s.pageStyles) style = 1;

    const toml::node* productNode = doc.get("product");
    const toml::table* product = productNode ? productNode->as_table() : nullptr;
    // Without [product], the error points at the node given for it, or carries no line when there
    // is none. A name that is not text also fails.
    if (!product || !(*product)["name"].value<std::string>()) {
        l.fail(product ? product : productNode, "product.name", "a project names its product");
        return l.result;
    }
    // projectError uses this line for engine failures that concern the settings.
    l.result.productLine = int(product->source().begin.line);
    const toml::node* settingsNode = doc.get("settings");
    if (settingsNode && !settingsNode->is_table()) {
        l.fail(settingsNode, "settings", "expected a table");
        return l.result;
    }
    const toml::table* settingsTable = settingsNode ? settingsNode->as_table() : nullptr;
    // [product] and [settings] share the readable keys; [product] holds the main ones.
    for (const toml::table* t : {product, settingsTable})
        if (t && !l.settingsTable(*t, s)) return l.result;
    // Where a settings key was given (the later table wins, as it does for the value).
    auto settingNode = [&](const char* key) -> const toml::node* {
        const toml::node* node = settingsTable ? settingsTable->get(key) : nullptr;
        return node ? node : product->get(key);
    };
    for (const LengthLimit& limit : kLengthLimits)
        if ((s.*limit.field).size() > limit.max) {
            l.fail(settingNode(limit.key), limit.key,
                   std::to_string((s.*limit.field).size()) + " bytes, but the package stores at most " +
                       std::to_string(limit.max) + " here (a longer text would be cut)");
            return l.result;
        }
    // The engine makes the wide product name through the system code page.
    const std::string name = *(*product)["name"].value<std::string>();
    if (!Loader::toAnsi(name, s.productName)) {
        l.fail(product->get("name"), "product.name", "a character cannot be written in Windows-1252");
        return l.result;
    }
    // Only a warning: a non-ASCII name that passed the Windows-1252 check still loads.
    if (!isAscii(name))
        l.warn(product->get("name"), "product.name",
               "\"" + name + "\" has characters outside ASCII, which only some Windows code pages can show: the "
               "engine reads the name in the system's ANSI code page, so a system whose code page lacks them shows "
               "other characters, and the name is also the default installation folder and the name of the "
               "Uninstall registry key (set install_folder and product_key to keep those the same everywhere)");

    // [package] must be read before [[files]]: it finishes the option words before any file is
    // added.
    if (const toml::node* package = doc.get("package")) {
        if (!package->is_table()) {
            l.fail(package, "package", "expected a table");
            return l.result;
        }
        if (!l.packageTable(*package->as_table(), c)) return l.result;
    }

    // Tests the final option word, after product_flags and [package] have both been applied.
    if (s.productFlag(kEveryoneFullControlBit))
        l.warn(settingNode("product_flags"), "product_flags",
               "bit 50 gives Everyone full control of the installation folder: any user of the computer can then "
               "replace the product's programs and its uninstaller, which an administrator later runs "
               "(see docs/project-file.md)");

    // The files come after the settings because fileEntry compares each placed name with the
    // uninstaller's name, which comes from the product key.
    if (const toml::node* files = doc.get("files")) {
        if (!files->is_array()) {
            l.fail(files, "files", "expected [[files]] tables");
            return l.result;
        }
        for (const auto& entry : *files->as_array())
            if (!l.fileEntry(entry, c)) return l.result;
    }

    if (!l.lists(doc, s)) return l.result;

    // Message tables: the default English one, then the project's tables by language.
    std::map<std::u16string, std::map<int, std::u16string>> tables;
    // The default messages are parsed from the text passed in. The result of messages() for them
    // is not checked.
    toml::table defaults = toml::parse(std::string_view(defaultMessages), std::string_view("messages_en.toml"));
    l.messages(*defaults["messages"].as_table(), "messages", tables, u"English");
    // English is always the first language, so strings for language 0 are the default texts.
    std::vector<std::u16string> order = {u"English"};
    if (const toml::node* m = doc.get("messages")) {
        if (!m->is_table()) {
            l.fail(m, "messages", "expected a table per language");
            return l.result;
        }
        for (const auto& [k, node] : *m->as_table()) {
            const toml::table* t = node.as_table();
            std::string where = "messages." + std::string(k.str());
            if (!t) {
                l.fail(&node, where, "expected a table of message numbers");
                return l.result;
            }
            std::u16string language = utf8ToUtf16(std::string(k.str()));
            // A [messages.English] table adds to the default English table instead of adding a
            // language. Any other language is appended the first time it is seen.
            if (std::find(order.begin(), order.end(), language) == order.end()) order.push_back(language);
            if (!l.messages(*t, where, tables, language)) return l.result;
        }
    }
    // The 200 includes English, so a project can add at most 199 other languages.
    if (order.size() > 200) {
        l.fail(doc.get("messages"), "messages", "at most 200 languages");
        return l.result;
    }
    if (!l.knownLanguages(order)) return l.result;
    // count is one more than the highest message number in any language, and at least 1. For
    // example, English up to 150 and French up to 200 give count 201.
    int count = 1;
    for (const auto& [language, table] : tables)
        if (!table.empty()) count = std::max(count, table.rbegin()->first + 1);
    s.languages = order;
    s.stringCount = count;
    // The strings are stored message by message, with all languages of a message next to each
    // other. Message n of language l is at n * languages + l; with two languages, message 3 in
    // French is at 3 * 2 + 1 = 7.
    s.strings.assign(size_t(count) * order.size(), {});
    auto& english = tables[u"English"];
    for (size_t lang = 0; lang < order.size(); ++lang) {
        auto& own = tables[order[lang]];
        for (int n = 0; n < count; ++n) {
            auto it = own.find(n);
            // A message missing from a language takes the English text. A number missing even from
            // English gives an empty text, because english[n] inserts an empty entry.
            s.strings[size_t(n) * order.size() + lang] = it != own.end() ? it->second : english[n];
        }
    }
    l.result.ok = true;
    return l.result;
}

// Returns an empty text when the failure has no file entry and no engine code.
std::string projectError(const ProjectResult& project, const WriteFailure& failure) {
    // A failure on a file entry names that file's [[files]] line and path. This relies on sources
    // being indexed like c.files.
    if (failure.entry >= 0 && size_t(failure.entry) < project.sources.size()) {
        const ProjectSource& source = project.sources[size_t(failure.entry)];
        return project.path + ":" + std::to_string(source.line) + ": files.source: " + utf8Of(source.path) + ": " +
               failure.reason;
    }
    // For these two engine codes, the error points at the [product] line.
    if (failure.engineCode == 22 || failure.engineCode == 47)
        return project.path + ":" + std::to_string(project.productLine) + ": settings: " + failure.reason;
    if (failure.engineCode != 0) return project.path + ": " + failure.reason;
    return {};
}

// The stream is closed and its state cleared first, so the end-of-file and fail flags of the
// previous file do not carry over into this one.
bool ProjectFiles::open(size_t index, std::string& error) {
    index_ = index;
    in_.close();
    in_.clear();
    in_.open(sources_[index].path, std::ios::binary);
    if (!in_) error = "cannot read the file";
    return bool(in_);
}

// Reading the last piece of a file sets both eof and fail, which is the normal end and not an
// error. Only bad, or fail without eof, counts as an error. Once at eof, a call returns true with
// got set to 0.
bool ProjectFiles::read(uint8_t* buffer, size_t capacity, size_t& got, std::string& error) {
    got = 0;
    if (in_.eof()) return true;
    in_.read(reinterpret_cast<char*>(buffer), std::streamsize(capacity));
    got = size_t(in_.gcount());
    if (in_.bad() || (in_.fail() && !in_.eof())) {
        error = "cannot read the file";
        return false;
    }
    return true;
}

bool readProjectFiles(const ProjectResult& project, PackageContent& content, std::string& error) {
    ProjectFiles files(project.sources);
    // One byte string per source, at the same index as the sources and as c.files.
    content.fileData.assign(project.sources.size(), {});
    // Each file is read 64 KiB at a time and appended to its byte string.
    std::string piece(1 << 16, '\0');
    for (size_t i = 0; i < project.sources.size(); ++i) {
        if (!files.open(i, error)) return false;
        // got starts at 1 only so that the loop is entered. The loop ends when a read returns no
        // bytes, which happens once the stream has reached its end.
        for (size_t got = 1; got > 0;) {
            if (!files.read(reinterpret_cast<uint8_t*>(piece.data()), piece.size(), got, error)) return false;
            content.fileData[i].append(piece, 0, got);
        }
    }
    return true;
}
