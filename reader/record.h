/* Private to ktpull: positions in the record's area, and the one routine
 * through which input enters it. */
#ifndef KTPULL_RECORD_H
#define KTPULL_RECORD_H

#include <stddef.h>
#include <stdint.h>

#include "ktexport.h"
#include "ktpull.h"

namespace ktpull {

/* Last byte of the block: input is stored below it, its terminator at it
 * at the latest. */
inline char *Limit(KTRDocument *doc) { return doc->area + doc->areaSize; }

/* The byte at the cursor; a cursor past the buffered input reads as its
 * terminator, so nothing ever looks at the stale bytes beyond end. */
inline unsigned char CursorByte(const KTRDocument *doc) {
    return doc->cursor < doc->end ? static_cast<unsigned char>(*doc->cursor) : 0;
}

/* Compacts the unread input down to the stack's floor and appends what the
 * read callback delivers. Bytes below the cursor are dead (read input, and
 * the gap a decoded string leaves behind its terminator): their room comes
 * back here. keep bytes from the cursor are kept whatever they hold
 * (decoded string bytes, which may contain NULs); the buffered input ends
 * at the first NUL after them. Returns the byte count read, 0 when there
 * is no room, -1 once the input has ended. */
int32_t RefillBuffer(KTRDocument *doc, size_t keep = 0);

/* The lowest position unread input may occupy: one reserved byte above the
 * stack (or a waiting key) for every level that may still be opened. */
char *Floor(KTRDocument *doc);

} // namespace ktpull

#endif
