// Shared-file use counts against Wine's real registry.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "install/shared_files.h"
#include "lib/file.h"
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
    const std::vector<std::string> list = {
        "C:\\VentroloShared\\lib.dll",             // kind 1, counted by another product already
        "C:\\VentroloShared\\com.dll^",            // COM server
        "C:\\VentroloShared\\types.tlb\xA9",       // type library
        "C:\\VentroloShared\\keep.dll ",           // permanent
        "C:\\VentroloShared\\text.dll",            // an old value that is not a number
    };
    setCount(u"C:\\VentroloShared\\lib.dll", REG_DWORD, 4);
    setCount(u"C:\\VentroloShared\\text.dll", REG_SZ, 0x37);
    const std::string expectedText =
        "\"C:\\VentroloShared\\lib.dll\";\"C:\\VentroloShared\\com.dll^\";\"C:\\VentroloShared\\types.tlb\xA9\";"
        "\"C:\\VentroloShared\\keep.dll \";\"C:\\VentroloShared\\text.dll\"";
    const std::pair<std::u16string, long long> expectedCounts[] = {
        {u"C:\\VentroloShared\\lib.dll", 5},   {u"C:\\VentroloShared\\com.dll", 1},
        {u"C:\\VentroloShared\\types.tlb", 1}, {u"C:\\VentroloShared\\keep.dll", 1},
        {u"C:\\VentroloShared\\text.dll", 1},  {u"C:\\VentroloShared\\com.dll^", -1},
        {u"C:\\VentroloShared\\keep.dll ", -1},
    };

    std::string text;
    std::string& summary = run_.log.failureSummary;
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run == 1 ? "first installation" : "second installation");
        CountSharedFiles(run_, list, text);
        EXPECT_EQ(text, expectedText);
        EXPECT_EQ(summary, "");
        for (const auto& [name, count] : expectedCounts) EXPECT_EQ(countOf(name), count) << utf16ToUtf8(name);
    }
    EXPECT_EQ(run_.log.collectedLog(), "");

    // An upgrade that adds a file counts only that one and appends it.
    std::vector<std::string> upgraded = list;
    upgraded.insert(upgraded.begin() + 1, "C:\\VentroloShared\\new.ocx^");
    CountSharedFiles(run_, upgraded, text);
    EXPECT_EQ(text, expectedText + ";\"C:\\VentroloShared\\new.ocx^\"");
    EXPECT_EQ(countOf(u"C:\\VentroloShared\\new.ocx"), 1);
    EXPECT_EQ(countOf(u"C:\\VentroloShared\\lib.dll"), 5);
}

// A '|' path is UTF-8 and names its value in UTF-16; any other narrow path is ANSI.
TEST_F(Shared, ValueNamesFollowTheNarrowTextConvention) {
    struct Case {
        std::string entry;
        std::u16string valueName;
    };
    const Case cases[] = {
        {"|C:\\VentroloShared\\\xe4\xb8\xad\xe6\x96\x87.dll^", u"C:\\VentroloShared\\\u4e2d\u6587.dll"},
        {"|C:\\VentroloShared\\caf\xc3\xa9 utf8.dll", u"C:\\VentroloShared\\caf\u00e9 utf8.dll"},
        {"C:\\VentroloShared\\caf\xe9 ansi.dll", u"C:\\VentroloShared\\caf\u00e9 ansi.dll"},
    };
    std::vector<std::string> list;
    for (const Case& c : cases) list.push_back(c.entry);
    std::string text;
    std::string& summary = run_.log.failureSummary;
    CountSharedFiles(run_, list, text);
    for (const Case& c : cases) EXPECT_EQ(countOf(c.valueName), 1) << c.entry;
    EXPECT_EQ(countOf(u"|C:\\VentroloShared\\caf\u00e9 utf8.dll"), -1) << "the marker is no part of the name";
    EXPECT_EQ(text, "\"" + cases[0].entry + "\";\"" + cases[1].entry + "\";\"" + cases[2].entry + "\"");
    EXPECT_EQ(summary, "");
}

// Without SharedDLLs: one line in the summary, no key created, the text kept. A product
// that is not uninstallable counts nothing and adds nothing.
TEST_F(Shared, NothingIsCountedWithoutKeyOrUninstaller) {
    const std::vector<std::string> list = {"C:\\VentroloShared\\a.dll", "C:\\VentroloShared\\b.dll^"};
    std::string text = "\"C:\\Earlier\\x.dll\"";
    std::string& summary = run_.log.failureSummary;
    summary = "earlier entry\r\n\r\n";

    run_.settings.ProductFlags = 0;
    CountSharedFiles(run_, list, text);
    EXPECT_EQ(text, "\"C:\\Earlier\\x.dll\"");
    EXPECT_EQ(summary, "earlier entry\r\n\r\n");
    EXPECT_EQ(countOf(u"C:\\VentroloShared\\a.dll"), -1);

    run_.settings.ProductFlags = kUninstallable;
    removeKey();
    CountSharedFiles(run_, list, text);
    EXPECT_EQ(text, "\"C:\\Earlier\\x.dll\"");
    EXPECT_EQ(summary, std::string("earlier entry\r\n\r\n") + kKeyError);
    EXPECT_FALSE(keyExists());
    EXPECT_EQ(run_.log.collectedLog(), "");
}

// A count that cannot be written (a value name beyond the registry's limit) is logged, and
// the entry still joins the text so that the uninstaller sees it.
TEST_F(Shared, FailedCountIsLoggedAndStillListed) {
    std::string longPath = "C:\\VentroloShared\\" + std::string(17000, 'n') + ".dll";
    std::string text;
    std::string& summary = run_.log.failureSummary;
    CountSharedFiles(run_, {longPath + "^", "C:\\VentroloShared\\fine.dll"}, text);
    EXPECT_EQ(text, "\"" + longPath + "^\";\"C:\\VentroloShared\\fine.dll\"");
    EXPECT_EQ(summary, "");
    EXPECT_EQ(countOf(u"C:\\VentroloShared\\fine.dll"), 1);
    std::string log = run_.log.collectedLog();
    const std::string start = "Failed to increment reference count of shared file \"" + longPath + "\" : ";
    ASSERT_EQ(log.compare(0, start.size(), start), 0) << log.substr(0, 200);
    EXPECT_GT(log.size(), start.size() + 2) << "the system's text follows";
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
    EXPECT_EQ(log.find("fine.dll"), std::string::npos);
}
