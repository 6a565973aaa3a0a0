/* Number texts without the formatted-printing machinery: the same texts
 * that the C locale's "%ld", "0%lo", "0x%08lx", "%e" and their 64-bit forms
 * give, and locale-independent whatever the host's setlocale. */
#include <charconv>
#include <cstring>

#include "internal.h"

namespace ktemit {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

struct DigitPairs {
    char pairs[200];
    constexpr DigitPairs() : pairs()
    {
        for (int i = 0; i < 100; ++i) {
            pairs[2 * i] = static_cast<char>('0' + i / 10);
            pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
        }
    }
};
constexpr DigitPairs kDigitPairs;

constexpr uint64_t kPowersOfTen[20] = {1ull,
                                       10ull,
                                       100ull,
                                       1000ull,
                                       10000ull,
                                       100000ull,
                                       1000000ull,
                                       10000000ull,
                                       100000000ull,
                                       1000000000ull,
                                       10000000000ull,
                                       100000000000ull,
                                       1000000000000ull,
                                       10000000000000ull,
                                       100000000000000ull,
                                       1000000000000000ull,
                                       10000000000000000ull,
                                       100000000000000000ull,
                                       1000000000000000000ull,
                                       10000000000000000000ull};

uint32_t DecimalDigits(uint64_t value)
{
    value |= 1; // 0 has one digit
    // floor(log10(2) * bit count) is the digit count or one less.
    uint32_t guess = static_cast<uint32_t>((64 - __builtin_clzll(value)) * 1233) >> 12;
    return guess + (value >= kPowersOfTen[guess] ? 1 : 0);
}

/* Writes digits two at a time backwards from p; value has at least one
 * digit there. 32-bit arithmetic is cheaper, so the type follows the value. */
template <typename Unsigned>
void WriteDigitsBackwards(char *p, Unsigned value)
{
    while (value >= 100) {
        Unsigned rest = value / 100;
        p -= 2;
        std::memcpy(p, kDigitPairs.pairs + 2 * (value - rest * 100), 2);
        value = rest;
    }
    if (value >= 10) {
        p -= 2;
        std::memcpy(p, kDigitPairs.pairs + 2 * value, 2);
    } else {
        *--p = static_cast<char>('0' + value);
    }
}

/* The decimal digits of value. */
uint32_t FormatDecimal(char *out, uint64_t value)
{
    uint32_t digits = DecimalDigits(value);
    if (value <= UINT32_MAX)
        WriteDigitsBackwards(out + digits, static_cast<uint32_t>(value));
    else
        WriteDigitsBackwards(out + digits, value);
    return digits;
}

uint64_t Pattern(uint64_t value, unsigned bits)
{
    return bits >= 64 ? value : value & ((uint64_t{1} << bits) - 1);
}

uint32_t Length(const char *out, const char *end)
{
    return static_cast<uint32_t>(end - out);
}

uint32_t FormatOctal(char *out, uint64_t pattern)
{
    out[0] = '0';
    return Length(out, std::to_chars(out + 1, out + kNumberTextSize, pattern, 8).ptr);
}

uint32_t FormatHex(char *out, uint64_t pattern, unsigned bits)
{
    unsigned digits = bits / 4;
    out[0] = '0';
    out[1] = 'x';
    for (unsigned i = 0; i < digits; ++i)
        out[2 + i] = kHexDigits[(pattern >> (4 * (digits - 1 - i))) & 0xF];
    return 2 + digits;
}

} // namespace

uint32_t FormatUnsigned(char *out, uint64_t value, unsigned bits, int32_t base)
{
    if (base == 8) return FormatOctal(out, Pattern(value, bits));
    if (base == 16) return FormatHex(out, Pattern(value, bits), bits);
    return FormatDecimal(out, value);
}

uint32_t FormatSigned(char *out, int64_t value, unsigned bits, int32_t base)
{
    // Octal and hexadecimal show the two's-complement pattern.
    if (base == 8 || base == 16) return FormatUnsigned(out, static_cast<uint64_t>(value), bits, base);
    if (value >= 0) return FormatDecimal(out, static_cast<uint64_t>(value));
    out[0] = '-';
    return 1 + FormatDecimal(out + 1, 0 - static_cast<uint64_t>(value));
}

uint32_t FormatExponent(char *out, double value)
{
    // With a format and a precision the conversion is "%.6e" in the C
    // locale, exponent of at least two digits and inf/nan spelled alike.
    std::to_chars_result result =
        std::to_chars(out, out + kNumberTextSize, value, std::chars_format::scientific, 6);
    return result.ec == std::errc() ? Length(out, result.ptr) : 0;
}

uint32_t FormatShortest(char *out, double value)
{
    std::to_chars_result result = std::to_chars(out, out + kNumberTextSize, value);
    return result.ec == std::errc() ? Length(out, result.ptr) : 0;
}

} // namespace ktemit
