/*
 * Writes the package's registry data: an empty product key under every user hive and HKLM, then
 * each line of the registry list as a key or a value, in the view chosen by the package's bitness.
 * Each line is parsed into an entry. For values, valueData turns the text into registry bytes
 * before writeValue opens or creates the key. The whole list is recorded for the uninstall data
 * before any line is written, and failures become failure text rather than stopping the run.
 */
#include "install/registry_entries.h"

#include <windows.h>

#include <cstdio>

#include "install/folder_variables.h"
#include "lib/file.h"
#include "lib/registry.h"
#include "lib/text.h"
#include "package/product_flags.h"
#include "package/registry_list.h"
#include "run/run_context.h"

namespace {
constexpr uint32_t kKeyAccess = KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS | READ_CONTROL;

RegistryView installationView(const RunContext& run) {
    // Bitness 1 selects the 64-bit view; every other value uses the default view.
    return run.settings.Bitness == 1 ? RegistryView::Bits64 : RegistryView::Default;
}

struct ValueData {
    DWORD type = REG_SZ;
    std::vector<uint8_t> bytes;
};

// The entry's data in its registry form; false (ERROR_INVALID_DATA) when it does not fit.
bool valueData(const RunContext& run, const RegistryListEntry& e, ValueData& out) {
    const int type = registryListType(e.typeField);
    if (type == kRegistryString || type == kRegistryExpandString) {
        std::u16string text = utf8ToUtf16(e.data);
        // Only REG_SZ text gets folder variables expanded; expand-string text is stored as given.
        if (type == kRegistryString) text = withFolderVariablesExpanded(text, run.folders);
        out.type = type == kRegistryString ? REG_SZ : REG_EXPAND_SZ;
        const auto* p = reinterpret_cast<const uint8_t*>(text.c_str());
        // The size counts the terminating null: "ab" gives 6 bytes.
        out.bytes.assign(p, p + (text.size() + 1) * sizeof(char16_t));
        return true;
    }
    out.type = DWORD(type);
    // Type 0 is rejected; other types are converted by registryListBytes.
    return type != 0 && registryListBytes(type, e.data, out.bytes);
}

void writeValue(RunContext& run, const RegistryListEntry& e, RegistryView view) {
    const std::u16string keyText = utf8ToUtf16(e.keyPath);
    const std::u16string name = utf8ToUtf16(e.valueName);
    ValueData data;
    const bool dataFits = valueData(run, e, data);
    KeyPath path;
    const bool parsed = parseKeyPath(keyText, path);
    if (parsed && path.allUsers) {
        // For all-users keys, data that does not fit is skipped without a failure line.
        if (!dataFits) return;
        forEachUserHive(path.subkey, KEY_WRITE, view, [&](RegistryKey& key) {
            key.writeBytes(name, data.type, data.bytes.data(), data.bytes.size());
        });
        return;
    }
    // Data that does not fit its type creates no key: nothing the uninstaller could not find.
    RegistryKey key;
    // A parse failure gives kBadKeyPath and a key failure. Unfitting data gives ERROR_INVALID_DATA
    // without opening the key, so only the value failure below is reported.
    long rc = !parsed ? kBadKeyPath : !dataFits ? long(ERROR_INVALID_DATA) : openKeyPath(path, true, kKeyAccess, key, view);
    if (rc == kBadKeyPath || (rc != ERROR_SUCCESS && dataFits)) {
        run.log.addFailureText(u"Failed to create registry key: " + keyText + u"\r\n");
        return;
    }
    if (rc == ERROR_SUCCESS) rc = key.writeBytes(name, data.type, data.bytes.data(), data.bytes.size());
    if (rc != ERROR_SUCCESS)
        run.log.addFailureText(u"Failed to create registry value \"" + name + u"\" : " +
                               systemErrorMessage(uint32_t(rc)) + u"\r\n");
}

void createProductKey(RunContext& run, RegistryView view) {
    const std::u16string subkey = u"Software\\" + run.settings.ProductRegistry;
    // The empty callback leaves only the key creation in each user hive; failures there are not
    // reported.
    forEachUserHive(subkey, kKeyAccess, view, [](RegistryKey&) {});
    RegistryKey key;
    long rc = key.create(RegistryRoot::LocalMachine, subkey, kKeyAccess, view);
    if (rc == ERROR_SUCCESS) return;
    char line[256];
    snprintf(line, sizeof line, "\r\nCode %ld: ", rc);
    run.log.failureSummary += "Error creating registry keys at \\Software\\" + wideToAnsi(run.settings.ProductRegistry) +
                              line + wideToAnsi(systemErrorMessage(uint32_t(rc))) + "\r\n\r\n";
}
}  // namespace

void writeRegistryEntries(RunContext& run) {
    const Settings& s = run.settings;
    if (run.state.portable && s.productFlag(kFlagNoUninstallOnRemovable)) return;
    const RegistryView view = installationView(run);
    if (!s.ProductRegistry.empty()) createProductKey(run, view);
    if (s.registryList.empty()) return;
    // Recorded before any line is written, so the uninstall data holds the whole list even when
    // writes fail.
    run.records.registry2 += registryListRecord(s.registryList);
    for (std::string_view line : registryListLines(s.registryList)) {
        RegistryListEntry e = parseRegistryListEntry(line);
        switch (e.kind) {
        case RegistryListEntry::Kind::Blank: break;
        case RegistryListEntry::Kind::Key: {
            KeyPath path;
            if (!parseKeyPath(utf8ToUtf16(e.keyPath), path)) break;
            if (path.allUsers) {
                forEachUserHive(path.subkey, KEY_WRITE, view, [](RegistryKey&) {});
            } else {
                RegistryKey key;
                // Failures to open or create a plain key are not reported.
                openKeyPath(path, true, kKeyAccess, key, view);
            }
            break;
        }
        case RegistryListEntry::Kind::Value:
            if (e.write) writeValue(run, e, view);
            break;
        case RegistryListEntry::Kind::Illegal:
            run.log.addFailureText(u"Illegal registry entry: " + utf8ToUtf16(line) + u"\r\n");
            break;
        }
    }
}
