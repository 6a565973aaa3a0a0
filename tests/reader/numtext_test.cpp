// The locale-independent conversions agree with the C library's own in the
// C locale, on random number-like texts and on edge cases.
#include <gtest/gtest.h>

#include <locale.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "internal.h"

namespace {

locale_t CLocale() {
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

const char *const kEdgeCases[] = {
    "", " ", "+", "-", ".", "e5", "1", "-1", "+1", " \t\n\v\f\r7", "\xA0" "1", "0", "00", "08",
    "017", "0x", "0X", "0xg", "0x1A", "0x.8p1", "0x1p3", "0x1.8p-1", "1.", ".5", "1.e3", "1e",
    "1e+", "1e-5", "1E5", "1e400", "1e-400", "4.9e-324", "2.4703282292062327e-324",
    "2.2250738585072011e-308", "1.7976931348623157e308", "1.7976931348623159e308", "inf",
    "-Infinity", "infinit", "nan", "NaN(123)", "nan(", "- 5", "--5", "+-5", "2147483647",
    "2147483648", "-2147483648", "-2147483649", "4294967295", "4294967296", "-4294967295",
    "-4294967296", "9223372036854775807", "9223372036854775808", "-9223372036854775808",
    "-9223372036854775809", "18446744073709551615", "18446744073709551616",
    "0xFFFFFFFF", "0x100000000", "0xFFFFFFFFFFFFFFFF", "0x10000000000000000", "077777777777",
    "0.30000000000000004440892098500626161694526672363281250001",
    "123456789012345678901234567890", "1,5", "1_000",
};

// The 32-bit long rules from the 64-bit ones: clamp what a 32-bit long
// cannot hold, and wrap negated magnitudes into 32 bits.
int32_t ExpectedLong32(const char *text, const char **stop) {
    char *end;
    errno = 0;
    long long v = strtoll(text, &end, 0);
    *stop = end;
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

uint32_t ExpectedULong32(const char *text, const char **stop) {
    char *end;
    errno = 0;
    unsigned long long v = strtoull(text, &end, 0);
    bool overflow = errno == ERANGE;
    *stop = end;
    const char *p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = *p == '-';
    unsigned long long magnitude = negative ? 0 - v : v;
    if (overflow || magnitude > UINT32_MAX) return UINT32_MAX;
    return negative ? static_cast<uint32_t>(0 - static_cast<uint32_t>(magnitude))
                    : static_cast<uint32_t>(magnitude);
}

void CheckAll(const std::string &text) {
    SCOPED_TRACE("text '" + text + "'");
    const char *s = text.c_str();
    const char *end = s + text.size();

    char *expectedStop;
    double expected = strtod_l(s, &expectedStop, CLocale());
    double value = -1;
    const char *stop = ktpull::ParseDouble(s, end, &value);
    EXPECT_EQ(stop - s, expectedStop - s);
    EXPECT_EQ(ktpull::DoubleExtent(s, end) - s, expectedStop - s);
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(value));
    } else {
        EXPECT_EQ(memcmp(&value, &expected, sizeof value), 0) << value << " vs " << expected;
    }

    int64_t v64;
    stop = ktpull::ParseInt64(s, &v64);
    long long e64 = strtoll(s, &expectedStop, 0);
    EXPECT_EQ(v64, e64);
    EXPECT_EQ(stop - s, expectedStop - s);

    uint64_t u64;
    stop = ktpull::ParseUInt64(s, &u64);
    unsigned long long eu64 = strtoull(s, &expectedStop, 0);
    EXPECT_EQ(u64, eu64);
    EXPECT_EQ(stop - s, expectedStop - s);

    const char *expectedStop32;
    int32_t v32;
    stop = ktpull::ParseLong32(s, &v32);
    EXPECT_EQ(v32, ExpectedLong32(s, &expectedStop32));
    EXPECT_EQ(stop, expectedStop32);

    uint32_t u32;
    stop = ktpull::ParseULong32(s, &u32);
    EXPECT_EQ(u32, ExpectedULong32(s, &expectedStop32));
    EXPECT_EQ(stop, expectedStop32);
}

TEST(ReaderConversion, EdgeCasesMatchTheCLibrary) {
    for (const char *text : kEdgeCases) CheckAll(text);
}

TEST(ReaderConversion, RandomTextsMatchTheCLibrary) {
    std::mt19937 random(20261222);
    const char alphabet[] = "0123456789012345678901234567890123456789..eE+-xXpPaAfFinINtyY \t";
    for (int i = 0; i < 40000; ++i) {
        std::string text;
        size_t length = random() % 28;
        for (size_t k = 0; k < length; ++k) text += alphabet[random() % (sizeof alphabet - 1)];
        CheckAll(text);
        if (HasFailure()) break;
    }
}

TEST(ReaderConversion, DecimalDoublesRoundCorrectly) {
    // Random doubles printed with 17 digits and in shortest-ish forms read
    // back exactly.
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        uint64_t bits = random();
        double d;
        memcpy(&d, &bits, sizeof d);
        if (!std::isfinite(d)) continue;
        char text[64];
        snprintf(text, sizeof text, "%.17g", std::fabs(d));
        double back = 0;
        ktpull::ParseDouble(text, text + strlen(text), &back);
        EXPECT_EQ(back, std::fabs(d)) << text;
        snprintf(text, sizeof text, "%.*e", static_cast<int>(random() % 25), std::fabs(d));
        CheckAll(text);
        if (HasFailure()) break;
    }
}

} // namespace
