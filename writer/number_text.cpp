/* Number texts without the formatted-printing machinery: the same texts
 * that the C locale's "%ld", "0%lo", "0x%08lx", "%e" and their 64-bit forms
 * give, and locale-independent whatever the host's setlocale. */
#include <charconv>
#include <cstring>

#include "decimal.h"
#include "internal.h"

namespace ktemit {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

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
    return FormatDecimalSigned(out, value);
}

uint32_t FormatExponent(char *out, double value)
{
    // With a format and a precision the conversion is "%.6e" in the C
    // locale, exponent of at least two digits and inf/nan spelled alike.
    std::to_chars_result result =
        std::to_chars(out, out + kNumberTextSize, value, std::chars_format::scientific, 6);
    return result.ec == std::errc() ? Length(out, result.ptr) : 0;
}

} // namespace ktemit
