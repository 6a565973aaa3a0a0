// The 128-bit product that the number conversions share: the portable
// form (what 32-bit targets run) gives the same bits as the native one.
#include <gtest/gtest.h>

#include <random>

#include "wide_math.h"

namespace {

using ktbase::Multiply64;
using ktbase::MultiplyPortable;
using ktbase::Product128;

TEST(WideMath, KnownProducts) {
    struct Case {
        uint64_t a, b, high, low;
    } cases[] = {
        {0, 0, 0, 0},
        {1, UINT64_MAX, 0, UINT64_MAX},
        {UINT64_MAX, UINT64_MAX, UINT64_MAX - 1, 1},
        {uint64_t(1) << 63, 2, 1, 0},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0xFFFFFFFE00000001u},
        {0x100000000u, 0x100000000u, 1, 0},
        // carries from the middle column into the high half
        {0xFFFFFFFF00000001u, 0xFFFFFFFF00000001u, 0xFFFFFFFE00000002u, 0xFFFFFFFE00000001u},
        {0xeef453d6923bd65au, 0x8000000000000000u, 0x777a29eb491deb2du, 0},
    };
    for (const Case &c : cases) {
        for (Product128 p : {MultiplyPortable(c.a, c.b), Multiply64(c.a, c.b), MultiplyPortable(c.b, c.a)}) {
            EXPECT_EQ(p.high, c.high) << std::hex << c.a << " * " << c.b;
            EXPECT_EQ(p.low, c.low) << std::hex << c.a << " * " << c.b;
        }
    }
}

// Shift and add, one bit of b at a time: slow, plainly right.
Product128 ShiftAndAdd(uint64_t a, uint64_t b) {
    Product128 sum = {0, 0};
    for (int bit = 0; bit < 64; ++bit) {
        if (!((b >> bit) & 1)) continue;
        uint64_t low = bit ? a << bit : a;
        uint64_t high = bit ? a >> (64 - bit) : 0;
        sum.low += low;
        sum.high += high + (sum.low < low);
    }
    return sum;
}

TEST(WideMath, PortableAndNativeMatchShiftAndAdd) {
    std::mt19937_64 random(128);
    for (int i = 0; i < 100000; ++i) {
        // Random widths, so that halves of zero and of all ones occur.
        uint64_t a = random() >> (random() % 64), b = random() >> (random() % 64);
        if (i % 7 == 0) a |= 0xFFFFFFFF00000000u;
        if (i % 11 == 0) b |= 0x00000000FFFFFFFFu;
        Product128 expected = ShiftAndAdd(a, b);
        for (Product128 p : {MultiplyPortable(a, b), Multiply64(a, b)}) {
            ASSERT_EQ(p.high, expected.high) << a << " * " << b;
            ASSERT_EQ(p.low, expected.low) << a << " * " << b;
        }
    }
}

TEST(WideMath, LeadingZeros) {
    for (int bit = 0; bit < 64; ++bit) {
        EXPECT_EQ(ktbase::LeadingZeros64(uint64_t(1) << bit), 63 - bit);
        EXPECT_EQ(ktbase::LeadingZeros64((uint64_t(1) << bit) | 1), 63 - bit);
    }
}

} // namespace
