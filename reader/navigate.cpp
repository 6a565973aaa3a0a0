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
__attribute__((always_inline)) inline void MoveShortDown(char *to, const char *from, uint32_t take) {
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
template <bool kCheck>
inline bool TakePlainKey(char *entry, char *parent, bool capture, uint32_t maxKeyLength,
                         KTRDocument *doc) {
#if !defined(KTJSON_NO_FAST_PATHS)
    char *quote = FindStringStop(doc->cursor, doc->end);
    if (quote >= doc->end || *quote != '"') return false;
    char *piece = doc->cursor;
    uint32_t length = static_cast<uint32_t>(quote - piece);
    doc->cursor = SkipStringTail(quote + 1, doc, true);
    *quote = '\0';
    PopEntry<kCheck>(doc, parent);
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
// cut to maxKeyLength bytes, piece by piece: a piece ends where the area
// or the buffered input does, and the copy frees the room the next one
// needs, so the key does not depend on how the source delivers it. A key
// holding a NUL is kept whole: its length is kept once its value is pushed.
void CaptureKey(char *entry, uint32_t maxKeyLength, KTRDocument *doc) {
    char *key = entry + 1;
    uint32_t captured = 0;
    bool hasNul = false;
    for (;;) {
        int32_t complete = 1;
        uint32_t length = 0;
        char *piece = ReadStringPiece(&complete, &length, doc, true);
        if (!piece) return;  // no room: the walk has stopped
        uint32_t room = maxKeyLength - captured;
        uint32_t take = length < room ? length : room;
        if (CopyKeyBytes(key + captured, piece, take)) hasNul = true;
        captured += take;
        key[captured] = '\0';
        doc->keyEnd = key + captured + 1;
        if (complete || captured >= maxKeyLength) break;
    }
    if (hasNul) {
        ReaderState *state = StateOf(doc);
        if (state->nulKeys == kMostNulKeys) {
            // One more than the reader keeps the lengths of on its stack.
            Halt(doc, KTR_FAULT_ROOM_KEY, doc->cursor);
            return;
        }
        state->flags |= kWaitingNulKey;
        state->waitingLength = captured;
    }
}

// Where a key read in the general steps began (its opening quote lies just
// below the cursor), for a no-room fault in it.
struct KeyStart {
    uint64_t offset;
    bool faultBefore;
    explicit KeyStart(KTRDocument *doc)
        : offset(OffsetAt(doc, doc->cursor) - 1), faultBefore(StateOf(doc)->fault != 0) {}
    // The walk stopped in this key: bytes after its quote where the colon
    // belongs, noted only when they were buffered, give way to the stop,
    // so the verdict does not depend on the cut.
    char *Halted(KTRDocument *doc) const {
        ReaderState *state = StateOf(doc);
        if (!faultBefore) {
            if (state->fault == KTR_FAULT_COLON) state->fault = KTR_FAULT_ROOM_KEY;
            if (state->fault == KTR_FAULT_ROOM_KEY) state->faultOffset = offset;
        }
        return nullptr;
    }
};

// The key's reader stopped at the next delimiter; read on only when the
// buffered input ends before one.
__attribute__((always_inline)) inline void SeekColon(KTRDocument *doc) {
    while (CursorByte(doc) == '\0') {
        if (RefillBuffer(doc) <= 0) return;
        doc->cursor = SkipSpaceRun(doc->cursor, doc->end);
    }
}

// The cursor rests on the end of the buffered input while the source may
// still have more: no room was left to read it.
inline bool OutOfRoom(const KTRDocument *doc) {
    return CursorByte(doc) == '\0' && doc->readCallback != nullptr;
}

// Where a value or a separator belongs, the byte at the cursor: the end of
// the input, or the fault given.
void NoteMissing(KTRDocument *doc, int fault) {
    if (CursorByte(doc) == '\0') {
        NoteFault(doc, KTR_FAULT_END_IN_CONTAINER, StateOf(doc)->delivered);
        StateOf(doc)->flags |= kTopTruncated;
    } else {
        NoteFaultAt(doc, fault, doc->cursor);
    }
}

// A container ends at the first byte after a child that is not a comma;
// only its own brackets end it cleanly. After the top level, anything but
// white space trails the document.
template <bool kCheck>
void EndContainerAtNonComma(KTRDocument *doc) {
    char *top = doc->top;
    if (top[0] != 'A' && top[0] != 'O') return;
    unsigned char byte = CursorByte(doc);
    if (byte == ',') return;
    if (byte == '\0' && doc->readCallback) {
        // The end of the buffered input with more to come: no room to read it.
        Halt(doc, KTR_FAULT_ROOM_KEY, doc->cursor);
        return;
    }
    if (top != doc->area) {
        if (byte != ']' && byte != '}') {
            doc->balance += 1;
            NoteMissing(doc, KTR_FAULT_SEPARATOR);
        }
    } else if (byte != '\0') {
        NoteFaultAt(doc, KTR_FAULT_TRAILING, doc->cursor);
    }
    if (doc->cursor < doc->end) doc->cursor += 1;
    PopEntry<kCheck>(doc);
    if (!doc->top && doc->depth == 0) {
        SkipWhitespace(doc);
        if (CursorByte(doc) != '\0') {
            doc->balance = -1;
            NoteFaultAt(doc, KTR_FAULT_TRAILING, doc->cursor);
        }
    }
}

char *Finish(KTRDocument *doc) {
    if (!StateOf(doc)->fault) NoteMissing(doc, KTR_FAULT_VALUE);
    doc->top = nullptr;
    return nullptr;
}

// The push met the depth limit: the document is finished (balance and
// depth stay raised, as the push left them). The fault lies just after the
// separator, before any white space, which may not have been delivered.
char *TooDeep(KTRDocument *doc) {
    NoteFaultAt(doc, KTR_FAULT_DEPTH, doc->cursor);
    doc->top = nullptr;
    return nullptr;
}

// A top-level value was pushed: it is counted.
void CountTopValue(KTRDocument *doc) {
    ReaderState *state = StateOf(doc);
    state->flags &= static_cast<uint8_t>(~kTopStalled);
    if (doc->top[0] == '?') return;
    state->topValues += 1;
    state->flags &= static_cast<uint8_t>(~kTopTruncated);
}
inline void Pushed(KTRDocument *doc, char *parent) {
    if (parent == doc->area) CountTopValue(doc);
}

// The member's value is pushed over its key's entry; a key holding a NUL
// has its length kept, for the stack to be walked by.
void TakeOverNulKey(char *entry, KTRDocument *doc) {
    ReaderState *state = StateOf(doc);
    state->flags &= static_cast<uint8_t>(~kWaitingNulKey);
    NulKeyEntry &kept = state->nulKey[state->nulKeys++];
    kept.entry = static_cast<uint32_t>(entry - doc->area);
    kept.length = state->waitingLength;
    state->lastNulEntry = kept.entry + 1;
    state->lastNulLength = kept.length;
}

// Whether a value may begin at the byte: where a stream's next top-level
// value starts without a separator ('#' begins a comment before it).
inline bool MayBeginValue(unsigned char c) { return ClassifyValue(c) != '?' || c == '#'; }

// The walk of KTRNext. kCheck false: no key holding a NUL is on the stack
// (one can only be pushed as the child returned), so the stack is walked
// without asking.
template <bool kCheck>
char *Walk(char *container, uint32_t maxKeyLength, KTRDocument *doc) {
    char *walked = container ? container : doc->area;
    // Children of the walked container are the entries pushed here; an entry
    // pushed anywhere else belongs to a value being skipped.
    char *childPosition = EntryEnd<kCheck>(walked, doc);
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
            if (!SkipString(doc)) {
                Halt(doc, KTR_FAULT_ROOM_STRING, doc->cursor);
                return nullptr;
            }
            break;
        case 'A': case 'O':
            if (CursorByte(doc) == ',') {
                doc->cursor += 1;
                if (PushValue<kCheck>(doc, parent == walked ? walkedEnd : nullptr) < 0) return TooDeep(doc);
                Pushed(doc, parent);
                char *entry = doc->top;
                if (entry[0] == 'S' && parent[0] == 'O') {
                    // A member: its key, the colon, then its value.
                    bool capture = entry == childPosition;
                    if (!TakePlainKey<kCheck>(entry, parent, capture, maxKeyLength, doc)) {
                        // A key the area cannot hold is placed at its opening
                        // quote, wherever the pieces read of it ended.
                        KeyStart start(doc);
                        if (capture) {
                            CaptureKey(entry, maxKeyLength, doc);
                            if (!doc->top) return start.Halted(doc);
                        }
                        if (!SkipString(doc, true)) {
                            Halt(doc, KTR_FAULT_ROOM_KEY, doc->cursor);
                            return start.Halted(doc);
                        }
                    }
                    SeekColon(doc);
                    if (CursorByte(doc) == ':') {
                        doc->cursor += 1;
                        ReaderState *state = StateOf(doc);
                        bool nulKey = (state->flags & kWaitingNulKey) != 0;
                        // Back on parent, the value's entry goes where the key's went.
                        if (PushValue<kCheck>(doc, doc->top == parent ? entry : nullptr) < 0) return TooDeep(doc);
                        if (nulKey) TakeOverNulKey(entry, doc);
                        doc->keyEnd = nullptr;
                        if (doc->top[0] == '?') {
                            if (OutOfRoom(doc)) {
                                Halt(doc, KTR_FAULT_ROOM_KEY, doc->cursor);
                                return nullptr;
                            }
                            NoteMissing(doc, KTR_FAULT_VALUE);
                        }
                        if (doc->top == childPosition) return doc->top;
                    } else {
                        // No colon: the member is dropped.
                        doc->keyEnd = nullptr;
                        StateOf(doc)->flags &= static_cast<uint8_t>(~kWaitingNulKey);
                        if (OutOfRoom(doc)) {
                            Halt(doc, KTR_FAULT_ROOM_KEY, doc->cursor);
                            return nullptr;
                        }
                        NoteMissing(doc, KTR_FAULT_COLON);
                    }
                } else if (entry[0] == '?') {
                    // An empty element or member; a byte that cannot
                    // begin a value is the fault.
                    unsigned char byte = CursorByte(doc);
                    if (byte != ',' && byte != ']' && byte != '}' && byte != '\0')
                        NoteFaultAt(doc, KTR_FAULT_VALUE, doc->cursor);
                    PopEntry<kCheck>(doc);
                } else if (parent[0] == 'O') {
                    // A member whose key is not a string is walked through.
                    NoteFaultAt(doc, KTR_FAULT_KEY, doc->cursor - (doc->negative ? 1 : 0));
                } else if (entry == childPosition) {
                    return entry;
                }
            } else if (parent == doc->area &&
                       (StateOf(doc)->flags & (kStreamFlag | kTopStalled)) == kStreamFlag &&
                       MayBeginValue(CursorByte(doc))) {
                // The next text of a stream, right after the last one.
                if (PushValue<kCheck>(doc, walkedEnd) < 0) return TooDeep(doc);
                Pushed(doc, parent);
                if (doc->top[0] != '?') return doc->top;
                PopEntry<kCheck>(doc);  // a comment up to the end of the input
            }
            EndContainerAtNonComma<kCheck>(doc);
            break;
        default:
            return Finish(doc);
        }
        if (!doc->top || doc->top < walked) return nullptr;
    }
}

// Out of line, so the usual walk saves no registers for it.
[[gnu::noinline]] char *WalkAmongNulKeys(char *container, uint32_t maxKeyLength, KTRDocument *doc) {
    StateOf(doc)->lastNulEntry = 0;  // a new child is returned now, if any
    return Walk<true>(container, maxKeyLength, doc);
}

} // namespace

} // namespace ktpull

using namespace ktpull;

KT_EXPORT char *KTRNext(char *container, uint32_t maxKeyLength, KTRDocument *doc) {
    if (!doc || !doc->top) return nullptr;
    ReaderState *state = StateOf(doc);
    if (__builtin_expect(!AnyNulKeys(state), 1)) return Walk<false>(container, maxKeyLength, doc);
    return WalkAmongNulKeys(container, maxKeyLength, doc);
}
