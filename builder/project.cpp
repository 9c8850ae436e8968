#include "builder/project.h"

#include <toml++/toml.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <variant>

#include "lib/text.h"

namespace fs = std::filesystem;

namespace {
// One readable key of [settings] and the field it fills.
using Member = std::variant<std::string Settings::*, std::u16string Settings::*, uint8_t Settings::*,
                            uint16_t Settings::*, uint32_t Settings::*, int32_t Settings::*, double Settings::*,
                            int64_t Settings::*>;
struct Key {
    const char* name;
    Member member;
};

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

struct Loader {
    std::string path;
    fs::path folder;
    ProjectResult result;

    bool fail(const toml::node* node, const std::string& key, const std::string& reason) {
        std::ostringstream out;
        out << path;
        if (node) out << ":" << node->source().begin.line;
        out << ": " << key << ": " << reason;
        result.error = out.str();
        return false;
    }

    bool readFile(const toml::node* node, const std::string& key, const std::string& name, std::string& out) {
        std::ifstream in(folder / name, std::ios::binary);
        if (!in) return fail(node, key, "cannot read " + (folder / name).string());
        out.assign(std::istreambuf_iterator<char>(in), {});
        return true;
    }

    // Text of a narrow field: plain ASCII as it is, else '|' + UTF-8.
    static std::string narrow(const std::string& utf8) { return narrowCopy(utf8ToUtf16(utf8)); }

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
                auto v = node.value<int64_t>();
                if (!v) return fail(&node, key, "expected an integer");
                if (*v < int64_t(std::numeric_limits<T>::min()) || *v > int64_t(std::numeric_limits<T>::max()))
                    return fail(&node, key, "out of range");
                s.*field = T(*v);
            }
            return true;
        }, member);
    }

    bool flags(const toml::table& t, const char* key, uint64_t& word) {
        const toml::node* node = t.get(key);
        if (!node) return true;
        const toml::array* bits = node->as_array();
        if (!bits) return fail(node, key, "expected a list of bit numbers");
        for (const auto& b : *bits) {
            auto v = b.value<int64_t>();
            if (!v || *v < 0 || *v > 63) return fail(&b, key, "bit numbers are 0 to 63");
            word |= uint64_t(1) << *v;
        }
        return true;
    }

    bool settingsTable(const toml::table& t, Settings& s) {
        for (const auto& [k, node] : t) {
            std::string key(k.str());
            if (key == "product_flags" || key == "licences" || key == "readmes" || key == "bitmap" ||
                key == "desktop_icon" || key == "product_icon")
                continue;
            auto found = std::find_if(std::begin(kSettingKeys), std::end(kSettingKeys),
                                      [&](const Key& e) { return key == e.name; });
            if (found == std::end(kSettingKeys)) return fail(&node, key, "unknown settings key");
            if (!setField(node, key, found->member, s)) return false;
        }
        if (!flags(t, "product_flags", s.ProductFlags)) return false;
        for (auto [key, list] : {std::pair{"licences", &s.licences}, std::pair{"readmes", &s.readmes}}) {
            if (const toml::array* files = t[key].as_array()) {
                for (const auto& f : *files) {
                    auto name = f.value<std::string>();
                    std::string text;
                    if (!name) return fail(&f, key, "expected file names");
                    if (!readFile(&f, key, *name, text)) return false;
                    list->push_back(text);
                }
            }
        }
        for (auto [key, data] : {std::pair{"bitmap", &s.bitmap}, std::pair{"desktop_icon", &s.desktopIcon},
                                 std::pair{"product_icon", &s.productIcon}}) {
            if (auto name = t[key].value<std::string>())
                if (!readFile(t.get(key), key, *name, *data)) return false;
        }
        return true;
    }

    bool messages(const toml::table& t, const char* where, std::map<std::u16string, std::map<int, std::u16string>>& tables,
                  const std::u16string& language) {
        for (const auto& [k, node] : t) {
            std::string key(k.str());
            char* end = nullptr;
            long n = std::strtol(key.c_str(), &end, 10);
            if (*end || n < 0 || n >= 10000) return fail(&node, std::string(where) + "." + key, "message numbers are 0 to 9999");
            auto v = node.value<std::string>();
            if (!v) return fail(&node, key, "expected a text");
            tables[language][int(n)] = utf8ToUtf16(*v);
        }
        return true;
    }

    static PackageDate fileDate(const fs::path& p) {
        struct stat st{};
        if (stat(p.c_str(), &st) != 0) return {};
        std::tm tm{};
        time_t t = st.st_mtime;
        gmtime_r(&t, &tm);
        return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    }

    // Files matching a pattern with '*' and '?' in its last part, in name order.
    bool expand(const toml::node* node, const std::string& pattern, std::vector<fs::path>& out) {
        fs::path full = folder / pattern;
        std::string mask = full.filename().string();
        if (mask.find_first_of("*?") == std::string::npos) {
            if (!fs::is_regular_file(full)) return fail(node, "source", "no such file: " + full.string());
            out.push_back(full);
            return true;
        }
        std::error_code ec;
        std::vector<fs::path> found;
        for (const auto& e : fs::directory_iterator(full.parent_path(), ec))
            if (e.is_regular_file() && wildcardMatch(mask, e.path().filename().string())) found.push_back(e.path());
        if (found.empty()) return fail(node, "source", "no file matches " + pattern);
        std::sort(found.begin(), found.end());
        out.insert(out.end(), found.begin(), found.end());
        return true;
    }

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

    bool filesArray(const toml::array& files, PackageContent& c) {
        for (const auto& entry : files) {
            const toml::table* f = entry.as_table();
            if (!f) return fail(&entry, "files", "expected a table");
            auto source = (*f)["source"].value<std::string>();
            if (!source) return fail(&entry, "files.source", "missing");
            std::vector<fs::path> matched;
            if (!expand(&entry, *source, matched)) return false;
            for (const auto& p : matched) {
                PackageFile file;
                file.name = narrow((*f)["name"].value_or(p.filename().string()));
                file.kind = uint32_t((*f)["kind"].value_or(int64_t(0)));
                if (file.kind > 12) return fail(f->get("kind"), "files.kind", "kinds are 0 to 12");
                file.flags = uint32_t((*f)["flags"].value_or(int64_t(0)));
                if ((*f)["desktop_shortcut"].value_or(false)) file.flags |= kFileDesktopShortcut;
                if ((*f)["start_menu_shortcut"].value_or(false)) file.flags |= kFileStartMenuShortcut;
                if ((*f)["permanent"].value_or(false)) file.flags |= kFilePermanent;
                file.flags |= uint32_t((*f)["overwrite"].value_or(int64_t(0))) & kFileOverwriteMask;
                file.attributes = uint32_t((*f)["attributes"].value_or(int64_t(kFileKeepAttributes)));
                file.label = (*f)["label"].value_or(std::string());
                file.shortcutIcon = narrow((*f)["shortcut_icon"].value_or(std::string()));
                file.shortcutArguments = wideToAnsi(utf8ToUtf16((*f)["shortcut_arguments"].value_or(std::string())));
                file.destination = narrow((*f)["destination"].value_or(std::string()));
                file.shortcutWorkingFolder = narrow((*f)["shortcut_working_folder"].value_or(std::string()));
                file.msiOption = uint32_t((*f)["msi_option"].value_or(int64_t(0)));
                if ((file.kind == 2 || file.kind == 3) && file.destination.empty())
                    return fail(&entry, "files.destination", "kinds 2 and 3 need a destination");
                file.date = (*f)["no_date"].value_or(false) ? PackageDate{} : fileDate(p);
                std::string data;
                if (!readFile(&entry, "files.source", fs::relative(p, folder).string(), data)) return false;
                if (data.size() > size_t(kMaxEntrySize)) return fail(&entry, "files.source", "file larger than 1 GiB");
                c.files.push_back(file);
                c.fileData.push_back(std::move(data));
            }
        }
        return true;
    }
};
}  // namespace

ProjectResult loadProject(const std::string& path, const std::string& defaultMessages, PackageContent& c) {
    Loader l;
    l.path = path;
    l.folder = fs::path(path).parent_path();
    toml::table doc;
    try {
        doc = toml::parse_file(path);
    } catch (const toml::parse_error& e) {
        l.result.error = path + ":" + std::to_string(e.source().begin.line) + ": " + std::string(e.description());
        return l.result;
    }
    c = PackageContent{};
    Settings& s = c.settings;
    s.TitleSize = 24;
    s.TopColor = 0x800000;
    s.BottomColor = 0x000000;
    s.ProductFlags = 0x4 | 0x20 | 0x80 | (uint64_t(1) << 32) | (uint64_t(1) << 34);
    s.pageStyles[0] = s.pageStyles[1] = s.pageStyles[2] = s.pageStyles[3] = 1;
    s.pageStyles[4] = s.pageStyles[5] = s.pageStyles[6] = s.pageStyles[7] = 1;

    const toml::table* product = doc["product"].as_table();
    if (!product || !(*product)["name"].value<std::string>()) {
        l.fail(product, "product.name", "a project names its product");
        return l.result;
    }
    // [product] and [settings] share the readable keys; [product] holds the main ones.
    for (const toml::table* t : {product, static_cast<const toml::table*>(doc["settings"].as_table())})
        if (t && !l.settingsTable(*t, s)) return l.result;
    // The engine makes the wide product name through the system code page.
    s.productName = wideToAnsi(utf8ToUtf16(*(*product)["name"].value<std::string>()));

    if (const toml::table* package = doc["package"].as_table()) {
        c.blockSize = size_t((*package)["block_size"].value_or(int64_t(1 << 20)));
        if (c.blockSize < 4) {
            l.fail(package->get("block_size"), "package.block_size", "at least 4 bytes");
            return l.result;
        }
        uint64_t flags2 = 0;
        if (!l.flags(*package, "flags2", flags2)) return l.result;
        c.productFlags2 = uint32_t(flags2);
        if (auto key = (*package)["cipher_key"].value<std::string>()) {
            if (key->size() != 16 || key->find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
                l.fail(package->get("cipher_key"), "package.cipher_key", "16 hexadecimal digits");
                return l.result;
            }
            for (int i = 0; i < 8; ++i) c.key[i] = uint8_t(std::stoi(key->substr(size_t(2 * i), 2), nullptr, 16));
            c.productFlags2 |= 0x1000;
        }
        if (!(*package)["compress"].value_or(true)) s.ProductFlags &= ~uint64_t(0x20);
        if ((*package)["without_package_in_uninstaller"].value_or(false)) c.productFlags2 |= 0x20;
    }

    if (const toml::array* files = doc["files"].as_array())
        if (!l.filesArray(*files, c)) return l.result;

    // Message tables: the default English one, then the project's tables by language.
    std::map<std::u16string, std::map<int, std::u16string>> tables;
    toml::table defaults = toml::parse(std::string_view(defaultMessages), std::string_view("messages_en.toml"));
    l.messages(*defaults["messages"].as_table(), "messages", tables, u"English");
    std::vector<std::u16string> order = {u"English"};
    if (const toml::table* m = doc["messages"].as_table()) {
        for (const auto& [k, node] : *m) {
            const toml::table* t = node.as_table();
            if (!t) {
                l.fail(&node, "messages", "expected a table per language");
                return l.result;
            }
            std::u16string language = utf8ToUtf16(std::string(k.str()));
            if (std::find(order.begin(), order.end(), language) == order.end()) order.push_back(language);
            if (!l.messages(*t, "messages", tables, language)) return l.result;
        }
    }
    int count = 1;
    for (const auto& [language, table] : tables)
        if (!table.empty()) count = std::max(count, table.rbegin()->first + 1);
    s.languages = order;
    s.stringCount = count;
    s.strings.assign(size_t(count) * order.size(), {});
    for (size_t lang = 0; lang < order.size(); ++lang)
        for (int n = 0; n < count; ++n) {
            auto& own = tables[order[lang]];
            auto& english = tables[u"English"];
            auto it = own.find(n);
            s.strings[size_t(n) * order.size() + lang] = it != own.end() ? it->second : english[n];
        }
    if (order.size() > 200) {
        l.fail(nullptr, "messages", "at most 200 languages");
        return l.result;
    }
    l.result.ok = true;
    return l.result;
}
