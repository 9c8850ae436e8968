#include "lib/registry.h"

#include <windows.h>

#include "lib/win32.h"

namespace {
HKEY rootKey(RegistryRoot root) {
    switch (root) {
    case RegistryRoot::LocalMachine: return HKEY_LOCAL_MACHINE;
    case RegistryRoot::CurrentUser: return HKEY_CURRENT_USER;
    case RegistryRoot::ClassesRoot: return HKEY_CLASSES_ROOT;
    case RegistryRoot::Users: return HKEY_USERS;
    case RegistryRoot::CurrentConfig: return HKEY_CURRENT_CONFIG;
    }
    return HKEY_LOCAL_MACHINE;
}

REGSAM viewFlag(RegistryView view) {
    return view == RegistryView::Bits64 ? KEY_WOW64_64KEY : view == RegistryView::Bits32 ? KEY_WOW64_32KEY : 0;
}
}  // namespace

std::optional<std::u16string> readRegistryText(RegistryRoot root, const std::u16string& key,
                                               const std::u16string& value, size_t maxChars, RegistryView view) {
    HKEY h;
    if (RegOpenKeyExW(rootKey(root), wc(key), 0, KEY_QUERY_VALUE | viewFlag(view), &h) != ERROR_SUCCESS) return std::nullopt;
    DWORD type = 0, bytes = 0;
    LONG rc = RegQueryValueExW(h, wc(value), nullptr, &type, nullptr, &bytes);
    std::optional<std::u16string> result;
    if (rc == ERROR_SUCCESS) {
        std::u16string data(bytes / 2 + 2, u'\0');
        DWORD size = DWORD(data.size() * 2);
        if (RegQueryValueExW(h, wc(value), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) == ERROR_SUCCESS) {
            if (type == REG_DWORD && size >= 4) {
                DWORD n;
                memcpy(&n, data.data(), 4);
                std::string s = std::to_string(n);
                result = std::u16string(s.begin(), s.end());
            } else if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
                data.resize(size / 2);
                size_t nul = data.find(u'\0');
                if (nul != std::u16string::npos) data.resize(nul);
                if (data.size() > maxChars) data.resize(maxChars);
                result = data;
            } else {
                result = std::u16string();
            }
        }
    }
    RegCloseKey(h);
    return result;
}

bool registryKeyExists(RegistryRoot root, const std::u16string& key, RegistryView view) {
    HKEY h;
    if (RegOpenKeyExW(rootKey(root), wc(key), 0, KEY_QUERY_VALUE | viewFlag(view), &h) != ERROR_SUCCESS) return false;
    RegCloseKey(h);
    return true;
}

bool splitRegistryValuePath(const std::u16string& path, RegistryRoot& root, std::u16string& key, std::u16string& value) {
    std::u16string p = path;
    if (!p.empty() && p[0] == u'\\') p.erase(0, 1);
    auto startsWith = [&](const char16_t* prefix) {
        std::u16string_view pre(prefix);
        if (p.size() < pre.size()) return false;
        for (size_t i = 0; i < pre.size(); ++i)
            if ((p[i] | 0x20) != (pre[i] | 0x20)) return false;
        return true;
    };
    size_t skip;
    if (startsWith(u"HKLM\\")) { root = RegistryRoot::LocalMachine; skip = 5; }
    else if (startsWith(u"HKCU\\")) { root = RegistryRoot::CurrentUser; skip = 5; }
    else if (startsWith(u"HKCR\\")) { root = RegistryRoot::ClassesRoot; skip = 5; }
    else if (startsWith(u"HKU\\")) { root = RegistryRoot::Users; skip = 4; }
    else return false;
    std::u16string rest = p.substr(skip);
    size_t slash = rest.find_last_of(u'\\');
    if (slash == std::u16string::npos) { key.clear(); value = rest; }
    else { key = rest.substr(0, slash); value = rest.substr(slash + 1); }
    return true;
}
