// The writer's own shortest double conversion gives the very text that
// std::to_chars gives: on the edges of its own path and of the library's
// (subnormals, powers of two, 1e15, switches between fixed and scientific)
// and on random doubles of every kind.
#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "internal.h"

namespace {

std::string Ours(double value)
{
    char text[ktemit::kNumberTextSize];
    return std::string(text, ktemit::FormatShortest(text, value));
}

std::string Library(double value)
{
    char text[64];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

TEST(WriterShortest, EdgesGiveTheLibraryText)
{
    const double edges[] = {0.1, 0.2, 0.3, 1.5, 5, 100, 123456.789, 1e-7, 1.2e-5, 0.00123,
                            1e15, 1e15 - 0.5, 999999999999999.9, 1e16, 1e21, 1e22, 1e23,
                            9007199254740993.0, 4.9e-324, 2.2250738585072014e-308,
                            2.2250738585072009e-308, DBL_MAX, DBL_MIN, DBL_EPSILON, 0.0, -0.0,
                            1.0, 2.0, 0.5, 1024.0, -65.613616999999977, 43.420273000000009,
                            1e100, 1e-100, 123e98, 9.999999999999999e99, 1.7976931348623157e308,
                            5e-310, 12300000, 1230000, 0.000123, 0.0000123};
    for (double edge : edges) {
        for (double value : {edge, -edge, std::nextafter(edge, 0.0), std::nextafter(edge, DBL_MAX)})
            EXPECT_EQ(Ours(value), Library(value)) << std::hexfloat << value;
    }
}

TEST(WriterShortest, RandomDoublesGiveTheLibraryText)
{
    std::mt19937_64 random(20261222);
    int mismatches = 0;
    for (int i = 0; i < 300000; ++i) {
        uint64_t bits = random();
        double value;
        switch (i % 4) {
        case 0: // any bit pattern
            std::memcpy(&value, &bits, sizeof value);
            break;
        case 1: // a few decimal digits at any scale
            value = double(bits % 100000000) * std::pow(10.0, int(random() % 60) - 40);
            break;
        case 2: // coordinates and prices
            value = (double(bits % 2000000000) - 1e9) / std::pow(10.0, double(random() % 12));
            break;
        default: // any exponent, full precision
            value = std::ldexp(1.0 + double(bits >> 12) / 4503599627370496.0, int(random() % 2098) - 1074);
        }
        if (!std::isfinite(value)) continue;
        if (Ours(value) != Library(value) && ++mismatches <= 10)
            ADD_FAILURE() << std::hexfloat << value << ": " << Ours(value) << " != " << Library(value);
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(WriterShortest, PointInsideTheDigits)
{
    // Every place of the point among up to seventeen digits, below 1e15:
    // the digits before the point and the fraction are written each on
    // its own.
    std::mt19937_64 random(20261231);
    int mismatches = 0;
    for (int whole = 1; whole <= 15; ++whole)
        for (int digits = whole + 1; digits <= 17; ++digits)
            for (int i = 0; i < 400; ++i) {
                std::string text;
                for (int d = 0; d < digits; ++d) {
                    if (d == whole) text += '.';
                    int digit = int(random() % 10);
                    if (d == 0 && digit == 0) digit = 1 + int(random() % 9);
                    if (d == digits - 1 && i % 2 == 0) digit = 1 + int(random() % 9);
                    text += char('0' + digit);
                }
                double value = std::strtod(text.c_str(), nullptr);
                for (double v : {value, -value, std::nextafter(value, 0.0)})
                    if (Ours(v) != Library(v) && ++mismatches <= 10)
                        ADD_FAILURE() << text << ": " << Ours(v) << " != " << Library(v);
            }
    EXPECT_EQ(mismatches, 0);
}

} // namespace
