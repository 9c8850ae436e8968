/*
 * Drives socks5Handshake against a scripted proxy to check the exact bytes it sends, the length
 * checks on its inputs and the message for each failure. ScriptedProxy plays the server:
 * receiveExact hands out prepared replies in order, and sendAll records what the client sends and
 * can be made to fail after a set number of sends. Each case builds a fresh proxy, since the reply
 * cursor and the send allowance are used up as the handshake runs.
 */
#include <gtest/gtest.h>

#include <string>

#include "lib/net/socks5.h"

namespace {

// A proxy's side of the conversation as a script: what it answers, and what it was sent.
class ScriptedProxy : public ByteChannel {
public:
    explicit ScriptedProxy(std::string replies) : replies_(std::move(replies)) {}
    // With failSends_ at 0 the very first send fails with 10054; at 1 the first send succeeds and
    // the second fails.
    bool sendAll(const uint8_t* data, size_t size) override {
        if (failSends_ == 0) { error_ = 10054; return false; }
        --failSends_;
        sent += std::string(reinterpret_cast<const char*>(data), size);
        return true;
    }
    bool receiveExact(uint8_t* data, size_t size) override {
        // A short read copies nothing, fails with 10060 and moves the cursor to the end, so every
        // later read fails as well.
        if (replies_.size() - pos_ < size) { error_ = 10060; pos_ = replies_.size(); return false; }
        std::copy_n(replies_.data() + pos_, size, data);
        pos_ += size;
        return true;
    }
    int errorNumber() const override { return error_; }
    // Taking the text from fixedSocketErrorText keeps the expected messages independent of the
    // system's own wording.
    std::string errorText(int number) const override { return fixedSocketErrorText(number); }

    std::string sent;
    // Count of sends still allowed to succeed; public so that a case can lower it before the
    // handshake starts.
    int failSends_ = 100;

private:
    std::string replies_;
    size_t pos_ = 0;
    int error_ = 0;
};

// Lets protocol bytes be written as numbers; each int is narrowed to char, so 255 becomes 0xFF.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += char(b);
    return s;
}

// Settings aimed at a destination on port 8080; leaving the user name empty makes the client offer
// no authentication.
ProxyConfig proxyTo(std::string destination, std::string user = "", std::string password = "") {
    ProxyConfig proxy;
    proxy.host = "127.0.0.1";
    proxy.destination = std::move(destination);
    // Sent high byte first, as 0x1F 0x90 after the destination address.
    proxy.destinationPort = 0x1F90;  // 8080
    proxy.userName = std::move(user);
    proxy.password = std::move(password);
    return proxy;
}

const std::string kBoundIPv4 = bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x1F, 0x90});

}  // namespace

TEST(Socks5, WireBytes) {
    {
        // Without a user name the greeting 5,1,0 offers only method 0, and an IPv4 destination
        // goes out as type 1 with its four bytes, 10,1,2,3, then the port.
        ScriptedProxy proxy(bytes({5, 0}) + kBoundIPv4);
        std::string error;
        EXPECT_TRUE(socks5Handshake(proxy, proxyTo("10.1.2.3"), error)) << error;
        EXPECT_EQ(proxy.sent, bytes({5, 1, 0, 5, 1, 0, 1, 10, 1, 2, 3, 0x1F, 0x90}));
    }
    {
        // With a user name the greeting offers methods 0 and 2; the proxy picks 2, so the name and
        // password each go out behind a one-byte length after version byte 1, and a name
        // destination goes out as type 3 with length 12.
        ScriptedProxy proxy(bytes({5, 2, 1, 0}) + bytes({5, 0, 0, 3, 4}) + "host" + bytes({0, 80}));
        std::string error;
        EXPECT_TRUE(socks5Handshake(proxy, proxyTo("example.test", "me", "pw"), error)) << error;
        EXPECT_EQ(proxy.sent, bytes({5, 2, 0, 2}) + bytes({1, 2}) + "me" + bytes({2}) + "pw" + bytes({5, 1, 0, 3, 12}) +
                                  "example.test" + bytes({0x1F, 0x90}));
    }
    {
        // An IPv6 bound address is type 4 followed by 16 address bytes and 2 port bytes, 18 in
        // all, and all of them must be read for success.
        ScriptedProxy proxy(bytes({5, 0}) + bytes({5, 0, 0, 4}) + std::string(18, '\1'));
        std::string error;
        EXPECT_TRUE(socks5Handshake(proxy, proxyTo("10.1.2.3"), error)) << error;
    }
}

TEST(Socks5, LengthsAreCheckedBeforeAnythingIsSent) {
    struct Case { ProxyConfig proxy; const char* error; };
    // User name, password and destination may each be 255 bytes but no more, since each goes on
    // the wire behind a one-byte length; an empty destination is refused as well.
    const Case cases[] = {
        {proxyTo("h", std::string(255, 'u'), "p"), ""},
        {proxyTo("h", std::string(256, 'u'), "p"), "The user name for the proxy server must not exceed 255 characters."},
        {proxyTo("h", "u", std::string(255, 'p')), ""},
        {proxyTo("h", "u", std::string(256, 'p')), "The password for the proxy server must not exceed 255 characters."},
        {proxyTo(""), "The proxy server's destination is not specified."},
        {proxyTo(std::string(255, 'd')), ""},
        {proxyTo(std::string(256, 'd')), "The proxy server's destination must not exceed 255 characters."},
    };
    for (const auto& c : cases) {
        ScriptedProxy proxy(bytes({5, 2, 1, 0}) + kBoundIPv4);
        std::string error;
        bool ok = socks5Handshake(proxy, c.proxy, error);
        EXPECT_EQ(error, c.error);
        // A case should succeed exactly when its expected message is empty.
        EXPECT_EQ(ok, *c.error == 0);
        if (!ok) {
            // A refused input must fail before the first send, so nothing reaches the proxy.
            EXPECT_EQ(proxy.sent, "");
        } else if (!c.proxy.userName.empty()) {
            // The user-name length byte sits at offset 5, after the greeting 5,2,0,2 and the
            // version byte 1; 255 uses the full range of that byte.
            EXPECT_EQ(uint8_t(proxy.sent[5]), c.proxy.userName.size());
        }
    }
}

TEST(Socks5, EveryFailureHasItsMessage) {
    // sendsAllowed 0 fails the greeting, and 1 fails the second send, which is the authentication
    // when a user is set and the connect request otherwise.
    struct Case { std::string replies; bool user; const char* error; int sendsAllowed = 100; };
    const std::string hi = bytes({5, 0}), hiAuth = bytes({5, 2, 1, 0});
    // Each reply is cut short or changed at one step in turn, so every receive, version check,
    // method refusal and connect status has its own message. Status codes above 8 fall back to
    // "code N", and a short read of the bound address names the part that was cut.
    const Case cases[] = {
        {"", false, "Failed to send greeting to proxy server, code 10054: connection closed by remote host", 0},
        {bytes({5}), false, "Failed to receive acknowledgement from proxy server, code 10060: timeout error waiting for response"},
        {bytes({4, 0}), false, "Proxy server returned incorrect version."},
        {bytes({5, 255}), false, "Proxy server rejected our authentication methods."},
        {bytes({5, 2}), true, "Failed to send authentication to proxy server, code 10054: connection closed by remote host", 1},
        {bytes({5, 2, 1}), true, "Failed to receive authentication from proxy server, code 10060: timeout error waiting for response"},
        {bytes({5, 2, 1, 1}), true, "The proxy server rejected the user name/password."},
        {hi, false, "Failed to send connection instructions to proxy server, code 10054: connection closed by remote host", 1},
        {hi + bytes({5}), false, "Failed to receive status from proxy server, code 10060: timeout error waiting for response"},
        {hi + bytes({1, 0}), false, "Proxy server returned incorrect version."},
        {hi + bytes({5, 1}), false, "Proxy server error: general failure."},
        {hi + bytes({5, 2}), false, "Proxy server error: user name/password required."},
        {hiAuth + bytes({5, 2}), true, "Proxy server error: connection not allowed by ruleset."},
        {hi + bytes({5, 3}), false, "Proxy server error: network unreachable."},
        {hi + bytes({5, 4}), false, "Proxy server error: host unreachable."},
        {hi + bytes({5, 5}), false, "Proxy server error: connection refused."},
        {hi + bytes({5, 6}), false, "Proxy server error: TTL expired."},
        {hi + bytes({5, 7}), false, "Proxy server error: command not supported."},
        {hi + bytes({5, 8}), false, "Proxy server error: address type not supported."},
        {hi + bytes({5, 9}), false, "Proxy server error: code 9"},
        {hi + bytes({5, 255}), false, "Proxy server error: code 255"},
        {hi + bytes({5, 0, 0}), false, "Failed to receive evaluation from proxy server, code 10060: timeout error waiting for response"},
        {hi + bytes({5, 0, 0, 1, 1, 2, 3, 4, 5}), false, "Failed to receive IP4 from proxy server, code 10060: timeout error waiting for response"},
        {hi + bytes({5, 0, 0, 3}), false, "Failed to receive domain from proxy server, code 10060: timeout error waiting for response"},
        {hi + bytes({5, 0, 0, 3, 200}) + std::string(201, 'x'), false, "Failed to receive domain from proxy server, code 10060: timeout error waiting for response"},
        {hi + bytes({5, 0, 0, 4}) + std::string(17, 'x'), false, "Failed to receive IP6 from proxy server, code 10060: timeout error waiting for response"},
        {hi + bytes({5, 0, 0, 5, 1, 2, 3, 4, 5, 6}), false, "Proxy server returned an unknown address type 5."},
    };
    for (const auto& c : cases) {
        ScriptedProxy proxy(c.replies);
        proxy.failSends_ = c.sendsAllowed;
        std::string error;
        EXPECT_FALSE(socks5Handshake(proxy, proxyTo("localhost", c.user ? "user" : ""), error));
        EXPECT_EQ(error, c.error);
    }
}

// Some numbers share one text, such as 10051 with 10065 and 10036 with 10037, and the negative
// codes -2 and -3 have texts too. Null means the system's text applies, which is the case for 0.
TEST(Socks5, SocketErrorTexts) {
    EXPECT_STREQ(fixedSocketErrorText(10061), "connection actively refused");
    EXPECT_STREQ(fixedSocketErrorText(10036), fixedSocketErrorText(10037));
    EXPECT_STREQ(fixedSocketErrorText(10051), "no route to remote host");
    EXPECT_STREQ(fixedSocketErrorText(10065), "no route to remote host");
    EXPECT_STREQ(fixedSocketErrorText(10059), "too many references to kernal object: cannot splice");
    EXPECT_STREQ(fixedSocketErrorText(-2), "the proxy server failed");
    EXPECT_STREQ(fixedSocketErrorText(-3), "cannot listen on unbound socket");
    EXPECT_EQ(fixedSocketErrorText(10062), nullptr);  // the system's text applies
    EXPECT_EQ(fixedSocketErrorText(0), nullptr);
}
