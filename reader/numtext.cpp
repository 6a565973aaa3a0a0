// Number conversions with the C library's rules (base-0 integers with
// clamping, the full floating-point syntax) but independent of the host's
// locale: '.' is always the decimal point and white space is the C set.
//
// Decimal floating-point text goes through std::from_chars, which is
// correctly rounded. Everything else the C conversion accepts (hexadecimal
// forms, infinities, NaNs, results out of range) goes to strtod_l with a C
// locale object created once and never changed afterwards.
#include <charconv>
#include <locale.h>
#include <stdlib.h>
#include <system_error>

#include "decimal_scale.h"
#include "internal.h"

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

// Exact powers of ten: every one up to 1e22 is representable in a double.
const double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

} // namespace

// The common plain decimals without a library call. When the significant
// digits form an integer m < 2^53 and the decimal exponent e lies within
// +-22, m and 10^|e| are exact doubles and one multiplication or division
// rounds correctly, so the result is the correctly rounded one. Other
// significands of up to 19 digits are scaled with 128-bit powers of five
// (ScaleDecimal), also correctly rounded. Returns where the number stops,
// or NULL when the text needs the full conversion.
const char *FastDecimal(const char *p, double *magnitude) {
    if (!IsDigit(static_cast<unsigned char>(*p))) return nullptr;
    while (*p == '0') ++p;  // leading zeros are not significant
    const char *first = p;
    uint64_t m = 0;
    // Digits beyond the nineteenth may wrap m; the count below rejects them.
    for (; IsDigit(static_cast<unsigned char>(*p)); ++p) m = m * 10 + static_cast<unsigned>(*p - '0');
    size_t digits = static_cast<size_t>(p - first);
    int exponent = 0;
    if (*p == '.') {
        const char *fraction = ++p;
        if (m == 0) {
            while (*p == '0') ++p;  // still leading zeros
            first = p;
        }
        for (; IsDigit(static_cast<unsigned char>(*p)); ++p) m = m * 10 + static_cast<unsigned>(*p - '0');
        exponent = -static_cast<int>(p - fraction);
        digits += static_cast<size_t>(p - (first > fraction ? first : fraction));
    }
    if (digits > 19) return nullptr;
    if ((*p | 0x20) == 'e') {
        // An exponent counts only with a digit after its sign.
        const char *q = p + 1;
        bool negative = *q == '-';
        if (*q == '+' || *q == '-') ++q;
        if (IsDigit(static_cast<unsigned char>(*q))) {
            int value = 0;
            for (; IsDigit(static_cast<unsigned char>(*q)); ++q) {
                if (value > 999) return nullptr;
                value = value * 10 + (*q - '0');
            }
            exponent += negative ? -value : value;
            p = q;
        }
    }
    if (m == 0) {
        *magnitude = 0.0;
        return p;
    }
    if (m <= (uint64_t(1) << 53) && exponent >= -22 && exponent <= 22) {
        double v = static_cast<double>(m);
        *magnitude = exponent >= 0 ? v * kPowersOfTen[exponent] : v / kPowersOfTen[-exponent];
        return p;
    }
    return ScaleDecimal(m, exponent, magnitude) ? p : nullptr;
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

const char *ParseDouble(const char *text, const char *end, double *value) {
    const char *p = text;
    while (IsSpace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    bool hex = p[0] == '0' && ToUpper(static_cast<unsigned char>(p[1])) == 'X';
    if (!hex && (IsDigit(static_cast<unsigned char>(*p)) || *p == '.')) {
        double magnitude;
        if (const char *stop = FastDecimal(p, &magnitude)) {
            *value = negative ? -magnitude : magnitude;
            return stop;
        }
        std::from_chars_result r = std::from_chars(p, end, magnitude, std::chars_format::general);
        if (r.ec == std::errc()) {
            *value = negative ? -magnitude : magnitude;
            return r.ptr;
        }
        if (r.ec == std::errc::invalid_argument) {
            *value = 0.0;
            return text;
        }
    }
    return ParseDoubleC(text, value);
}

const char *DoubleExtent(const char *text, const char *end) {
    const char *p = text;
    bool hex = p[0] == '0' && ToUpper(static_cast<unsigned char>(p[1])) == 'X';
    if (hex || !IsDigit(static_cast<unsigned char>(*p))) {
        double ignored;
        return ParseDouble(text, end, &ignored);
    }
    // Digits, a fraction, and an exponent only when a digit follows its sign.
    while (IsDigit(static_cast<unsigned char>(*p))) ++p;
    if (*p == '.') {
        ++p;
        while (IsDigit(static_cast<unsigned char>(*p))) ++p;
    }
    if ((*p | 0x20) == 'e') {
        const char *q = p + 1;
        if (*q == '+' || *q == '-') ++q;
        if (IsDigit(static_cast<unsigned char>(*q))) {
            while (IsDigit(static_cast<unsigned char>(*q))) ++q;
            p = q;
        }
    }
    return p;
}

} // namespace ktpull
