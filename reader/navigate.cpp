// Walking arrays and objects: KTRNext pushes each child of the container
// being walked, captures its key, and consumes whatever the host left
// unread on the way.
#include <string.h>

#include "internal.h"
#include "scan.h"

namespace ktpull {

namespace {

// Puts back a byte that a delivered string piece replaced by its terminator.
void RestoreSavedChar(KTRDocument *doc) {
    if (CursorByte(doc) == '\0' && doc->savedChar) {
        if (doc->cursor < doc->end) *doc->cursor = doc->savedChar;
        doc->savedChar = 0;
    }
}

} // namespace

int32_t SkipString(KTRDocument *doc) {
    if (!doc || !doc->top || doc->top[0] != 'S') return 1;
    if (CursorByte(doc) == '\0') {
        if (doc->cursor < doc->end) *doc->cursor = doc->savedChar;
        doc->savedChar = 0;
        while (CursorByte(doc) == '\0') {
            if (RefillBuffer(doc) <= 0) break;
        }
    }

    bool escaped = false;
    char *p = doc->cursor;
    for (;;) {
        if (escaped) {
            if (p >= doc->end || *p == '\0') goto refill;
            escaped = false;
            ++p;
        }
        p = FindStringStop(p, doc->end);
        if (*p == '\\') {
            escaped = true;
            ++p;
            continue;
        }
        if (*p == '"') {
            *p = '\0';
            char *q = p + 1;
            while (q < doc->end && !EndsStringTail(*q)) ++q;
            doc->cursor = q;
            break;
        }
    refill:
        // The buffered input is used up: drop what was scanned and read on.
        if (doc->cursor <= doc->end) *doc->cursor = '\0';
        doc->end = doc->cursor;
        int32_t r = RefillBuffer(doc);
        if (r < 0) break;  // the input ended inside the string
        if (r == 0) return 0;
        p = doc->cursor;
    }
    PopEntry(doc);
    return 1;
}

} // namespace ktpull

using namespace ktpull;

namespace {

// Copies take bytes of a key piece down into its entry (the piece may lie
// just above); returns the first NUL copied, if any. Keys are short, so a
// byte loop beats two library calls.
char *CopyKeyBytes(char *to, const char *from, uint32_t take) {
    if (take > 32) {
        memmove(to, from, take);
        return static_cast<char *>(memchr(to, '\0', take));
    }
    char *nul = nullptr;
    for (uint32_t i = 0; i < take; ++i) {
        char c = from[i];  // to lies below from: a forward copy is safe
        to[i] = c;
        if (c == '\0' && !nul) nul = to + i;
    }
    return nul;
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

bool IsContainer(char code) { return code == 'A' || code == 'O'; }

} // namespace

KT_EXPORT char *KTRNext(char *container, uint32_t maxKeyLength, KTRDocument *doc) {
    if (!doc || !doc->top) return nullptr;
    char *walked = container ? container : doc->area;
    char *childPosition = EntryEnd(walked, doc);

    for (;;) {
        if (doc->top == walked) {
            if (char *child = NextChild(walked, childPosition, maxKeyLength, doc)) return child;
        } else if (doc->top > walked) {
            // Inside a value the host left unread: the fast loop first.
            SkipNested(walked, doc);
            if (doc->top < walked) return nullptr;
        }
        RestoreSavedChar(doc);
        SkipWhitespace(doc);

        char code = doc->top[0];
        if (code == 'T' || code == 'F' || code == '0') {
            TakeLiteral(doc);
        } else if (code == 'N') {
            ConvertNumber(nullptr, kDouble, doc);  // only its extent matters
        } else if (code == 'S') {
            if (!SkipString(doc)) {
                // No room to read on: the walk cannot go anywhere.
                doc->top = nullptr;
                return nullptr;
            }
        } else if (!IsContainer(code)) {
            doc->top = nullptr;
            return nullptr;
        } else {
            char *parent = doc->top;
            if (CursorByte(doc) == ',') {
                doc->cursor += 1;
                if (PushValue(doc) < 0) {
                    doc->top = nullptr;
                    return nullptr;
                }
                char *entry = doc->top;
                if (entry[0] == 'S' && parent[0] == 'O') {
                    if (entry == childPosition) CaptureKey(entry, maxKeyLength, doc);
                    if (!SkipString(doc)) {
                        doc->top = nullptr;
                        return nullptr;
                    }
                    // The key's reader stopped at the next delimiter; read on
                    // only when the buffered input ends before one.
                    while (CursorByte(doc) == '\0') {
                        if (RefillBuffer(doc) <= 0) break;
                        while (doc->cursor < doc->end &&
                               IsSpace(static_cast<unsigned char>(*doc->cursor)))
                            ++doc->cursor;
                    }
                    if (CursorByte(doc) == ':') {
                        doc->cursor += 1;
                        if (PushValue(doc) < 0) {
                            doc->top = nullptr;
                            return nullptr;
                        }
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

            // A container ends at the first byte after a child that is not a
            // comma; only its own brackets end it cleanly.
            char *top = doc->top;
            if (IsContainer(top[0]) && CursorByte(doc) != ',') {
                unsigned char byte = CursorByte(doc);
                if (top != doc->area && byte != ']' && byte != '}') doc->balance += 1;
                if (doc->cursor < doc->end) doc->cursor += 1;
                PopEntry(doc);
                if (!doc->top && doc->depth == 0) {
                    SkipWhitespace(doc);
                    if (CursorByte(doc) != '\0') doc->balance = -1;
                }
            }
        }

        if (!doc->top || doc->top < walked) return nullptr;
    }
}
