/* Private to ktpull: what string reading and string skipping share. */
#ifndef KTPULL_STRING_VALUE_H
#define KTPULL_STRING_VALUE_H

#include <stdint.h>

#include "chars.h"
#include "record.h"

namespace ktpull {

/* Puts back the byte a delivered piece replaced by its terminator (the
 * backslash of an escape the buffered input cut short). Every reading step
 * that finds a NUL at the cursor does this first. */
inline void ResumeSavedChar(KTRDocument *doc) {
    if (doc->savedChar && CursorByte(doc) == '\0') {
        if (doc->cursor < doc->end) *doc->cursor = doc->savedChar;
        doc->savedChar = 0;
    }
}

/* Puts back a saved backslash, and reads on while the buffered input is
 * used up at the cursor: where reading and skipping a string begin. */
inline void ResumeString(KTRDocument *doc) {
    ResumeSavedChar(doc);
    while (CursorByte(doc) == '\0') {
        if (RefillBuffer(doc) <= 0) break;
    }
}

/* Where a string's reader stops dropping the bytes after its closing
 * quote: at the first NUL, ':', ',', ']' or '}' in [p, end), else end. No
 * refill: what follows is read by KTRNext, which skips only white space. */
inline char *SkipStringTail(char *p, char *end) {
    while (p < end && !EndsStringTail(*p)) ++p;
    return p;
}

/* KTRStringEx for a document that is not NULL. */
char *ReadStringPiece(int32_t *complete, uint32_t *length, KTRDocument *doc);

/* Skips the string on top undecoded: 1 when done (or no string is on top),
 * 0 when there was no room to read further. */
int32_t SkipStringOnTop(KTRDocument *doc);
inline int32_t SkipString(KTRDocument *doc) {
    if (!doc || !doc->top || doc->top[0] != 'S') return 1;
    return SkipStringOnTop(doc);
}

} // namespace ktpull

#endif
