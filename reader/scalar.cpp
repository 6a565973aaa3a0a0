// Numbers, booleans and null: converted where they lie, then consumed with
// the white space after them, and their entry popped.
#include <string.h>

#include "internal.h"

namespace ktpull {

namespace {

// Converts the text at the cursor as kind says; returns where the number
// ends (the cursor when nothing was converted). Every kind consumes the
// number as far as the double conversion reaches, so an integer reader
// leaves no fraction or exponent behind; the integer kinds still return
// what their own conversion gives.
__attribute__((always_inline)) inline const char *ConvertAtCursor(void *result, int kind, KTRDocument *doc) {
    const char *text = doc->cursor;
    const char *stop;
    switch (kind) {
    case kDouble:
        if (!result) return DoubleExtent(text, doc->end);
        return ParseDouble(text, doc->end, static_cast<double *>(result));
    case kIntOrDouble: {
        // A double whenever the double conversion reaches further than the
        // unsigned one: "1.5", "1e2" and "08" are doubles, "0x1A" and "017"
        // integers.
        IntOrDoubleResult *r = static_cast<IntOrDoubleResult *>(result);
        uint32_t integer;
        stop = ParseULong32(text, &integer);
        r->isDouble = 0;
        r->integer = integer;
        double value;
        const char *whole = ParseDouble(text, doc->end, &value);
        if (whole > stop) {
            r->isDouble = 1;
            r->value = value;
            stop = whole;
        }
        return stop;
    }
    case kUInt32:
        stop = ParseULong32(text, static_cast<uint32_t *>(result));
        break;
    case kInt64:
        stop = ParseInt64(text, static_cast<int64_t *>(result));
        break;
    case kUInt64:
        stop = ParseUInt64(text, static_cast<uint64_t *>(result));
        break;
    default:
        stop = ParseLong32(text, static_cast<int32_t *>(result));
        break;
    }
    const char *whole = DoubleExtent(text, doc->end);
    return whole > stop ? whole : stop;
}

} // namespace

bool ConvertNumber(void *result, int kind, KTRDocument *doc, NumberText *text) {
    if (doc->top && doc->top[0] == 'N') {
        if (kind < kInt32 || kind > kIntOrDouble) kind = kInt32;
        const char *stop = ConvertAtCursor(result, kind, doc);
        // A number is complete once a byte that cannot continue it follows
        // inside the buffered input; only a run reaching the end of that
        // input asks the source for more, and again while it still does.
        if (RunReachesEnd(stop, doc->cursor)) {
            for (;;) {
                int32_t r = RefillBuffer(doc);
                stop = ConvertAtCursor(result, kind, doc);
                if (r > 0 && RunReachesEnd(stop, doc->cursor)) continue;
                if (r == 0 && RunReachesEnd(stop, doc->cursor)) {
                    // The area cannot hold the number's text and what could
                    // still continue it: no shorter number is returned.
                    Halt(doc, KTR_FAULT_ROOM_NUMBER, doc->cursor);
                    return false;
                }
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
        // A top-level number of which nothing converts ("+") must not be
        // begun again at the same byte by a stream.
        if (stop == doc->cursor && doc->depth == 1) StateOf(doc)->flags |= kTopStalled;
        // Only the white space already buffered: the value is complete, and
        // KTRNext skips the rest before it looks for what follows.
        doc->cursor = SkipSpaceRun(const_cast<char *>(stop), doc->end);
    }
    PopEntry(doc);
    return true;
}

} // namespace ktpull

using namespace ktpull;

KT_EXPORT int32_t KTRInt32(KTRDocument *doc) {
    int32_t value = 0;
    if (doc && !ConvertNumber(&value, kInt32, doc)) value = 0;
    return value;
}

KT_EXPORT uint32_t KTRUInt32(KTRDocument *doc) {
    uint32_t value = 0;
    if (doc && !ConvertNumber(&value, kUInt32, doc)) value = 0;
    return value;
}

KT_EXPORT int64_t KTRInt64(KTRDocument *doc) {
    int64_t value = 0;
    if (doc && !ConvertNumber(&value, kInt64, doc)) value = 0;
    return value;
}

KT_EXPORT uint64_t KTRUInt64(KTRDocument *doc) {
    uint64_t value = 0;
    if (doc && !ConvertNumber(&value, kUInt64, doc)) value = 0;
    return value;
}

KT_EXPORT double KTRDouble(KTRDocument *doc) {
    double value = 0.0;
    if (doc && !ConvertNumber(&value, kDouble, doc)) value = 0.0;
    return value;
}

KT_EXPORT int32_t KTRIntOrDouble(KTRDocument *doc, uint64_t *integer, double *value) {
    IntOrDoubleResult r = {0, 0, 0.0};
    if (doc && !ConvertNumber(&r, kIntOrDouble, doc)) r = {0, 0, 0.0};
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
            int32_t r = RefillBuffer(doc);
            if (r == 0) {
                Halt(doc, KTR_FAULT_ROOM_NUMBER, doc->cursor);
                return 0;
            }
            if (r < 0) break;
        }
        doc->cursor = SkipSpaceRun(doc->cursor, doc->end);
    }
    PopEntry(doc);
    return result;
}

KT_EXPORT uint32_t KTRNumberText(char *buffer, uint32_t size, KTRDocument *doc) {
    if (!doc) return 0;
    NumberText text = {buffer, size, 0};
    if (!ConvertNumber(nullptr, kDouble, doc, &text)) {
        if (buffer && size > 0) buffer[0] = '\0';
        return 0;
    }
    return text.length;
}
