/*
 * Checks that sharedFilePath drops trailing caret, space and © markers in any mix, while the same
 * characters inside the path, as in c^d and "a b", stay.
 */
#include <gtest/gtest.h>

#include "install/shared_files.h"
#include "lib/text.h"

TEST(SharedFilePath, TrailingMarkersAreStripped) {
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"C:\\a.dll", u"C:\\a.dll"},
        {u"C:\\a.dll^", u"C:\\a.dll"},
        {u"C:\\a.dll ", u"C:\\a.dll"},
        {u"C:\\a.tlb\u00A9", u"C:\\a.tlb"},
        {u"C:\\a b\\c^d.dll^ \u00A9", u"C:\\a b\\c^d.dll"},
        {u"C:\\caf\u00e9.dll\u00A9", u"C:\\caf\u00e9.dll"},
    };
    for (const auto& [entry, path] : cases) EXPECT_EQ(sharedFilePath(entry), path) << utf16ToUtf8(entry);
}
