/*
 * Checks the bounded formatters strprintf and vstrcatf, and the allocating asprintf. The bounded
 * ones return the number of characters written, or 0 when the text does not fit, and report the
 * full length separately, so a caller can tell an empty text from one that was too long. Variadic
 * helpers build the va_list that vstrcatf takes, while asprintf is fetched through KtbaseSymbol.
 * One unconvertible wide string provokes the error path for all three.
 */
#include <gtest/gtest.h>

#include "ktbase.h"
#include "own_symbol.h"

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

namespace {

// Not representable in the C locale: the formatter reports an error.
const wchar_t kUnconvertible[] = {0x20AC, 0};

// The size is what strprintf is told, not the real array size. With size 4, "abcd" needs 5 bytes
// including its NUL, so the result is 0, the buffer becomes empty and fullLength is 4.
struct PrintfCase {
    uint32_t size;
    const char *text;
    int result;
    const char *buffer;
    int fullLength;
};

TEST(BaseStrprintf, BufferCases)
{
    const PrintfCase cases[] = {
        {8, "abc", 3, "abc", 3},
        {4, "abc", 3, "abc", 3},
        {4, "abcd", 0, "", 4},
        {8, "", 0, "", 0},
        {1, "", 0, "", 0},
        {1, "a", 0, "", 1},
    };
    for (const PrintfCase &c : cases) {
        char buffer[16];
        // Without this fill, an empty result could come from a buffer that happened to start with
        // a NUL.
        memset(buffer, '#', sizeof buffer);
        // -7 is neither a length nor the error value -1, so a call that leaves it unwritten is
        // caught.
        int full = -7;
        EXPECT_EQ(strprintf(buffer, c.size, &full, "%s", c.text), c.result) << c.text;
        EXPECT_STREQ(buffer, c.buffer) << c.text;
        EXPECT_EQ(full, c.fullLength) << c.text;
    }
}

// A null buffer or a size of 0 turns the call into a measurement: 12345 gives length 5 and result
// 0, and "zz" stays in place.
TEST(BaseStrprintf, MeasuresWithoutBuffer)
{
    char buffer[4] = "zz";
    int full = -7;
    EXPECT_EQ(strprintf(nullptr, 8, &full, "%d", 12345), 0);
    EXPECT_EQ(full, 5);
    full = -7;
    EXPECT_EQ(strprintf(buffer, 0, &full, "%d", 12345), 0);
    EXPECT_EQ(full, 5);
    EXPECT_STREQ(buffer, "zz");
    EXPECT_EQ(strprintf(buffer, 4, nullptr, "%d", 123), 3);
    EXPECT_STREQ(buffer, "123");
}

// The result 0 alone looks like an overflow or an empty text; the full length of -1 sets the error
// apart.
TEST(BaseStrprintf, FormatterErrorLeavesEmptyString)
{
    char buffer[8] = "old";
    int full = 0;
    EXPECT_EQ(strprintf(buffer, sizeof buffer, &full, "%ls", kUnconvertible), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(full, -1);
}

int Cat(char *buffer, uint32_t size, int *fullLength, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = vstrcatf(buffer, size, fullLength, format, args);
    va_end(args);
    return result;
}

// fullLength counts the old text plus the new. "ab" and "cdefgh" make 8 characters, which need 9
// bytes, so nothing is appended. Eight bytes without a NUL are cut to 7 characters, hence 7 + 3 =
// 10 in the last case.
struct CatCase {
    const char *before; // its first 8 bytes fill the buffer, NUL or not
    const char *text;
    int result;
    const char *after;
    int fullLength;
};

TEST(BaseVstrcatf, BufferCases)
{
    const CatCase cases[] = {
        {"ab", "cdefg", 5, "abcdefg", 7},
        {"ab", "cdefgh", 0, "ab", 8},
        {"ab", "cdefghij", 0, "ab", 10},
        {"ab", "", 0, "ab", 2},
        {"", "abcdefg", 7, "abcdefg", 7},
        {"abcdefg", "x", 0, "abcdefg", 8},
        {"abcdefgh", "xyz", 0, "abcdefg", 10},
    };
    for (const CatCase &c : cases) {
        // The ninth byte lies outside the size passed on and stays zero, so the string comparison
        // ends even if the first 8 bytes hold no NUL.
        char buffer[9] = {};
        memcpy(buffer, c.before, strnlen(c.before, 8));
        int full = -7;
        EXPECT_EQ(Cat(buffer, 8, &full, "%s", c.text), c.result) << c.before << "+" << c.text;
        EXPECT_STREQ(buffer, c.after) << c.before << "+" << c.text;
        EXPECT_EQ(full, c.fullLength) << c.before << "+" << c.text;
    }
}

// A formatter error appends nothing, cuts nothing, and reports n - 1; for a
// buffer without a NUL, n is size - 1, the length it would be cut to.
TEST(BaseVstrcatf, FormatterError)
{
    char buffer[9] = "ab";
    int full = 0;
    EXPECT_EQ(Cat(buffer, 8, &full, "%ls", kUnconvertible), 0);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(full, 1);
    // The copied NUL lands at index 8, past the 8 bytes the function may look at. It therefore
    // sees an unterminated buffer, takes n as 7 and reports 6.
    memcpy(buffer, "abcdefgh", 9);
    EXPECT_EQ(Cat(buffer, 8, &full, "%ls", kUnconvertible), 0);
    EXPECT_STREQ(buffer, "abcdefgh");
    EXPECT_EQ(full, 6);
}

// Every pass formats from a copy: the caller's list still yields the same
// values afterwards, whether the text fitted, did not, or was only measured.
void CatThenReuse(char *buffer, uint32_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vstrcatf(buffer, size, nullptr, format, args);
    char again[64];
    vsnprintf(again, sizeof again, format, args);
    va_end(args);
    EXPECT_STREQ(again, "12-abc-34") << "size " << size;
}

TEST(BaseVstrcatf, LeavesArgumentListUsable)
{
    // The text has 9 characters, so size 0 only measures, 4 is too small and 32 fits.
    for (uint32_t size : {0u, 4u, 32u}) {
        char buffer[32] = "";
        CatThenReuse(buffer, size, "%d-%s-%d", 12, "abc", 34);
    }
    char full[4] = {'a', 'b', 'c', 'd'};
    CatThenReuse(full, sizeof full, "%d-%s-%d", 12, "abc", 34);
}

// Comparing 3 bytes covers the NUL after "42". An empty text still yields a block that the caller
// must free.
TEST(BaseAsprintf, ExactBlock)
{
    const AsprintfFunction format = KtbaseSymbol<AsprintfFunction>("asprintf");
    ASSERT_NE(format, nullptr);
    char *text = nullptr;
    EXPECT_EQ(format(&text, "%d", 42), 2);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(memcmp(text, "42", 3), 0);
    free(text);
    EXPECT_EQ(format(&text, "%s", ""), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    free(text);
}

TEST(BaseAsprintf, ErrorLeavesNull)
{
    const AsprintfFunction format = KtbaseSymbol<AsprintfFunction>("asprintf");
    ASSERT_NE(format, nullptr);
    char stale[] = "stale";
    // Starting from a non-null pointer shows that the error path itself stores the null.
    char *text = stale;
    EXPECT_EQ(format(&text, "%ls", kUnconvertible), -1);
    EXPECT_EQ(text, nullptr);
}

} // namespace
