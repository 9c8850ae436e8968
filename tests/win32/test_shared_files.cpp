// Shared-file use counts against Wine's real registry.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "install/shared_files.h"
#include "lib/file.h"
#include "lib/registry.h"
#include "lib/text.h"
#include "run/run_context.h"
#include "tests/win32/support.h"

namespace {

const wchar_t kKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
constexpr uint64_t kUninstallable = uint64_t(1) << 2;
const char kKeyError[] = "Registry error: unable to increment shared file reference counts.\r\n\r\n";

struct SavedValue {
    std::wstring name;
    DWORD type;
    std::vector<BYTE> data;
};

// The count stored under a wide value name; -1 when missing, -2 when not a REG_DWORD.
long long countOf(const std::u16string& name) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return -3;
    DWORD type = 0, value = 0, size = sizeof value;
    LONG r = RegQueryValueExW(key, wc(name), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS) return -1;
    return type == REG_DWORD && size == 4 ? (long long)value : -2;
}

bool keyExists() {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Every test starts with an existing SharedDLLs key (as Windows has it; a new Wine prefix
// has none) and an uninstallable product; the key is put back as it was afterwards.
class Shared : public ::testing::Test {
protected:
    void SetUp() override {
        existed_ = keyExists();
        if (existed_) saveValues();
        HKEY key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        run_.settings.ProductFlags = kUninstallable;
        ASSERT_TRUE(run_.log.OpenCollection());
    }
    void TearDown() override {
        run_.log.CloseCollection();
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKey);   // fails while values remain
        deleteTestValues();
        if (existed_) restoreValues();
        else RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKey);
    }

    void setCount(const std::u16string& name, DWORD type, DWORD value) {
        HKEY key;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
        RegSetValueExW(key, wc(name), 0, type, reinterpret_cast<const BYTE*>(&value), sizeof value);
        RegCloseKey(key);
    }

    // Removes the whole key, for the tests of a missing key.
    void removeKey() {
        deleteTestValues();
        HKEY key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
            for (const SavedValue& v : saved_) RegDeleteValueW(key, v.name.c_str());
            RegCloseKey(key);
        }
        ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKey), ERROR_SUCCESS);
    }

private:
    void saveValues() {
        HKEY key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return;
        for (DWORD i = 0;; ++i) {
            wchar_t name[16384];
            DWORD nameLength = 16384, type = 0, size = 0;
            if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
            SavedValue v{std::wstring(name, nameLength), type, std::vector<BYTE>(size)};
            RegQueryValueExW(key, v.name.c_str(), nullptr, &v.type, v.data.data(), &size);
            saved_.push_back(v);
        }
        RegCloseKey(key);
    }
    void restoreValues() {
        HKEY key;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
            return;
        for (const SavedValue& v : saved_)
            RegSetValueExW(key, v.name.c_str(), 0, v.type, v.data.data(), DWORD(v.data.size()));
        RegCloseKey(key);
    }
    // Values whose names start with the tests' folder.
    void deleteTestValues() {
        HKEY key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
        std::vector<std::wstring> doomed;
        for (DWORD i = 0;; ++i) {
            static wchar_t name[32768];
            DWORD nameLength = 32768;
            if (RegEnumValueW(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            std::wstring n(name, nameLength);
            if (n.rfind(L"C:\\VentroloShared", 0) == 0) doomed.push_back(n);
        }
        for (const auto& n : doomed) RegDeleteValueW(key, n.c_str());
        RegCloseKey(key);
    }

    bool existed_ = false;
    std::vector<SavedValue> saved_;

protected:
    RunContext run_;
};

}  // namespace

// A second installation of the same product finds its quoted entries in SharedFiles and
// counts nothing again; markers stay inside the quotes and out of the value names.
TEST_F(Shared, SecondInstallationCountsNothingAgain) {
    const std::vector<std::u16string> list = {
        u"C:\\VentroloShared\\lib.dll",             // kind 1, counted by another product already
        u"C:\\VentroloShared\\com.dll^",            // COM server
        u"C:\\VentroloShared\\types.tlb\u00A9",     // type library
        u"C:\\VentroloShared\\keep.dll ",           // permanent
        u"C:\\VentroloShared\\text.dll",            // an old value that is not a number
    };
    setCount(u"C:\\VentroloShared\\lib.dll", REG_DWORD, 4);
    setCount(u"C:\\VentroloShared\\text.dll", REG_SZ, 0x37);
    const std::u16string expectedText =
        u"\"C:\\VentroloShared\\lib.dll\";\"C:\\VentroloShared\\com.dll^\";\"C:\\VentroloShared\\types.tlb\u00A9\";"
        u"\"C:\\VentroloShared\\keep.dll \";\"C:\\VentroloShared\\text.dll\"";
    const std::pair<std::u16string, long long> expectedCounts[] = {
        {u"C:\\VentroloShared\\lib.dll", 5},   {u"C:\\VentroloShared\\com.dll", 1},
        {u"C:\\VentroloShared\\types.tlb", 1}, {u"C:\\VentroloShared\\keep.dll", 1},
        {u"C:\\VentroloShared\\text.dll", 1},  {u"C:\\VentroloShared\\com.dll^", -1},
        {u"C:\\VentroloShared\\keep.dll ", -1},
    };

    std::u16string text;
    std::string& summary = run_.log.failureSummary;
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run == 1 ? "first installation" : "second installation");
        countSharedFiles(run_, list, text);
        EXPECT_EQ(utf16ToUtf8(text), utf16ToUtf8(expectedText));
        EXPECT_EQ(summary, "");
        for (const auto& [name, count] : expectedCounts) EXPECT_EQ(countOf(name), count) << utf16ToUtf8(name);
    }
    EXPECT_EQ(run_.log.collectedLog(), "");

    // An upgrade that adds a file counts only that one and appends it.
    std::vector<std::u16string> upgraded = list;
    upgraded.insert(upgraded.begin() + 1, u"C:\\VentroloShared\\new.ocx^");
    countSharedFiles(run_, upgraded, text);
    EXPECT_EQ(utf16ToUtf8(text), utf16ToUtf8(expectedText + u";\"C:\\VentroloShared\\new.ocx^\""));
    EXPECT_EQ(countOf(u"C:\\VentroloShared\\new.ocx"), 1);
    EXPECT_EQ(countOf(u"C:\\VentroloShared\\lib.dll"), 5);
}

// Names in any script count under their own UTF-16 value name, and the SharedFiles text
// written to the registry reads back the same, so a reinstall finds them (the type-library
// marker included).
TEST_F(Shared, NonAsciiNamesSurviveTheRegistryRoundTrip) {
    const std::vector<std::u16string> list = {
        u"C:\\VentroloShared\\\u4e2d\u6587.dll^",
        u"C:\\VentroloShared\\caf\u00e9.tlb\u00A9",
        u"C:\\VentroloShared\\\u0141\u00f3d\u017a.dll",
    };
    const std::u16string key = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VentroloSharedTest";
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        std::u16string text = readRegistryText(RegistryRoot::LocalMachine, key, u"SharedFiles", SIZE_MAX).value_or(u"");
        countSharedFiles(run_, list, text);
        RegistryKey entry;
        ASSERT_EQ(entry.create(RegistryRoot::LocalMachine, key, KEY_SET_VALUE), ERROR_SUCCESS);
        ASSERT_EQ(entry.writeText(u"SharedFiles", text), ERROR_SUCCESS);
    }
    EXPECT_EQ(countOf(u"C:\\VentroloShared\\\u4e2d\u6587.dll"), 1);
    EXPECT_EQ(countOf(u"C:\\VentroloShared\\caf\u00e9.tlb"), 1);
    EXPECT_EQ(countOf(u"C:\\VentroloShared\\\u0141\u00f3d\u017a.dll"), 1);
    EXPECT_EQ(run_.log.failureSummary, "");
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, wc(key));
}

// Without SharedDLLs: one line in the summary, no key created, the text kept. A product
// that is not uninstallable, or has no shared files, counts nothing and reports nothing.
TEST_F(Shared, NothingIsCountedWithoutKeyOrUninstaller) {
    const std::vector<std::u16string> list = {u"C:\\VentroloShared\\a.dll", u"C:\\VentroloShared\\b.dll^"};
    std::u16string text = u"\"C:\\Earlier\\x.dll\"";
    std::string& summary = run_.log.failureSummary;
    summary = "earlier entry\r\n\r\n";

    run_.settings.ProductFlags = 0;
    countSharedFiles(run_, list, text);
    EXPECT_EQ(utf16ToUtf8(text), "\"C:\\Earlier\\x.dll\"");
    EXPECT_EQ(summary, "earlier entry\r\n\r\n");
    EXPECT_EQ(countOf(u"C:\\VentroloShared\\a.dll"), -1);

    run_.settings.ProductFlags = kUninstallable;
    removeKey();
    countSharedFiles(run_, {}, text);
    EXPECT_EQ(summary, "earlier entry\r\n\r\n") << "no shared files: nothing to report";
    countSharedFiles(run_, list, text);
    EXPECT_EQ(utf16ToUtf8(text), "\"C:\\Earlier\\x.dll\"");
    EXPECT_EQ(summary, std::string("earlier entry\r\n\r\n") + kKeyError);
    EXPECT_FALSE(keyExists());
    EXPECT_EQ(run_.log.collectedLog(), "");
}

// A count that cannot be written (a value name beyond the registry's limit) is logged, and
// the entry still joins the text so that the uninstaller sees it.
TEST_F(Shared, FailedCountIsLoggedAndStillListed) {
    std::u16string longPath = u"C:\\VentroloShared\\" + std::u16string(17000, u'n') + u".dll";
    std::u16string text;
    std::string& summary = run_.log.failureSummary;
    countSharedFiles(run_, {longPath + u"^", u"C:\\VentroloShared\\fine.dll"}, text);
    EXPECT_EQ(utf16ToUtf8(text), utf16ToUtf8(u"\"" + longPath + u"^\";\"C:\\VentroloShared\\fine.dll\""));
    EXPECT_EQ(summary, "");
    EXPECT_EQ(countOf(u"C:\\VentroloShared\\fine.dll"), 1);
    std::string log = run_.log.collectedLog();
    const std::string start = "Failed to increment reference count of shared file \"" + utf16ToUtf8(longPath) + "\" : ";
    ASSERT_EQ(log.compare(0, start.size(), start), 0) << log.substr(0, 200);
    EXPECT_GT(log.size(), start.size() + 2) << "the system's text follows";
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
    EXPECT_EQ(log.find("fine.dll"), std::string::npos);
}
