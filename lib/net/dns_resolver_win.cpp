/*
 * Resolves IPv4 host names on Windows, either by asking the registry's name servers directly or
 * through gethostbyname, with shared caches in front of both paths. resolveHostName picks the
 * path. The direct one runs nameServers, then queryNameServers, then exchangeUdp, and exchangeTcp
 * when the answer is truncated; dns_message builds and parses the messages. The server list and
 * the three caches are function-local statics, each behind its own critical section, so any thread
 * may call in. The statistics are plain LONGs changed only through Interlocked calls, and both
 * entry points start Winsock before making a socket.
 */
#include "lib/net/dns_resolver.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <ntsecapi.h>
#include <versionhelpers.h>

#include <atomic>
#include <cstring>

#include "lib/net/dns_cache.h"
#include "lib/net/socket.h"
#include "lib/net/wininet_functions.h"
#include "lib/registry.h"
#include "lib/text.h"
#include "lib/win32.h"

namespace {

// One hour in milliseconds; nameServers rebuilds the list once GetTickCount64 has moved this far
// past builtAt.
constexpr ULONGLONG kNameServerLifetimeMs = 3600000;

// Owns a Win32 critical section for the object's whole life; copying is deleted so the section is
// never duplicated or moved.
class CriticalSection {
public:
    CriticalSection() { InitializeCriticalSection(&section_); }
    ~CriticalSection() { DeleteCriticalSection(&section_); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    void enter() { EnterCriticalSection(&section_); }
    void leave() { LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION section_;
};

// Holds the section from construction to the end of the enclosing scope, so every early return
// still leaves it.
class Lock {
public:
    explicit Lock(CriticalSection& section) : section_(section) { section_.enter(); }
    ~Lock() { section_.leave(); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    CriticalSection& section_;
};

// built stays false until the first discovery, so the first call always reads the registry; found
// records whether that read produced any address at all.
struct NameServerList {
    CriticalSection lock;
    std::vector<IP_Address> servers;
    ULONGLONG builtAt = 0;
    bool built = false;
    bool found = false;
};

// Process-wide state, made at first use and freed at exit.
NameServerList& nameServerList() {
    // A function-local static is initialised once even when threads race to first use, so the lock
    // inside exists before anyone enters it.
    static NameServerList list;
    return list;
}

// The three caches (name to address, address to name, alias to canonical name) share this one
// lock, so a store into all three is seen whole.
struct Caches {
    CriticalSection lock;
    DnsCaches caches;
};

Caches& caches() {
    static Caches c;
    return c;
}

// Read afresh on each lookup, so a setResolverMode call takes effect with the next
// resolveHostName.
std::atomic<int> g_mode{0};
std::atomic<uint16_t> g_serverPort{53};
// Counters for dnsStatistics; failures grows only through fail(), so a failed system lookup
// rescued by the cache counts as a cache hit, not a failure.
volatile LONG g_lookups = 0, g_systemLookups = 0, g_cacheHits = 0, g_failures = 0;

const char16_t* const kTcpipParameters = u"System\\CurrentControlSet\\Services\\Tcpip\\Parameters";

// Reads a string value under HKEY_LOCAL_MACHINE, at most 4096 long, as UTF-8; a missing key or
// value gives an empty string, which the callers treat as naming no servers.
std::string registryText(const std::u16string& key, const char16_t* value) {
    auto text = readRegistryText(RegistryRoot::LocalMachine, key, value, 4096);
    return text ? utf16ToUtf8(*text) : std::string();
}

// Two queries of OptionInfo: the first, with no buffer, only asks the size, which must lie between
// 1 and 65536 bytes; the second fills the buffer and updates size, and the min keeps the length
// within the buffer. Any failure yields an empty text.
std::string dhcpOptionText() {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Services\\VxD\\DHCP\\DhcpInfo00", 0,
                      KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return {};
    std::string text;
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, L"OptionInfo", nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size > 0 &&
        size <= 65536) {
        std::string data(size, '\0');
        if (RegQueryValueExW(key, L"OptionInfo", nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) ==
            ERROR_SUCCESS)
            text = dhcpNameServerText(reinterpret_cast<const uint8_t*>(data.data()), std::min<size_t>(size, data.size()));
    }
    RegCloseKey(key);
    return text;
}

// Walks the subkeys of Tcpip\Parameters\Interfaces until RegEnumKeyExW stops succeeding and joins
// each one's NameServer and DhcpNameServer with spaces; empty values only add blanks.
std::string interfaceNameServers() {
    std::u16string interfaces = std::u16string(kTcpipParameters) + u"\\Interfaces";
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, wc(interfaces), 0, KEY_ENUMERATE_SUB_KEYS, &key) != ERROR_SUCCESS) return {};
    std::string text;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD length = 256;
        // length goes in as the buffer's capacity in characters and comes back as the name's
        // length without its terminator, which is what fromWide is given.
        if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        std::u16string sub = interfaces + u"\\" + fromWide(name, length);
        text += registryText(sub, u"NameServer") + " " + registryText(sub, u"DhcpNameServer") + " ";
    }
    RegCloseKey(key);
    return text;
}

// True for an empty text or one made only of spaces, commas, semicolons, tabs and line breaks,
// that is, text naming no server.
bool blank(const std::string& text) { return text.find_first_not_of(" ,;\r\n\t") == std::string::npos; }

// The texts of the four places, in their order; the interfaces only when the others
// said nothing.
std::string discoverNameServerText() {
    std::string text;
    const std::u16string mstcp = u"System\\CurrentControlSet\\Services\\VxD\\MSTCP";
    // MSTCP's NameServer counts only when its EnableDNS value is exactly "1".
    if (registryText(mstcp, u"EnableDNS") == "1") text += registryText(mstcp, u"NameServer") + " ";
    text += dhcpOptionText() + " ";
    text += registryText(kTcpipParameters, u"DhcpNameServer") + " ";
    if (blank(text)) text += interfaceNameServers();
    return text;
}

// Random bytes from RtlGenRandom, or, when that call fails, a value mixed from a shared counter
// and the thread id; queryNameServers hands the same id to parseDnsResponse with each answer.
uint16_t newQueryId() {
    static std::atomic<uint16_t> counter{uint16_t(GetTickCount())};
    uint16_t id = 0;
    if (!RtlGenRandom(&id, sizeof id)) id = uint16_t(counter.fetch_add(0x9E37) ^ GetCurrentThreadId());
    return id;
}

// Closes its socket when it leaves scope, so every early return in the exchanges releases it.
class SocketHandle {
public:
    explicit SocketHandle(SOCKET s) : s_(s) {}
    ~SocketHandle() { if (s_ != INVALID_SOCKET) closesocket(s_); }
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;
    SOCKET get() const { return s_; }
    bool valid() const { return s_ != INVALID_SOCKET; }

private:
    SOCKET s_;
};

// 1 readable/writable, 0 timed out, -1 failed (the socket's error in error).
int waitFor(SOCKET s, bool write, ULONGLONG deadline, int& error) {
    // The time left is recomputed on each pass, so a select that comes back with nothing ready
    // before the deadline simply waits again for the remainder.
    for (;;) {
        ULONGLONG now = GetTickCount64();
        if (now >= deadline) return 0;
        ULONGLONG left = deadline - now;
        fd_set ready, failed;
        FD_ZERO(&ready);
        FD_ZERO(&failed);
        FD_SET(s, &ready);
        FD_SET(s, &failed);
        // Milliseconds split into seconds and microseconds: 2500 ms left gives {2, 500000}.
        timeval tv{long(left / 1000), long((left % 1000) * 1000)};
        // Winsock ignores the first argument. The socket goes into the read or write set as asked
        // and always into the except set, where Winsock reports a failed non-blocking connect.
        int n = select(0, write ? nullptr : &ready, write ? &ready : nullptr, &failed, &tv);
        if (n == SOCKET_ERROR) {
            error = WSAGetLastError();
            return -1;
        }
        // SO_ERROR gives the socket's own error; error was zeroed first, so it stays 0 if
        // getsockopt itself fails.
        if (FD_ISSET(s, &failed)) {
            int size = sizeof error;
            error = 0;
            getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size);
            return -1;
        }
        if (n > 0) return 1;
    }
}

// The server address is copied straight into s_addr, so it is already in network byte order; the
// port comes from g_serverPort, 53 unless a test changed it.
sockaddr_in serverAddress(IP_Address server) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(g_serverPort.load());
    to.sin_addr.s_addr = server;
    return to;
}

// One UDP round trip with a single 5-second wait. Connecting the datagram socket fixes its peer,
// so send needs no address and recv takes only that server's datagrams. The 65536-byte buffer
// holds any datagram and is then cut to what recv returned.
int exchangeUdp(IP_Address server, const std::string& query, std::string& answer) {
    SocketHandle s(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    if (!s.valid()) return DNS_NO_SOCKET;
    sockaddr_in to = serverAddress(server);
    if (connect(s.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return DNS_NO_CONNECT;
    if (send(s.get(), query.data(), int(query.size()), 0) != int(query.size())) return DNS_SEND_FAILED;
    int error = 0;
    int ready = waitFor(s.get(), false, GetTickCount64() + kDnsServerTimeoutMs, error);
    if (ready == 0) return DNS_TIMEOUT;
    if (ready < 0) return error == WSAECONNRESET ? DNS_CONNECTION_RESET : DNS_FETCH_FAILED;
    answer.assign(65536, '\0');
    int n = recv(s.get(), answer.data(), int(answer.size()), 0);
    if (n == SOCKET_ERROR) {
        // An unreachable port comes back as a reset on a connected datagram socket.
        return WSAGetLastError() == WSAECONNRESET ? DNS_CONNECTION_RESET : DNS_FETCH_FAILED;
    }
    answer.resize(size_t(n));
    return DNS_SUCCESS;
}

// Reads exactly size bytes, waiting before each read against the shared deadline. A peer that
// closes early (recv gives 0), or any error but a reset, yields the caller's failure code; a reset
// yields DNS_CONNECTION_RESET.
int receiveExact(SOCKET s, char* data, size_t size, ULONGLONG deadline, int failure) {
    size_t got = 0;
    while (got < size) {
        int error = 0;
        int ready = waitFor(s, false, deadline, error);
        if (ready == 0) return DNS_TIMEOUT;
        if (ready < 0) return error == WSAECONNRESET ? DNS_CONNECTION_RESET : failure;
        int n = recv(s, data + got, int(size - got), 0);
        if (n == 0) return failure;
        if (n == SOCKET_ERROR) return WSAGetLastError() == WSAECONNRESET ? DNS_CONNECTION_RESET : failure;
        got += size_t(n);
    }
    return DNS_SUCCESS;
}

// The same query over TCP, each message after its two-byte length.
int exchangeTcp(IP_Address server, const std::string& query, std::string& answer) {
    // Made non-blocking below so that connect and send return at once, and every wait goes through
    // waitFor with the single deadline, which covers connect, send and both reads together.
    SocketHandle s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!s.valid()) return DNS_NO_SOCKET;
    u_long nonBlocking = 1;
    ioctlsocket(s.get(), FIONBIO, &nonBlocking);
    ULONGLONG deadline = GetTickCount64() + kDnsServerTimeoutMs;
    sockaddr_in to = serverAddress(server);
    // A non-blocking connect normally fails at once with WSAEWOULDBLOCK; writability then signals
    // that it finished, and SO_ERROR tells whether it succeeded.
    if (connect(s.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        if (WSAGetLastError() != WSAEWOULDBLOCK) return DNS_TCP_REFUSED;
        int error = 0;
        int ready = waitFor(s.get(), true, deadline, error);
        if (ready == 0) return DNS_TIMEOUT;
        int soError = 0, size = sizeof soError;
        getsockopt(s.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &size);
        if (ready < 0 || soError != 0) return DNS_TCP_REFUSED;
    }
    std::string framed;
    // The length goes high byte first: a 29-byte query is sent as 0x00 0x1D and then the query.
    framed += char(query.size() >> 8);
    framed += char(query.size() & 0xFF);
    framed += query;
    size_t sent = 0;
    // send may take only part of the data; on WSAEWOULDBLOCK it waits for room and sends the rest,
    // and any other error or failed wait ends the exchange.
    while (sent < framed.size()) {
        int n = send(s.get(), framed.data() + sent, int(framed.size() - sent), 0);
        if (n == SOCKET_ERROR) {
            int error = WSAGetLastError();
            if (error != WSAEWOULDBLOCK || waitFor(s.get(), true, deadline, error) != 1) return DNS_SEND_FAILED;
            continue;
        }
        sent += size_t(n);
    }
    uint8_t length[2];
    // A nonzero code from receiveExact is a failure and is returned unchanged.
    if (int code = receiveExact(s.get(), reinterpret_cast<char*>(length), 2, deadline, DNS_FETCH_LENGTH_FAILED)) return code;
    // Fewer than 12 bytes cannot hold a DNS header, so such answers are refused before the body is
    // read.
    answer.assign(size_t((length[0] << 8) | length[1]), '\0');
    if (answer.size() < 12) return DNS_SHORT_RESPONSE;
    if (int code = receiveExact(s.get(), answer.data(), answer.size(), deadline, DNS_FETCH_BODY_FAILED)) return code;
    // Byte 2's 0x02 bit is the header's truncation flag; clearing it keeps parseDnsResponse from
    // reporting truncation again and sending the loop back to TCP.
    answer[2] = char(answer[2] & ~0x02);  // over TCP the whole answer is there
    return DNS_SUCCESS;
}

// Codes after which the next server is worth asking: this one could not be reached.
bool tryNextServer(int code) {
    switch (code) {
    case DNS_NO_SOCKET:
    case DNS_NO_CONNECT:
    case DNS_SEND_FAILED:
    case DNS_FETCH_FAILED:
    case DNS_FETCH_LENGTH_FAILED:
    case DNS_FETCH_BODY_FAILED:
    case DNS_TIMEOUT:
    case DNS_TCP_REFUSED:
    case DNS_CONNECTION_RESET: return true;
    // Every other code, success included, ends queryNameServers' loop: the server was reached and
    // its answer stands.
    default: return false;
    }
}

bool preferSystemResolver(int mode) { return mode == 2 || (mode == 1 && IsWindowsVistaOrGreater()); }

// Stores the pair in both directions under the cache lock, stamped with GetTickCount64. Canonical
// names come only from the CNAME records of a direct response, so the system path, which passes
// null, fills just the first two caches.
void storeAnswer(std::string_view name, IP_Address address, const DNS_Response* response) {
    Caches& c = caches();
    Lock lock(c.lock);
    ULONGLONG now = GetTickCount64();
    c.caches.addressOfName.store(std::string(name), address, now);
    c.caches.nameOfAddress.store(address, std::string(name), now);
    if (response)
        for (const DNS_Record& record : response->answers)
            if (record.type == DNS_TYPE_CNAME) c.caches.canonicalName.store(record.name, record.data, now);
}

// The age argument lets the system path accept a stale entry after a failure while the direct path
// asks for fresh ones; a hit is counted only when an entry is returned.
bool cachedAddress(std::string_view name, CacheAge age, IP_Address& address) {
    Caches& c = caches();
    Lock lock(c.lock);
    if (!c.caches.addressOfName.find(std::string(name), age, GetTickCount64(), address)) return false;
    InterlockedIncrement(&g_cacheHits);
    return true;
}

// Counts the failure and passes the code through, so each return fail(x) both records and reports
// it.
int fail(int code) {
    InterlockedIncrement(&g_failures);
    return code;
}

}  // namespace

void setResolverMode(int mode) { g_mode = mode; }
int resolverMode() { return g_mode; }
void setNameServerPortForTesting(uint16_t port) { g_serverPort = port; }

// The rebuild runs under the list's lock, so concurrent callers neither read the registry twice
// nor see a half-built list, and each caller gets its own copy. An empty result is also kept for
// the hour, so resolveHostName keeps using the system resolver until the next rebuild or a forced
// call.
std::vector<IP_Address> nameServers(bool force) {
    NameServerList& list = nameServerList();
    Lock lock(list.lock);
    ULONGLONG now = GetTickCount64();
    if (force || !list.built || now - list.builtAt >= kNameServerLifetimeMs) {
        std::string text = discoverNameServerText();
        list.servers = parseNameServerText(text);
        list.found = !list.servers.empty();
        list.builtAt = now;
        list.built = true;
    }
    return list.servers;
}

// response is reset first, so a failure leaves no earlier data in it. Servers are tried in the
// registry's order: UDP first, then TCP to the same server when the UDP answer was truncated. The
// first code tryNextServer refuses is returned; when no server can be reached, the last one's code
// comes back.
int queryNameServers(std::string_view name, uint16_t type, DNS_Response& response) {
    response = DNS_Response{};
    if (!startSockets()) return DNS_NO_SOCKET;
    std::vector<IP_Address> servers = nameServers(false);
    if (servers.empty()) return DNS_NO_SERVER;
    uint16_t id = newQueryId();
    std::string query, answer;
    if (int code = buildDnsQuery(name, id, type, query)) return code;
    int code = DNS_NO_SERVER;
    for (IP_Address server : servers) {
        code = exchangeUdp(server, query, answer);
        if (code == DNS_SUCCESS)
            code = parseDnsResponse(reinterpret_cast<const uint8_t*>(answer.data()), answer.size(), id, name, type, response);
        if (code == DNS_SUCCESS && response.truncated) {
            code = exchangeTcp(server, query, answer);
            if (code == DNS_SUCCESS)
                code = parseDnsResponse(reinterpret_cast<const uint8_t*>(answer.data()), answer.size(), id, name, type, response);
        }
        if (!tryNextServer(code)) return code;
    }
    return code;
}

// Zeroed first, so every failing return leaves address at 0.
int resolveHostName(std::string_view name, uint32_t flags, IP_Address& address) {
    address = 0;
    // Each call counts as a lookup, localhost and dotted literals included.
    InterlockedIncrement(&g_lookups);
    if (equalsIgnoreCase(name, std::string_view("localhost"))) {
        parseIPv4("127.0.0.1", address);
        return DNS_SUCCESS;
    }
    if (parseIPv4(name, address)) return DNS_SUCCESS;
    // Cleared again whatever parseIPv4 left in address when the text was no literal.
    address = 0;
    // Refused before gethostbyname, which takes a zero-ended string and would see only the text
    // before an embedded NUL.
    if (name.empty() || name.size() > 255 || name.find('\0') != std::string_view::npos) return fail(DNS_INVALID_DOMAIN);
    if (!startSockets()) return fail(DNS_NO_SOCKET);

    // The system resolver also serves whenever no name server was found in the registry.
    bool useSystem = preferSystemResolver(g_mode) || nameServers(false).empty();
    if (useSystem) {
        InterlockedIncrement(&g_systemLookups);
        // gethostbyname needs a zero-ended copy; the last error is cleared first so that a null
        // result reads this call's error.
        std::string zeroEnded(name);
        WSASetLastError(0);
        const hostent* host = gethostbyname(zeroEnded.c_str());
        // Only an IPv4 entry with 4-byte addresses and at least one of them is taken, and the
        // first address wins.
        if (host && host->h_addrtype == AF_INET && host->h_length == 4 && host->h_addr_list && host->h_addr_list[0]) {
            std::memcpy(&address, host->h_addr_list[0], 4);
            if (!(flags & DNS_NO_CACHE_WRITE)) storeAnswer(name, address, nullptr);
            return DNS_SUCCESS;
        }
        // -1 marks a result that came back but was unusable, such as a non-IPv4 entry, and ends as
        // DNS_UNKNOWN_ERROR.
        int error = host ? -1 : WSAGetLastError();
        // A failed system lookup still succeeds with a cached answer, even a stale one, unless the
        // caller forbade cache reads.
        if (!(flags & DNS_NO_CACHE_READ) && cachedAddress(name, CacheAge::Stale, address)) return DNS_SUCCESS;
        if (error == -1) return fail(DNS_UNKNOWN_ERROR);
        if (error == WSAETIMEDOUT) return fail(DNS_TIMEOUT);
        // Not found is a name error when internetConnected reports a connection, otherwise an
        // invalid domain.
        if (error == WSAHOST_NOT_FOUND) return fail(internetConnected() ? DNS_NAME_ERROR : DNS_INVALID_DOMAIN);
        return fail(DNS_NO_INFORMATION);
    }

    // The direct path checks the cache before the network and takes only fresh entries.
    if (!(flags & DNS_NO_CACHE_READ) && cachedAddress(name, CacheAge::Fresh, address)) return DNS_SUCCESS;
    DNS_Response response;
    if (int code = queryNameServers(name, DNS_TYPE_A, response)) return fail(code);
    // firstAddress giving 0 means the response held no usable A record, reported as no
    // information.
    address = firstAddress(response);
    if (address == 0) return fail(DNS_NO_INFORMATION);
    if (!(flags & DNS_NO_CACHE_WRITE)) storeAnswer(name, address, &response);
    return DNS_SUCCESS;
}

bool cachedNameOfAddress(IP_Address address, std::string& name) {
    Caches& c = caches();
    Lock lock(c.lock);
    return c.caches.nameOfAddress.find(address, CacheAge::Fresh, GetTickCount64(), name);
}

bool cachedCanonicalName(std::string_view alias, std::string& name) {
    Caches& c = caches();
    Lock lock(c.lock);
    return c.caches.canonicalName.find(std::string(alias), CacheAge::Fresh, GetTickCount64(), name);
}

// All three are emptied under one lock, so no reader sees them half cleared.
void clearDnsCaches() {
    Caches& c = caches();
    Lock lock(c.lock);
    c.caches.addressOfName.clear();
    c.caches.nameOfAddress.clear();
    c.caches.canonicalName.clear();
}

DnsStatistics dnsStatistics() {
    DnsStatistics s;
    // InterlockedCompareExchange with 0 and 0 is an atomic read: it writes 0 only when the value
    // is already 0, so the counter never changes.
    s.lookups = InterlockedCompareExchange(&g_lookups, 0, 0);
    s.systemLookups = InterlockedCompareExchange(&g_systemLookups, 0, 0);
    s.cacheHits = InterlockedCompareExchange(&g_cacheHits, 0, 0);
    s.failures = InterlockedCompareExchange(&g_failures, 0, 0);
    return s;
}
