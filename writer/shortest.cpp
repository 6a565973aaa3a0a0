/* The shortest text that reads back as the same double, as std::to_chars
 * writes it without a format: the fewest significant digits that round to
 * the value, the closest such decimal (the even one on a tie), in fixed
 * notation when that is no longer than the scientific one.
 *
 * The digits come from one step of the Schubfach method (exact in 64-bit
 * arithmetic with a 126-bit power of ten; the 128-bit products come from
 * wide_math.h on every target), several times cheaper than the
 * library's general routine. The cases it would need more care for go to
 * std::to_chars instead: subnormals, powers of two (whose rounding
 * interval is lopsided) and magnitudes from 1e15 up (whose fixed form
 * shows the exact integer). */
#include <charconv>
#include <cmath>
#include <cstring>

#include "decimal.h"
#include "internal.h"
#include "shortest_table.h"
#include "wide_math.h"

namespace ktemit {
namespace {

uint32_t LibraryShortest(char *out, double value)
{
    std::to_chars_result result = std::to_chars(out, out + kNumberTextSize, value);
    return result.ec == std::errc() ? static_cast<uint32_t>(result.ptr - out) : 0;
}

/* floor(q * log10(2)) and floor(e * log2(10)) for the exponents of
 * doubles (the products stay exact in 64 bits; the shifts floor). */
inline int FloorLog10Pow2(int q)
{
    return static_cast<int>((int64_t{q} * 661971961083) >> 41);
}
inline int FloorLog2Pow10(int e)
{
    return static_cast<int>((int64_t{e} * 913124641741) >> 38);
}

/* The product of g (126 bits) and cp, scaled down by 2^127 and rounded to
 * odd: the low bit tells whether anything was cut off. */
inline uint64_t RoundToOdd(const ScaledPower &g, uint64_t cp)
{
    uint64_t x1 = ktbase::Multiply64(g.low, cp).high;
    ktbase::Product128 y = ktbase::Multiply64(g.high, cp);
    uint64_t z = (y.low >> 1) + x1;
    uint64_t vbp = y.high + (z >> 63);
    constexpr uint64_t kMask63 = (uint64_t{1} << 63) - 1;
    return vbp | (((z & kMask63) + kMask63) >> 63);
}

/* The decimal digits and exponent (value = digits * 10^exponent) of
 * c * 2^q, c with its hidden bit and not a power of two. */
void ShortestDecimal(uint64_t c, int q, uint64_t &digits, int &exponent)
{
    uint64_t out = c & 1; // an odd significand's interval excludes its ends
    uint64_t cb = c << 2;
    uint64_t cbr = cb + 2;
    uint64_t cbl = cb - 2;
    int k = FloorLog10Pow2(q);
    int h = q + FloorLog2Pow10(-k) + 2;
    const ScaledPower &g = kScaledPowers[k - kShortestKMin];
    uint64_t vb = RoundToOdd(g, cb << h);
    uint64_t vbl = RoundToOdd(g, cbl << h);
    uint64_t vbr = RoundToOdd(g, cbr << h);

    exponent = k;
    uint64_t s = vb >> 2;
    // A multiple of ten inside the interval is the one shorter decimal
    // there can be; more zeros are stripped below.
    uint64_t tens = s / 10;
    uint64_t sp10 = tens * 10;
    uint64_t tp10 = sp10 + 10;
    bool upin = vbl + out <= sp10 << 2;
    bool wpin = (tp10 << 2) + out <= vbr;
    if (upin != wpin) {
        // Given with its zero already taken off.
        digits = upin ? tens : tens + 1;
        exponent = k + 1;
        return;
    }
    uint64_t t = s + 1;
    bool uin = vbl + out <= s << 2;
    bool win = (t << 2) + out <= vbr;
    if (uin != win) {
        digits = uin ? s : t;
        return;
    }
    // Both in: the closer, or the even one when v lies halfway.
    int64_t cmp = static_cast<int64_t>(vb - ((s + t) << 1));
    digits = cmp < 0 || (cmp == 0 && (s & 1) == 0) ? s : t;
}

/* The reciprocals of 10^f for f from 1 to 16: ceil(2^(64+s) / 10^f) and
 * s = floor(log2(10^f)). The high half of its product with a number below
 * 2^57, shifted right by s, is the exact quotient: the rounding adds less
 * than 2^(57-64-s), which is below 1/10^f. */
struct Reciprocal {
    uint64_t factor;
    int shift;
};

struct ReciprocalTable {
    Reciprocal tens[17];
    constexpr ReciprocalTable() : tens()
    {
        for (int f = 1; f <= 16; ++f) {
            const uint64_t divisor = kPowersOfTen[f];
            int shift = 0;
            while ((divisor >> (shift + 1)) != 0) ++shift;
            // Long division of 2^(64+shift): the quotient fits 64 bits.
            uint64_t quotient = 0;
            uint64_t remainder = 0;
            for (int bit = 64 + shift; bit >= 0; --bit) {
                remainder = 2 * remainder + (bit == 64 + shift ? 1 : 0);
                quotient <<= 1;
                if (remainder >= divisor) {
                    remainder -= divisor;
                    quotient |= 1;
                }
            }
            tens[f] = {quotient + (remainder != 0 ? 1 : 0), shift};
        }
    }
};

constexpr ReciprocalTable kReciprocals;

/* digits / 10^f, for digits below 10^17 and f from 1 to 16. */
inline uint64_t DivideByPowerOfTen(uint64_t digits, int f)
{
    const Reciprocal &r = kReciprocals.tens[f];
    return ktbase::Multiply64(digits, r.factor).high >> r.shift;
}

/* Writes digits (n of them) times 10^exponent as to_chars does. */
uint32_t WriteShortest(char *out, uint64_t digits, int exponent)
{
    // The value is not 0, so the zeros end; eight at a time, then the
    // rest (fewer than eight) as four, two and one. Most digits end in no
    // zero, which one test tells.
    if (digits % 10 == 0) {
        while (digits % 100000000 == 0) {
            digits /= 100000000;
            exponent += 8;
        }
        if (digits % 10000 == 0) {
            digits /= 10000;
            exponent += 4;
        }
        if (digits % 100 == 0) {
            digits /= 100;
            exponent += 2;
        }
        if (digits % 10 == 0) {
            digits /= 10;
            exponent += 1;
        }
    }
    int n = static_cast<int>(DecimalDigits(digits));
    int scientific = exponent + n - 1;
    int scientificLength = n + (n > 1 ? 1 : 0) + 2 + (scientific >= 100 || scientific <= -100 ? 3 : 2);
    int fixedLength = exponent >= 0 ? n + exponent : -exponent < n ? n + 1 : 2 - exponent;

    if (fixedLength <= scientificLength) {
        if (exponent >= 0) {
            FormatDecimal(out, digits);
            std::memset(out + n, '0', static_cast<size_t>(exponent));
        } else if (-exponent < n) {
            int whole = n + exponent; // 1 to 15: the value is below 1e15
            // All the digits one byte up, then the digits before the point
            // over them from out, and the point over the last of those.
            // Each digit is stored where it stays: moving digits just
            // stored would load them back before the stores have landed,
            // which stalls.
            FormatDecimal(out + 1, digits);
            uint64_t integer = DivideByPowerOfTen(digits, -exponent);
            if (integer < 10000)
                WriteSmall(out, static_cast<uint32_t>(integer));
            else
                FormatDecimal(out, integer);
            out[whole] = '.';
        } else {
            int zeros = -exponent - n;
            out[0] = '0';
            out[1] = '.';
            std::memset(out + 2, '0', static_cast<size_t>(zeros));
            FormatDecimal(out + 2 + zeros, digits);
        }
        return static_cast<uint32_t>(fixedLength);
    }
    FormatDecimal(out + 1, digits);
    char *p = out + 1;
    out[0] = out[1];
    if (n > 1) {
        out[1] = '.';
        p = out + n + 1;
    }
    *p++ = 'e';
    *p++ = scientific < 0 ? '-' : '+';
    unsigned magnitude = static_cast<unsigned>(scientific < 0 ? -scientific : scientific);
    if (magnitude >= 100) {
        *p++ = static_cast<char>('0' + magnitude / 100);
        magnitude %= 100;
    }
    std::memcpy(p, kDigitPairs.pairs + 2 * magnitude, 2);
    return static_cast<uint32_t>(p + 2 - out);
}

} // namespace

uint32_t FormatShortest(char *out, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    int biased = static_cast<int>((bits >> 52) & 0x7FF);
#if defined(KTJSON_NO_FAST_PATHS)
    biased = 0;  // the library's conversion only
#endif
    if (biased != 0 && biased != 0x7FF && fraction != 0 && std::fabs(value) < 1e15) {
        uint32_t sign = 0;
        if (bits >> 63) {
            out[0] = '-';
            sign = 1;
        }
        uint64_t digits;
        int exponent;
        ShortestDecimal(fraction | (uint64_t{1} << 52), biased - 1075, digits, exponent);
        return sign + WriteShortest(out + sign, digits, exponent);
    }
    return LibraryShortest(out, value);
}

} // namespace ktemit
