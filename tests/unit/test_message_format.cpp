#include <gtest/gtest.h>

#include "lib/message_format.h"

// Package messages are formats written by package authors: whatever they hold, only the
// given texts are inserted and nothing is read from the stack.
TEST(MessageFormat, FillsConversionsInTurn) {
    struct Case { const char16_t* format; const char16_t* expected; };
    const Case cases[] = {
        {u"Needs %d-bit Windows", u"Needs Prod-bit Windows"},
        {u"%s on %s", u"Prod on 64"},
        {u"100%% done %s", u"100% done Prod"},
        {u"%I64d bytes, %-5s!", u"Prod bytes, 64!"},
        {u"%s %s %s %n", u"Prod 64 %s %n"},           // more conversions than arguments stay
        {u"trailing %", u"trailing %"},
        {u"%ls/%hs", u"Prod/64"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatMessage(c.format, {u"Prod", u"64"}), c.expected);
    EXPECT_EQ(numberText(-42), u"-42");
}
