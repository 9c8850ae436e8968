#pragma once
// URL handling of the HTTP client: splitting a request URL, the host's own port, and
// where a redirect leads.
#include <string>
#include <string_view>

struct HttpUrl {
    bool secure = false;    // "https:"
    std::string host;       // as written, with ":port" when the URL has one
    std::string path;       // "/" followed by the rest; never empty
};

// Trims the URL, takes "http:" or "https:" (none means plain http), drops the leading
// slashes; the host runs to the first "/", the path is "/" and the rest. False when no
// host is left.
bool splitUrl(std::string_view url, HttpUrl& out);
// "name:number" gives that port; otherwise the scheme's (80, or 443 when secure).
// False for a port that is not a number from 1 to 65535.
bool splitHostPort(const HttpUrl& url, std::string& name, int& port);
// The URL a "location" header leads to from the current one: "/..." keeps the host,
// a value with "/" elsewhere is a whole URL, a value without "/" replaces the last
// component of the path. Blanks become "%20".
HttpUrl resolveRedirect(const HttpUrl& current, std::string_view location);
// "http://" or "https://" followed by host and path.
std::string urlText(const HttpUrl& url);
// Status codes that are redirects the flags allow following (0x4: not 301/308,
// 0x2: not 302/303/307).
bool followsRedirect(int status, unsigned flags);
