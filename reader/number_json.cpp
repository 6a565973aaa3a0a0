// A number text of the reader's dialect as JSON text: its kind, its JSON
// form and its double (KTRNumberJson). The text's extent and form come from
// the reader's own scan (MeasureNumber), its double from the reader's own
// conversion (ParseDouble), so this routine decides only how each form is
// written as JSON.
#include <charconv>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <system_error>

#include "internal.h"

namespace ktpull {

namespace {

// Writes into out up to size - 1 bytes and counts every byte asked for.
class Sink {
public:
    Sink(char *out, uint32_t size) : out_(out && size > 0 ? out : nullptr), room_(out_ ? size - 1 : 0) {}

    void Put(char c) {
        if (length_ < room_) out_[length_] = c;
        ++length_;
    }
    void Put(const char *bytes, size_t n) {
        if (length_ < room_) {
            size_t fits = room_ - length_;
            memcpy(out_ + length_, bytes, n < fits ? n : fits);
        }
        length_ += n;
    }
    // NUL-terminates what was written; the full length.
    uint32_t Finish() {
        if (out_) out_[length_ < room_ ? length_ : room_] = '\0';
        return static_cast<uint32_t>(length_);
    }

private:
    char *out_;
    size_t room_;
    size_t length_ = 0;
};

unsigned HexDigit(unsigned char c) {
    if (IsDigit(c)) return c - '0';
    return static_cast<unsigned>(ToUpper(c) - 'A' + 10);
}

bool IsHexDigit(unsigned char c) {
    return IsDigit(c) || (ToUpper(c) >= 'A' && ToUpper(c) <= 'F');
}

// The exact decimal digits of the hexadecimal integer [p, end), which
// holds hexadecimal digits only. false when the working memory for more
// than 16 significant digits cannot be had.
bool WriteHexInteger(const char *p, const char *end, Sink &sink) {
    while (end - p > 1 && *p == '0') ++p;
    size_t n = static_cast<size_t>(end - p);
    char digits[24];
    if (n <= 16) {
        uint64_t value = 0;
        for (; p < end; ++p) value = value * 16 + HexDigit(static_cast<unsigned char>(*p));
        std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, value);
        sink.Put(digits, static_cast<size_t>(r.ptr - digits));
        return true;
    }
    // Limbs of nine decimal digits, least significant first; each step
    // takes seven hexadecimal digits (28 bits). n hexadecimal digits need
    // at most n * log10(16) + 1 < 1.21 n + 1 decimal digits.
    const uint32_t kBase = 1000000000u;
    size_t capacity = (n * 121 / 100 + 1) / 9 + 2;
    uint32_t *limbs = static_cast<uint32_t *>(malloc(capacity * sizeof(uint32_t)));
    if (!limbs) return false;
    size_t used = 0;
    size_t first = n % 7 == 0 ? 7 : n % 7;
    for (size_t taken = 0; taken < n;) {
        size_t step = taken == 0 ? first : 7;
        uint64_t carry = 0;
        for (size_t k = 0; k < step; ++k) carry = carry * 16 + HexDigit(static_cast<unsigned char>(p[taken + k]));
        uint64_t scale = uint64_t(1) << (4 * step);
        for (size_t i = 0; i < used; ++i) {
            uint64_t v = static_cast<uint64_t>(limbs[i]) * scale + carry;
            limbs[i] = static_cast<uint32_t>(v % kBase);
            carry = v / kBase;
        }
        while (carry > 0) {
            limbs[used++] = static_cast<uint32_t>(carry % kBase);
            carry /= kBase;
        }
        taken += step;
    }
    // used > 0: more than 16 significant digits make a value above 0.
    std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, limbs[used - 1]);
    sink.Put(digits, static_cast<size_t>(r.ptr - digits));
    for (size_t i = used - 1; i-- > 0;) {
        uint32_t v = limbs[i];
        for (int k = 8; k >= 0; --k) {
            digits[k] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
        sink.Put(digits, 9);
    }
    free(limbs);
    return true;
}

// The shortest decimal that reads back as the finite magnitude; from 2^53
// on with an exponent, so that the digits of an integer's plain form are
// never made up (2^60 is 1.152921504606847e+18, not 1152921504606847000).
void WriteShortest(double magnitude, Sink &sink) {
    char digits[32];
    std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, magnitude);
    if (magnitude >= 9007199254740992.0 && !memchr(digits, 'e', static_cast<size_t>(r.ptr - digits)))
        r = std::to_chars(digits, digits + sizeof digits, magnitude, std::chars_format::scientific);
    sink.Put(digits, static_cast<size_t>(r.ptr - digits));
}

// A plain decimal [p, end) (digits, an optional point and digits, an
// optional exponent) with JSON's spelling: the integer part without
// leading zeros beyond one, at least one digit on each side of a point.
// A text that is already JSON comes out unchanged.
void WriteDecimal(const char *p, const char *end, Sink &sink) {
    const char *digits = p;
    while (p < end && IsDigit(static_cast<unsigned char>(*p))) ++p;
    const char *integerEnd = p;
    while (integerEnd - digits > 1 && *digits == '0') ++digits;
    if (digits == integerEnd) sink.Put('0');
    else sink.Put(digits, static_cast<size_t>(integerEnd - digits));
    if (p < end && *p == '.') {
        const char *fraction = ++p;
        while (p < end && IsDigit(static_cast<unsigned char>(*p))) ++p;
        sink.Put('.');
        if (p == fraction) sink.Put('0');
        else sink.Put(fraction, static_cast<size_t>(p - fraction));
    }
    sink.Put(p, static_cast<size_t>(end - p));  // the exponent as it stands
}

int32_t Classify(const char *text, uint32_t length, bool negative, Sink &sink, double *value) {
    NumberScan scan = MeasureNumber(text);
    if (length == 0 || scan.end != text + length) return KTR_NUMBER_NONE;
    const char *m = scan.mantissa;
    bool plus = m > text && m[-1] == '+';
    // One sign at most: the reader's '-' or the text's own.
    if (negative && (scan.negative || plus)) return KTR_NUMBER_NONE;
    bool minus = negative || scan.negative;
    const char *end = text + length;
    double magnitude = 0.0;
    bool hex = !scan.plainDecimal && m[0] == '0' && ToUpper(static_cast<unsigned char>(m[1])) == 'X';
    bool hexInteger = false;
    if (hex) {
        hexInteger = true;
        for (const char *q = m + 2; q < end && hexInteger; ++q) hexInteger = IsHexDigit(static_cast<unsigned char>(*q));
    }
    if (value || (hex && !hexInteger)) {
        double v;
        ParseDouble(text, end, &v);
        magnitude = fabs(v);
        if (value) *value = minus ? -magnitude : magnitude;
    }
    if (!scan.plainDecimal && !hex) {
        // An infinity or a not-a-number: the scan reads nothing else.
        bool infinity = ToUpper(static_cast<unsigned char>(m[0])) == 'I';
        if (minus) sink.Put('-');
        sink.Put(infinity ? "inf" : "nan", 3);
        return infinity ? KTR_NUMBER_NON_FINITE : KTR_NUMBER_NOT_A_NUMBER;
    }
    if (hex && !hexInteger && !(magnitude <= 1.7976931348623157e308)) {
        if (minus) sink.Put('-');
        sink.Put("inf", 3);
        return KTR_NUMBER_NON_FINITE;
    }
    if (minus) sink.Put('-');
    if (!hex) {
        WriteDecimal(m, end, sink);
    } else if (!hexInteger) {
        WriteShortest(magnitude, sink);
    } else if (!WriteHexInteger(m + 2, end, sink)) {
        return KTR_NUMBER_NONE;
    }
    return KTR_NUMBER_JSON;
}

// Every text by its form, the double asked for or not.
__attribute__((noinline)) int32_t NumberJson(const char *text, uint32_t length, bool negative, char *out,
                                             uint32_t size, uint32_t *outLength, double *value) {
    int32_t kind = KTR_NUMBER_NONE;
    Sink sink(out, size);
    if (text || length == 0) {
        // The scan reads up to a NUL: a copy ends the text there.
        char small[128];
        char *copy = length < sizeof small ? small : static_cast<char *>(malloc(size_t(length) + 1));
        if (copy) {
            if (length > 0) memcpy(copy, text, length);
            copy[length] = '\0';
            kind = Classify(copy, length, negative, sink, value);
            if (copy != small) free(copy);
        }
    }
    if (kind == KTR_NUMBER_NONE) {
        if (value) *value = 0.0;
        sink = Sink(out, size);
    }
    uint32_t written = sink.Finish();
    if (outLength) *outLength = written;
    return kind;
}

} // namespace

} // namespace ktpull

using namespace ktpull;

KT_EXPORT int32_t KTRNumberJson(const char *text, uint32_t length, int32_t negative, char *out,
                                uint32_t size, uint32_t *outLength, double *value) {
    // The usual number is JSON already, with one sign at most: it is its own
    // form. (With the double asked for, the conversion below gives both.)
    uint32_t full = length + (negative ? 1 : 0);
    if (!value && out && size > full && text && IsJsonNumber(text, text + length) &&
        !(negative && text[0] == '-')) {
        out[0] = '-';
        memcpy(out + (negative ? 1 : 0), text, length);
        out[full] = '\0';
        if (outLength) *outLength = full;
        return KTR_NUMBER_JSON;
    }
    if (value) *value = 0.0;
    return NumberJson(text, length, negative != 0, out, size, outLength, value);
}
