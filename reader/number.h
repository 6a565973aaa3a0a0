/* Private to ktpull: the number grammar and conversions, with the C
 * library's rules (base-0 integers with clamping, the full floating-point
 * syntax) but independent of the host's locale. Every text is read up to
 * the NUL that ends the buffered input. */
#ifndef KTPULL_NUMBER_H
#define KTPULL_NUMBER_H

#include <stdint.h>

#include "chars.h"

namespace ktpull {

/* What the double conversion reads of a text: its extent, and for the
 * common plain decimal (digits, an optional fraction and exponent) the
 * significand and the power of ten, so that no second pass is needed. */
struct NumberScan {
    const char *end;        /* where the double conversion stops; the text itself when nothing */
    const char *mantissa;   /* the first byte after white space and sign */
    bool negative;          /* the sign was '-' */
    bool plainDecimal;      /* else hexadecimal, infinity or not-a-number: the library's */
    bool exactDigits;       /* significand holds every significant digit (19 at most) */
    uint64_t significand;
    int exponent;           /* the value is significand * 10^exponent */
};

/* Where the double conversion of text stops, without working out the value:
 * the one scan of a number's text (number.cpp), which the conversions use
 * too. end, when not NULL, is the buffered input's terminator (see
 * ParseDouble). */
const char *DoubleExtent(const char *text, const char *end = nullptr);

/* The same scan without the value: extent, sign and form (plainDecimal,
 * mantissa) of the number text at text, read up to its NUL. */
NumberScan MeasureNumber(const char *text);

/* Whether [p, end) is exactly one number of JSON's grammar (RFC 8259); no
 * byte outside the range is read. */
bool IsJsonNumber(const char *p, const char *end);

/* Conversions; each returns where it stopped (text itself when nothing was
 * converted). */
const char *ParseLong32(const char *text, int32_t *value);
const char *ParseULong32(const char *text, uint32_t *value);
const char *ParseInt64(const char *text, int64_t *value);
const char *ParseUInt64(const char *text, uint64_t *value);
/* end: the end of the buffered input, past which no conversion reads. */
const char *ParseDouble(const char *text, const char *end, double *value);

/* Whether the run of bytes that could continue a number, from where its
 * conversion stopped, reaches the end of the buffered input (its first
 * NUL). When nothing was converted (stop is start), the white space the
 * conversion skips belongs to the run. */
inline bool RunReachesEnd(const char *stop, const char *start) {
    const char *p = stop;
    if (p == start) {
        while (IsSpace(static_cast<unsigned char>(*p))) ++p;
    }
    while (CouldContinueNumber(static_cast<unsigned char>(*p))) ++p;
    return *p == '\0';
}

} // namespace ktpull

#endif
