/*
 * Turns request URLs into an HttpUrl (secure flag, host, path) and back into text. splitHostPort
 * splits a port off the host, resolveRedirect derives the next HttpUrl from a location value, and
 * followsRedirect decides from the status and flags whether that step is taken. No function keeps
 * state.
 */
#include "lib/net/http_url.h"

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

// Only s is lower-cased, so prefix must already be lower case.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
        if (c != prefix[i]) return false;
    }
    return true;
}

void escapeBlanks(std::string& s) {
    // The next search starts past the "%20" just written, so each blank is replaced once.
    for (size_t pos = s.find(' '); pos != std::string::npos; pos = s.find(' ', pos + 3)) s.replace(pos, 1, "%20");
}

}  // namespace

bool splitUrl(std::string_view url, HttpUrl& out) {
    out = HttpUrl{};
    url = trim(url);
    if (startsWithNoCase(url, "https:")) {
        out.secure = true;
        url.remove_prefix(6);
    } else if (startsWithNoCase(url, "http:")) {
        url.remove_prefix(5);
    }
    while (!url.empty() && url.front() == '/') url.remove_prefix(1);
    size_t slash = url.find('/');
    out.host = std::string(url.substr(0, slash));
    out.path = "/";
    if (slash != std::string_view::npos) out.path += url.substr(slash + 1);
    return !out.host.empty();
}

bool splitHostPort(const HttpUrl& url, std::string& name, int& port) {
    name = url.host;
    port = url.secure ? 443 : 80;
    // The last colon decides: "host:8080" gives name "host" and port 8080.
    size_t colon = url.host.rfind(':');
    if (colon == std::string::npos) return true;
    std::string_view digits = std::string_view(url.host).substr(colon + 1);
    // At most five digits are taken, so value cannot overflow before the range check.
    if (digits.empty() || digits.size() > 5) return false;
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return false;
    name = url.host.substr(0, colon);
    port = value;
    return !name.empty();
}

HttpUrl resolveRedirect(const HttpUrl& current, std::string_view location) {
    location = trim(location);
    HttpUrl next = current;
    if (!location.empty() && location.front() == '/') {
        next.path = std::string(location);
    } else if (location.find('/') != std::string_view::npos) {
        // A location with no host leaves the current URL as it was.
        if (!splitUrl(location, next)) next = current;
    } else {
        // path always starts with "/", so rfind finds one: "/a/b.html" with "c.html" becomes
        // "/a/c.html".
        next.path = current.path.substr(0, current.path.rfind('/') + 1) + std::string(location);
    }
    escapeBlanks(next.host);
    escapeBlanks(next.path);
    return next;
}

std::string urlText(const HttpUrl& url) { return (url.secure ? "https://" : "http://") + url.host + url.path; }

bool followsRedirect(int status, unsigned flags) {
    if (status == 301 || status == 308) return !(flags & 0x4);
    if (status == 302 || status == 303 || status == 307) return !(flags & 0x2);
    return false;
}
