#include <gtest/gtest.h>

#include "install/shared_files.h"

TEST(SharedFilePath, TrailingMarkersAreStripped) {
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\a.dll", "C:\\a.dll"},
        {"C:\\a.dll^", "C:\\a.dll"},
        {"C:\\a.dll ", "C:\\a.dll"},
        {"C:\\a.tlb\xA9", "C:\\a.tlb"},
        {"C:\\a b\\c^d.dll^ \xA9", "C:\\a b\\c^d.dll"},
    };
    for (const auto& [entry, path] : cases) EXPECT_EQ(sharedFilePath(entry), path) << entry;
}
