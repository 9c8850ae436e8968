/*
 * Implements Socket over Winsock in non-blocking mode: create opens a TCP socket, and connect
 * reaches the target directly or through a SOCKS5 proxy. Every wait runs select in slices through
 * wait, so a progress callback can cancel it. startSockets starts Winsock once per process and
 * records the host name, and the default proxy is a process-wide value behind a mutex. Failures
 * store an error number and text on the socket through setError.
 */
#include "lib/net/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdlib>
#include <mutex>

#include "lib/net/dns_resolver.h"

namespace {

std::string g_hostName;
std::mutex g_proxyLock;
ProxyConfig g_defaultProxy;

void cleanupSockets() { WSACleanup(); }

SOCKET handleOf(uintptr_t s) { return SOCKET(s); }

// The host's official name as the system resolves it, blanks turned into dots.
std::string officialHostName() {
    // 99 of the 100 bytes are offered, so the zeroed last byte stays a terminator.
    char name[100] = {};
    if (gethostname(name, 99) != 0) return {};
    const hostent* host = gethostbyname(name);
    std::string official = host && host->h_name ? host->h_name : name;
    size_t first = official.find_first_not_of(" \t"), last = official.find_last_not_of(" \t");
    // An all-blank name becomes empty; otherwise blanks and tabs at both ends are cut.
    official = first == std::string::npos ? std::string() : official.substr(first, last - first + 1);
    for (char& c : official)
        if (c == ' ') c = '.';
    return official;
}

}  // namespace

bool startSockets() {
    // One word holds the outcome; the first caller does the work, later ones read it.
    static const bool started = [] {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
        g_hostName = officialHostName();
        // Registered only after a successful start, so the one WSACleanup pairs with the one
        // WSAStartup.
        std::atexit(cleanupSockets);
        return true;
    }();
    return started;
}

std::string socketHostName() { return startSockets() ? g_hostName : std::string(); }

std::string socketErrorText(int number) {
    if (const char* text = fixedSocketErrorText(number)) return text;
    char* buffer = nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, DWORD(number), 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    // When the system has no text either, the result is "error " and the number.
    std::string text = n && buffer ? std::string(buffer, n) : std::string();
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (text.empty()) text = "error " + std::to_string(number);
    return text;
}

void setDefaultProxy(const ProxyConfig& proxy) {
    std::lock_guard<std::mutex> lock(g_proxyLock);
    g_defaultProxy = proxy;
}

ProxyConfig defaultProxy() {
    std::lock_guard<std::mutex> lock(g_proxyLock);
    return g_defaultProxy;
}

// The socket seen as a byte channel for the proxy handshake: every reply waits at most
// the short time-out.
class Socket::ProxyChannel : public ByteChannel {
public:
    explicit ProxyChannel(Socket& socket) : socket_(socket) {}
    bool sendAll(const uint8_t* data, size_t size) override { return socket_.sendAll(data, size); }
    // Each wait is bounded by the short proxy time-out and passes no text, so the caller's
    // progress callback is never asked during the handshake.
    bool receiveExact(uint8_t* data, size_t size) override {
        size_t got = 0;
        while (got < size) {
            if (socket_.waitReadable(kProxyReceiveTimeoutMs, kProxyReceiveTimeoutMs, nullptr, {}) != 1) return false;
            int n = socket_.receiveSome(data + got, size - got);
            // A close before the whole reply gets an error number here; receiveSome sets its own
            // for failures.
            if (n == 0) socket_.setError(WSAECONNRESET);  // closed before the whole reply
            if (n <= 0) return false;
            got += size_t(n);
        }
        return true;
    }
    int errorNumber() const override { return socket_.lastError(); }
    std::string errorText(int number) const override { return socketErrorText(number); }

private:
    Socket& socket_;
};

Socket::Socket() : socket_(uintptr_t(INVALID_SOCKET)) {}

Socket::~Socket() { close(); }

bool Socket::exists() const { return handleOf(socket_) != INVALID_SOCKET; }

void Socket::setError(int number) { setError(number, socketErrorText(number)); }

void Socket::setError(int number, std::string text) {
    error_ = number;
    errorText_ = std::move(text);
}

bool Socket::create() {
    // Any earlier socket is closed first, so create starts over each time.
    close();
    if (!startSockets()) {
        setError(WSANOTINITIALISED);
        return false;
    }
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        setError(WSAGetLastError());
        return false;
    }
    u_long nonBlocking = 1;
    // Non-blocking mode is why connect and send below may return WSAEWOULDBLOCK and then wait.
    ioctlsocket(s, FIONBIO, &nonBlocking);
    socket_ = uintptr_t(s);
    return true;
}

void Socket::close() {
    if (exists()) closesocket(handleOf(socket_));
    socket_ = uintptr_t(INVALID_SOCKET);
    flags_ &= ~uint32_t(STATE_CONNECTED);
}

int Socket::wait(bool write, int timeoutMs, int progressMs, const char* text, const NetProgress& progress) {
    // A zero or negative interval means one slice for the whole time-out.
    if (progressMs <= 0) progressMs = timeoutMs;
    ULONGLONG start = GetTickCount64();
    for (;;) {
        if (progress && text && !progress(text)) {
            setError(WSAECANCELLED);
            return 0;
        }
        ULONGLONG elapsed = GetTickCount64() - start;
        if (elapsed >= ULONGLONG(timeoutMs)) {
            setError(WSAETIMEDOUT);
            return 0;
        }
        // timeoutMs 10000 with progressMs 500 gives twenty 500 ms slices, with the callback and
        // the time checked between them; a 1500 ms slice becomes tv of 1 s and 500000 us.
        int slice = int(std::min<ULONGLONG>(ULONGLONG(progressMs), ULONGLONG(timeoutMs) - elapsed));
        fd_set ready, failed;
        FD_ZERO(&ready);
        FD_ZERO(&failed);
        FD_SET(handleOf(socket_), &ready);
        FD_SET(handleOf(socket_), &failed);
        timeval tv{slice / 1000, (slice % 1000) * 1000};
        // The socket goes in the read or write set according to write, and always in the except
        // set, where Winsock reports a failed non-blocking connect.
        int n = select(0, write ? nullptr : &ready, write ? &ready : nullptr, &failed, &tv);
        if (n == SOCKET_ERROR) {
            setError(WSAGetLastError());
            return -1;
        }
        if (FD_ISSET(handleOf(socket_), &failed)) {
            int error = 0;
            int size = sizeof error;
            getsockopt(handleOf(socket_), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size);
            // A zero SO_ERROR is reported as refused, so a failure never carries error 0.
            setError(error ? error : WSAECONNREFUSED);
            return -1;
        }
        if (n > 0) return 1;
    }
}

int Socket::waitWritable(int timeoutMs, int progressMs, const char* text, const NetProgress& progress) {
    return wait(true, timeoutMs, progressMs, text, progress);
}

int Socket::waitReadable(int timeoutMs, int progressMs, const char* text, const NetProgress& progress) {
    return wait(false, timeoutMs, progressMs, text, progress);
}

bool Socket::connectTo(IP_Address address, int port, const NetProgress& progress, int timeoutMs) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(u_short(port));
    target.sin_addr.s_addr = address;
    // WSAEWOULDBLOCK means the connect is under way and ends when the socket is writable.
    if (::connect(handleOf(socket_), reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) return true;
    int error = WSAGetLastError();
    if (error != WSAEWOULDBLOCK) {
        setError(error);
        return false;
    }
    if (wait(true, timeoutMs, 500, "Connecting...", progress) != 1) return false;
    int soError = 0;
    int size = sizeof soError;
    // Writable alone does not prove success, so SO_ERROR is read to catch a failed connect.
    getsockopt(handleOf(socket_), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &size);
    if (soError != 0) {
        setError(soError);
        return false;
    }
    return true;
}

bool Socket::connect(const NetProgress& progress, int timeoutMs) {
    // Cleared first so any failed connect leaves the socket not connected.
    flags_ &= ~uint32_t(STATE_CONNECTED);
    if (!exists()) {
        setError(WSAENOTSOCK);
        return false;
    }
    if (port_ == -1 || port_ < 0 || port_ > 65535) {
        setError(WSAEINVAL);
        return false;
    }
    ProxyConfig proxy = proxy_;
    // The socket's own proxy wins; the default is used only when none is set and NO_DEFAULT_PROXY
    // is off. An empty host means no proxy.
    if (proxy.host.empty() && !(flags_ & NO_DEFAULT_PROXY)) proxy = defaultProxy();

    bool ok;
    if (proxy.host.empty()) {
        ok = connectTo(address_, port_, progress, timeoutMs);
    } else {
        IP_Address proxyAddress = 0;
        int dnsCode = resolveHostName(proxy.host, 0, proxyAddress);
        if (dnsCode != DNS_SUCCESS) {
            setError(kSocketErrorProxyFailed,
                     "Failed to resolve the proxy server, code " + std::to_string(dnsCode) + ": " + dnsErrorText(dnsCode));
            return false;
        }
        ok = connectTo(proxyAddress, proxy.port, progress, timeoutMs);
        if (ok) {
            proxy.destination = targetName_.empty() ? formatIPv4(address_) : targetName_;
            proxy.destinationPort = port_;
            ProxyChannel channel(*this);
            std::string message;
            ok = socks5Handshake(channel, proxy, message);
            if (!ok) setError(kSocketErrorProxyFailed, message);
        }
    }
    if (ok) flags_ |= STATE_CONNECTED;
    return ok;
}

bool Socket::sendAll(const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // At most 1 MiB per call, so the size fits send's int.
        int chunk = int(std::min<size_t>(size, 1 << 20));
        int n = ::send(handleOf(socket_), p, chunk, 0);
        if (n == SOCKET_ERROR) {
            int error = WSAGetLastError();
            if (error != WSAEWOULDBLOCK) {
                setError(error);
                return false;
            }
            // A full send buffer waits up to the connect time-out, without a callback, then
            // retries the same bytes.
            if (wait(true, kConnectTimeoutMs, kConnectTimeoutMs, nullptr, {}) != 1) return false;
            continue;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

int Socket::receiveSome(void* data, size_t size) {
    // recv's int caps the size at 1 GiB. On this non-blocking socket an empty buffer gives -1 with
    // WSAEWOULDBLOCK, so callers wait for readable first.
    int n = ::recv(handleOf(socket_), static_cast<char*>(data), int(std::min<size_t>(size, 1 << 30)), 0);
    if (n == SOCKET_ERROR) {
        setError(WSAGetLastError());
        return -1;
    }
    return n;
}
