/*
 * Checks the HTTP helpers: request and multipart-form text, status-line and Content-Type parsing,
 * the incremental response parser, and URL splitting, port parsing, redirect resolution and the
 * redirect-following rule. The parse helper drives one HttpResponseParser. It feeds slices of a
 * response until the parser reports done, may then report the connection's end, and copies out the
 * result code, body and headers. Responses are fed in one-byte, small and whole pieces, so the
 * parser must carry its state across feed calls and reach the same outcome wherever a piece ends.
 */
#include <gtest/gtest.h>

#include <string>

#include "lib/net/http_message.h"
#include "lib/net/http_url.h"

namespace {

// One parse run's outcome. The parser fills body through the pointer it is given, and the other
// fields are copied out once feeding stops.
struct Parsed {
    int result = 0;
    std::string body;
    bool done = false;
    HttpHeaders headers;
};

// Feeds the response in pieces of the given size, then closes the connection if asked.
Parsed parse(const std::string& response, size_t piece = 1 << 20, bool close = true, bool head = false,
             HttpLimits limits = {}) {
    Parsed out;
    // out is declared before the parser, so the body string the parser writes into outlives it.
    HttpResponseParser parser(head, limits, &out.body);
    // With the default 1 MiB piece, the whole response arrives in one call, including bytes after
    // the message such as NEXT, so the parser itself must stop at the message end. std::min trims
    // the last piece: 10 bytes in pieces of 3 are fed as 3, 3, 3 and 1.
    for (size_t pos = 0; pos < response.size() && !parser.done(); pos += piece)
        parser.feed(response.data() + pos, std::min(piece, response.size() - pos));
    // Reporting the end finishes a body delimited by the connection, and it turns a message cut
    // short into HTTP_CONNECTION_CLOSED.
    if (close) parser.closed();
    out.done = parser.done();
    out.result = parser.result();
    out.headers = parser.headers();
    return out;
}

}  // namespace

// Flags of 0 give GET. The expected texts show Host first, then the default User-Agent unless the
// extra headers carry their own in any letter case, then the extra headers and one blank line;
// that blank line is not added again when the extras already end the header block.
TEST(HttpMessage, RequestText) {
    EXPECT_EQ(buildHttpRequest(0, "/a b", "host:81", ""),
              "GET /a b HTTP/1.1\r\nHost: host:81\r\nUser-Agent: Marrowkit 14.2\r\n\r\n");
    EXPECT_EQ(buildHttpRequest(HTTP_HEAD, "/", "h", "Accept: x\r\n"),
              "HEAD / HTTP/1.1\r\nHost: h\r\nUser-Agent: Marrowkit 14.2\r\nAccept: x\r\n\r\n");
    EXPECT_EQ(buildHttpRequest(HTTP_HEAD, "/", "h", "user-agent: mine\r\n"), "HEAD / HTTP/1.1\r\nHost: h\r\nuser-agent: mine\r\n\r\n");
    // POST wins over HEAD; a body already ends the header block.
    EXPECT_EQ(buildHttpRequest(HTTP_POST | HTTP_HEAD, "/p", "h", "Content-Length: 2\r\n\r\nhi"),
              "POST /p HTTP/1.1\r\nHost: h\r\nUser-Agent: Marrowkit 14.2\r\nContent-Length: 2\r\n\r\nhi");

    // Each field becomes one part with its name quoted in Content-Disposition and its value copied
    // as is, CRLF included. Content-Length counts only what follows the blank line, so an empty
    // form's body is just the closing delimiter, 2 + 6 + 2 + 2 = 12 bytes.
    const std::string form = multipartForm({{"a", "1"}, {"note", "x\r\ny"}});
    const std::string body =
        "--AaB03x\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
        "--AaB03x\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nx\r\ny\r\n--AaB03x--\r\n";
    EXPECT_EQ(form, "Content-Type: multipart/form-data; boundary=AaB03x\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\n\r\n" + body);
    EXPECT_EQ(multipartForm({}), "Content-Type: multipart/form-data; boundary=AaB03x\r\nContent-Length: 12\r\n\r\n--AaB03x--\r\n");
    // The form's own Content-Type and Content-Length lines are removed together with its body, and
    // headers with no body come back unchanged.
    EXPECT_EQ(headersWithoutBody("X-A: 1\r\n" + form), "X-A: 1\r\n");
    EXPECT_EQ(headersWithoutBody("X-A: 1\r\n"), "X-A: 1\r\n");
}

// The code must be exactly three digits after a space that follows the first token, whose text is
// not checked. Anything else, the empty line included, gives -1.
TEST(HttpMessage, StatusLinesAndContentTypes) {
    struct Case { const char* line; int code; };
    const Case cases[] = {{"HTTP/1.1 200 OK", 200}, {"HTTP/1.0 404", 404}, {"HTTP/1.1200 OK", -1}, {"HTTP/1.1 2000 OK", -1},
                          {"HTTP/1.1 20 OK", -1}, {"HTTP/1.1 abc", -1}, {"", -1}, {"X 302 Found", 302}};
    for (const auto& c : cases) EXPECT_EQ(parseStatusLine(c.line), c.code) << c.line;

    // Only the part before the slash is kept as media, lowercased. The charset parameter is found
    // regardless of case, then unquoted and lowercased; other parameters are skipped, and a
    // missing charset clears the value left by the previous call.
    std::string media, charset;
    parseContentType("Text/HTML; Charset=\"UTF-8\" ; q=1", media, charset);
    EXPECT_EQ(media, "text");
    EXPECT_EQ(charset, "utf-8");
    parseContentType("application/json", media, charset);
    EXPECT_EQ(media, "application");
    EXPECT_EQ(charset, "");
    parseContentType(";;=;charset=", media, charset);
    EXPECT_EQ(media, "");
}

TEST(HttpMessage, Bodies) {
    // Transfer-Encoding lists chunked last and capitalized. The chunk extension after the
    // semicolon is ignored, 1A is hex for the 26 bytes of a space and 25 letters, the trailer line
    // is skipped, and NEXT after the last chunk stays out of the body.
    const std::string chunked =
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n5;ext=1\r\nhello\r\n1A\r\n abcdefghijklmnopqrstuvwxy\r\n0\r\nX-T: 1\r\n\r\nNEXT";
    // Content-Length 3 takes abc and leaves def unread. The two X-Dup lines match regardless of
    // case, so the later value replaces the earlier one under the lowercase key.
    const std::string length = "HTTP/1.1 201 Created\r\nContent-Length: 3\r\nX-Dup: a\r\nx-dup: b\r\n\r\nabcdef";
    // Bare LF line ends are accepted, and with neither a length nor chunked the body runs to the
    // connection's end.
    const std::string toClose = "HTTP/1.0 200 OK\nServer: old\n\nuntil the end";
    for (size_t piece : {size_t(1), size_t(3), size_t(1 << 20)}) {
        Parsed p = parse(chunked, piece, false);
        EXPECT_TRUE(p.done);
        EXPECT_EQ(p.result, 200);
        EXPECT_EQ(p.body, "hello abcdefghijklmnopqrstuvwxy");

        p = parse(length, piece, false);
        EXPECT_EQ(p.result, 201);
        EXPECT_EQ(p.body, "abc");
        EXPECT_EQ(*p.headers.find("x-dup"), "b");

        p = parse(toClose, piece, false);
        EXPECT_FALSE(p.done);  // only the end of the connection ends this body
        p = parse(toClose, piece, true);
        EXPECT_EQ(p.result, 200);
        EXPECT_EQ(p.body, "until the end");
        EXPECT_EQ(*p.headers.find("server"), "old");
    }
    // The fourth argument marks a HEAD request, so the Content-Length of 99 announces no bytes to
    // wait for.
    Parsed p = parse("HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n", 1 << 20, false, true);
    EXPECT_TRUE(p.done);  // HEAD: no body
    EXPECT_EQ(p.result, 200);
    // The interim 100 response is skipped and the final status is reported.
    p = parse("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n", 1 << 20, false);
    EXPECT_EQ(p.result, 204);
    p = parse("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 1 << 20, false);
    EXPECT_EQ(p.result, 200);
}

TEST(HttpMessage, HostileResponsesGetClearCodes) {
    // The small limits keep each case cheap. Hex 3E9 is 1001 bytes, one over maxBodyBytes, as are
    // 1F4 plus 1F5 (500 + 501). The 17-digit chunk size 10000000000000000 is 2^64 and cannot fit
    // 64 bits, and six header lines exceed maxHeaders of five.
    HttpLimits small;
    small.maxLineBytes = 100;
    small.maxHeaders = 5;
    small.maxBodyBytes = 1000;
    struct Case { const char* what; std::string response; int code; };
    const Case cases[] = {
        {"status line without blank", "HTTP/1.1-200-OK\r\n\r\n", HTTP_BAD_STATUS_LINE},
        {"huge status line", std::string(5000, 'A'), HTTP_MALFORMED_RESPONSE},
        {"huge header line", "HTTP/1.1 200 OK\r\nX: " + std::string(5000, 'a') + "\r\n\r\n", HTTP_MALFORMED_RESPONSE},
        {"too many headers", "HTTP/1.1 200 OK\r\nA: 1\r\nB: 1\r\nC: 1\r\nD: 1\r\nE: 1\r\nF: 1\r\n\r\n", HTTP_MALFORMED_RESPONSE},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n", HTTP_MALFORMED_RESPONSE},
        {"length with junk", "HTTP/1.1 200 OK\r\nContent-Length: 5x\r\n\r\n", HTTP_MALFORMED_RESPONSE},
        {"length past 64 bits", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n", HTTP_MALFORMED_RESPONSE},
        {"length over the limit", "HTTP/1.1 200 OK\r\nContent-Length: 1001\r\n\r\n", HTTP_BODY_TOO_LARGE},
        {"two different lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", HTTP_MALFORMED_RESPONSE},
        {"body cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", HTTP_CONNECTION_CLOSED},
        {"closed before status", "", HTTP_CONNECTION_CLOSED},
        {"closed in headers", "HTTP/1.1 200 OK\r\nA: 1", HTTP_CONNECTION_CLOSED},
        {"chunk size overflow", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000000\r\n", HTTP_MALFORMED_RESPONSE},
        {"chunk size over the limit", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3E9\r\n", HTTP_BODY_TOO_LARGE},
        {"chunks adding up over the limit",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1F4\r\n" + std::string(500, 'x') + "\r\n1F5\r\n", HTTP_BODY_TOO_LARGE},
        {"chunk size not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-1\r\n", HTTP_MALFORMED_RESPONSE},
        {"empty chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n\r\n", HTTP_MALFORMED_RESPONSE},
        {"chunk without its line end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n", HTTP_MALFORMED_RESPONSE},
        {"chunked body cut short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", HTTP_CONNECTION_CLOSED},
        {"endless trailers", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nT: 1\r\nT: 1\r\nT: 1\r\nT: 1\r\nT: 1\r\nT: 1\r\n", HTTP_MALFORMED_RESPONSE},
        {"body to the end over the limit", "HTTP/1.1 200 OK\r\n\r\n" + std::string(1001, 'x'), HTTP_BODY_TOO_LARGE},
    };
    for (const auto& c : cases) {
        for (size_t piece : {size_t(1), size_t(7), size_t(1 << 20)}) {
            Parsed p = parse(c.response, piece, true, false, small);
            EXPECT_TRUE(p.done) << c.what;
            EXPECT_EQ(p.result, c.code) << c.what << " in pieces of " << piece;
            // The body never grows past the limit, so oversized data is refused before it is
            // stored.
            EXPECT_LE(p.body.size(), small.maxBodyBytes);
        }
    }
}

TEST(HttpUrlTest, SplittingAndRedirects) {
    struct Split { const char* url; bool secure; const char* host; const char* path; };
    // splitUrl trims spaces, reads the scheme in any case, defaults to http, keeps the host's
    // letter case and any port in host, skips extra slashes after the scheme and gives an empty
    // path as /. No host, or no text at all, fails.
    const Split splits[] = {
        {"  http://Example.test/a/b?c  ", false, "Example.test", "/a/b?c"},
        {"HTTPS://h:8443", true, "h:8443", "/"},
        {"host.test/x", false, "host.test", "/x"},
        {"http:///h/p", false, "h", "/p"},
    };
    for (const auto& s : splits) {
        HttpUrl u;
        ASSERT_TRUE(splitUrl(s.url, u)) << s.url;
        EXPECT_EQ(u.secure, s.secure);
        EXPECT_EQ(u.host, s.host);
        EXPECT_EQ(u.path, s.path);
    }
    HttpUrl u;
    EXPECT_FALSE(splitUrl("http://", u));
    EXPECT_FALSE(splitUrl("   ", u));

    struct Port { const char* url; bool ok; const char* name; int port; };
    // Ports default to 80 or 443 by scheme, and a given port must be 1 to 65535 in digits with a
    // non-empty name. name and port are only checked when ok.
    const Port ports[] = {{"http://h/", true, "h", 80},     {"https://h/", true, "h", 443}, {"http://h:8080/", true, "h", 8080},
                          {"http://h:0/", false, "", 0},    {"http://h:65536/", false, "", 0}, {"http://h:x/", false, "", 0},
                          {"http://:80/", false, "", 0}};
    for (const auto& p : ports) {
        std::string name;
        int port = 0;
        ASSERT_TRUE(splitUrl(p.url, u));
        EXPECT_EQ(splitHostPort(u, name, port), p.ok) << p.url;
        if (p.ok) {
            EXPECT_EQ(name, p.name);
            EXPECT_EQ(port, p.port);
        }
    }

    ASSERT_TRUE(splitUrl("http://h:81/dir/page.html", u));
    struct Redirect { const char* location; const char* url; };
    const Redirect redirects[] = {
        {"/other path", "http://h:81/other%20path"},
        {"http://new.test/x y", "http://new.test/x%20y"},
        {"https://s.test", "https://s.test/"},
        {"next.html", "http://h:81/dir/next.html"},
        {" next page.html ", "http://h:81/dir/next%20page.html"},
        {"other.test/p", "http://other.test/p"},
    };
    for (const auto& r : redirects) EXPECT_EQ(urlText(resolveRedirect(u, r.location)), r.url) << r.location;

    const int statuses[] = {301, 308, 302, 303, 307, 300, 304, 200};
    // Row f is the answer under flags[f]. With no flags, 301, 302, 303, 307 and 308 are followed;
    // 0x2 keeps only 301 and 308, and 0x4 only 302, 303 and 307. 300, 304 and 200 are never
    // followed.
    const bool followed[][8] = {{true, true, true, true, true, false, false, false},
                                {true, true, false, false, false, false, false, false},
                                {false, false, true, true, true, false, false, false}};
    const unsigned flags[] = {0, 0x2, 0x4};
    for (int f = 0; f < 3; ++f)
        for (int s = 0; s < 8; ++s) EXPECT_EQ(followsRedirect(statuses[s], flags[f]), followed[f][s]) << statuses[s] << " " << flags[f];
}
