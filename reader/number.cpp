// Number conversions with the C library's rules (base-0 integers with
// clamping, the full floating-point syntax) but independent of the host's
// locale: '.' is always the decimal point and white space is the C set.
//
// ScanNumber is the floating-point grammar. A plain decimal is converted
// from what the scan gathered when that is exact (fast path), else by
// std::from_chars, which is correctly rounded. Everything else the C
// conversion accepts (hexadecimal forms, infinities, NaNs, results out of
// range) goes to strtod_l with a C locale object created once and never
// changed afterwards.
#include <charconv>
#include <string.h>
#include <locale.h>
#include <stdlib.h>
#include <system_error>

#include "decimal_scale.h"
#include "number.h"

namespace ktpull {

namespace {

unsigned DigitIn(unsigned char c) {
    if (IsDigit(c)) return c - '0';
    if (IsAlpha(c)) return (c | 0x20) - 'a' + 10;
    return 99;
}

// Reads sign, base prefix and digits as strtoul does for an unsigned type
// whose largest value is max. Returns the stop position (text when nothing
// was converted); *overflow tells that the magnitude exceeded max.
const char *ParseMagnitude(const char *text, uint64_t max, uint64_t *magnitude, bool *negative,
                           bool *overflow) {
    const char *p = text;
    while (IsSpace(static_cast<unsigned char>(*p))) ++p;
    *negative = false;
    if (*p == '+' || *p == '-') {
        *negative = *p == '-';
        ++p;
    }
    unsigned base = 10;
    if (p[0] == '0') {
        // "0x" without a hexadecimal digit after it reads as the number 0.
        if (ToUpper(static_cast<unsigned char>(p[1])) == 'X' &&
            DigitIn(static_cast<unsigned char>(p[2])) < 16) {
            base = 16;
            p += 2;
        } else {
            base = 8;
        }
    }
    const char *digits = p;
    uint64_t value = 0;
    bool over = false;
    for (unsigned d; (d = DigitIn(static_cast<unsigned char>(*p))) < base; ++p) {
        if (over) continue;
        if (value > (max - d) / base) {
            over = true;
        } else {
            value = value * base + d;
        }
    }
    *magnitude = value;
    *overflow = over;
    return p == digits ? text : p;
}

template <typename Signed, typename Unsigned>
const char *ParseSigned(const char *text, Signed *result, Signed most) {
    uint64_t magnitude;
    bool negative, overflow;
    const char *stop = ParseMagnitude(text, static_cast<Unsigned>(-1), &magnitude, &negative,
                                      &overflow);
    uint64_t limit = static_cast<uint64_t>(most) + (negative ? 1 : 0);
    if (overflow || magnitude > limit) {
        *result = negative ? static_cast<Signed>(-most - 1) : most;
    } else if (negative) {
        *result = static_cast<Signed>(static_cast<Unsigned>(0) - static_cast<Unsigned>(magnitude));
    } else {
        *result = static_cast<Signed>(magnitude);
    }
    return stop;
}

template <typename Unsigned>
const char *ParseUnsigned(const char *text, Unsigned *result) {
    uint64_t magnitude;
    bool negative, overflow;
    const char *stop = ParseMagnitude(text, static_cast<Unsigned>(-1), &magnitude, &negative,
                                      &overflow);
    if (overflow) {
        *result = static_cast<Unsigned>(-1);
    } else {
        Unsigned value = static_cast<Unsigned>(magnitude);
        *result = negative ? static_cast<Unsigned>(0 - value) : value;
    }
    return stop;
}

locale_t CLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

const char *ParseDoubleC(const char *text, double *value) {
    char *stop;
    locale_t c = CLocale();
    *value = c ? strtod_l(text, &stop, c) : strtod(text, &stop);
    return stop;
}

#if !defined(KTJSON_NO_FAST_PATHS) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define KTPULL_DIGIT_WORDS 1
// Eight bytes at a time (byte 0 first): the bytes less '0' each, and the
// count of leading decimal digits among them. A byte below '0' or above
// '9' sets its top bit in the difference or in the sum with 0x46; a carry
// or borrow out of such a byte only disturbs the bytes after it, which are
// not used.
inline uint64_t DigitOffsets(uint64_t word) { return word - 0x3030303030303030ull; }

inline unsigned LeadingDigits(uint64_t word, uint64_t offsets) {
    uint64_t other = ((word + 0x4646464646464646ull) | offsets) & 0x8080808080808080ull;
    return other ? static_cast<unsigned>(__builtin_ctzll(other)) / 8 : 8;
}

// The value of the first count digits (1 to 8) whose offsets are given.
inline uint64_t DigitsValue(uint64_t offsets, unsigned count) {
    uint64_t d = offsets << (8 * (8 - count));  // as leading zeros
    d = d * 10 + (d >> 8);
    d = (((d & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
         (((d >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >> 32;
    return d;
}

const uint64_t kDigitScale[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
#endif

// Folds the decimal digits from p into *m (wrapping past 19 digits, as
// digit by digit) and returns where they stop. end, when not NULL, is the
// buffered input's terminator: bytes up to it may be read a word at a time.
template <bool kValue>
inline const char *TakeDigits(const char *p, uint64_t *m, const char *end) {
    uint64_t value = *m;
#if defined(KTPULL_DIGIT_WORDS)
    if (end) {
        while (end - p >= 7) {
            uint64_t word;
            memcpy(&word, p, 8);
            uint64_t offsets = DigitOffsets(word);
            unsigned count = LeadingDigits(word, offsets);
            if (count == 0) break;
            if (kValue) value = value * kDigitScale[count] + DigitsValue(offsets, count);
            p += count;
            if (count < 8) {
                *m = value;
                return p;
            }
        }
    }
#else
    (void)end;
#endif
    if (!kValue) {
        while (IsDigit(static_cast<unsigned char>(*p))) ++p;
        return p;
    }
    for (;; ++p) {
        unsigned digit = static_cast<unsigned>(static_cast<unsigned char>(*p) - '0');
        if (digit > 9) break;
        value = value * 10 + digit;
    }
    *m = value;
    return p;
}

#if !defined(KTJSON_NO_FAST_PATHS)
// Exact powers of ten: every one up to 1e22 is representable in a double.
const double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A plain decimal's magnitude without a library call, when that is exact:
// a significand m < 2^53 and a power of ten within +-22 are exact doubles,
// so one multiplication or division rounds correctly; other significands
// of up to 19 digits are scaled with 128-bit powers of five, also
// correctly rounded. false when the full conversion is needed.
bool ExactDecimal(const NumberScan &scan, double *magnitude) {
    if (!scan.exactDigits) return false;
    uint64_t m = scan.significand;
    int e = scan.exponent;
    if (m == 0) {
        *magnitude = 0.0;
        return true;
    }
    if (m <= (uint64_t(1) << 53) && e >= -22 && e <= 22) {
        double v = static_cast<double>(m);
        *magnitude = e >= 0 ? v * kPowersOfTen[e] : v / kPowersOfTen[-e];
        return true;
    }
    return ScaleDecimal(m, e, magnitude);
}
#endif

} // namespace

// The one scan of a number's text (read up to its NUL); every conversion,
// skip and copy of a number takes its extent from here. Without value, the
// significand is not gathered (a skip needs the extent only).
template <bool kValue>
__attribute__((always_inline)) inline NumberScan ScanNumber(const char *text, const char *end) {
    NumberScan scan{text, text, false, false, false, 0, 0};
    const char *p = text;
    // The usual number begins with a digit from 1 to 9: nothing to skip,
    // no sign, no prefix.
    if (static_cast<unsigned>(*p - '1') >= 9u) {
        while (IsSpace(static_cast<unsigned char>(*p))) ++p;
        if (*p == '+' || *p == '-') {
            scan.negative = *p == '-';
            ++p;
        }
        scan.mantissa = p;
        unsigned char first = static_cast<unsigned char>(*p);
        bool hex = first == '0' && ToUpper(static_cast<unsigned char>(p[1])) == 'X';
        if (hex || (first | 0x20) == 'i' || (first | 0x20) == 'n') {
            // Hexadecimal, infinity and not-a-number texts: the library's grammar.
            double ignored;
            scan.end = ParseDoubleC(text, &ignored);
            return scan;
        }
        if (!IsDigit(first) && first != '.') return scan;
    }

    // Digits, an optional fraction, and an exponent only when a digit
    // follows its sign. Leading zeros are not significant; digits beyond
    // the nineteenth may wrap the significand, and exactDigits says so.
    uint64_t m = 0;
    size_t digits = 0;
    bool anyDigit = false;
    while (*p == '0') {
        ++p;
        anyDigit = true;
    }
    const char *run = p;
    p = TakeDigits<kValue>(p, &m, end);
    digits = static_cast<size_t>(p - run);
    anyDigit = anyDigit || digits > 0;
    int exponent = 0;
    if (*p == '.') {
        const char *fraction = ++p;
        if (m == 0) {
            while (*p == '0') ++p;  // still leading zeros
        }
        const char *significant = p;
        p = TakeDigits<kValue>(p, &m, end);
        exponent = -static_cast<int>(p - fraction);
        digits += static_cast<size_t>(p - significant);
        anyDigit = anyDigit || p > fraction;
    }
    if (!anyDigit) return scan;  // "." or ".e5": nothing converts
    bool hugeExponent = false;
    if ((*p | 0x20) == 'e') {
        const char *q = p + 1;
        bool negative = *q == '-';
        if (*q == '+' || *q == '-') ++q;
        if (IsDigit(static_cast<unsigned char>(*q))) {
            int value = 0;
            for (; IsDigit(static_cast<unsigned char>(*q)); ++q) {
                if (value > 99999) hugeExponent = true;
                else value = value * 10 + (*q - '0');
            }
            exponent += negative ? -value : value;
            p = q;
        }
    }
    scan.end = p;
    scan.plainDecimal = true;
    scan.exactDigits = digits <= 19 && !hugeExponent && exponent >= -100000 && exponent <= 100000;
    scan.significand = m;
    scan.exponent = exponent;
    return scan;
}

const char *ParseLong32(const char *text, int32_t *value) {
    return ParseSigned<int32_t, uint32_t>(text, value, INT32_MAX);
}

const char *ParseULong32(const char *text, uint32_t *value) {
    return ParseUnsigned<uint32_t>(text, value);
}

const char *ParseInt64(const char *text, int64_t *value) {
    return ParseSigned<int64_t, uint64_t>(text, value, INT64_MAX);
}

const char *ParseUInt64(const char *text, uint64_t *value) {
    return ParseUnsigned<uint64_t>(text, value);
}

const char *DoubleExtent(const char *text, const char *end) { return ScanNumber<false>(text, end).end; }

NumberScan MeasureNumber(const char *text) { return ScanNumber<false>(text, nullptr); }

bool IsJsonNumber(const char *p, const char *end) {
    // Byte by byte: the text was mostly just copied, and word reads across
    // those stores would wait for them.
    auto digit = [&end](const char *q) { return q < end && IsDigit(static_cast<unsigned char>(*q)); };
    if (p < end && *p == '-') ++p;
    if (!digit(p)) return false;
    if (*p++ != '0')
        while (digit(p)) ++p;
    if (p < end && *p == '.') {
        if (!digit(++p)) return false;
        while (digit(++p)) {}
    }
    if (p < end && (*p | 0x20) == 'e') {
        if (++p < end && (*p == '+' || *p == '-')) ++p;
        if (!digit(p)) return false;
        while (digit(++p)) {}
    }
    return p == end;
}

const char *ParseDouble(const char *text, const char *end, double *value) {
    NumberScan scan = ScanNumber<true>(text, end);
    if (scan.end == text) {
        *value = 0.0;
        return text;
    }
    if (scan.plainDecimal) {
        double magnitude;
#if !defined(KTJSON_NO_FAST_PATHS)
        if (ExactDecimal(scan, &magnitude)) {
            *value = scan.negative ? -magnitude : magnitude;
            return scan.end;
        }
#endif
        std::from_chars_result r =
            std::from_chars(scan.mantissa, end, magnitude, std::chars_format::general);
        if (r.ec == std::errc() && r.ptr == scan.end) {
            *value = scan.negative ? -magnitude : magnitude;
            return scan.end;
        }
    }
    // Out of range, or a form only the library reads.
    return ParseDoubleC(text, value);
}

} // namespace ktpull
