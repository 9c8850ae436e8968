#include <gtest/gtest.h>

#include <windows.h>

#include "lib/text.h"

// The system code page side of the narrow-text convention, against Wine's tables.
TEST(TextWin, AnsiCodePageRoundTrip) {
    ASSERT_EQ(GetACP(), 1252u) << "tests expect the prefix's English code page";
    EXPECT_EQ(ansiToWide("caf\xe9 \x80"), u"caf\u00e9 \u20ac");
    EXPECT_EQ(wideToAnsi(u"caf\u00e9 \u4e2d"), "caf\xe9 ?");
    EXPECT_EQ(wideCopy("na\xefve"), u"na\u00efve");
    EXPECT_EQ(wideCopy("|\xe4\xb8\xad"), u"\u4e2d");
}

// No best fit: a letter the code page lacks becomes '?', never a look-alike (Ł is not L),
// so a /n: name or a wininit.ini path is never silently another one.
TEST(TextWin, UnmappableCharactersAreQuestionMarksNotLookAlikes) {
    EXPECT_EQ(wideToAnsi(u"\u0141\u00f3d\u017a"), "?\xf3" "d?");
    EXPECT_EQ(wideToAnsi(u"\u2260\u0107"), "??");
}
