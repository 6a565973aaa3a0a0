// Walking arrays and objects: KTRNext pushes each child of the container
// being walked, captures its key, and consumes whatever the host left
// unread on the way. This loop is the one walk: the next child, a value
// the host did not read and a nested container being skipped all go
// through the same steps and the same push, pop and value routines.
#include <string.h>

#include "internal.h"

namespace ktpull {

namespace {

// Copies take bytes of a key piece down into its entry (the piece may lie
// just above); returns the first NUL copied, if any.
char *CopyKeyBytes(char *to, const char *from, uint32_t take) {
#if !defined(KTJSON_NO_FAST_PATHS)
    // Keys are short: eight, four, two and one bytes at a time, each word
    // read before it is stored; to lies below from, so the copy never reads
    // what it wrote. A NUL is looked for only in a word that holds one.
    bool hasNul = false;
    uint32_t i = 0;
    for (; i + 8 <= take; i += 8) {
        uint64_t word;
        memcpy(&word, from + i, 8);
        memcpy(to + i, &word, 8);
        hasNul |= ((word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull) != 0;
    }
    if (i + 4 <= take) {
        uint32_t word;
        memcpy(&word, from + i, 4);
        memcpy(to + i, &word, 4);
        hasNul |= ((word - 0x01010101u) & ~word & 0x80808080u) != 0;
        i += 4;
    }
    for (; i < take; ++i) {
        char c = from[i];
        to[i] = c;
        hasNul |= c == '\0';
    }
    return hasNul ? static_cast<char *>(memchr(to, '\0', take)) : nullptr;
#else
    memmove(to, from, take);
    return static_cast<char *>(memchr(to, '\0', take));
#endif
}

#if !defined(KTJSON_NO_FAST_PATHS)
// Moves take bytes down from from to to (to < from, the ranges may overlap)
// in a few word moves: the first and last words of a short key, read before
// anything is stored.
inline void MoveShortDown(char *to, const char *from, uint32_t take) {
    if (take >= 8) {
        uint64_t last;
        memcpy(&last, from + take - 8, 8);
        for (uint32_t i = 0; i + 8 <= take; i += 8) {
            uint64_t word;
            memcpy(&word, from + i, 8);
            memcpy(to + i, &word, 8);
        }
        memcpy(to + take - 8, &last, 8);
    } else if (take >= 4) {
        uint32_t first, last;
        memcpy(&first, from, 4);
        memcpy(&last, from + take - 4, 4);
        memcpy(to, &first, 4);
        memcpy(to + take - 4, &last, 4);
    } else {
        for (uint32_t i = 0; i < take; ++i) to[i] = from[i];
    }
}
#endif

// The usual key, without escape and with its closing quote buffered,
// read in one search as the string routines read it at a closing quote:
// the quote becomes the terminator, the bytes behind it up to the next
// delimiter are dropped, the key's entry is popped back to parent, and a
// captured key is cut to maxKeyLength bytes. false for any other key (the
// general steps then read it), and always without fast paths.
inline bool TakePlainKey(char *entry, char *parent, bool capture, uint32_t maxKeyLength,
                         KTRDocument *doc) {
#if !defined(KTJSON_NO_FAST_PATHS)
    char *quote = FindStringStop(doc->cursor, doc->end);
    if (quote >= doc->end || *quote != '"') return false;
    char *piece = doc->cursor;
    uint32_t length = static_cast<uint32_t>(quote - piece);
    doc->cursor = SkipStringTail(quote + 1, doc->end);
    *quote = '\0';
    PopEntry(doc, parent);
    if (capture) {
        char *key = entry + 1;
        uint32_t take = length < maxKeyLength ? length : maxKeyLength;
        MoveShortDown(key, piece, take);  // the search stopped at the first NUL
        key[take] = '\0';
        doc->keyEnd = key + take + 1;
    }
    return true;
#else
    (void)entry, (void)parent, (void)capture, (void)maxKeyLength, (void)doc;
    return false;
#endif
}

// Captures the key of the member whose entry is on top into that entry,
// cut to maxKeyLength bytes. A piece ended by an escape that the buffered
// input cut short is followed by more pieces, so the key does not depend
// on how the source delivers it.
void CaptureKey(char *entry, uint32_t maxKeyLength, KTRDocument *doc) {
    char *key = entry + 1;
    uint32_t captured = 0;
    for (;;) {
        int32_t complete = 1;
        uint32_t length = 0;
        char *piece = ReadStringPiece(&complete, &length, doc);
        if (!piece) return;
        uint32_t room = maxKeyLength - captured;
        uint32_t take = length < room ? length : room;
        char *nul = CopyKeyBytes(key + captured, piece, take);
        if (nul) {
            doc->keyEnd = nul + 1;  // a key holding a NUL ends there
            return;
        }
        captured += take;
        key[captured] = '\0';
        doc->keyEnd = key + captured + 1;
        if (complete || !doc->savedChar || captured >= maxKeyLength) return;
    }
}

// The key's reader stopped at the next delimiter; read on only when the
// buffered input ends before one.
void SeekColon(KTRDocument *doc) {
    while (CursorByte(doc) == '\0') {
        if (RefillBuffer(doc) <= 0) return;
        doc->cursor = SkipSpaceRun(doc->cursor, doc->end);
    }
}

// A container ends at the first byte after a child that is not a comma;
// only its own brackets end it cleanly. After the top level, anything but
// white space trails the document.
void EndContainerAtNonComma(KTRDocument *doc) {
    char *top = doc->top;
    if ((top[0] != 'A' && top[0] != 'O') || CursorByte(doc) == ',') return;
    unsigned char byte = CursorByte(doc);
    if (top != doc->area && byte != ']' && byte != '}') doc->balance += 1;
    if (doc->cursor < doc->end) doc->cursor += 1;
    PopEntry(doc);
    if (!doc->top && doc->depth == 0) {
        SkipWhitespace(doc);
        if (CursorByte(doc) != '\0') doc->balance = -1;
    }
}

char *Finish(KTRDocument *doc) {
    doc->top = nullptr;
    return nullptr;
}

} // namespace

} // namespace ktpull

using namespace ktpull;

KT_EXPORT char *KTRNext(char *container, uint32_t maxKeyLength, KTRDocument *doc) {
    if (!doc || !doc->top) return nullptr;
    char *walked = container ? container : doc->area;
    // Children of the walked container are the entries pushed here; an entry
    // pushed anywhere else belongs to a value being skipped.
    char *childPosition = EntryEnd(walked, doc);
    // While the walked container, on top at the start, stays on top, the
    // stack ends at childPosition; a handle below the top may be stale.
    char *walkedEnd = doc->top == walked ? childPosition : nullptr;

    for (;;) {
        ResumeSavedChar(doc);
        SkipWhitespace(doc);
        char *parent = doc->top;
        switch (parent[0]) {
        case 'T': case 'F': case '0':
            TakeLiteral(doc);
            break;
        case 'N':
            ConvertNumber(nullptr, kDouble, doc);  // only its extent matters
            break;
        case 'S':
            // No room to read on: the walk cannot go anywhere.
            if (!SkipString(doc)) return Finish(doc);
            break;
        case 'A': case 'O':
            if (CursorByte(doc) == ',') {
                doc->cursor += 1;
                if (PushValue(doc, parent == walked ? walkedEnd : nullptr) < 0) return Finish(doc);
                char *entry = doc->top;
                if (entry[0] == 'S' && parent[0] == 'O') {
                    // A member: its key, the colon, then its value.
                    bool capture = entry == childPosition;
                    if (!TakePlainKey(entry, parent, capture, maxKeyLength, doc)) {
                        if (capture) CaptureKey(entry, maxKeyLength, doc);
                        if (!SkipString(doc)) return Finish(doc);
                    }
                    SeekColon(doc);
                    if (CursorByte(doc) == ':') {
                        doc->cursor += 1;
                        // Back on parent, the value's entry goes where the key's went.
                        if (PushValue(doc, doc->top == parent ? entry : nullptr) < 0) return Finish(doc);
                        doc->keyEnd = nullptr;
                        if (doc->top == childPosition) return doc->top;
                    } else {
                        doc->keyEnd = nullptr;  // no colon: the member is dropped
                    }
                } else if (entry[0] == '?') {
                    PopEntry(doc);  // an empty element or member
                } else if (entry == childPosition && parent[0] == 'A') {
                    return entry;
                }
            }
            EndContainerAtNonComma(doc);
            break;
        default:
            return Finish(doc);
        }
        if (!doc->top || doc->top < walked) return nullptr;
    }
}
