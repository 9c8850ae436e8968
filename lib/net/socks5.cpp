/*
 * Runs the client side of a SOCKS version 5 handshake over a ByteChannel, and holds the library's
 * fixed socket error texts. socks5Handshake first checks the configured lengths. It then takes the
 * steps in the order the protocol requires: the method greeting, the user name/password exchange
 * when the server picks it, the connect request, and the reply with its bound address. That
 * address is read in full so the channel is left at the first relayed byte. A failed send or
 * receive becomes a message through withCode; a refusal by the server gets a fixed text, and
 * replyText names the reply codes.
 */
#include "lib/net/socks5.h"

#include <cstdio>
#include <vector>

#include "lib/net/ip_address.h"

namespace {

// Reads the channel's last error number, so it must run right after the failing call and before
// anything else uses the channel. For example, prefix "Failed to send" and number 7 give "Failed
// to send, code 7: " followed by the channel's text for 7.
std::string withCode(const char* prefix, ByteChannel& channel) {
    int number = channel.errorNumber();
    char head[32];
    std::snprintf(head, sizeof head, "code %d: ", number);
    return std::string(prefix) + ", " + head + channel.errorText(number);
}

// Maps a non-zero connect reply code to its text, or to nullptr outside 1 to 8, in which case the
// caller prints the bare number. Code 2 reads differently depending on whether a user name was
// offered.
const char* replyText(int code, bool withUserName) {
    switch (code) {
    case 1: return "general failure.";
    case 2: return withUserName ? "connection not allowed by ruleset." : "user name/password required.";
    case 3: return "network unreachable.";
    case 4: return "host unreachable.";
    case 5: return "connection refused.";
    case 6: return "TTL expired.";
    case 7: return "command not supported.";
    case 8: return "address type not supported.";
    default: return nullptr;
    }
}

// Each length goes out as a single byte, so more than 255 would wrap in the uint8_t casts below
// and announce a length that does not match the bytes sent. Only the first failing check sets
// error.
bool checkLengths(const ProxyConfig& proxy, std::string& error) {
    if (proxy.userName.size() >= 256)
        error = "The user name for the proxy server must not exceed 255 characters.";
    else if (proxy.password.size() >= 256)
        error = "The password for the proxy server must not exceed 255 characters.";
    else if (proxy.destination.empty())
        error = "The proxy server's destination is not specified.";
    else if (proxy.destination.size() >= 256)
        error = "The proxy server's destination must not exceed 255 characters.";
    else
        return true;
    return false;
}

}  // namespace

bool socks5Handshake(ByteChannel& channel, const ProxyConfig& proxy, std::string& error) {
    error.clear();
    if (!checkLengths(proxy, error)) return false;
    const bool withUserName = !proxy.userName.empty();

    // Version 5, the count of methods, then the methods: "no authentication" alone, or that plus
    // user name/password when a user name is set.
    std::vector<uint8_t> greeting = {5, 1, 0};
    if (withUserName) greeting = {5, 2, 0, 2};
    if (!channel.sendAll(greeting.data(), greeting.size())) {
        error = withCode("Failed to send greeting to proxy server", channel);
        return false;
    }
    uint8_t reply[2];
    if (!channel.receiveExact(reply, 2)) {
        error = withCode("Failed to receive acknowledgement from proxy server", channel);
        return false;
    }
    if (reply[0] != 5) {
        error = "Proxy server returned incorrect version.";
        return false;
    }
    // 255 means the server accepts none of the offered methods.
    if (reply[1] == 255) {
        error = "Proxy server rejected our authentication methods.";
        return false;
    }
    // Runs only when the server picked user name/password. The message is version 1, then the
    // length and bytes of the user name, then the length and bytes of the password. Of the answer,
    // only the status byte is checked, and 0 means success.
    if (reply[1] == 2) {
        std::vector<uint8_t> auth = {1, uint8_t(proxy.userName.size())};
        auth.insert(auth.end(), proxy.userName.begin(), proxy.userName.end());
        auth.push_back(uint8_t(proxy.password.size()));
        auth.insert(auth.end(), proxy.password.begin(), proxy.password.end());
        if (!channel.sendAll(auth.data(), auth.size())) {
            error = withCode("Failed to send authentication to proxy server", channel);
            return false;
        }
        if (!channel.receiveExact(reply, 2)) {
            error = withCode("Failed to receive authentication from proxy server", channel);
            return false;
        }
        if (reply[1] != 0) {
            error = "The proxy server rejected the user name/password.";
            return false;
        }
    }

    // Version 5, command connect, a reserved zero, then the destination: type 1 and four bytes
    // when the text parses as IPv4, or else type 3, a length byte and the name. "example.org", for
    // instance, gives 3, 11 and the 11 characters.
    std::vector<uint8_t> request = {5, 1, 0};
    IP_Address address;
    if (parseIPv4(proxy.destination, address)) {
        uint8_t bytes[4];
        addressToBytes(address, bytes);
        request.push_back(1);
        request.insert(request.end(), bytes, bytes + 4);
    } else {
        request.push_back(3);
        request.push_back(uint8_t(proxy.destination.size()));
        request.insert(request.end(), proxy.destination.begin(), proxy.destination.end());
    }
    // The port goes out high byte first: 443 gives 0x01, 0xBB.
    request.push_back(uint8_t((proxy.destinationPort >> 8) & 0xFF));
    request.push_back(uint8_t(proxy.destinationPort & 0xFF));
    if (!channel.sendAll(request.data(), request.size())) {
        error = withCode("Failed to send connection instructions to proxy server", channel);
        return false;
    }
    // Only the version and reply code are read here; the reserved byte and the address type come
    // with the next read.
    if (!channel.receiveExact(reply, 2)) {
        error = withCode("Failed to receive status from proxy server", channel);
        return false;
    }
    if (reply[0] != 5) {
        error = "Proxy server returned incorrect version.";
        return false;
    }
    if (reply[1] != 0) {
        error = "Proxy server error: ";
        if (const char* text = replyText(reply[1], withUserName)) {
            error += text;
        } else {
            char code[24];
            std::snprintf(code, sizeof code, "code %d", reply[1]);
            error += code;
        }
        return false;
    }

    // Holds the reserved byte and the address type (so bound[1] is the type), then the longest
    // address part. That is 1 length byte, up to 255 name bytes and 2 port bytes; IPv6 needs 16
    // plus 2.
    uint8_t bound[2 + 18 + 256];
    if (!channel.receiveExact(bound, 2)) {
        error = withCode("Failed to receive evaluation from proxy server", channel);
        return false;
    }
    switch (bound[1]) {
    case 1:
        // Four address bytes and two port bytes, read only to consume them; the bound address is
        // not returned.
        if (!channel.receiveExact(bound + 2, 6)) {
            error = withCode("Failed to receive IP4 from proxy server", channel);
            return false;
        }
        return true;
    case 3:
        // The length byte must arrive first because it gives the count of name bytes; the +2 reads
        // the port.
        if (!channel.receiveExact(bound + 2, 1) || !channel.receiveExact(bound + 3, size_t(bound[2]) + 2)) {
            error = withCode("Failed to receive domain from proxy server", channel);
            return false;
        }
        return true;
    case 4:
        if (!channel.receiveExact(bound + 2, 18)) {
            error = withCode("Failed to receive IP6 from proxy server", channel);
            return false;
        }
        return true;
    default: {
        // The length of an unknown address type is unknown too: the stream cannot be
        // trusted after it, so the connection is not used.
        char text[80];
        std::snprintf(text, sizeof text, "Proxy server returned an unknown address type %d.", bound[1]);
        error = text;
        return false;
    }
    }
}

// Returns nullptr for numbers the table does not hold. 10036 and 10037 share one text, as do 10051
// and 10065.
const char* fixedSocketErrorText(int number) {
    switch (number) {
    case 8: return "out of memory";
    case 997: return "operation will finish later";
    case 10004: return "operation was canceled";
    case 10013: return "socket does not have correct permissions";
    case 10014: return "invalid address passed to function";
    case 10022: return "invalid function parameter";
    case 10024: return "too many sockets are in use";
    case 10035: return "operation would block thread";
    case 10036:
    case 10037: return "an operation is already in progress";
    case 10038: return "handle is not a socket";
    case 10039: return "no destination address was specified";
    case 10040: return "the datagram is too large";
    case 10041: return "invalid protocol";
    case 10042: return "invalid protocol option";
    case 10043: return "protocol not supported";
    case 10044: return "invalid socket type";
    case 10045: return "operation not supported";
    case 10046: return "protocol family not supported";
    case 10047: return "address family not supported";
    case 10048: return "address is already bound";
    case 10049: return "bind address is invalid";
    case 10050: return "the network is down";
    case 10051:
    case 10065: return "no route to remote host";
    case 10052: return "the remote host was reset";
    case 10053: return "the connection was aborted by software (usually a firewall)";
    case 10054: return "connection closed by remote host";
    case 10055: return "out of buffer space";
    case 10056: return "socket is already connected";
    case 10057: return "socket is not connected";
    case 10058: return "the socket was shut down";
    case 10059: return "too many references to kernal object: cannot splice";
    case 10060: return "timeout error waiting for response";
    case 10061: return "connection actively refused";
    case 10064: return "the remote host is down";
    case 10067: return "too many processes are using wsock32.dll";
    case 10091: return "network system unavailable, possible missing DLL";
    case 10092: return "winsock.dll or wsock32.dll is wrong version";
    case 10093: return "wsock32.dll was not initialized";
    case 10094: return "the remote host is disconnecting";
    case 11001: return "no such host is known";
    case 11002: return "the authoritative name server did not respond";
    case 11003: return "an unspecified severe DNS error has occurred";
    case 11004: return "host found, but no DNS record of the specified type exists";
    case kSocketErrorNotBound: return "cannot listen on unbound socket";
    case kSocketErrorProxyFailed: return "the proxy server failed";
    default: return nullptr;
    }
}
