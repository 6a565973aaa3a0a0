// The reader's record: opening, closing, the ready-made callbacks and the
// one routine through which input enters the area.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "internal.h"
#include "scan.h"
#include "ktbase.h"

namespace ktpull {

// A stream reserves one byte more at the top level: its next value may
// begin right after the last with no separator, whose byte every deeper
// level has to spare.
char *Floor(KTRDocument *doc) {
    bool topLevel = !doc->top || doc->top == doc->area;
    uint32_t stream = topLevel && (StateOf(doc)->flags & kStreamFlag) ? 1 : 0;
    if (!doc->top) {
        char *floor = doc->area + doc->maxDepth + 1 + stream;
        return doc->keyEnd && doc->keyEnd > floor ? doc->keyEnd : floor;
    }
    char *stackEnd = EntryEnd(doc->top, doc);
    if (doc->keyEnd && doc->keyEnd > stackEnd) stackEnd = doc->keyEnd;
    return stackEnd + (doc->maxDepth - doc->depth - 1) + stream;
}

namespace {

// bytesRead, the position callbacks see, stops at UINT32_MAX rather than
// wrap back to the start; the reader's own count is 64-bit.
void CountDelivered(KTRDocument *doc, uint32_t n) {
    StateOf(doc)->delivered += n;
    doc->bytesRead = n > UINT32_MAX - doc->bytesRead ? UINT32_MAX : doc->bytesRead + n;
}

} // namespace

int32_t RefillBuffer(KTRDocument *doc, size_t keep) {
    if (!doc) return -1;
    if (doc->cursor > doc->end) doc->cursor = doc->end;

    // The buffered input ends at the first NUL after the kept bytes; bytes
    // behind such a NUL are dropped here, whether or not anything moves.
    char *limit = Limit(doc);
    char *floor = Floor(doc);
    size_t count;
    size_t buffered = static_cast<size_t>(doc->end - doc->cursor);
    if (floor < doc->cursor) {
        count = MoveDownToNul(floor, doc->cursor, keep, doc->end);
    } else {
        char *stop = doc->cursor + keep;
        char *nul = static_cast<char *>(memchr(stop, 0, static_cast<size_t>(doc->end - stop)));
        count = static_cast<size_t>((nul ? nul : doc->end) - doc->cursor);
    }
    // A NUL the kept bytes do not cover came with the input.
    if (count < buffered) NoteFaultAt(doc, KTR_FAULT_NUL, doc->cursor + count);
    if (floor < doc->cursor) doc->cursor = floor;
    doc->end = doc->cursor + count;
    *doc->end = '\0';

    if (doc->end >= limit || doc->cursor >= limit) return 0;

    int32_t n = 0;
    if (doc->readCallback) {
        uint32_t capacity = static_cast<uint32_t>(limit - doc->end);
        n = doc->readCallback(doc->end, capacity, doc->bytesRead, doc->userData);
        if (n > 0 && static_cast<uint32_t>(n) > capacity) n = static_cast<int32_t>(capacity);
    }
    if (n > 0) {
        doc->end += n;
        CountDelivered(doc, static_cast<uint32_t>(n));
        *doc->end = '\0';
        return n;
    }
    *doc->end = '\0';
    if (n < 0 && doc->readCallback) NoteFault(doc, KTR_FAULT_SOURCE, StateOf(doc)->delivered);
    doc->readCallback = nullptr;
    return -1;
}

} // namespace ktpull

using namespace ktpull;

KT_EXPORT KTRDocument *_KTROpenDocumentEx(KTRReadCallback readCallback, void *userData,
                                          void *memory, uint32_t size, uint32_t maxDepth,
                                          uint32_t flags) {
    if (!readCallback || maxDepth == 0 || (flags & ~KTR_STREAM)) return nullptr;

    // An allocated block gets the state's bytes on top of its size; a host
    // block gives its last bytes to the state.
    uint32_t blockSize = size;
    if (!memory) {
        if (blockSize == 0) blockSize = 3072;
        if (blockSize < 568) blockSize = 568;
    } else {
        if (blockSize < KTR_STATE_SIZE) return nullptr;
        blockSize -= KTR_STATE_SIZE;
    }
    // The area must be longer than maxDepth + 3 bytes: the stack's initial
    // room, the comma, its terminator and at least one byte of input.
    if (blockSize < KTR_HEADER_SIZE ||
        static_cast<uint64_t>(blockSize - KTR_HEADER_SIZE) <= static_cast<uint64_t>(maxDepth) + 3)
        return nullptr;

    void *block = memory;
    if (!block) {
        if (blockSize > UINT32_MAX - KTR_STATE_SIZE) return nullptr;
        uint32_t allocated = blockSize + KTR_STATE_SIZE;
        block = MemMallocEx(nullptr, allocated, &allocated, 1, 0);
        if (!block) return nullptr;
        blockSize = allocated - KTR_STATE_SIZE;
    }

    KTRDocument *doc = static_cast<KTRDocument *>(block);
    memset(doc, 0, KTR_HEADER_SIZE);
    doc->readCallback = readCallback;
    doc->userData = userData;
    doc->areaSize = static_cast<uint32_t>(blockSize - KTR_HEADER_SIZE - 1);
    doc->ownsRecord = memory ? 0 : 1;
    doc->keyEnd = nullptr;
    memset(StateOf(doc), 0, KTR_STATE_SIZE);
    if (flags & KTR_STREAM) StateOf(doc)->flags = kStreamFlag;

    doc->top = doc->area;
    doc->area[0] = 'A';
    doc->area[1] = '\0';

    // The comma lets the first top-level value read like an array element.
    doc->maxDepth = maxDepth;
    doc->cursor = doc->area + maxDepth + 1;
    *doc->cursor = ',';
    doc->end = doc->area + maxDepth + 2;
    *doc->end = '\0';

    RefillBuffer(doc);
    return doc;
}

KT_EXPORT KTRDocument *_KTROpenDocument(KTRReadCallback readCallback, void *userData,
                                        void *memory, uint32_t size, uint32_t maxDepth) {
    return _KTROpenDocumentEx(readCallback, userData, memory, size, maxDepth, 0);
}

KT_EXPORT int32_t KTRCloseDocument(KTRDocument *doc) {
    if (!doc) return 0;
    // Drain the source so that a stream is left at the end of its input.
    while (doc->readCallback) {
        int32_t n = doc->readCallback(doc->area, doc->areaSize, doc->bytesRead, doc->userData);
        if (n <= 0) break;
        CountDelivered(doc, static_cast<uint32_t>(n));
    }
    if (doc->ownsRecord == 1) free(doc);
    return 1;
}

KT_EXPORT int32_t KTRFileCallback(void *destination, uint32_t capacity, uint32_t position,
                                  void *file) {
    if (!file) return 0;
    unsigned char *bytes = static_cast<unsigned char *>(destination);
    bool atStart = position == 0;
    for (;;) {
        // At most INT32_MAX bytes a call, so the count is never negative.
        size_t n = fread(destination, 1, capacity < INT32_MAX ? capacity : INT32_MAX,
                         static_cast<FILE *>(file));
        // A byte-order mark is removed only at the very start of the input:
        // once, so a read that held only the mark is repeated past it and a
        // second mark behind it stays text.
        if (atStart && n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
            memmove(bytes, bytes + 3, n - 3);
            n -= 3;
            atStart = false;
            if (n == 0) continue;
        }
        return static_cast<int32_t>(n);
    }
}

KT_EXPORT int32_t KTRMemCallback(void *destination, uint32_t capacity, uint32_t position,
                                 void *text) {
    if (!text) return 0;
    // Measures only what it may deliver, so reading a long text stays linear;
    // position must not lie beyond the end of the text.
    const char *from = static_cast<const char *>(text) + position;
    // At most INT32_MAX bytes a call, so the count is never negative.
    size_t n = strnlen(from, capacity < INT32_MAX ? capacity : INT32_MAX);
    memcpy(destination, from, n);
    return static_cast<int32_t>(n);
}
