/* Private to ktpull: the stack of value entries at the low end of the area
 * (a type code, an object member's key, a NUL; back to back from the
 * area's first byte), the white-space skip between tokens, and the one
 * push and the one pop. */
#ifndef KTPULL_STACK_H
#define KTPULL_STACK_H

#include <string.h>

#include "chars.h"
#include "record.h"
#include "scan.h"
#include "state.h"

namespace ktpull {

/* Just past the terminator of the plain entry at p (its key holds no
 * NUL). Entries are mostly a type code and a short key: one 16-byte
 * compare where the block has those bytes, else a byte loop, beats a
 * library call. */
inline char *PlainEntryEnd(char *p, const KTRDocument *doc) {
#if defined(KTJSON_SSE2)
    const char *blockEnd = doc->area + doc->areaSize + 1;
    if (blockEnd - p >= 16) {
        if (unsigned nuls = NulMask16(p)) return p + __builtin_ctz(nuls) + 1;
        return p + 16 + strlen(p + 16) + 1;
    }
#else
    (void)doc;
#endif
    return p + strlen(p) + 1;
}

/* Just past the terminator of the entry at p. kCheck false: the caller
 * knows no key holding a NUL is on the stack. */
template <bool kCheck = true>
inline char *EntryEnd(char *p, const KTRDocument *doc) {
    if (kCheck && __builtin_expect(StateOf(doc)->nulKeys != 0, 0)) {
        if (char *end = NulKeyEntryEnd(p, doc)) return end;
    }
    return PlainEntryEnd(p, doc);
}

/* The pop while keys holding a NUL are on the stack: the popped entry's
 * length is dropped, and an entry below with one is found by it. */
void PopEntryAmongNulKeys(KTRDocument *doc);

/* The refilling part of SkipWhitespace, for when the buffered input ran out. */
void SkipWhitespaceRefilling(KTRDocument *doc);

/* Skips white space, refilling as needed; the cursor then rests on a byte
 * that is not white space, or on a NUL when no more input could be had. */
inline void SkipWhitespace(KTRDocument *doc) {
    char *p = SkipSpaceRun(doc->cursor, doc->end);
    doc->cursor = p;
    if (p < doc->end && *p != '\0') return;
    SkipWhitespaceRefilling(doc);
}

/* Skips white space and '#' comments up to where a value may begin, once
 * the buffered input has run out or a comment begins. */
void SkipToValueRefilling(KTRDocument *doc);

/* The type code a value's first byte gives. */
constexpr char ClassifyValue(unsigned char c) {
    switch (c) {
    case '"': return 'S';
    case '-': case '+': case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': return 'N';
    case 'T': case 't': return 'T';
    case 'F': case 'f': return 'F';
    case 'N': case 'n': return '0';
    case '[': return 'A';
    case '{': return 'O';
    default: return '?';
    }
}

#if !defined(KTJSON_NO_FAST_PATHS)
/* ClassifyValue for every byte, looked up in place of the switch. */
struct ValueCodes {
    char code[256];
    constexpr ValueCodes() : code() {
        for (int c = 0; c < 256; ++c) code[c] = ClassifyValue(static_cast<unsigned char>(c));
    }
};
inline constexpr ValueCodes kValueCodes{};
#endif

/* Classifies the value at the cursor and applies the first byte's effect:
 * an opening quote and a '-' are consumed (the sign sets negative), and an
 * opening bracket becomes a comma so that the first child follows a comma
 * like every later one. */
inline char TakeValueStart(KTRDocument *doc) {
    unsigned char c = CursorByte(doc);
#if !defined(KTJSON_NO_FAST_PATHS)
    char code = kValueCodes.code[c];
#else
    char code = ClassifyValue(c);
#endif
    if (c == '"') {
        doc->cursor += 1;
    } else if (c == '-') {
        doc->cursor += 1;
        doc->negative = 1;
    } else if (code == 'A' || code == 'O') {
        *doc->cursor = ',';
    }
    return code;
}

/* Pushes the next value's entry at the stack end and types it: 0, or -1 at
 * the depth limit (the caller finishes the document). A waiting key's
 * entry already stands at the stack end and is taken over. stackEnd, when
 * not NULL, is the stack end the caller already knows (EntryEnd of top). */
template <bool kCheck = true>
__attribute__((always_inline)) inline int32_t PushValue(KTRDocument *doc, char *stackEnd = nullptr) {
#if defined(KTJSON_NO_FAST_PATHS)
    stackEnd = nullptr;
#endif
    char *entry = stackEnd ? stackEnd : EntryEnd<kCheck>(doc->top, doc);
    doc->top = entry;
    doc->depth += 1;
    doc->balance += 1;
    doc->negative = 0;
    if (doc->depth >= doc->maxDepth) return -1;
    // A waiting key's entry already ends where it should; otherwise the
    // entry's terminator, and while refills run a provisional type code,
    // keep the stack end defined.
    if (!doc->keyEnd) entry[1] = '\0';
    char *p = SkipSpaceRun(doc->cursor, doc->end);
    doc->cursor = p;
    if (p >= doc->end || *p == '\0' || *p == '#') {
        if (!doc->keyEnd) entry[0] = '?';
        SkipToValueRefilling(doc);
    }
    entry[0] = TakeValueStart(doc);
    return 0;
}

/* Drops the top entry; popping the base entry finishes the document.
 * below, when not NULL, is the entry under top as the caller knows it. */
template <bool kCheck = true>
inline void PopEntry(KTRDocument *doc, char *below = nullptr) {
    char *top = doc->top;
    if (!top || top == doc->area) {
        doc->top = nullptr;
        return;
    }
    if (kCheck && __builtin_expect(StateOf(doc)->nulKeys != 0, 0)) {
        PopEntryAmongNulKeys(doc);
        return;
    }
#if !defined(KTJSON_NO_FAST_PATHS)
    if (below) {
        doc->top = below;
        doc->balance -= 1;
        doc->depth -= 1;
        return;
    }
#else
    (void)below;
#endif
    // The previous entry's terminator is the byte below top; the entry
    // begins just after the NUL before that, or at the area's start.
    char *p = top - 2;  // the previous entry's last byte: its type code or key
    if (p > doc->area && p[-1] != '\0') {
#if defined(KTJSON_SSE2)
        // A keyed entry: the sixteen stack bytes below hold the NUL before it
        // unless its key is long.
        if (p - doc->area >= 16) {
            if (unsigned nuls = NulMask16(p - 16)) p = p - 16 + (32 - __builtin_clz(nuls));
        }
#endif
        while (p > doc->area && p[-1] != '\0') --p;
    }
    doc->top = p;
    doc->balance -= 1;
    doc->depth -= 1;
}

} // namespace ktpull

#endif
