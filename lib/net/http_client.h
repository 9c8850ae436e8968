#pragma once
// The HTTP/1.1 client over the library's sockets, the download through the system's
// internet functions, and the completion notification that tries both. Engine only.
#include <cstdint>
#include <string>

#include "lib/net/http_message.h"
#include "lib/net/http_url.h"
#include "lib/net/socket.h"

struct HttpOptions {
    NetProgress progress;       // "Connecting...", "Querying...", "Receiving status...", ...
    HttpLimits limits;
    int timeoutMs = 10000;      // each wait
};

// One request's connection: the target, its socket and what the last response said.
class HttpConnection {
public:
    explicit HttpConnection(HttpOptions options = {});
    virtual ~HttpConnection() = default;

    // Sends the request, follows redirects and returns the final status code or one of
    // the client's codes (http_message.h). response and effectiveUrl may be null.
    int request(const std::string& url, std::string* response, unsigned flags, const std::string& extraHeaders,
                std::string* effectiveUrl);

    // Names are lower-cased; the table belongs to the last response.
    const HttpHeaders& headers() const { return headers_; }
    const std::string* header(const std::string& lowerName) const { return headers_.find(lowerName); }
    const std::string& mediaType() const { return mediaType_; }
    const std::string& charset() const { return charset_; }
    int lastSocketError() const { return socketError_; }
    const std::string& lastSocketErrorText() const { return socketErrorText_; }
    int lastDnsError() const { return dnsError_; }

private:
    int connect(const HttpUrl& url, unsigned flags);
    int exchange(const HttpUrl& url, std::string* response, unsigned flags, const std::string& extraHeaders);
    int readResponse(std::string* response, unsigned flags);
    bool progress(const char* text) const { return !options_.progress || options_.progress(text); }

    HttpOptions options_;
    std::string host_;
    int port_ = 80;
    bool secure_ = false;
    Socket socket_;
    HttpHeaders headers_{20};
    std::string mediaType_, charset_;
    int socketError_ = 0;
    std::string socketErrorText_;
    int dnsError_ = 0;
};

int httpRequest(const std::string& url, std::string* response, unsigned flags, const std::string& extraHeaders = {},
                std::string* effectiveUrl = nullptr, const HttpOptions& options = {});

// Flags of the download through the system's internet functions.
enum : unsigned {
    DOWNLOAD_NO_COOKIES = 0x1,
    DOWNLOAD_NO_UI = 0x2,
    DOWNLOAD_SECURE = 0x4,
    DOWNLOAD_RELOAD = 0x8,
    DOWNLOAD_NO_CACHE_WRITE = 0x10,
    DOWNLOAD_NO_BODY = 0x20,
    DOWNLOAD_FAIL_ON_404_PAGE = 0x80,
    DOWNLOAD_SKIP_CONNECTED_CHECK = 0x100,
};
// The open flags wininet gets for the caller's flags.
unsigned long internetOpenFlags(unsigned flags);
// False with the thread's last error set (1157 without wininet, 1229 without a handle).
bool internetDownload(const std::string& url, std::string* response, unsigned flags, uint32_t timeoutMs,
                      const std::string& extraHeaders, uint64_t maxBytes = HttpLimits{}.maxBodyBytes);

// The completion notification: the system's internet functions first (flags 0x13A,
// 10 seconds, body not read); when they fail and the address starts with "http", the
// library's own client sends a GET. True when either reached the server.
bool sendNotificationRequest(const std::string& url, const HttpOptions& options = {});
