#pragma once
// The SOCKS version 5 client handshake (RFC 1928, with RFC 1929 user name and password)
// over any byte channel, so the same code runs on a socket and in the tests.
#include <cstddef>
#include <cstdint>
#include <string>

struct ProxyConfig {
    std::string host;              // empty: no proxy
    int port = 1080;
    uint8_t version = 5;
    std::string destination;       // set at connect time: the target as dotted text
    int destinationPort = 0;
    std::string userName;          // empty: no authentication offered
    std::string password;
};

// What the handshake needs of a connection. A failed call leaves an error number
// (a socket error number, or the library's own) behind for the messages.
class ByteChannel {
public:
    virtual ~ByteChannel() = default;
    virtual bool sendAll(const uint8_t* data, size_t size) = 0;
    // Exactly size bytes within the channel's short time-out, or false.
    virtual bool receiveExact(uint8_t* data, size_t size) = 0;
    virtual int errorNumber() const = 0;
    virtual std::string errorText(int number) const = 0;
};

// Runs the handshake; on failure error holds the message for the socket's error text.
// Length checks come first, so a refused configuration sends nothing.
bool socks5Handshake(ByteChannel& channel, const ProxyConfig& proxy, std::string& error);

// The socket error texts of the library, including its own numbers -2 and -3; nullptr
// for a number the table does not hold (the system's message text applies then).
const char* fixedSocketErrorText(int number);

constexpr int kSocketErrorProxyFailed = -2;
constexpr int kSocketErrorNotBound = -3;
