#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include "lib/net/dns_resolver.h"
#include "lib/net/socket.h"
#include "tests/win32/net_support.h"

namespace {

std::string dotted(const std::vector<IP_Address>& servers) {
    std::string text;
    for (IP_Address a : servers) text += (text.empty() ? "" : " ") + formatIPv4(a);
    return text;
}

// A port on 127.0.0.1 that nothing listens on: bound, then let go.
uint16_t closedPort(int type) {
    startSockets();
    SOCKET s = socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int size = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
    closesocket(s);
    return ntohs(a.sin_port);
}

}  // namespace

TEST(NameServerDiscovery, FourPlacesInTheirOrder) {
    NameServerRegistry registry;
    EXPECT_EQ(dotted(nameServers(true)), "");

    const std::u16string iface = std::u16string(kInterfacesKey) + u"\\" + kTestInterface;
    NameServerRegistry::setText(iface, u"NameServer", u"127.0.0.6");
    NameServerRegistry::setText(iface, u"DhcpNameServer", u"127.0.0.7;0.0.0.0");
    EXPECT_EQ(dotted(nameServers(true)), "127.0.0.6 127.0.0.7");

    // pad, option 3 (router), option 6 with two servers, end
    const std::string options("\0\x03\x04\x0a\0\0\x01\x06\x08\x7f\0\0\x03\x7f\0\0\x0d\xff", 18);
    NameServerRegistry::setText(kMstcpKey, u"NameServer", u"127.0.0.2");
    NameServerRegistry::setText(kMstcpKey, u"EnableDNS", u"0");
    NameServerRegistry::setBinary(kDhcpInfoKey, u"OptionInfo", options);
    NameServerRegistry::setText(kTcpipKey, u"DhcpNameServer", u"127.0.0.4,127.0.0.5");
    // The interfaces count only when the first three places are blank.
    EXPECT_EQ(dotted(nameServers(true)), "127.0.0.3 127.0.0.13 127.0.0.4 127.0.0.5");
    NameServerRegistry::setText(kMstcpKey, u"EnableDNS", u"1");
    EXPECT_EQ(dotted(nameServers(true)), "127.0.0.2 127.0.0.3 127.0.0.13 127.0.0.4 127.0.0.5");

    // Within the hour the list is not read again unless forced.
    NameServerRegistry::remove(kMstcpKey, u"NameServer");
    EXPECT_EQ(dotted(nameServers(false)), "127.0.0.2 127.0.0.3 127.0.0.13 127.0.0.4 127.0.0.5");
    EXPECT_EQ(dotted(nameServers(true)), "127.0.0.3 127.0.0.13 127.0.0.4 127.0.0.5");

    // A blank first three places hand over to the interfaces again.
    NameServerRegistry::setBinary(kDhcpInfoKey, u"OptionInfo", std::string("\x06\x00\xff", 3));
    NameServerRegistry::setText(kTcpipKey, u"DhcpNameServer", u" \r\n");
    EXPECT_EQ(dotted(nameServers(true)), "127.0.0.6 127.0.0.7");
}

TEST(Resolver, AnswersWithoutAServer) {
    NameServerRegistry registry;
    nameServers(true);
    IP_Address a = 1;
    EXPECT_EQ(resolveHostName("LocalHost", 0, a), DNS_SUCCESS);
    EXPECT_EQ(formatIPv4(a), "127.0.0.1");
    EXPECT_EQ(resolveHostName("10.20.30.40", 0, a), DNS_SUCCESS);
    EXPECT_EQ(formatIPv4(a), "10.20.30.40");
    EXPECT_EQ(resolveHostName("", 0, a), DNS_INVALID_DOMAIN);
    EXPECT_EQ(a, 0u);
    // No server known: a direct query has nobody to ask (and sends nothing).
    DNS_Response response;
    EXPECT_EQ(queryNameServers("alpha.test", DNS_TYPE_A, response), DNS_NO_SERVER);

    // With a server, a name DNS cannot carry fails before anything is sent.
    NameServerRegistry::useLocalServer(closedPort(SOCK_DGRAM));
    EXPECT_EQ(resolveHostName("bad..name", 0, a), DNS_INVALID_DOMAIN);
    EXPECT_EQ(resolveHostName(std::string(64, 'x') + ".test", 0, a), DNS_INVALID_DOMAIN);
    setNameServerPortForTesting(53);
}

TEST(Sockets, ConnectFailuresKeepTheirNumberAndText) {
    ASSERT_TRUE(startSockets());
    EXPECT_TRUE(startSockets());  // started once, the outcome remembered
    EXPECT_FALSE(socketHostName().empty());

    Socket missing;
    EXPECT_FALSE(missing.connect());
    EXPECT_EQ(missing.lastError(), 10038);
    EXPECT_EQ(missing.lastErrorText(), "handle is not a socket");

    IP_Address local;
    parseIPv4("127.0.0.1", local);
    Socket noPort;
    ASSERT_TRUE(noPort.create());
    noPort.setTarget(local, -1);
    EXPECT_FALSE(noPort.connect());
    EXPECT_EQ(noPort.lastError(), 10022);

    Socket refused;
    ASSERT_TRUE(refused.create());
    refused.setTarget(local, closedPort(SOCK_STREAM));
    refused.setFlags(Socket::NO_DEFAULT_PROXY);
    EXPECT_FALSE(refused.connect());
    EXPECT_EQ(refused.lastError(), 10061);
    EXPECT_EQ(refused.lastErrorText(), "connection actively refused");
    EXPECT_FALSE(refused.connected());

    // A proxy whose name cannot be resolved.
    NameServerRegistry registry;
    NameServerRegistry::useLocalServer(closedPort(SOCK_DGRAM));
    ProxyConfig proxy;
    proxy.host = "bad..proxy";
    Socket viaProxy;
    ASSERT_TRUE(viaProxy.create());
    viaProxy.setTarget(local, 80);
    viaProxy.setProxy(proxy);
    EXPECT_FALSE(viaProxy.connect());
    EXPECT_EQ(viaProxy.lastError(), -2);
    EXPECT_EQ(viaProxy.lastErrorText(), "Failed to resolve the proxy server, code 8: Invalid domain requested");
    setNameServerPortForTesting(53);

    EXPECT_EQ(socketErrorText(-3), "cannot listen on unbound socket");
    EXPECT_EQ(socketErrorText(11001), "no such host is known");
    EXPECT_FALSE(socketErrorText(ERROR_FILE_NOT_FOUND).empty());  // the system's own text
}
