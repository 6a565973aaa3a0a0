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
    uint32_t at = static_cast<uint32_t>(top - doc->area);
    // The entries with such keys are kept in stack order: the top one is last.
    if (state->nulKeys > 0 && state->nulKey[state->nulKeys - 1].entry == at) state->nulKeys -= 1;
    char *below = nullptr;
    if (state->nulKeys > 0) {
        const NulKeyEntry &last = state->nulKey[state->nulKeys - 1];
        char *start = doc->area + last.entry;
        if (start + 1 + last.length + 1 == top) below = start;
    }
    if (!below) {
        // A plain entry: it begins just after the NUL before its terminator.
        char *p = top - 2;
        while (p > doc->area && p[-1] != '\0') --p;
        below = p;
    }
    doc->top = below;
    doc->balance -= 1;
    doc->depth -= 1;
}

} // namespace ktpull
