/* Private to ktpull: what string reading and string skipping share. */
#ifndef KTPULL_STRING_VALUE_H
#define KTPULL_STRING_VALUE_H

#include <stdint.h>

#include "chars.h"
#include "record.h"
#include "scan.h"
#include "state.h"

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

/* The one rule of where an escape ends, for reading and skipping alike:
 * the bytes an escape takes after its backslash, by its letter (either
 * case): the letter and four digits for u, the letter and two digits for
 * x, else the letter alone. Whatever those bytes are, a quote among them
 * does not end the string. */
inline size_t EscapeNeed(unsigned char letter) {
    letter = ToUpper(letter);
    return letter == 'U' ? 5 : letter == 'X' ? 3 : 1;
}

/* Bytes after a string's closing quote other than white space, where the
 * walk goes on: the fault of what belongs there, and they are dropped up
 * to the next delimiter (not at the top level of a stream, where they may
 * begin the next value). Out of line: rare. */
char *DropStringJunk(char *p, KTRDocument *doc, bool key);

/* Where a string's reader leaves the cursor after its closing quote: at
 * the first NUL, ':', ',', ']' or '}' in [p, end), else end. No refill:
 * what follows is read by KTRNext, which skips only white space. key: the
 * string is a member's key. */
inline char *SkipStringTail(char *p, KTRDocument *doc, bool key) {
    char *end = doc->end;
    if (p < end && EndsStringTail(*p)) return p;  // the usual case
    p = SkipSpaceRun(p, end);
    if (p >= end || EndsStringTail(*p)) return p;
    return DropStringJunk(p, doc, key);
}

/* KTRStringEx for a document that is not NULL; key: the string is a
 * member's key (for the faults it reports). */
char *ReadStringPiece(int32_t *complete, uint32_t *length, KTRDocument *doc, bool key = false);

/* Skips the string on top undecoded: 1 when done (or no string is on top),
 * 0 when there was no room to read further. */
int32_t SkipStringOnTop(KTRDocument *doc, bool key);
inline int32_t SkipString(KTRDocument *doc, bool key = false) {
    if (!doc || !doc->top || doc->top[0] != 'S') return 1;
    return SkipStringOnTop(doc, key);
}

} // namespace ktpull

#endif
