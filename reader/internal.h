/* Private to ktpull: the routines the reader's files share, and the C
 * locale's character classes (the host's locale never changes how JSON
 * text is read). */
#ifndef KTPULL_INTERNAL_H
#define KTPULL_INTERNAL_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "ktexport.h"
#include "ktpull.h"
#include "scan.h"
#include "simd.h"

namespace ktpull {

/* The six bytes the C locale counts as white space. */
inline bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool IsAlpha(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool IsAlnum(unsigned char c) { return IsDigit(c) || IsAlpha(c); }
inline unsigned char ToUpper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 0x20 : c; }

/* Where the bytes after a string's closing quote stop being dropped. */
inline bool EndsStringTail(char c) { return c == '\0' || c == ':' || c == ',' || c == ']' || c == '}'; }

/* Last byte of the block: input is stored below it, its terminator at it
 * at the latest. */
inline char *Limit(KTRDocument *doc) { return doc->area + doc->areaSize; }

/* The byte at the cursor; a cursor past the buffered input reads as its
 * terminator, so nothing ever looks at the stale bytes beyond end. */
inline unsigned char CursorByte(const KTRDocument *doc) {
    return doc->cursor < doc->end ? static_cast<unsigned char>(*doc->cursor) : 0;
}

/* Compacts the unread input down to the stack's floor and appends what the
 * read callback delivers. keep bytes from the cursor are kept whatever they
 * hold (decoded string bytes, which may contain NULs); the buffered input
 * ends at the first NUL after them. Returns the byte count read, 0 when
 * there is no room, -1 once the input has ended. */
int32_t RefillBuffer(KTRDocument *doc, size_t keep = 0);

/* Just past the terminator of the entry at p. Entries are mostly a type
 * code and a short key: one 16-byte compare where the block has those
 * bytes, else a byte loop, beats a library call. */
inline char *EntryEnd(char *p, const KTRDocument *doc) {
#if defined(KTJSON_SSE2)
    const char *blockEnd = doc->area + doc->areaSize + 1;
    if (blockEnd - p >= 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        unsigned nuls = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
        if (nuls) return p + __builtin_ctz(nuls) + 1;
        return p + 16 + strlen(p + 16) + 1;
    }
#else
    (void)doc;
#endif
    for (int i = 0; i < 16; ++i)
        if (p[i] == '\0') return p + i + 1;
    return p + 16 + strlen(p + 16) + 1;
}

/* The refilling part of SkipWhitespace, for when the buffered input ran out. */
void SkipWhitespaceRefilling(KTRDocument *doc);

/* Skips white space, refilling as needed; the cursor then rests on a byte
 * that is not white space, or on a NUL when no more input could be had.
 * Inline: it runs between every two tokens, mostly over one space or none. */
inline void SkipWhitespace(KTRDocument *doc) {
    char *p = SkipSpaceRun(doc->cursor, doc->end);
    doc->cursor = p;
    if (p < doc->end && *p != '\0') return;
    SkipWhitespaceRefilling(doc);
}

/* Classifies the next value and pushes its entry: 0, or -1 at the depth
 * limit (the caller finishes the document). */
int32_t PushValue(KTRDocument *doc);
/* PushValue for a caller that knows the stack end (EntryEnd of top). */
int32_t PushValueAt(char *entry, KTRDocument *doc);

/* Drops the top entry; popping the base entry finishes the document. */
inline void PopEntry(KTRDocument *doc) {
    char *top = doc->top;
    if (!top || top == doc->area) {
        doc->top = nullptr;
        return;
    }
    // The previous entry's terminator is the byte below top; the entry
    // begins just after the NUL before that, or at the area's start.
    char *p = top - 2;  // the previous entry's last byte: its type code or key
    if (p > doc->area && p[-1] != '\0') {
#if defined(KTJSON_SSE2)
        // A keyed entry: the sixteen stack bytes below hold the NUL before it
        // unless its key is long.
        if (p - doc->area >= 16) {
            __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p - 16));
            unsigned nuls = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
            if (nuls) p = p - 16 + (32 - __builtin_clz(nuls));
        }
#endif
        while (p > doc->area && p[-1] != '\0') --p;
    }
    doc->top = p;
    doc->balance -= 1;
    doc->depth -= 1;
}

/* Conversion kinds of ConvertNumber. */
enum NumberKind : int {
    kInt32 = 0,
    kUInt32 = 1,
    kInt64 = 2,
    kUInt64 = 3,
    kDouble = 4,
    kIntOrDouble = 5,
};

struct IntOrDoubleResult {
    int32_t isDouble;
    uint64_t integer;
    double value;
};

/* Where ConvertNumber copies the text its last conversion consumed. */
struct NumberText {
    char *buffer;
    uint32_t size;
    uint32_t length; /* full length of the text */
};

/* Converts the number on top (if any) into *result as kind says, consumes
 * it and the white space after it, and pops the top entry. With result
 * NULL the double kind only measures the number's extent. */
void ConvertNumber(void *result, int kind, KTRDocument *doc, NumberText *text = nullptr);

/* KTRStringEx and KTRBoolean (for a document that is not NULL), called
 * directly from inside the library. */
char *ReadStringPiece(int32_t *complete, uint32_t *length, KTRDocument *doc);
int32_t TakeLiteral(KTRDocument *doc);

/* KTRNext's usual step on the walked container at top: pushes the next
 * child at childPosition (with its key) and returns it; NULL, having
 * changed nothing, when the general steps must do it. */
char *NextChild(char *walked, char *childPosition, uint32_t maxKeyLength, KTRDocument *doc);

/* Consumes what lies inside the container on top, when that is deeper than
 * the walked one, as KTRNext would, as far as it can without a refill;
 * leaves the record where KTRNext's own loop carries on. */
void SkipNested(char *walked, KTRDocument *doc);

/* Skips the string on top undecoded: 1 when done (or no string is on top),
 * 0 when there was no room to read further. */
int32_t SkipString(KTRDocument *doc);

/* Locale-independent conversions of a NUL-terminated text with the C
 * library's base-0 and floating-point rules; each returns where it
 * stopped (text itself when nothing was converted). */
const char *ParseLong32(const char *text, int32_t *value);
const char *ParseULong32(const char *text, uint32_t *value);
const char *ParseInt64(const char *text, int64_t *value);
const char *ParseUInt64(const char *text, uint64_t *value);
const char *ParseDouble(const char *text, const char *end, double *value);
/* ParseDouble's exact fast path for a plain decimal at text (no space, sign
 * or hexadecimal prefix); NULL when the full conversion is needed. */
const char *FastDecimal(const char *text, double *magnitude);
/* Where ParseDouble would stop, without working out the value. */
const char *DoubleExtent(const char *text, const char *end);

} // namespace ktpull

#endif
