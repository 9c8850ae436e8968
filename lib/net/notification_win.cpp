/*
 * Sends a request whose answer is not kept. It tries wininet first, then, for URLs starting with
 * "http" in any case, the library's own client, where any status from 200 to 399 counts as sent.
 */
#include "lib/net/http_client.h"

#include "lib/text.h"

bool sendNotificationRequest(const std::string& url, const HttpOptions& options) {
    constexpr unsigned kNotificationFlags = DOWNLOAD_SKIP_CONNECTED_CHECK | DOWNLOAD_NO_BODY | DOWNLOAD_NO_CACHE_WRITE |
                                            DOWNLOAD_RELOAD | DOWNLOAD_NO_UI;  // 0x13A
    if (internetDownload(url, nullptr, kNotificationFlags, 10000, {})) return true;
    if (url.size() < 4 || !startsWithIgnoreCase(std::string_view(url), std::string_view("http"))) return false;
    if (!startSockets()) return false;
    int result = httpRequest(url, nullptr, 0, {}, nullptr, options);
    return result >= 200 && result < 400;
}
