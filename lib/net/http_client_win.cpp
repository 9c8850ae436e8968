/*
 * Sends HTTP/1.1 requests over the library's Socket. request splits the URL and runs exchange,
 * which does connect, send and readResponse, and follows redirects by calling exchange again with
 * the Location target. Each exchange opens and closes its own connection and first resets the
 * headers, media type and charset, so the accessors describe only the last response. Failures
 * leave a socket error number and text and the DNS code for the caller to read after request
 * returns.
 */
#include "lib/net/http_client.h"

#include <winsock2.h>
#include <windows.h>

#include <memory>

#include "lib/net/dns_resolver.h"
#include "lib/net/http_url.h"
#include "lib/text.h"

namespace {

// Redirects followed after the first answer; once ten have been followed, the status then in hand
// is returned as it stands.
constexpr int kMaxRedirects = 10;
// Few, large reads: under Wine each read is a trip through its server, and that trip,
// not the copying, is what a download's time goes on. The buffer is not cleared, so
// its pages are touched only as far as data arrives.
constexpr size_t kReceiveBufferBytes = 4 * 1024 * 1024;

// The progress text of a response stage and the interval, in milliseconds, at which it is repeated
// while that stage lasts.
struct StageWait {
    const char* text;
    int progressMs;
};

StageWait stageWait(HttpResponseParser::Stage stage) {
    switch (stage) {
    case HttpResponseParser::Stage::Status: return {"Receiving status...", 1000};
    case HttpResponseParser::Stage::Headers: return {"Receiving headers...", 1000};
    default: return {"Downloading...", 1250};
    }
}

}  // namespace

HttpConnection::HttpConnection(HttpOptions options) : options_(std::move(options)) {}

// Any earlier socket is closed first. The host is resolved with flags 0, so the DNS caches are
// both read and written; a resolution failure is reported as WSAENOTCONN with a text carrying the
// DNS code. A false from the progress callback counts as cancellation and returns HTTP_TIMEOUT
// before any lookup.
int HttpConnection::connect(const HttpUrl& url, unsigned flags) {
    socket_.close();
    std::string name;
    if (!splitHostPort(url, name, port_)) {
        socketError_ = WSAEINVAL;
        socketErrorText_ = socketErrorText(WSAEINVAL);
        return HTTP_NO_CONNECTION;
    }
    host_ = name;
    secure_ = url.secure;
    if (!progress("Connecting...")) return HTTP_TIMEOUT;
    IP_Address address = 0;
    dnsError_ = resolveHostName(name, 0, address);
    if (dnsError_ != DNS_SUCCESS) {
        socketError_ = WSAENOTCONN;
        socketErrorText_ = std::string("Failed to resolve ") + name + ", code " + std::to_string(dnsError_) + ": " +
                           dnsErrorText(dnsError_);
        return HTTP_NO_CONNECTION;
    }
    if (!socket_.create()) {
        socketError_ = socket_.lastError();
        socketErrorText_ = socket_.lastErrorText();
        return HTTP_NO_SOCKET;
    }
    socket_.setTarget(address, port_);
    socket_.setFlags((flags & HTTP_NO_DEFAULT_PROXY) ? uint32_t(Socket::NO_DEFAULT_PROXY) : 0u);
    if (!socket_.connect(options_.progress, options_.timeoutMs)) {
        // The connection's number says "not connected"; the text keeps the cause.
        socketError_ = WSAENOTCONN;
        socketErrorText_ = socket_.lastErrorText();
        return HTTP_NO_CONNECTION;
    }
    return 0;
}

int HttpConnection::readResponse(std::string* response, unsigned flags) {
    // HEAD without POST tells the parser that no body follows the headers. announced has one slot
    // per parser stage: status, headers and body.
    bool head = (flags & HTTP_HEAD) && !(flags & HTTP_POST);
    HttpResponseParser parser(head, options_.limits, response);
    // Allocated per response on the heap and never zeroed.
    std::unique_ptr<char[]> buffer(new char[kReceiveBufferBytes]);
    int result = 0;
    ULONGLONG lastProgress = GetTickCount64();
    bool announced[3] = {};
    while (!parser.done()) {
        // Each stage shows its text when it starts, then every interval while it lasts.
        auto stage = parser.stage();
        if (!announced[int(stage)]) {
            announced[int(stage)] = true;
            lastProgress = GetTickCount64();
            if (!progress(stageWait(stage).text)) {
                result = HTTP_TIMEOUT;  // cancelled
                break;
            }
        }
        // Read first and wait only when nothing is there: under load every byte is
        // already waiting, and a wait per read would double the system calls.
        int n = socket_.receiveSome(buffer.get(), kReceiveBufferBytes);
        StageWait wait = stageWait(parser.stage());
        if (n > 0) {
            parser.feed(buffer.get(), size_t(n));
            if (options_.progress && GetTickCount64() - lastProgress >= ULONGLONG(wait.progressMs)) {
                lastProgress = GetTickCount64();
                if (!options_.progress(wait.text)) {
                    result = HTTP_TIMEOUT;  // cancelled
                    break;
                }
            }
            continue;
        }
        // Zero bytes means the peer closed: closed() either completes an until-close body or fails
        // the parse, and either way the loop ends.
        if (n == 0) {
            parser.closed();
            continue;
        }
        // Only WSAEWOULDBLOCK means "nothing yet"; waitReadable then waits up to timeoutMs,
        // repeating the stage's text at its interval.
        if (socket_.lastError() != WSAEWOULDBLOCK) {
            result = HTTP_CONNECTION_CLOSED;  // a reset is never a complete body
            break;
        }
        int ready = socket_.waitReadable(options_.timeoutMs, wait.progressMs, wait.text, options_.progress);
        lastProgress = GetTickCount64();
        if (ready == 0) {
            result = HTTP_TIMEOUT;
            break;
        }
        if (ready < 0) {
            result = HTTP_CONNECTION_CLOSED;
            break;
        }
    }
    // The socket's error and the parser's headers are kept even on failure; a cancellation,
    // timeout or close set in the loop takes precedence over the parser's result.
    socketError_ = socket_.lastError();
    socketErrorText_ = socket_.lastErrorText();
    headers_ = parser.headers();
    if (result == 0) result = parser.result();
    // Results of 1000 and above return before the content type is read and before any body
    // conversion.
    if (result >= 1000) return result;

    if (const std::string* type = headers_.find("content-type")) parseContentType(*type, mediaType_, charset_);
    // Only a "text" media type declared as utf-8 is converted, through UTF-16 to ANSI text;
    // "text/html; charset=UTF-8" parses to "text" and "utf-8" and is converted, and other bodies
    // stay as received.
    if (response && mediaType_ == "text" && charset_ == "utf-8") *response = wideToAnsi(utf8ToUtf16(*response));
    return result;
}

// The last response's data is cleared before anything can fail, so a failed exchange never leaves
// stale headers. Every path after a successful connect closes the socket.
int HttpConnection::exchange(const HttpUrl& url, std::string* response, unsigned flags, const std::string& extraHeaders) {
    headers_.clear();
    mediaType_.clear();
    charset_.clear();
    if (response) response->clear();
    if (int code = connect(url, flags)) return code;
    std::string text = buildHttpRequest(flags, url.path, url.host, extraHeaders);
    // The request goes out only once the socket is writable, with "Querying..." shown every 500 ms
    // of the wait.
    if (socket_.waitWritable(options_.timeoutMs, 500, "Querying...", options_.progress) != 1) {
        socketError_ = socket_.lastError();
        socketErrorText_ = socket_.lastErrorText();
        socket_.close();
        return HTTP_TIMEOUT;
    }
    if (!socket_.sendAll(text.data(), text.size())) {
        socketError_ = socket_.lastError();
        socketErrorText_ = socket_.lastErrorText();
        socket_.close();
        return HTTP_SEND_FAILED;
    }
    int result = readResponse(response, flags);
    socket_.close();
    return result;
}

// https is refused before anything is sent. The whole flow is: first exchange, one retry on a 500,
// then redirects while followsRedirect accepts the status for the caller's flags.
int HttpConnection::request(const std::string& urlText, std::string* response, unsigned flags,
                            const std::string& extraHeaders, std::string* effectiveUrl) {
    HttpUrl url;
    if (!splitUrl(urlText, url)) return HTTP_EMPTY_PATH;
    if (url.secure) return HTTP_SECURE_UNSUPPORTED;
    std::string extra = extraHeaders;
    unsigned current = flags;
    int result = exchange(url, response, current, extra);
    // The retry happens only here; a 500 after a redirect is returned as is.
    if (result == 500) result = exchange(url, response, current, extra);  // once more on the first attempt
    for (int redirects = 0; redirects < kMaxRedirects && followsRedirect(result, flags); ++redirects) {
        const std::string* location = headers_.find("location");
        if (!location || location->empty()) break;
        HttpUrl next = resolveRedirect(url, *location);
        // A redirect to https or to a target without a host ends the loop, returning the redirect
        // status and its headers.
        if (next.secure || next.host.empty()) break;  // the last response stands
        // After a 303, a POST continues as a plain request; headersWithoutBody drops the body and
        // its Content-Length and Content-Type lines.
        if (result == 303 && (current & HTTP_POST)) {
            current &= ~unsigned(HTTP_POST);
            extra = headersWithoutBody(extra);
        }
        url = next;
        result = exchange(url, response, current, extra);
    }
    // Written only when the caller asked for it, passed a pointer and the final status is 200.
    if ((flags & HTTP_REPORT_URL) && result == 200 && effectiveUrl)
        *effectiveUrl = (port_ == 443 ? "https://" : "http://") + url.host + url.path;
    return result;
}

int httpRequest(const std::string& url, std::string* response, unsigned flags, const std::string& extraHeaders,
                std::string* effectiveUrl, const HttpOptions& options) {
    // A fresh connection per call, so nothing carries over between calls.
    HttpConnection connection(options);
    return connection.request(url, response, flags, extraHeaders, effectiveUrl);
}
