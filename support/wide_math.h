// The full 128-bit product of two 64-bit integers and the leading zero
// count, for the number conversions of the reader and the writer. The
// compiler's 128-bit type is used where the target has one (64-bit
// targets); 32-bit targets take four 32x32-bit products, which give the
// same bits.
#ifndef KTBASE_WIDE_MATH_H
#define KTBASE_WIDE_MATH_H

#include <stdint.h>

namespace ktbase {

struct Product128 {
    uint64_t high;
    uint64_t low;
};

// Schoolbook product of 32-bit halves. Always built, so that 64-bit test
// builds can compare it with the native product.
inline Product128 MultiplyPortable(uint64_t a, uint64_t b)
{
    uint64_t aLow = a & 0xFFFFFFFFu, aHigh = a >> 32;
    uint64_t bLow = b & 0xFFFFFFFFu, bHigh = b >> 32;
    uint64_t lowLow = aLow * bLow;
    uint64_t lowHigh = aLow * bHigh;
    uint64_t highLow = aHigh * bLow;
    uint64_t highHigh = aHigh * bHigh;
    // The middle column: each term below 2^32, so the sum fits 64 bits.
    uint64_t middle = (lowLow >> 32) + (lowHigh & 0xFFFFFFFFu) + (highLow & 0xFFFFFFFFu);
    Product128 product;
    product.low = (middle << 32) | (lowLow & 0xFFFFFFFFu);
    product.high = highHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32);
    return product;
}

inline Product128 Multiply64(uint64_t a, uint64_t b)
{
#if defined(__SIZEOF_INT128__)
    unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    Product128 product;
    product.high = static_cast<uint64_t>(p >> 64);
    product.low = static_cast<uint64_t>(p);
    return product;
#else
    return MultiplyPortable(a, b);
#endif
}

// Leading zero bits of a non-zero value.
inline int LeadingZeros64(uint64_t value)
{
#if defined(__GNUC__)
    return __builtin_clzll(value);
#else
    int n = 0;
    for (uint64_t bit = uint64_t(1) << 63; !(value & bit); bit >>= 1) ++n;
    return n;
#endif
}

} // namespace ktbase

#endif
