#pragma once
// Helpers of the networking tests: the name-server registry places, saved and cleared
// for a test and put back after it, and the peers' ports from the environment.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "lib/net/dns_resolver.h"
#include "tests/win32/support.h"

constexpr const char16_t* kMstcpKey = u"System\\CurrentControlSet\\Services\\VxD\\MSTCP";
constexpr const char16_t* kDhcpInfoKey = u"System\\CurrentControlSet\\Services\\VxD\\DHCP\\DhcpInfo00";
constexpr const char16_t* kTcpipKey = u"System\\CurrentControlSet\\Services\\Tcpip\\Parameters";
constexpr const char16_t* kInterfacesKey = u"System\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces";
constexpr const char16_t* kTestInterface = u"{00000000-0000-0000-0000-0000000000AB}";

// Every value the discovery reads, emptied for the test and restored afterwards, so
// that no name server of the machine (which could be anywhere) is ever asked.
class NameServerRegistry {
public:
    NameServerRegistry() {
        keep(kMstcpKey, u"EnableDNS");
        keep(kMstcpKey, u"NameServer");
        keep(kDhcpInfoKey, u"OptionInfo");
        keep(kTcpipKey, u"DhcpNameServer");
        for (const std::u16string& sub : interfaceKeys()) {
            keep(sub, u"NameServer");
            keep(sub, u"DhcpNameServer");
        }
        std::u16string test = std::u16string(kInterfacesKey) + u"\\" + kTestInterface;
        keep(test, u"NameServer");
        keep(test, u"DhcpNameServer");
        for (auto& value : saved_) value->remove();
    }
    ~NameServerRegistry() {
        saved_.clear();
        nameServers(true);
    }

    static void setText(const std::u16string& key, const char16_t* name, const std::u16string& text) {
        HKEY h;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, wc(key), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr), ERROR_SUCCESS);
        RegSetValueExW(h, wc(name), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), DWORD((text.size() + 1) * 2));
        RegCloseKey(h);
    }
    static void setBinary(const std::u16string& key, const char16_t* name, const std::string& bytes) {
        HKEY h;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, wc(key), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr), ERROR_SUCCESS);
        RegSetValueExW(h, wc(name), 0, REG_BINARY, reinterpret_cast<const BYTE*>(bytes.data()), DWORD(bytes.size()));
        RegCloseKey(h);
    }
    static void remove(const std::u16string& key, const char16_t* name) {
        HKEY h;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, wc(key), 0, KEY_SET_VALUE, &h) != ERROR_SUCCESS) return;
        RegDeleteValueW(h, wc(name));
        RegCloseKey(h);
    }
    // Only the Tcpip place, naming 127.0.0.1: the resolver then asks the peer on the
    // test port.
    static void useLocalServer(uint16_t port) {
        setText(kTcpipKey, u"DhcpNameServer", u"127.0.0.1");
        setNameServerPortForTesting(port);
        nameServers(true);
    }

private:
    static std::vector<std::u16string> interfaceKeys() {
        std::vector<std::u16string> keys;
        HKEY h;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, wc(std::u16string(kInterfacesKey)), 0, KEY_ENUMERATE_SUB_KEYS, &h) != ERROR_SUCCESS)
            return keys;
        wchar_t name[256];
        for (DWORD i = 0;; ++i) {
            DWORD length = 256;
            if (RegEnumKeyExW(h, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            keys.push_back(std::u16string(kInterfacesKey) + u"\\" + fromWide(name, length));
        }
        RegCloseKey(h);
        return keys;
    }
    void keep(const std::u16string& key, const char16_t* name) {
        saved_.push_back(std::make_unique<SavedRegistryValue>(HKEY_LOCAL_MACHINE, key, name));
    }
    std::vector<std::unique_ptr<SavedRegistryValue>> saved_;
};

// A peer's port from the environment, 0 when the scenario did not start it.
inline int peerPort(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::atoi(value) : 0;
}
