// Fuzz target: the networking parsers on hostile bytes. The first byte picks the parser
// and bends its limits; the rest is what a server would send.
#include <cstddef>
#include <cstdint>
#include <string>

#include "lib/net/dns_message.h"
#include "lib/net/http_message.h"
#include "lib/net/http_url.h"
#include "lib/net/socks5.h"

namespace {

// Plays the fuzz input back as the server's side of a byte channel: everything sent is accepted
// and dropped, and reads come from the input in order until it runs out.
class ReplayChannel : public ByteChannel {
public:
    ReplayChannel(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool sendAll(const uint8_t*, size_t) override { return true; }
    bool receiveExact(uint8_t* out, size_t n) override {
        // Written as the remaining count so that no sum can overflow; pos_ never passes size_, and
        // a read longer than what is left fails without consuming anything.
        if (size_ - pos_ < n) return false;
        for (size_t i = 0; i < n; ++i) out[i] = data_[pos_ + i];
        pos_ += n;
        return true;
    }
    // Each failure reports the same fixed error number and text.
    int errorNumber() const override { return 10060; }
    std::string errorText(int) const override { return "timeout"; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // After the mode byte is removed at least one byte is left, so data[0] below is always
    // readable.
    if (size < 2) return 0;
    const uint8_t mode = data[0];
    data += 1;
    size -= 1;
    switch (mode % 4) {
    case 0: {
        DNS_Response response;
        // The expected id comes from the first two bytes, so the response's own id can match it
        // and parsing can go past the id check.
        uint16_t id = uint16_t((data[0] << 8) | (size > 1 ? data[1] : 0));
        parseDnsResponse(data, size, id, "alpha.test", DNS_TYPE_A, response);
        firstAddress(response);
        dhcpNameServerText(data, size);
        break;
    }
    case 1: {
        HttpLimits limits;
        limits.maxLineBytes = 256;
        limits.maxHeaders = 16;
        limits.maxBodyBytes = 4096;
        std::string body;
        HttpResponseParser parser((mode & 4) != 0, limits, &body);
        // Pieces of a size the input picks, as a network would cut them.
        size_t piece = 1 + (mode >> 3);
        for (size_t pos = 0; pos < size && !parser.done(); pos += piece)
            parser.feed(reinterpret_cast<const char*>(data) + pos, std::min(piece, size - pos));
        parser.closed();
        // A body beyond the limit traps, so the fuzzer records it as a crash.
        if (body.size() > limits.maxBodyBytes) __builtin_trap();
        if (const std::string* type = parser.headers().find("content-type")) {
            std::string media, charset;
            parseContentType(*type, media, charset);
        }
        break;
    }
    case 2: {
        ReplayChannel channel(data, size);
        ProxyConfig proxy;
        proxy.host = "proxy";
        proxy.destination = (mode & 4) ? "10.0.0.1" : "name.test";
        proxy.userName = (mode & 8) ? "user" : "";
        std::string error;
        socks5Handshake(channel, proxy, error);
        break;
    }
    default: {
        std::string text(reinterpret_cast<const char*>(data), size);
        // With no newline, split is npos: the whole text is the URL and no redirect is resolved.
        size_t split = text.find('\n');
        HttpUrl url;
        if (splitUrl(text.substr(0, split), url)) {
            std::string name;
            int port;
            splitHostPort(url, name, port);
            if (split != std::string::npos) urlText(resolveRedirect(url, text.substr(split + 1)));
        }
        parseNameServerText(text);
        parseStatusLine(text);
        break;
    }
    }
    return 0;
}
