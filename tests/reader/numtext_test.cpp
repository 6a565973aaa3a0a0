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

// The function-local static makes newlocale run once, on the first call; later calls share that
// handle, which lives until the process ends. Passing it to strtod_l fixes '.' as the decimal
// point of the reference result, whatever locale the process has set.
locale_t CLocale() {
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

// Limits come in pairs that straddle the edge: 2147483647 fits a signed 32-bit integer and
// 2147483648 does not. The "\xA0" "1" literal is split because a hex escape takes as many hex
// digits as follow, so the 1 would otherwise join the escape.
const char *const kEdgeCases[] = {
    "", " ", "+", "-", ".", "e5", "1", "-1", "+1", " \t\n\v\f\r7", ("\xA0" "1"), "0", "00", "08",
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
    // Base 0 lets the prefix choose the radix, so 0x1A is 26 and 017 is 15. Beyond 64 bits strtoll
    // returns its own limit, which the clamps below then narrow: 9223372036854775808 gives
    // LLONG_MAX and so INT32_MAX.
    long long v = strtoll(text, &end, 0);
    *stop = end;
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

uint32_t ExpectedULong32(const char *text, const char **stop) {
    char *end;
    // Successful calls leave errno alone, so an ERANGE left by an earlier text would pass for an
    // overflow of this one.
    errno = 0;
    unsigned long long v = strtoull(text, &end, 0);
    bool overflow = errno == ERANGE;
    *stop = end;
    // The sign is lost in strtoull's result, so it is looked up in the text, past the same white
    // space that strtoull skips in the C locale.
    const char *p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = *p == '-';
    // strtoull negates modulo 2^64, and this undoes it: "-4294967295" gives back the magnitude
    // 4294967295, which fits, while "-4294967296" is one too large and clamps. The separate
    // overflow flag is needed because an overflowing negative text returns ULLONG_MAX, whose
    // negation would look like a magnitude of 1.
    unsigned long long magnitude = negative ? 0 - v : v;
    if (overflow || magnitude > UINT32_MAX) return UINT32_MAX;
    // The negation wraps in 32 bits, so "-4294967295" becomes 1 and "-1" becomes 4294967295.
    return negative ? static_cast<uint32_t>(0 - static_cast<uint32_t>(magnitude))
                    : static_cast<uint32_t>(magnitude);
}

// Each conversion must agree in two ways, the value and the place where reading stopped. A text
// with no number in it counts too: the C functions then report the start of the text as the stop.
void CheckAll(const std::string &text) {
    SCOPED_TRACE("text '" + text + "'");
    const char *s = text.c_str();

    char *expectedStop;
    double expected = strtod_l(s, &expectedStop, CLocale());
    // The preset shows up as a mismatch if the conversion leaves its output unwritten, unless the
    // text itself means -1.
    double value = -1;
    const char *stop = ktpull::ParseDouble(s, s + text.size(), &value);
    EXPECT_EQ(stop - s, expectedStop - s);
    EXPECT_EQ(ktpull::DoubleExtent(s) - s, expectedStop - s);
    // With the terminator known, digits are read a word at a time.
    EXPECT_EQ(ktpull::DoubleExtent(s, s + text.size()) - s, expectedStop - s);
    // NaNs are compared only as NaNs, since their sign and payload bits may differ between two
    // conversions.
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(value));
    } else {
        // Comparing bytes tells -0.0 from 0.0, which == treats as equal.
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
    // This call also sets expectedStop32, so the stop can be compared only after it; the unsigned
    // pair below works the same way.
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
    // Digits are listed four times over, making 40 of the 63 characters digits, so that many texts
    // begin as numbers. The letters are enough to spell exponents, hex digits, inf, nan and
    // infinity.
    const char alphabet[] = "0123456789012345678901234567890123456789..eE+-xXpPaAfFinINtyY \t";
    for (int i = 0; i < 40000; ++i) {
        std::string text;
        // Lengths run from 0 to 27, so the empty text occurs as well.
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
        // Random bit patterns spread the values over the whole exponent range, subnormals
        // included; the patterns for infinity and NaN are dropped below.
        uint64_t bits = random();
        double d;
        memcpy(&d, &bits, sizeof d);
        if (!std::isfinite(d)) continue;
        char text[64];
        snprintf(text, sizeof text, "%.17g", std::fabs(d));
        double back = 0;
        // Seventeen significant digits identify a double uniquely, so reading them back must give
        // the very same value.
        ktpull::ParseDouble(text, text + strlen(text), &back);
        EXPECT_EQ(back, std::fabs(d)) << text;
        // Precision 0 to 24 prints 1 to 25 digits. The short forms may round to another double, so
        // the reference here is the C library's reading of the text and not d.
        snprintf(text, sizeof text, "%.*e", static_cast<int>(random() % 25), std::fabs(d));
        CheckAll(text);
        if (HasFailure()) break;
    }
}

// Texts of up to 19 significant digits take the scaled path: every digit
// count, exponents across the whole range and beyond it, and exact ties
// between two doubles, which round to even.
TEST(ReaderConversion, NineteenDigitDecimalsMatchTheCLibrary) {
    std::mt19937_64 random(20261224);
    auto check = [](const std::string &text) {
        char *expectedStop;
        double expected = strtod_l(text.c_str(), &expectedStop, CLocale());
        double value = -1;
        const char *stop = ktpull::ParseDouble(text.c_str(), text.c_str() + text.size(), &value);
        EXPECT_EQ(stop - text.c_str(), expectedStop - text.c_str()) << text;
        EXPECT_EQ(memcmp(&value, &expected, sizeof value), 0)
            << text << ": " << value << " vs " << expected;
    };
    for (int i = 0; i < 200000 && !HasFailure(); ++i) {
        int digits = 1 + static_cast<int>(random() % 19);
        std::string significand;
        for (int k = 0; k < digits; ++k) significand += char('0' + random() % 10);
        // Exponents from -370 to 349 go past both ends of the double range, so results that
        // underflow to zero or overflow to infinity are covered.
        int exponent = static_cast<int>(random() % 720) - 370;
        // The point may fall at either end: "123" gives "0.123", "1.23", "12.3" or "123." before
        // the exponent is added.
        size_t point = random() % (significand.size() + 1);
        std::string text = significand.substr(0, point) + "." + significand.substr(point);
        if (text[0] == '.') text = "0" + text;
        check(text + "e" + std::to_string(exponent));
        if (i % 8 == 0) check(significand);
    }
    // Ties: (2m + 1) * 2^(s-1) has 54 significant bits, halfway between two
    // doubles; written exactly as an integer, or as t * 10^q when 5^q
    // divides 2m + 1.
    for (int i = 0; i < 20000 && !HasFailure(); ++i) {
        // Bit 53 and bit 0 are both forced on, so the number needs exactly 54 bits, one more than
        // a double holds.
        uint64_t odd = ((uint64_t(1) << 53) | (random() & ((uint64_t(1) << 53) - 1))) | 1;
        // Shifting by up to 9 keeps the value below 2^63, hence within 19 decimal digits.
        for (int shift = 0; shift <= 9; ++shift) check(std::to_string(odd << shift));
        // 5^23 is the largest power of five below 2^54. It can still exceed a smaller odd value,
        // and the break below then ends the loop.
        for (int q = 1; q <= 23; ++q) {
            uint64_t five = 1;
            for (int k = 0; k < q; ++k) five *= 5;
            if (five > odd) break;
            uint64_t t = (odd / five) | 1;
            uint64_t multiple = t * five;  // odd, a multiple of 5^q, 54 bits or fewer
            // A product below 2^53 fits a double exactly and is no tie.
            if (multiple >> 53 == 0) continue;
            // t * 10^q = multiple * 2^q, a tie as well.
            check(std::to_string(t) + "e" + std::to_string(q));
        }
    }
    // 9007199254740993 is 2^53 + 1, halfway between two doubles, and goes down to the even
    // 9007199254740992; 9007199254740995 goes up to 9007199254740996. The others sit at the limits
    // of the normal and subnormal ranges or near them.
    for (const char *text : {"9007199254740993", "9007199254740995", "18014398509481986",
                             "1e23", "8.98846567431158e307", "1.7976931348623157e308",
                             "2.2250738585072014e-308", "2.2250738585072011e-308",
                             "4.9406564584124654e-324", "7.2057594037927933e16",
                             "9999999999999999999", "0.0000000000000000001e-324"})
        check(text);
}

} // namespace
