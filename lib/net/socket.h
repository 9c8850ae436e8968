#pragma once
// The library's socket: a TCP connection over Winsock, directly or through a SOCKS5
// proxy, with the last error number and text kept beside it. Engine only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "lib/net/ip_address.h"
#include "lib/net/socks5.h"

// Called while a wait goes on (its text, e.g. "Connecting..."); false cancels the wait.
using NetProgress = std::function<bool(const char* text)>;

// Starts Winsock once per process (version 2.2) and remembers the outcome.
bool startSockets();
// The host's official name found at the start ("" before it or when unknown).
std::string socketHostName();
// The error text of a socket error number (the library's table, else the system's text).
std::string socketErrorText(int number);

// The process-wide default proxy; no proxy while its host is empty.
void setDefaultProxy(const ProxyConfig& proxy);
ProxyConfig defaultProxy();

constexpr int kProxyReceiveTimeoutMs = 5000;   // the short time-out of every proxy reply
constexpr int kConnectTimeoutMs = 10000;

class Socket {
public:
    enum : uint32_t { STATE_CONNECTED = 0x3, NO_DEFAULT_PROXY = 0x4 };

    Socket();
    virtual ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // A new TCP socket; false with the error kept.
    bool create();
    void close();
    bool exists() const;

    void setTarget(IP_Address address, int port) { address_ = address; port_ = port; }
    // Through a proxy, the name is sent as the destination and the proxy resolves it;
    // without one it means nothing (resolve it and set the target address).
    void setTargetName(std::string name) { targetName_ = std::move(name); }
    void setProxy(const ProxyConfig& proxy) { proxy_ = proxy; }
    void setFlags(uint32_t flags) { flags_ = flags; }
    uint32_t flags() const { return flags_; }
    bool connected() const { return (flags_ & STATE_CONNECTED) == STATE_CONNECTED; }

    // Connects to the target, through the socket's proxy or the default one.
    bool connect(const NetProgress& progress = {}, int timeoutMs = kConnectTimeoutMs);

    // Waits until the socket can be written or read: 1 ready, 0 timed out or cancelled
    // (progress is called every progressMs), -1 error.
    int waitWritable(int timeoutMs, int progressMs, const char* text, const NetProgress& progress);
    int waitReadable(int timeoutMs, int progressMs, const char* text, const NetProgress& progress);
    bool sendAll(const void* data, size_t size);
    // Bytes received (>0), 0 when the peer closed, -1 on error. Does not wait.
    int receiveSome(void* data, size_t size);

    int lastError() const { return error_; }
    const std::string& lastErrorText() const { return errorText_; }
    void setError(int number);
    void setError(int number, std::string text);

private:
    class ProxyChannel;
    bool connectTo(IP_Address address, int port, const NetProgress& progress, int timeoutMs);
    int wait(bool write, int timeoutMs, int progressMs, const char* text, const NetProgress& progress);

    uintptr_t socket_;
    IP_Address address_ = 0;
    int port_ = 0;
    std::string targetName_;
    uint32_t flags_ = 0;
    ProxyConfig proxy_;
    int error_ = 0;
    std::string errorText_;
};
