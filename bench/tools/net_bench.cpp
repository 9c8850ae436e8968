// Hand-run measurements of the networking library under Wine (bench/net.sh):
//   net_bench download URL RUNS memory|discard   one line per run: bytes, seconds, MB/s,
//                                                 private MiB after the run
//   net_bench resolve NAME COUNT PORT cached|uncached
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "lib/net/dns_resolver.h"
#include "lib/net/http_client.h"

namespace {

// Seconds on the performance counter as a double. Only the difference between two calls means
// anything, because the counter's starting point is arbitrary.
double now() {
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return double(counter.QuadPart) / double(frequency.QuadPart);
}

// PagefileUsage is the process's current private commit, given here in MiB. The call's result is
// not checked, so a refused call reports 0 because the counters start zeroed.
double privateMiB() {
    PROCESS_MEMORY_COUNTERS counters{};
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return double(counters.PagefileUsage) / (1024.0 * 1024.0);
}

// Each run opens a fresh HttpConnection, so no connection carries over between runs. Discard mode
// passes a null body pointer. The byte count comes from the Content-Length header, not from what
// arrived, so MB/s is 0 when that header is absent. For example, 100000000 bytes in 2.000 s prints
// MBps 50.0.
int download(const std::string& url, int runs, bool keep) {
    HttpOptions options;
    // Caps the body at 2^30 bytes (1 GiB), so large downloads are not refused by the limit.
    options.limits.maxBodyBytes = 1ull << 30;
    for (int i = 0; i < runs; ++i) {
        std::string body;
        double start = now();
        HttpConnection connection(options);
        int result = connection.request(url, keep ? &body : nullptr, 0, {}, nullptr);
        double seconds = now() - start;
        const std::string* length = connection.header("content-length");
        double bytes = length ? std::atof(length->c_str()) : 0;
        std::printf("download %d result %d bytes %.0f kept %zu seconds %.3f MBps %.1f private_MiB %.1f\n", i, result, bytes,
                    body.size(), seconds, bytes / seconds / 1e6, privateMiB());
        // A status other than 200 stops the remaining runs with exit code 1, after that run's line
        // has been printed.
        if (result != 200) return 1;
    }
    return 0;
}

// One untimed lookup with flags 0 first puts the name in the cache. The timed loop then uses the
// chosen flags. cache_hits is the rise in the resolver's counter over the loop only. For example,
// 1000 lookups in 0.050 s print 50.0 us_each.
int resolve(const std::string& name, int count, int port, bool cached) {
    setNameServerPortForTesting(uint16_t(port));
    if (nameServers(true).empty()) {
        std::printf("no name server in the registry\n");
        return 1;
    }
    uint32_t flags = cached ? 0 : DNS_NO_CACHE_READ | DNS_NO_CACHE_WRITE;
    IP_Address address = 0;
    if (resolveHostName(name, 0, address) != DNS_SUCCESS) return 1;  // fills the cache
    DnsStatistics before = dnsStatistics();
    double start = now();
    for (int i = 0; i < count; ++i) {
        int code = resolveHostName(name, flags, address);
        if (code != DNS_SUCCESS) {
            std::printf("lookup %d failed: %d %s\n", i, code, dnsErrorText(code));
            return 1;
        }
    }
    double seconds = now() - start;
    DnsStatistics after = dnsStatistics();
    std::printf("resolve %s %d lookups %.3f s %.1f us_each cache_hits %ld answer %s\n", cached ? "cached" : "uncached", count,
                seconds, seconds * 1e6 / count, after.cacheHits - before.cacheHits, formatIPv4(address).c_str());
    return 0;
}

}  // namespace

// Each command needs an exact argument count, and anything else prints usage and returns 2. RUNS
// and COUNT go through atoi, so non-numeric text becomes 0.
int main(int argc, char** argv) {
    std::string what = argc > 1 ? argv[1] : "";
    if (what == "download" && argc == 5) return download(argv[2], std::atoi(argv[3]), std::string(argv[4]) == "memory");
    if (what == "resolve" && argc == 6)
        return resolve(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::string(argv[5]) == "cached");
    std::fprintf(stderr, "usage: net_bench download URL RUNS memory|discard | resolve NAME COUNT PORT cached|uncached\n");
    return 2;
}
