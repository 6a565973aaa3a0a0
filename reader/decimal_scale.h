/* Private to ktpull: w * 10^q rounded to the nearest double (ties to
 * even), for an exact decimal significand w of at most 19 digits, with one
 * or two 64x64-bit products against a 128-bit power of five. A result
 * that would be zero, subnormal or infinite, an exponent beyond the table,
 * and the one product that could be too coarse are left to the full
 * conversion (the function returns false).
 *
 * Integer arithmetic only, so the result is the same on every target; the
 * 128-bit products come from wide_math.h (four 32-bit products where the
 * compiler has no 128-bit type). */
#ifndef KTPULL_DECIMAL_SCALE_H
#define KTPULL_DECIMAL_SCALE_H

#include <float.h>
#include <stdint.h>
#include <string.h>

#include "powers_of_five.h"
#include "wide_math.h"

// The exact-powers path beside ScaleDecimal (a significand below 2^53
// times or over 10^k, k <= 22) is correctly rounded only when double
// arithmetic rounds once, to double. x87 arithmetic keeps 80-bit
// intermediates and rounds twice; 32-bit x86 builds use SSE2 arithmetic
// (-msse2 -mfpmath=sse, set by the build) for that reason.
static_assert(FLT_EVAL_METHOD == 0 || FLT_EVAL_METHOD == 1,
              "double arithmetic must round to double: build 32-bit x86 with -msse2 -mfpmath=sse");

namespace ktpull {

inline bool ScaleDecimal(uint64_t w, int q, double *out) {
#if defined(KTJSON_NO_FAST_PATHS)
    (void)w, (void)q, (void)out;
    return false;  // every such decimal goes to the full conversion
#endif
    if (w == 0 || q < kFiveQMin || q > kFiveQMax) return false;
    int leading = ktbase::LeadingZeros64(w);
    w <<= leading;
    const Wide128 &power = kPowersOfFive[q - kFiveQMin];
    ktbase::Product128 first = ktbase::Multiply64(w, power.high);
    uint64_t high = first.high;
    uint64_t low = first.low;
    // The 9 bits below the 55 kept ones all set: the low half of the
    // power can still carry into them.
    constexpr uint64_t kBelowKept = UINT64_MAX >> 55;
    if ((high & kBelowKept) == kBelowKept) {
        uint64_t carry = ktbase::Multiply64(w, power.low).high;
        low += carry;
        if (carry > low) ++high;
    }
    if (low == UINT64_MAX) return false;  // too close to call cheaply

    int upper = static_cast<int>(high >> 63);
    uint64_t mantissa = high >> (upper + 9);
    // floor(log2(10^q)) + 63, then the shifts, then the exponent bias.
    int power2 = ((217706 * q) >> 16) + 63 + upper - leading + 1023;
    if (power2 <= 0) return false;  // subnormal or zero
    // An exact tie (possible only for small |q|) rounds to even.
    if (low <= 1 && q >= -4 && q <= 23 && (mantissa & 3) == 1 &&
        (mantissa << (upper + 9)) == high)
        mantissa &= ~uint64_t(1);
    mantissa += mantissa & 1;
    mantissa >>= 1;
    if (mantissa >= (uint64_t(2) << 52)) {
        mantissa = uint64_t(1) << 52;
        ++power2;
    }
    if (power2 >= 0x7FF) return false;  // infinite
    uint64_t bits = (mantissa & ~(uint64_t(1) << 52)) | (static_cast<uint64_t>(power2) << 52);
    memcpy(out, &bits, sizeof bits);
    return true;
}

} // namespace ktpull

#endif
