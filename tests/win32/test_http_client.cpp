#include <gtest/gtest.h>

#include "lib/net/http_client.h"

// The caller's flags as wininet's open flags; 0x800 (resynchronize) is always there.
TEST(InternetDownload, OpenFlags) {
    struct Case { unsigned flags; unsigned long open; };
    const Case cases[] = {
        {0, 0x800},
        {DOWNLOAD_NO_COOKIES, 0x80800},
        {DOWNLOAD_NO_UI, 0xA00},
        {DOWNLOAD_SECURE, 0x800800},
        {DOWNLOAD_RELOAD, 0x80000800},
        {DOWNLOAD_NO_CACHE_WRITE, 0x4000800},
        {DOWNLOAD_NO_BODY | DOWNLOAD_FAIL_ON_404_PAGE | DOWNLOAD_SKIP_CONNECTED_CHECK, 0x800},  // not open flags
        {0x13A, 0x84000A00},  // the notification's flags
    };
    for (const Case& c : cases) EXPECT_EQ(internetOpenFlags(c.flags), c.open) << std::hex << c.flags;
}
