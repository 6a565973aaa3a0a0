// The white-space and comment skips once the buffered input has run out;
// the push and the pop themselves are inline (stack.h).
#include <string.h>

#include "stack.h"

namespace ktpull {

void SkipWhitespaceRefilling(KTRDocument *doc) {
    while (RefillBuffer(doc) > 0) {
        char *p = SkipSpaceRun(doc->cursor, doc->end);
        doc->cursor = p;
        if (p < doc->end && *p != '\0') return;
    }
}

// A comment runs from '#' to a line feed; a NUL inside it is part of it.
void SkipToValueRefilling(KTRDocument *doc) {
    for (;;) {
        SkipWhitespace(doc);
        if (CursorByte(doc) != '#') return;
        for (;;) {
            char *newline = static_cast<char *>(
                memchr(doc->cursor, '\n', static_cast<size_t>(doc->end - doc->cursor)));
            if (newline) {
                doc->cursor = newline;
                break;
            }
            doc->cursor = doc->end;
            if (RefillBuffer(doc) <= 0) break;
        }
    }
}

void PopEntryAmongNulKeys(KTRDocument *doc) {
    ReaderState *state = StateOf(doc);
    char *top = doc->top;
    // The popped entry ends at the known stack end; the new top ends where
    // the popped one began.
    if (EndsInTrailer(KnownStackEnd(doc))) state->nulKeys -= 1;
    state->stackEnd = static_cast<uint32_t>(top - doc->area);
    doc->top = EntryStartBefore(top, doc);
    doc->balance -= 1;
    doc->depth -= 1;
}

void NotePushAmongNulKeys(char *entry, KTRDocument *doc) {
    StateOf(doc)->stackEnd = static_cast<uint32_t>((doc->keyEnd ? doc->keyEnd : entry + 2) - doc->area);
}

// Back from the stack end, entry by entry, to the one at p. An entry at or
// above the stack end (one just popped) holds no key with a NUL that is
// still to be measured, and is measured forwards.
char *EntryEndFromStackEnd(char *p, const KTRDocument *doc) {
    char *end = KnownStackEnd(doc);
    while (end > p) {
        char *start = EntryStartBefore(end, doc);
        if (start == p) return end;
        if (start < p) break;
        end = start;
    }
    return PlainEntryEnd(p, doc);
}

} // namespace ktpull
