#pragma once
// The resolver: host names to IPv4 addresses through the name servers found in the
// registry, with process-wide caches and the system's resolver as fallback. Engine only.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/net/dns_message.h"

enum : uint32_t {
    DNS_NO_CACHE_READ = 0x1,
    DNS_NO_CACHE_WRITE = 0x2,
};

// "localhost" and dotted literals at once; otherwise the caches, the servers or the
// system's resolver. Returns a DNS error code; address is 0 unless it is DNS_SUCCESS.
int resolveHostName(std::string_view name, uint32_t flags, IP_Address& address);

// 2: always the system's resolver; 1: the system's resolver on Windows Vista and later;
// otherwise (the default, 0) the name servers directly when any are known.
void setResolverMode(int mode);
int resolverMode();

// The name servers from the registry; rebuilt when forced or older than one hour.
std::vector<IP_Address> nameServers(bool force);

// The direct exchange with the servers for one record type (A unless told otherwise).
int queryNameServers(std::string_view name, uint16_t type, DNS_Response& response);

// Answers the caches hold beside the forward lookups.
bool cachedNameOfAddress(IP_Address address, std::string& name);
bool cachedCanonicalName(std::string_view alias, std::string& name);
void clearDnsCaches();

struct DnsStatistics {
    long lookups = 0;
    long systemLookups = 0;
    long cacheHits = 0;
    long failures = 0;
};
DnsStatistics dnsStatistics();

constexpr int kDnsServerTimeoutMs = 5000;   // each server's wait, over UDP and over TCP

// Test seam: the registry holds addresses only; tests point the resolver at a server
// on another port of 127.0.0.1. 53 unless set.
void setNameServerPortForTesting(uint16_t port);
