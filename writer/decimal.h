/* Private to ktemit: decimal digits of integers, two at a time from a
 * table. Inline, since the fused value path formats straight into the
 * buffer and the call would cost about as much as the digits. */
#ifndef KTEMIT_DECIMAL_H
#define KTEMIT_DECIMAL_H

#include <cstdint>
#include <cstring>

namespace ktemit {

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
inline constexpr DigitPairs kDigitPairs{};

inline constexpr uint64_t kPowersOfTen[20] = {1ull,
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

inline uint32_t DecimalDigits(uint64_t value)
{
    value |= 1; // 0 has one digit
    // floor(log10(2) * bit count) is the digit count or one less.
    uint32_t guess = static_cast<uint32_t>((64 - __builtin_clzll(value)) * 1233) >> 12;
    return guess + (value >= kPowersOfTen[guess] ? 1 : 0);
}

/* Exactly four digits of value (below 10^4), leading zeros included. */
inline void WriteFourDigits(char *p, uint32_t value)
{
    std::memcpy(p, kDigitPairs.pairs + 2 * (value / 100), 2);
    std::memcpy(p + 2, kDigitPairs.pairs + 2 * (value % 100), 2);
}

/* Exactly eight digits of value (below 10^8), leading zeros included:
 * two independent halves of four, in 32-bit arithmetic. */
inline void WriteEightDigits(char *p, uint32_t value)
{
    WriteFourDigits(p, value / 10000);
    WriteFourDigits(p + 4, value % 10000);
}

/* The digits of value (below 10^4) without leading zeros; their count. */
inline uint32_t WriteSmall(char *p, uint32_t value)
{
    if (value < 10) {
        *p = static_cast<char>('0' + value);
        return 1;
    }
    if (value < 100) {
        std::memcpy(p, kDigitPairs.pairs + 2 * value, 2);
        return 2;
    }
    if (value < 1000) {
        *p = static_cast<char>('0' + value / 100);
        std::memcpy(p + 1, kDigitPairs.pairs + 2 * (value % 100), 2);
        return 3;
    }
    WriteFourDigits(p, value);
    return 4;
}

/* The decimal digits of a 32-bit value, front to back: the leading part
 * below 10^4 (or 10^2 above 10^8), then whole groups of four or eight, so
 * that the divisions are few and independent. */
[[gnu::always_inline]] inline uint32_t FormatDecimal32(char *out, uint32_t value)
{
    if (value < 10000) return WriteSmall(out, value);
    if (value < 100000000) {
        uint32_t n = WriteSmall(out, value / 10000);
        WriteFourDigits(out + n, value % 10000);
        return n + 4;
    }
    uint32_t n = WriteSmall(out, value / 100000000);  // 1 to 42
    WriteEightDigits(out + n, value % 100000000);
    return n + 8;
}

/* Values past 32 bits: cut into parts below 10^8, so that no 64-bit
 * division runs per digit pair. Apart, so the common path stays small. */
[[gnu::noinline]] inline uint32_t FormatDecimal64(char *out, uint64_t value)
{
    constexpr uint64_t kEight = 100000000;
    uint64_t upper = value / kEight;
    uint32_t low = static_cast<uint32_t>(value - upper * kEight);
    uint32_t digits;
    if (upper < kEight) {
        digits = FormatDecimal32(out, static_cast<uint32_t>(upper));
    } else {
        uint32_t top = static_cast<uint32_t>(upper / kEight); // below 1845
        digits = WriteSmall(out, top);
        WriteEightDigits(out + digits, static_cast<uint32_t>(upper - uint64_t{top} * kEight));
        digits += 8;
    }
    WriteEightDigits(out + digits, low);
    return digits + 8;
}

/* The decimal digits of value. */
inline uint32_t FormatDecimal(char *out, uint64_t value)
{
    if (value <= UINT32_MAX) return FormatDecimal32(out, static_cast<uint32_t>(value));
    return FormatDecimal64(out, value);
}

/* Signed and unsigned decimal texts, as FormatSigned and FormatUnsigned
 * give them for base 10. */
inline uint32_t FormatDecimalSigned(char *out, int64_t value)
{
    if (value >= 0) return FormatDecimal(out, static_cast<uint64_t>(value));
    out[0] = '-';
    return 1 + FormatDecimal(out + 1, 0 - static_cast<uint64_t>(value));
}

} // namespace ktemit

#endif
