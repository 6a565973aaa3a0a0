/*
 * Checks the small string helpers with tables of inputs and expected positions. Offset turns a
 * returned pointer into an index, with -1 for null, so one table can hold both hits and misses.
 * The searching and trimming helpers are called directly, while strndup goes through KtbaseSymbol
 * to reach the library's own definition. Null text is tested apart from the tables and gives null
 * in every helper.
 */
#include <gtest/gtest.h>

#include "ktbase.h"
#include "own_symbol.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KT_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KT_UNDER_ASAN 1
#endif

namespace {

// Offset of a result inside text, or -1 for NULL.
long Offset(const char *result, const char *text)
{
    return result ? result - text : -1;
}

// Characters listed in keep stop the skipping even though they are white space: "\t  \n x" with
// "\n" kept stops at offset 3. An empty list acts like a null one.
TEST(BaseSkipspace, Cases)
{
    struct Case {
        const char *text;
        const char *keep;
        long offset;
    } const cases[] = {
        {"", nullptr, 0},
        {"abc", nullptr, 0},
        {"\t  \n x", "\n", 3},
        {" \t\r\n\v\f", nullptr, 6},
        {"\r\nx", nullptr, 2},
        {"  \n", "", 3},
        {" \t x", "\t", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Offset(_skipspace(c.text, c.keep), c.text), c.offset) << c.text;
    EXPECT_EQ(_skipspace(nullptr, nullptr), nullptr);
}

// The trailing white space is cut in the buffer itself, line ends included. The returned pointer
// skips leading blanks but stops at a carriage return or newline, so "\nabc \t" becomes "\nabc"
// with offset 0.
TEST(BaseChopspace, Cases)
{
    struct Case {
        const char *text;
        const char *trimmed; // the buffer afterwards
        long offset;
    } const cases[] = {
        {"  \r\n  abc  \n", "  \r\n  abc", 2},
        {" \t \n\r", "", 0},
        {"", "", 0},
        {"abc", "abc", 0},
        {"  abc", "  abc", 2},
        {"\nabc \t", "\nabc", 0},
        {" \t\rx", " \t\rx", 2},
    };
    for (const Case &c : cases) {
        char buffer[32];
        strcpy(buffer, c.text);
        EXPECT_EQ(Offset(chopspace(buffer), buffer), c.offset) << c.text;
        EXPECT_STREQ(buffer, c.trimmed) << c.text;
    }
    EXPECT_EQ(chopspace(nullptr), nullptr);
}

// Unlike strchr, searching for 0 does not find the terminator. The character is reduced to its low
// byte, so 0x100 + 'A' finds the a. '[' and '{' differ by the same bit as letter cases do, yet
// must not match.
TEST(BaseStrichr, Cases)
{
    struct Case {
        const char *text;
        int ch;
        long offset;
    } const cases[] = {
        {"xyza", 'A', 3}, {"xyzA", 'a', 3}, {"abc", 0, -1},  {"", 'a', -1},
        {"abc", 'd', -1}, {"ab[", '{', -1}, {"ab{", '{', 2}, {"xa", 0x100 + 'A', 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Offset(strichr(c.text, c.ch), c.text), c.offset) << c.text << " " << c.ch;
    EXPECT_EQ(strichr(nullptr, 'a'), nullptr);
}

TEST(BaseStrspace, Cases)
{
    struct Case {
        const char *text;
        long offset;
    } const cases[] = {{"abc", -1}, {"a b", 1}, {"", -1}, {"ab\v", 2}, {"\nx", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(Offset(strspace(c.text), c.text), c.offset) << c.text;
    EXPECT_EQ(strspace(nullptr), nullptr);
}

// A count beyond the needle makes its NUL part of the comparison, so "ab" with count 5 matches
// only at the end of the text: offset 3 in "ab ab", nowhere in "ab abx". Count 0 still requires
// the first character to match.
TEST(BaseStristrn, Cases)
{
    struct Case {
        const char *text;
        const char *needle;
        int count;
        long offset;
    } const cases[] = {
        {"say hello world", "HeLLo", 5, 4},
        {"HEX HELP", "help", 3, 4},
        {"ab ab", "ab", 5, 3},
        {"ab abx", "ab", 5, -1},
        {"xay", "a", 0, 1},
        {"xay", "ab", 1, 1},
        {"abc", "ABC", 3, 0},
        {"abc", "abd", 3, -1},
        {"a b", "A B", 3, 0},
        {"a  b", "a b", 3, -1},
        {"", "a", 1, -1},
        {"a", "", 1, -1},
        {"ab ab", "ab", -1, 3}, // negative: compared up to needle's NUL
    };
    for (const Case &c : cases)
        EXPECT_EQ(Offset(stristrn(c.text, c.needle, c.count), c.text), c.offset)
            << c.text << " / " << c.needle << " / " << c.count;
    EXPECT_EQ(stristrn(nullptr, "a", 1), nullptr);
    EXPECT_EQ(stristrn("a", nullptr, 1), nullptr);
}

// The block holds count + 1 bytes with zeros after the text, even when the text is shorter: "abc"
// with count 5 gives 6 bytes, all of which are compared.
TEST(BaseStrndup, Cases)
{
    const StrndupFunction duplicate = KtbaseSymbol<StrndupFunction>("strndup");
    ASSERT_NE(duplicate, nullptr);
    struct Case {
        const char *text;
        size_t count;
        const char *bytes; // count + 1 bytes expected
    } const cases[] = {
        {"abc", 5, "abc\0\0\0"},
        {"abc", 3, "abc"},
        {"abc", 2, "ab"},
        {"abc", 0, ""},
        {"", 2, "\0\0"},
    };
    for (const Case &c : cases) {
        char *block = duplicate(c.text, c.count);
        ASSERT_NE(block, nullptr) << c.text << " " << c.count;
        EXPECT_EQ(memcmp(block, c.bytes, c.count + 1), 0) << c.text << " " << c.count;
        free(block);
    }
    EXPECT_EQ(duplicate(nullptr, 3), nullptr);
    EXPECT_EQ(duplicate("abc", SIZE_MAX), nullptr); // count + 1 overflows
#ifndef KT_UNDER_ASAN // the sanitizer's heap aborts instead of refusing
    // Here count + 1 does not overflow, so the null has to come from the allocation being refused.
    EXPECT_EQ(duplicate("abc", SIZE_MAX / 2), nullptr);
#endif
}

} // namespace
