// Numbers, booleans and null: converted where they lie, then consumed with
// the white space after them, and their entry popped.
#include <string.h>

#include "internal.h"

namespace ktpull {

namespace {

// Converts the text at the cursor as kind says; returns where the
// conversion stopped (the cursor when nothing was converted).
const char *ConvertAtCursor(void *result, int kind, KTRDocument *doc) {
    const char *text = doc->cursor;
    switch (kind) {
    case kUInt32:
        return ParseULong32(text, static_cast<uint32_t *>(result));
    case kInt64:
        return ParseInt64(text, static_cast<int64_t *>(result));
    case kUInt64:
        return ParseUInt64(text, static_cast<uint64_t *>(result));
    case kDouble:
        if (!result) return DoubleExtent(text, doc->end);
        return ParseDouble(text, doc->end, static_cast<double *>(result));
    case kIntOrDouble: {
        IntOrDoubleResult *r = static_cast<IntOrDoubleResult *>(result);
        uint32_t integer;
        const char *stop = ParseULong32(text, &integer);
        r->isDouble = 0;
        r->integer = integer;
        if (*stop == '.') {
            r->isDouble = 1;
            stop = ParseDouble(text, doc->end, &r->value);
        }
        return stop;
    }
    default:
        return ParseLong32(text, static_cast<int32_t *>(result));
    }
}

// Digits, letters, '.', '+' and '-' could continue a number cut by the end
// of the buffered input.
bool CouldContinueNumber(unsigned char c) { return IsAlnum(c) || c == '.' || c == '+' || c == '-'; }

// Whether the text from stop on could still continue the number: when
// nothing was converted, the white space the conversion skips counts too.
bool RunReachesEnd(const char *stop, const char *start) {
    const char *p = stop;
    if (p == start) {
        while (IsSpace(static_cast<unsigned char>(*p))) ++p;
    }
    while (CouldContinueNumber(static_cast<unsigned char>(*p))) ++p;
    return *p == '\0';
}

} // namespace

void ConvertNumber(void *result, int kind, KTRDocument *doc, NumberText *text) {
    if (doc->top && doc->top[0] == 'N') {
        if (kind < kInt32 || kind > kIntOrDouble) kind = kInt32;
        const char *stop = ConvertAtCursor(result, kind, doc);
        unsigned char after = static_cast<unsigned char>(*stop);
        // The number may have been cut by the end of the buffered input:
        // read on while what could continue it reaches that end.
        if (after == ']' || after == '}') {
            // No conversion reads past a closing bracket, and the refill keeps
            // the text up to it: converting again would give the same value
            // and the same extent. The refill itself is still due.
            size_t extent = static_cast<size_t>(stop - doc->cursor);
            RefillBuffer(doc);
            stop = doc->cursor + extent;
        } else if (stop == doc->cursor || after == '\0' || (after != ',' && !IsSpace(after))) {
            for (;;) {
                int32_t r = RefillBuffer(doc);
                stop = ConvertAtCursor(result, kind, doc);
                if (r > 0 && RunReachesEnd(stop, doc->cursor)) continue;
                break;
            }
        }
        if (text) {
            size_t length = static_cast<size_t>(stop - doc->cursor);
            text->length = static_cast<uint32_t>(length);
            if (text->buffer && text->size > 0) {
                size_t copied = length < text->size - 1 ? length : text->size - 1;
                memcpy(text->buffer, doc->cursor, copied);
                text->buffer[copied] = '\0';
            }
        }
        doc->cursor = const_cast<char *>(stop);
        SkipWhitespace(doc);
    }
    PopEntry(doc);
}

} // namespace ktpull

using namespace ktpull;

KT_EXPORT int32_t KTRInt32(KTRDocument *doc) {
    int32_t value = 0;
    if (doc) ConvertNumber(&value, kInt32, doc);
    return value;
}

KT_EXPORT uint32_t KTRUInt32(KTRDocument *doc) {
    uint32_t value = 0;
    if (doc) ConvertNumber(&value, kUInt32, doc);
    return value;
}

KT_EXPORT int64_t KTRInt64(KTRDocument *doc) {
    int64_t value = 0;
    if (doc) ConvertNumber(&value, kInt64, doc);
    return value;
}

KT_EXPORT uint64_t KTRUInt64(KTRDocument *doc) {
    uint64_t value = 0;
    if (doc) ConvertNumber(&value, kUInt64, doc);
    return value;
}

KT_EXPORT double KTRDouble(KTRDocument *doc) {
    double value = 0.0;
    if (!doc) return value;
    // The usual number: a plain decimal ending on a comma or white space,
    // with the white space after it buffered. Nothing is due but taking it.
    const char *p = doc->cursor;
    if (doc->top && doc->top[0] == 'N' && IsDigit(static_cast<unsigned char>(p[0])) &&
        !(p[0] == '0' && (p[1] | 0x20) == 'x')) {
        if (const char *stop = FastDecimal(p, &value)) {
            unsigned char after = static_cast<unsigned char>(*stop);
            char *next = SkipSpaceRun(const_cast<char *>(stop), doc->end);
            if ((after == ',' || IsSpace(after)) && next < doc->end && *next != '\0') {
                doc->cursor = next;
                PopEntry(doc);
                return value;
            }
        }
        value = 0.0;
    }
    ConvertNumber(&value, kDouble, doc);
    return value;
}

KT_EXPORT int32_t KTRIntOrDouble(KTRDocument *doc, uint64_t *integer, double *value) {
    IntOrDoubleResult r = {0, 0, 0.0};
    if (doc) ConvertNumber(&r, kIntOrDouble, doc);
    if (r.isDouble) {
        if (integer) {
            // Truncated toward zero; what no 64-bit unsigned integer holds is
            // clamped instead of converted undefined.
            if (!(r.value >= 0.0)) {
                *integer = 0;
            } else if (r.value >= 18446744073709551616.0) {
                *integer = UINT64_MAX;
            } else {
                *integer = static_cast<uint64_t>(r.value);
            }
        }
        if (value) *value = r.value;
        return 1;
    }
    if (integer) *integer = r.integer;
    if (value) *value = static_cast<double>(r.integer);
    return 0;
}

KT_EXPORT int32_t KTRNegative(KTRDocument *doc) { return doc ? doc->negative : 0; }

KT_EXPORT int32_t KTRBoolean(KTRDocument *doc) { return doc ? TakeLiteral(doc) : 0; }

int32_t ktpull::TakeLiteral(KTRDocument *doc) {
    int32_t result = 0;
    char code = doc->top ? doc->top[0] : '\0';
    if (code == 'T' || code == 'F' || code == '0') {
        result = code != 'F';
        // The whole run of letters and digits is the literal, unchecked.
        for (;;) {
            char *p = doc->cursor;
            while (p < doc->end && IsAlnum(static_cast<unsigned char>(*p))) ++p;
            doc->cursor = p;
            if (p < doc->end && *p != '\0') break;
            if (RefillBuffer(doc) <= 0) break;
        }
        SkipWhitespace(doc);
    }
    PopEntry(doc);
    return result;
}

KT_EXPORT uint32_t KTRNumberText(char *buffer, uint32_t size, KTRDocument *doc) {
    if (!doc) return 0;
    NumberText text = {buffer, size, 0};
    ConvertNumber(nullptr, kDouble, doc, &text);
    return text.length;
}
