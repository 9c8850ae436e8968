/*
 * Parses the installer's key-path text into a root, an all-users flag and a subkey, and can split
 * off a trailing value name. kRoots is the one table of root names. parseKeyPath matches prefixes
 * against it in table order, and keyPathPrefix turns a root back into its short prefix.
 * splitRegistryValuePath reuses parseValuePath but refuses the all-users form, and isUserHiveName
 * filters subkey names of HKEY_USERS.
 */
#include "lib/registry.h"

#include "lib/text.h"

namespace {
struct RootName {
    RegistryRoot root;
    const char16_t* shortName;
    const char16_t* fullName;
};
constexpr RootName kRoots[] = {
    {RegistryRoot::LocalMachine, u"HKLM", u"HKEY_LOCAL_MACHINE"},
    {RegistryRoot::CurrentUser, u"HKCU", u"HKEY_CURRENT_USER"},
    {RegistryRoot::ClassesRoot, u"HKCR", u"HKEY_CLASSES_ROOT"},
    {RegistryRoot::Users, u"HKU", u"HKEY_USERS"},
    {RegistryRoot::CurrentConfig, u"HKCC", u"HKEY_CURRENT_CONFIG"},
    {RegistryRoot::DynData, u"HKDD", u"HKEY_DYN_DATA"},
};

// `name` at the start of `text`, followed by a backslash or the end; the rest in `rest`.
bool takeRoot(std::u16string_view text, std::u16string_view name, std::u16string_view& rest) {
    if (!startsWithIgnoreCase(text, name)) return false;
    // The bare name is the root itself, so the subkey comes back empty: "HKLM" gives rest "".
    if (text.size() == name.size()) { rest = {}; return true; }
    // The prefix must end at a backslash, so "HKLMX\Y" matches no root.
    if (text[name.size()] != u'\\') return false;
    rest = text.substr(name.size() + 1);
    return true;
}
}  // namespace

bool parseKeyPath(std::u16string_view text, KeyPath& out) {
    if (!text.empty() && text[0] == u'\\') text.remove_prefix(1);
    std::u16string_view rest;
    // HKAU is not in kRoots, so it is tried before the table.
    if (takeRoot(text, u"HKAU", rest)) {
        out = KeyPath{RegistryRoot::Users, true, std::u16string(rest)};
        return true;
    }
    for (const RootName& r : kRoots) {
        // Example: "\hkey_current_user\Software\X" loses its leading backslash, fails both HKLM
        // names and HKCU's short name, then matches HKCU's full name, which gives subkey
        // "Software\X".
        if (takeRoot(text, r.shortName, rest) || takeRoot(text, r.fullName, rest)) {
            out = KeyPath{r.root, false, std::u16string(rest)};
            return true;
        }
    }
    return false;
}

bool parseValuePath(std::u16string_view text, KeyPath& key, std::u16string& value) {
    if (!parseKeyPath(text, key)) return false;
    size_t slash = key.subkey.find_last_of(u'\\');
    // "\HKCU\Value" has no inner backslash, so the whole subkey "Value" becomes the value and the
    // key is the root itself.
    if (slash == std::u16string::npos) {
        value = key.subkey;
        key.subkey.clear();
    } else {
        value = key.subkey.substr(slash + 1);
        key.subkey.resize(slash);
    }
    return true;
}

std::u16string keyPathPrefix(RegistryRoot root) {
    for (const RootName& r : kRoots)
        if (r.root == root) return u"\\" + std::u16string(r.shortName) + u"\\";
    // This line is reached only for a root value that is not in the table.
    return u"\\HKLM\\";
}

bool isUserHiveName(std::u16string_view name) {
    static constexpr std::u16string_view kClasses = u"_Classes";
    if (name.empty() || equalsIgnoreCase(name, u".DEFAULT")) return false;
    // Example: "X_Classes" and "x_classes" are refused, while "X" is kept.
    return !(name.size() >= kClasses.size() &&
             equalsIgnoreCase(name.substr(name.size() - kClasses.size()), kClasses));
}

bool splitRegistryValuePath(const std::u16string& path, RegistryRoot& root, std::u16string& key, std::u16string& value) {
    KeyPath k;
    if (!parseValuePath(path, k, value) || k.allUsers) return false;
    root = k.root;
    key = k.subkey;
    return true;
}
