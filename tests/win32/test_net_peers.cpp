// Networking against real peers on 127.0.0.1: dnsmasq, nginx, microsocks and the fault
// injecting servers of tests/e2e/net_faults.py. tests/e2e/test_network.sh starts them
// and passes their ports in the environment; without it these tests are skipped.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "lib/net/dns_resolver.h"
#include "lib/net/http_client.h"
#include "lib/net/socket.h"
#include "tests/win32/net_support.h"

namespace {

// Declares var with the port read from the named environment variable; 0 means the peer was not
// started and the test is skipped. Since it declares a variable in the enclosing scope, it belongs
// at the start of a test body.
#define NEED_PEER(var, name)                                   \
    const int var = peerPort(name);                            \
    if (var == 0) GTEST_SKIP() << name << " not set: run tests/e2e/test_network.sh"

IP_Address loopback() {
    // parseIPv4's result is not checked; a starts at 0 before the parse.
    IP_Address a = 0;
    parseIPv4("127.0.0.1", a);
    return a;
}

std::string url(int port, const std::string& path) { return "http://127.0.0.1:" + std::to_string(port) + path; }

// The fault server's log of request lines (a Unix path, seen through drive Z:).
std::string faultLog() {
    const char* path = std::getenv("VENTROLO_FAULT_LOG");
    if (!path) return {};
    // The Unix path is reached through drive Z: with slashes turned to backslashes: /tmp/f.log
    // becomes Z:\tmp\f.log. An unset variable gives an empty text, so counts taken from it are 0.
    std::u16string windowsPath = u"Z:" + utf8ToUtf16(path);
    for (char16_t& c : windowsPath)
        if (c == u'/') c = u'\\';
    return readRaw(windowsPath);
}

int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    // The search resumes one past each hit, so overlapping matches count: "aaa" holds "aa" twice.
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

// Sends a GET for the path over a connected socket and returns what came back.
std::string getOver(Socket& socket, const std::string& path) {
    // Connection: close lets the server end the stream, which ends the read loop below.
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (!socket.sendAll(request.data(), request.size())) return "<send failed>";
    std::string answer;
    char buffer[4096];
    // Reading goes on while waitReadable reports 1 and receiveSome returns bytes; a close, an
    // error or no data within the wait ends it with whatever arrived.
    while (socket.waitReadable(5000, 5000, nullptr, {}) == 1) {
        int n = socket.receiveSome(buffer, sizeof buffer);
        if (n <= 0) break;
        answer.append(buffer, size_t(n));
    }
    return answer;
}

struct ProxyAttempt {
    bool ok;
    std::string error;
    std::string answer;
};

ProxyAttempt throughProxy(int proxyPort, int targetPort, const std::string& user = "", const std::string& password = "",
                          const std::string& targetName = "") {
    ProxyConfig proxy;
    proxy.host = "127.0.0.1";
    proxy.port = proxyPort;
    proxy.userName = user;
    proxy.password = password;
    Socket socket;
    // A socket that cannot be created is reported as a failed attempt with its error text.
    if (!socket.create()) return {false, socket.lastErrorText(), ""};
    socket.setTarget(loopback(), targetPort);
    socket.setTargetName(targetName);
    socket.setProxy(proxy);
    ProxyAttempt attempt{socket.connect(), socket.lastErrorText(), ""};
    if (attempt.ok) attempt.answer = getOver(socket, "/hello.txt");
    return attempt;
}

}  // namespace

TEST(NetPeers, DnsmasqThroughEachRegistryPlace) {
    NEED_PEER(port, "VENTROLO_DNSMASQ_PORT");
    NameServerRegistry registry;
    // Lookups go to the peer's port instead of 53; the last line of the test restores 53.
    setNameServerPortForTesting(uint16_t(port));
    const std::u16string iface = std::u16string(kInterfacesKey) + u"\\" + kTestInterface;
    struct Place { const char* what; std::function<void()> set, clear; };
    const Place places[] = {
        {"MSTCP", [] { NameServerRegistry::setText(kMstcpKey, u"EnableDNS", u"1");
                       NameServerRegistry::setText(kMstcpKey, u"NameServer", u"127.0.0.1"); },
         [] { NameServerRegistry::remove(kMstcpKey, u"NameServer"); }},
        {"DHCP option", [] { NameServerRegistry::setBinary(kDhcpInfoKey, u"OptionInfo", std::string("\x06\x04\x7f\0\0\x01\xff", 7)); },
         [] { NameServerRegistry::remove(kDhcpInfoKey, u"OptionInfo"); }},
        {"Tcpip", [] { NameServerRegistry::setText(kTcpipKey, u"DhcpNameServer", u"127.0.0.1"); },
         [] { NameServerRegistry::remove(kTcpipKey, u"DhcpNameServer"); }},
        {"interface", [iface] { NameServerRegistry::setText(iface, u"NameServer", u"127.0.0.1"); },
         [iface] { NameServerRegistry::remove(iface, u"NameServer"); }},
    };
    // Each place is set and then cleared before the next, so nameServers must find exactly the one
    // server set by the current place.
    for (const Place& place : places) {
        place.set();
        // ASSERT stops the test at the first place whose server is not found, since resolving
        // would then test nothing.
        ASSERT_EQ(nameServers(true).size(), 1u) << place.what;
        IP_Address a = 0;
        // Both cache flags keep the earlier places' answers out of play, so each place's server
        // must answer for itself.
        EXPECT_EQ(resolveHostName("alpha.test", DNS_NO_CACHE_READ | DNS_NO_CACHE_WRITE, a), DNS_SUCCESS) << place.what;
        EXPECT_EQ(formatIPv4(a), "127.0.0.21") << place.what;
        place.clear();
    }
    setNameServerPortForTesting(53);
}

TEST(NetPeers, DnsmasqAnswersAndTheCache) {
    NEED_PEER(port, "VENTROLO_DNSMASQ_PORT");
    NameServerRegistry registry;
    NameServerRegistry::useLocalServer(uint16_t(port));
    // Cleared so that answers cached by the earlier test cannot stand in for the server.
    clearDnsCaches();
    IP_Address a = 0;
    // The name is in capitals; the server is expected to be matched without regard to case.
    EXPECT_EQ(resolveHostName("ALPHA.test", 0, a), DNS_SUCCESS);
    EXPECT_EQ(formatIPv4(a), "127.0.0.21");
    EXPECT_EQ(resolveHostName("missing.test", 0, a), DNS_NAME_ERROR);
    // A failed lookup is expected to reset the address to 0.
    EXPECT_EQ(a, 0u);
    EXPECT_STREQ(dnsErrorText(DNS_NAME_ERROR), "Domain does not exist");

    // Forty addresses do not fit in 512 bytes: the UDP answer is truncated and the
    // resolver asks again over TCP.
    DNS_Response response;
    ASSERT_EQ(queryNameServers("big.test", DNS_TYPE_A, response), DNS_SUCCESS);
    EXPECT_EQ(response.answers.size(), 40u);
    EXPECT_EQ(resolveHostName("big.test", 0, a), DNS_SUCCESS);
    // Any of the forty addresses will do, as long as it comes from the 127.0.1. range.
    EXPECT_EQ(formatIPv4(a).rfind("127.0.1.", 0), 0u) << formatIPv4(a);

    // The alias and the reverse answer are kept too.
    EXPECT_EQ(resolveHostName("www.alias.test", 0, a), DNS_SUCCESS);
    std::string name;
    // The reverse entry maps the address just returned back to the alias that was asked for.
    EXPECT_TRUE(cachedNameOfAddress(a, name));
    EXPECT_EQ(name, "www.alias.test");
    EXPECT_TRUE(cachedCanonicalName("www.alias.test", name));
    EXPECT_EQ(name, "alpha.test");

    // Cached answers are served when the server is gone; 0x1 skips the cache, 0x2
    // keeps an answer out of it.
    DnsStatistics before = dnsStatistics();
    EXPECT_EQ(resolveHostName("beta.test", DNS_NO_CACHE_WRITE, a), DNS_SUCCESS);
    EXPECT_EQ(resolveHostName("beta.test", 0, a), DNS_SUCCESS);
    setNameServerPortForTesting(1);  // nothing listens there
    EXPECT_EQ(resolveHostName("Beta.Test", 0, a), DNS_SUCCESS);
    EXPECT_EQ(formatIPv4(a), "127.0.0.22");
    EXPECT_NE(resolveHostName("beta.test", DNS_NO_CACHE_READ, a), DNS_SUCCESS);
    DnsStatistics after = dnsStatistics();
    EXPECT_EQ(after.lookups - before.lookups, 4);
    EXPECT_EQ(after.cacheHits - before.cacheHits, 1);
    EXPECT_EQ(after.failures - before.failures, 1);
    EXPECT_EQ(after.systemLookups, before.systemLookups);
    setNameServerPortForTesting(53);
}

TEST(NetPeers, DnsFaultsGetTheirCodes) {
    NEED_PEER(port, "VENTROLO_FAULT_DNS_PORT");
    NameServerRegistry registry;
    NameServerRegistry::useLocalServer(uint16_t(port));
    struct Case { const char* name; int code; };
    const Case cases[] = {
        {"badid.test", DNS_BAD_ID},           {"twoquestions.test", DNS_BAD_QUESTION_COUNT},
        {"otherdomain.test", DNS_DIFFERENT_DOMAIN}, {"loop.test", DNS_INVALID_RESPONSE},
        {"pastend.test", DNS_SHORT_RESPONSE}, {"manyanswers.test", DNS_BAD_ANSWER_COUNT},
        {"refused.test", DNS_REFUSED},        {"nothing.test", DNS_NAME_ERROR},
    };
    for (const Case& c : cases) {
        // a starts at 1 so the check below sees each failure reset it to 0.
        IP_Address a = 1;
        EXPECT_EQ(resolveHostName(c.name, DNS_NO_CACHE_READ, a), c.code) << c.name;
        EXPECT_EQ(a, 0u);
    }
    IP_Address a = 0;
    EXPECT_EQ(resolveHostName("truncated.test", DNS_NO_CACHE_READ, a), DNS_SUCCESS);
    EXPECT_EQ(formatIPv4(a), "127.0.0.9");  // only the TCP answer carries this address

    // The silent server never answers; the whole lookup must end with DNS_TIMEOUT in under three
    // per-server time-outs.
    ULONGLONG start = GetTickCount64();
    EXPECT_EQ(resolveHostName("silent.test", DNS_NO_CACHE_READ, a), DNS_TIMEOUT);
    ULONGLONG elapsed = GetTickCount64() - start;
    std::printf("silent server: %llu ms\n", static_cast<unsigned long long>(elapsed));
    EXPECT_LT(elapsed, ULONGLONG(3 * kDnsServerTimeoutMs)) << "the wait has no time-out";
    setNameServerPortForTesting(53);
}

TEST(NetPeers, Socks5ThroughMicrosocks) {
    NEED_PEER(nginx, "VENTROLO_NGINX_PORT");
    NEED_PEER(open, "VENTROLO_SOCKS_PORT");
    NEED_PEER(auth, "VENTROLO_SOCKS_AUTH_PORT");
    NEED_PEER(longUser, "VENTROLO_SOCKS_LONG_USER_PORT");
    NEED_PEER(silent, "VENTROLO_SILENT_PORT");

    ProxyAttempt a = throughProxy(open, nginx);
    EXPECT_TRUE(a.ok) << a.error;
    EXPECT_NE(a.answer.find("hello from nginx"), std::string::npos) << a.answer;
    // With a name as the target, the proxy must resolve it itself.
    a = throughProxy(open, nginx, "", "", "localhost");  // a name: the proxy resolves it
    EXPECT_TRUE(a.ok) << a.error;
    EXPECT_NE(a.answer.find("hello from nginx"), std::string::npos) << a.answer;

    a = throughProxy(auth, nginx, "tester", "secret");
    EXPECT_TRUE(a.ok) << a.error;
    EXPECT_NE(a.answer.find("hello from nginx"), std::string::npos);
    a = throughProxy(auth, nginx, "tester", "wrong");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error, "The proxy server rejected the user name/password.");
    // Without credentials the proxy turns down the methods offered, which gives a different error
    // from a wrong password.
    a = throughProxy(auth, nginx);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error, "Proxy server rejected our authentication methods.");

    // 255 is the longest user name the exchange accepts.
    a = throughProxy(longUser, nginx, std::string(255, 'u'), "pw");
    EXPECT_TRUE(a.ok) << a.error;
    // 256 is refused before anything is sent: a proxy that never answers would make
    // any exchange wait for its time-out instead.
    ULONGLONG start = GetTickCount64();
    a = throughProxy(silent, nginx, std::string(256, 'u'), "pw");
    EXPECT_EQ(a.error, "The user name for the proxy server must not exceed 255 characters.");
    EXPECT_LT(GetTickCount64() - start, ULONGLONG(kProxyReceiveTimeoutMs));
    // The silent peer never replies to the greeting, so the attempt ends in the receive time-out,
    // error 10060.
    a = throughProxy(silent, nginx);
    EXPECT_EQ(a.error, "Failed to receive acknowledgement from proxy server, code 10060: timeout error waiting for response");
}

TEST(NetPeers, Socks5HostileReplies) {
    NEED_PEER(faults, "VENTROLO_FAULT_SOCKS_PORT");
    struct Case { int port; bool ok; const char* error; };
    // The target port selects the reply the fault server sends: SOCKS reply codes 1, 2, 5 and 9,
    // bad versions or address types, replies cut short, and two replies that still work.
    const Case cases[] = {
        {1, false, "Proxy server error: general failure."},
        {2, false, "Proxy server error: user name/password required."},
        {5, false, "Proxy server error: connection refused."},
        {9, false, "Proxy server error: code 9"},
        {100, false, "Proxy server returned incorrect version."},
        {101, false, "Proxy server returned an unknown address type 5."},
        {102, false, "Failed to receive IP4 from proxy server, code 10054: connection closed by remote host"},
        {103, false, "Failed to receive evaluation from proxy server, code 10054: connection closed by remote host"},
        {104, true, ""},
        {105, true, ""},
    };
    for (const Case& c : cases) {
        ProxyAttempt a = throughProxy(faults, c.port);
        EXPECT_EQ(a.ok, c.ok) << c.port;
        if (c.ok) {
            EXPECT_NE(a.answer.find("through"), std::string::npos) << c.port;
        } else {
            EXPECT_EQ(a.error, c.error) << c.port;
        }
    }
    // The process-wide proxy serves sockets without their own, unless they forbid it.
    ProxyConfig proxy;
    proxy.host = "localhost";
    proxy.port = faults;
    // The proxy host is given as a name here, unlike the address that throughProxy uses.
    setDefaultProxy(proxy);
    std::string body;
    EXPECT_EQ(httpRequest(url(104, "/"), &body, 0), 200);
    EXPECT_EQ(body, "through");
    EXPECT_EQ(httpRequest(url(104, "/"), &body, HTTP_NO_DEFAULT_PROXY), HTTP_NO_CONNECTION);
    setDefaultProxy({});
}

TEST(NetPeers, HttpAgainstNginx) {
    NEED_PEER(port, "VENTROLO_NGINX_PORT");
    const char* root = std::getenv("VENTROLO_NGINX_ROOT");
    ASSERT_NE(root, nullptr);
    std::string body;
    std::vector<std::string> texts;
    HttpOptions options;
    // Repeated texts collapse into one entry, so the list shows the order of phases; returning
    // true lets the request go on.
    options.progress = [&texts](const char* text) {
        if (texts.empty() || texts.back() != text) texts.push_back(text);
        return true;
    };
    // One connection serves several requests, and its header() and mediaType() reflect the latest
    // answer.
    HttpConnection connection(options);
    EXPECT_EQ(connection.request(url(port, "/hello.txt"), &body, 0, {}, nullptr), 200);
    EXPECT_EQ(body, "hello from nginx\n");
    EXPECT_EQ(connection.mediaType(), "text");
    ASSERT_NE(connection.header("content-length"), nullptr);
    EXPECT_EQ(*connection.header("content-length"), "17");
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[0], "Connecting...");
    EXPECT_EQ(texts[1], "Querying...");
    EXPECT_EQ(texts[2], "Receiving status...");

    // The server's root, like the logs, is reached through drive Z:.
    std::u16string rootWindows = u"Z:" + utf8ToUtf16(root);
    for (char16_t& c : rootWindows)
        if (c == u'/') c = u'\\';
    const std::string big = readRaw(rootWindows + u"\\big.bin");
    ASSERT_EQ(big.size(), 1u << 20);
    EXPECT_EQ(httpRequest(url(port, "/big.bin"), &body, 0), 200);
    EXPECT_TRUE(body == big) << body.size();
    // The chunked answer must be reassembled into the full file.
    EXPECT_EQ(connection.request(url(port, "/chunked/big.txt"), &body, 0, {}, nullptr), 200);
    ASSERT_NE(connection.header("transfer-encoding"), nullptr);
    EXPECT_EQ(*connection.header("transfer-encoding"), "chunked");
    std::string expected = readRaw(rootWindows + u"\\chunked\\big.txt");
    // The expected body is the file with each MARK in lower case; the search resumes at pos, which
    // is safe because "mark" does not match "MARK".
    for (size_t pos = expected.find("MARK"); pos != std::string::npos; pos = expected.find("MARK", pos)) expected.replace(pos, 4, "mark");
    EXPECT_TRUE(body == expected) << body.size() << " " << expected.size();

    // HEAD returns the status with an empty body.
    EXPECT_EQ(httpRequest(url(port, "/hello.txt"), &body, HTTP_HEAD), 200);
    EXPECT_EQ(body, "");
    EXPECT_EQ(httpRequest(url(port, "/missing"), &body, 0), 404);

    // /r1 301 → /r2 302 → absolute /r3 307 → /hello.txt
    std::string effective;
    EXPECT_EQ(httpRequest(url(port, "/r1"), &body, HTTP_REPORT_URL, {}, &effective), 200);
    EXPECT_EQ(body, "hello from nginx\n");
    EXPECT_EQ(effective, url(port, "/hello.txt"));
    effective.clear();
    EXPECT_EQ(httpRequest(url(port, "/r1"), &body, 0, {}, &effective), 200);
    EXPECT_EQ(effective, "");  // only with 0x40
    // Blocking 301 and 308 stops at the first answer; blocking 302, 303 and 307 follows the 301
    // and stops at /r2's 302.
    EXPECT_EQ(httpRequest(url(port, "/r1"), &body, HTTP_NO_FOLLOW_301_308), 301);
    EXPECT_EQ(httpRequest(url(port, "/r1"), &body, HTTP_NO_FOLLOW_302_303_307), 302);
    // From /r2 the chain holds only 302 and 307, which this flag does not block.
    EXPECT_EQ(httpRequest(url(port, "/r2"), &body, HTTP_NO_FOLLOW_301_308), 200);

    // A loop: ten redirects are followed, the eleventh answer stands.
    EXPECT_EQ(httpRequest(url(port, "/loop"), &body, HTTP_REPORT_URL, {}, &effective), 302);
    if (const char* log = std::getenv("VENTROLO_NGINX_LOG")) {
        std::u16string path = u"Z:" + utf8ToUtf16(log);
        for (char16_t& c : path)
            if (c == u'/') c = u'\\';
        // Ten followed redirects plus the first request make eleven GETs of /loop in the server's
        // log.
        EXPECT_EQ(occurrences(readRaw(path), "\"GET /loop HTTP/1.1\""), 11);
    }

    // The system's internet functions on the same server.
    EXPECT_TRUE(internetDownload(url(port, "/hello.txt"), &body, 0, 10000, {}));
    EXPECT_EQ(body, "hello from nginx\n");
    EXPECT_TRUE(internetDownload(url(port, "/big.bin"), &body, DOWNLOAD_RELOAD | DOWNLOAD_NO_CACHE_WRITE, 10000, {}));
    EXPECT_TRUE(body == big);
    // DOWNLOAD_NO_BODY succeeds with an empty body.
    EXPECT_TRUE(internetDownload(url(port, "/hello.txt"), &body, DOWNLOAD_NO_BODY, 10000, {}));
    EXPECT_EQ(body, "");
}

TEST(NetPeers, HttpFaults) {
    NEED_PEER(port, "VENTROLO_FAULT_HTTP_PORT");
    std::string body;
    struct Case { const char* path; int result; const char* body; };
    // /flaky fails once and then succeeds, /until-close has no length and ends at the close, and
    // /always500 keeps failing, so its 500 and body come back.
    const Case cases[] = {
        {"/flaky", 200, "recovered"},
        {"/noblank", HTTP_BAD_STATUS_LINE, nullptr},
        {"/short", HTTP_CONNECTION_CLOSED, nullptr},
        {"/until-close", 200, "all of it until the end"},
        {"/huge-header", HTTP_MALFORMED_RESPONSE, nullptr},
        {"/negative-length", HTTP_MALFORMED_RESPONSE, nullptr},
        {"/huge-length", HTTP_BODY_TOO_LARGE, nullptr},
        {"/chunk-overflow", HTTP_MALFORMED_RESPONSE, nullptr},
        {"/always500", 500, "broken"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(httpRequest(url(port, c.path), &body, 0), c.result) << c.path;
        if (c.body) {
            EXPECT_EQ(body, c.body) << c.path;
        }
    }
    std::string log = faultLog();
    EXPECT_EQ(occurrences(log, "GET /flaky "), 2);       // the 500 and the one retry
    EXPECT_EQ(occurrences(log, "GET /always500 "), 2);   // retried once, not more

    // Waits give up after 10 seconds, with progress on the way.
    int calls = 0;
    HttpOptions options;
    // Counts progress calls; a stall is expected to report progress at least five times before the
    // time-out.
    options.progress = [&calls](const char*) { ++calls; return true; };
    EXPECT_EQ(httpRequest(url(port, "/stall"), &body, 0, {}, nullptr, options), HTTP_TIMEOUT);
    EXPECT_GE(calls, 5);
    EXPECT_EQ(httpRequest(url(port, "/stall-body"), &body, 0), HTTP_TIMEOUT);
    // Returning false once status is awaited cancels the request, which is also reported as
    // HTTP_TIMEOUT.
    options.progress = [](const char* text) { return std::string(text) != "Receiving status..."; };
    EXPECT_EQ(httpRequest(url(port, "/stall"), &body, 0, {}, nullptr, options), HTTP_TIMEOUT);  // cancelled

    // The request as the server saw it.
    EXPECT_EQ(httpRequest(url(port, "/echo"), &body, 0), 200);
    // A default request carries only Host, with the port, and the library's own User-Agent.
    EXPECT_EQ(body, "GET /echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nUser-Agent: Marrowkit 14.2\r\n\r\n");
    // Extra headers replace the default User-Agent and are sent in the order given.
    EXPECT_EQ(httpRequest(url(port, "/echo"), &body, 0, "User-Agent: Other 1.0\r\nX-A: b\r\n"), 200);
    EXPECT_EQ(body, "GET /echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nUser-Agent: Other 1.0\r\nX-A: b\r\n\r\n");
    const std::string form = multipartForm({{"product", "Demo"}, {"report", "line 1\r\nline 2"}});
    EXPECT_EQ(httpRequest(url(port, "/echo"), &body, HTTP_POST, form), 200);
    // The form text carries its own headers and body, so it follows the User-Agent line directly.
    EXPECT_EQ(body, "POST /echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nUser-Agent: Marrowkit 14.2\r\n" + form);
    // 303 turns the POST into a GET without the form.
    EXPECT_EQ(httpRequest(url(port, "/see-other"), &body, HTTP_POST, form), 200);
    EXPECT_EQ(body, "GET /echo/after-303 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nUser-Agent: Marrowkit 14.2\r\n\r\n");
    // A relative Location is resolved against the directory of the requesting path.
    EXPECT_EQ(httpRequest(url(port, "/rel/start"), &body, 0), 200);
    EXPECT_EQ(body.rfind("GET /rel/echo-here HTTP/1.1\r\n", 0), 0u) << body;
    // A blank in the redirect target is sent as %20.
    EXPECT_EQ(httpRequest(url(port, "/blank"), &body, 0), 200);
    EXPECT_EQ(body.rfind("GET /echo/with%20blank HTTP/1.1\r\n", 0), 0u) << body;

    HttpConnection connection;
    EXPECT_EQ(connection.request(url(port, "/utf8"), &body, 0, {}, nullptr), 200);
    EXPECT_EQ(connection.mediaType(), "text");
    EXPECT_EQ(connection.charset(), "utf-8");
    EXPECT_EQ(body, "caf\xe9 ?");  // UTF-8 to the ANSI code page

    // https is refused before any connection is tried.
    EXPECT_EQ(httpRequest("https://127.0.0.1:1/", &body, 0), HTTP_SECURE_UNSUPPORTED);
    EXPECT_EQ(httpRequest("http://", &body, 0), HTTP_EMPTY_PATH);

    // A 404 page counts as a successful download unless DOWNLOAD_FAIL_ON_404_PAGE is given.
    EXPECT_TRUE(internetDownload(url(port, "/error404-page"), &body, 0, 10000, {}));
    EXPECT_FALSE(internetDownload(url(port, "/error404-page"), &body, DOWNLOAD_FAIL_ON_404_PAGE, 10000, {}));
}

TEST(NetPeers, NotificationRequest) {
    NEED_PEER(port, "VENTROLO_FAULT_HTTP_PORT");
    const bool noWininet = std::getenv("VENTROLO_NO_WININET") != nullptr;
    // The path records which client sent the notification, so the count below shows that one
    // request arrived.
    std::string path = noWininet ? "/echo/notify-own-client" : "/echo/notify-wininet";
    EXPECT_TRUE(sendNotificationRequest(url(port, path)));
    EXPECT_EQ(occurrences(faultLog(), "GET " + path + " HTTP/1.1"), 1);
    if (noWininet) {
        // Without wininet the download says so and the library's own client did the work.
        std::string body;
        EXPECT_FALSE(internetDownload(url(port, "/echo"), &body, 0, 10000, {}));
        EXPECT_EQ(GetLastError(), 1157u);
    }
    // Only http URLs are accepted for notifications.
    EXPECT_FALSE(sendNotificationRequest("ftp://127.0.0.1:1/x"));
}
