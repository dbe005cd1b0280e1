/*
 * Checks the text helpers against the inputs that settings files hold. It covers integers in
 * decimal and in four hex spellings, with range limits and 32-bit wraparound, and ReplaceAll's
 * left-to-right, non-overlapping matching. It also covers UTF-8 cutting and the case helpers,
 * which change ASCII letters only.
 */
#include "util/TextUtils.h"

#include <gtest/gtest.h>

using namespace util;

TEST(TryStrToInt, ConvertsTheWaysTheBuilderWritesNumbers)
{
    struct Case {
        const char *text;
        bool converts;
        int32_t value;
    } cases[] = {
        {"30", true, 30},
        {"0x1E", true, 30},
        {"0X1e", true, 30},
        {"$1E", true, 30},
        {"x1E", true, 30},
        {"X1E", true, 30},
        {"  42", true, 42},
        {"\t7", true, 7},
        {"-5", true, -5},
        {"+5", true, 5},
        {"-$1E", true, -30},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"$FFFFFFFF", true, -1},
        {"0x80000000", true, INT32_MIN},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"$100000000", false, 0},
        {"99999999999999999999", false, 0},
        {"", false, 0},
        {"  ", false, 0},
        {"-", false, 0},
        {"$", false, 0},
        {"0x", false, 0},
        {"abc", false, 0},
        {"12abc", false, 0},
        {"12 ", false, 0},
        {"1.5", false, 0},
        {"yes", false, 0},
        {"0x1G", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The start value is checked only when conversion succeeds, so a failed case may leave
        // value changed or not.
        int32_t value = 12345;
        EXPECT_EQ(TryStrToInt(c.text, value), c.converts);
        if (c.converts) {
            EXPECT_EQ(value, c.value);
        }
    }
    EXPECT_EQ(StrToIntDef("abc", 10), 10);
    EXPECT_EQ(StrToIntDef("$1E", 10), 30);
}

TEST(ReplaceAll, ScansLeftToRightWithoutOverlap)
{
    EXPECT_EQ(ReplaceAll("id**7", "**", "="), "id=7");
    // The first match covers bytes 1 and 2 and the search resumes at byte 3, so the lone third
    // star stays.
    EXPECT_EQ(ReplaceAll("a***b", "**", "="), "a=*b");
    EXPECT_EQ(ReplaceAll("a****b", "**", "="), "a==b");
    EXPECT_EQ(ReplaceAll("none", "**", "="), "none");
    EXPECT_EQ(ReplaceAll("", "**", "="), "");
}

TEST(CutUtf8, NeverSplitsASequence)
{
    EXPECT_EQ(CutUtf8("abcdef", 4), "abcd");
    EXPECT_EQ(CutUtf8("abc", 4), "abc");
    // "é" is two bytes: cutting inside it drops it whole.
    EXPECT_EQ(CutUtf8("ab\xC3\xA9", 3), "ab");
    // Here the whole sequence fits within four bytes, so the cut falls after it and it is kept.
    EXPECT_EQ(CutUtf8("ab\xC3\xA9z", 4), "ab\xC3\xA9");
    // A four-byte sequence at the very start.
    EXPECT_EQ(CutUtf8("\xF0\x9F\x98\x80x", 2), "");
    // Bytes that are no UTF-8 are cut as bytes.
    EXPECT_EQ(CutUtf8("\xA9\xA9\xA9\xA9\xA9", 3), "\xA9\xA9\xA9");
}

TEST(CaseHelpers, TouchOnlyAsciiLetters)
{
    EXPECT_TRUE(EqualsNoCase("WebInterval", "WEBINTERVAL"));
    EXPECT_FALSE(EqualsNoCase("\xC3\x89", "\xC3\xA9")); // É and é differ
    // Only the ASCII "s" changes; both bytes of "é" pass through.
    EXPECT_EQ(AsciiUpper("/s\xC3\xA9"), "/S\xC3\xA9");
    EXPECT_EQ(TrimBlanks(" \t key \r"), "key");
}
