// The usual next child of the walked container in one pass: a comma, for
// an object member a key without escapes and its colon, and the value's
// first byte, all buffered.
//
// The pushes, the key capture, the pop of the key's entry and the second
// push make the same changes KTRNext's general steps make. Everything is
// checked before the first byte is written, so a refusal leaves the record
// untouched for the general steps.
#include "internal.h"

namespace ktpull {

namespace {

// The type code a value's first byte gives; '\0' for one that is not
// handled here.
char CodeOf(char c) {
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

// Where white space skipping from p stops, when that is a buffered byte.
char *ValueStart(char *p, char *end) {
    p = SkipSpaceRun(p, end);
    return p < end && *p != '\0' && *p != '#' ? p : nullptr;
}

} // namespace

char *NextChild(char *walked, char *child, uint32_t maxKeyLength, KTRDocument *doc) {
    char *top = doc->top;
    if (top != walked || doc->savedChar || doc->keyEnd) return nullptr;
    if (top[0] != 'A' && top[0] != 'O') return nullptr;
    // Every entry begins at the stack end; a container handle the walk has
    // closed may name bytes a later push rewrote, and then its children
    // no longer begin at its child position.
    if (EntryEnd(top, doc) != child) return nullptr;
    if (doc->depth + 1 >= doc->maxDepth) return nullptr;
    char *end = doc->end;
    char *comma = SkipSpaceRun(doc->cursor, end);
    if (comma >= end || *comma != ',') return nullptr;
    char *value = ValueStart(comma + 1, end);
    if (!value) return nullptr;

    if (top[0] == 'O') {
        if (*value != '"') return nullptr;
        char *key = value + 1;
        char *quote = FindStringStop(key, end);
        if (quote >= end || *quote != '"') return nullptr;
        char *colon = quote + 1;
        while (colon < end && !EndsStringTail(*colon)) ++colon;
        if (colon >= end || *colon != ':') return nullptr;
        value = ValueStart(colon + 1, end);
        if (!value) return nullptr;

        // The key's piece ends at its quote; a copy of its first
        // maxKeyLength bytes goes behind the entry's type byte, below the
        // piece, and waits there for the value's push.
        *quote = '\0';
        uint32_t length = static_cast<uint32_t>(quote - key);
        uint32_t take = length < maxKeyLength ? length : maxKeyLength;
        char *to = child + 1;
        // Eight bytes at a time: each word is read before it is stored and
        // the copy goes downwards, so the overlap with the piece is safe.
        uint32_t i = 0;
        for (; i + 8 <= take; i += 8) {
            uint64_t word;
            memcpy(&word, key + i, 8);
            memcpy(to + i, &word, 8);
        }
        for (; i < take; ++i) to[i] = key[i];
        to[take] = '\0';
    } else {
        if (CodeOf(*value) == '?') return nullptr;  // dropped: general steps
        child[1] = '\0';
    }

    char code = CodeOf(*value);
    child[0] = code;
    doc->top = child;
    doc->depth += 1;
    doc->balance += 1;
    doc->negative = 0;
    doc->cursor = value;
    if (code == 'S') {
        doc->cursor += 1;
    } else if (*value == '-') {
        doc->cursor += 1;
        doc->negative = 1;
    } else if (code == 'A' || code == 'O') {
        *value = ',';
    }
    return child;
}

} // namespace ktpull
