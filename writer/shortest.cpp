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
    uint64_t sp10 = s / 10 * 10;
    uint64_t tp10 = sp10 + 10;
    bool upin = vbl + out <= sp10 << 2;
    bool wpin = (tp10 << 2) + out <= vbr;
    if (upin != wpin) {
        digits = upin ? sp10 : tp10;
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

/* Writes digits (n of them) times 10^exponent as to_chars does. */
uint32_t WriteShortest(char *out, uint64_t digits, int exponent)
{
    // The value is not 0, so the zeros end; eight at a time, then the
    // rest (fewer than eight) as four, two and one.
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
    int n = static_cast<int>(DecimalDigits(digits));
    int scientific = exponent + n - 1;
    int scientificLength = n + (n > 1 ? 1 : 0) + 2 + (scientific >= 100 || scientific <= -100 ? 3 : 2);
    int fixedLength = exponent >= 0 ? n + exponent : -exponent < n ? n + 1 : 2 - exponent;

    if (fixedLength <= scientificLength) {
        if (exponent >= 0) {
            FormatDecimal(out, digits);
            std::memset(out + n, '0', static_cast<size_t>(exponent));
        } else if (-exponent < n) {
            // The fraction digits (at most 17) move up for the point as
            // one fixed-size copy: out has room for kNumberTextSize bytes.
            int whole = n + exponent;
            FormatDecimal(out, digits);
            char fraction[24];
            std::memcpy(fraction, out + whole, sizeof fraction);
            std::memcpy(out + whole + 1, fraction, sizeof fraction);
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
