/* Private to ktpull: the reader's own state, in the KTR_STATE_SIZE bytes
 * behind the area's terminator (the public record's layout is fixed). It
 * holds what the public fields cannot: 64-bit counts, the first fault, the
 * open's flags, and what the stack needs to know of keys holding a NUL. */
#ifndef KTPULL_STATE_H
#define KTPULL_STATE_H

#include <stdint.h>
#include <string.h>

#include "ktpull.h"

namespace ktpull {

struct __attribute__((packed)) ReaderState {
    uint64_t delivered;      /* bytes the read callback delivered, all of them */
    uint64_t faultOffset;    /* where the first fault was found */
    uint64_t topValues;      /* top-level values begun */
    uint32_t nulKeys;        /* entries on the stack whose key holds a NUL */
    uint32_t lastNulEntry;   /* offset + 1 of the last returned entry whose key holds a NUL */
    uint32_t stackEnd;       /* offset of the stack end in the area, kept while nulKeys > 0 */
    uint32_t lastNulLength;  /* that key's length */
    uint32_t waitingLength;  /* the waiting key's length, when it holds a NUL */
    uint8_t fault;           /* KTR_FAULT_... of the first fault, 0 while none */
    uint8_t flags;           /* kStreamFlag, kWaitingNulKey, kTopTruncated */
    uint8_t spare[2];
};
static_assert(sizeof(ReaderState) == KTR_STATE_SIZE, "the state fills its bytes");

enum : uint8_t {
    kStreamFlag = 1,    /* top-level values may follow each other after white space */
    kWaitingNulKey = 2, /* the waiting key holds a NUL: its entry gets a length trailer */
    kTopTruncated = 4,  /* the input ended inside the last top-level value */
};

inline ReaderState *StateOf(const KTRDocument *doc) {
    return reinterpret_cast<ReaderState *>(const_cast<char *>(doc->area) + doc->areaSize + 1);
}

/* Whether a key holding a NUL is on the stack or was the last one
 * returned: the walk then takes the steps that know of them. */
inline bool AnyNulKeys(const ReaderState *state) {
    uint64_t both;
    memcpy(&both, &state->nulKeys, sizeof both);
    return both != 0;
}

/* Offset in the source of the buffered byte at p; p at or past end stands
 * for the end of what was delivered. */
inline uint64_t OffsetAt(const KTRDocument *doc, const char *p) {
    uint64_t delivered = StateOf(doc)->delivered;
    if (p >= doc->end) return delivered;
    uint64_t behind = static_cast<uint64_t>(doc->end - p);
    return behind <= delivered ? delivered - behind : 0;
}

/* Records a fault; the first one found is kept. */
inline void NoteFault(KTRDocument *doc, int fault, uint64_t offset) {
    ReaderState *s = StateOf(doc);
    if (s->fault) return;
    s->fault = static_cast<uint8_t>(fault);
    s->faultOffset = offset;
}
inline void NoteFaultAt(KTRDocument *doc, int fault, const char *p) {
    if (!StateOf(doc)->fault) NoteFault(doc, fault, OffsetAt(doc, p));
}

/* A fault the walk cannot go past: it is recorded, the document is
 * finished, and balance is left above depth so that hosts checking only
 * balance see it. */
inline void Halt(KTRDocument *doc, int fault, const char *p) {
    NoteFaultAt(doc, fault, p);
    doc->top = nullptr;
    doc->balance += 1;
}

/* Entries whose key holds a NUL end in a trailer: the key's terminator,
 * its length (4 bytes, little-endian), then two NULs. A plain entry's
 * next-to-last byte is its type code or a key byte, never NUL, which tells
 * the two apart from their ends. */
constexpr uint32_t kTrailerSize = 6;

inline bool EndsInTrailer(const char *end) { return end[-2] == '\0'; }

inline uint32_t TrailerLength(const char *end) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(end) - kTrailerSize;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void WriteTrailer(char *keyTerminator, uint32_t length) {
    unsigned char *p = reinterpret_cast<unsigned char *>(keyTerminator);
    p[0] = 0;
    p[1] = static_cast<unsigned char>(length);
    p[2] = static_cast<unsigned char>(length >> 8);
    p[3] = static_cast<unsigned char>(length >> 16);
    p[4] = static_cast<unsigned char>(length >> 24);
    p[5] = 0;
    p[6] = 0;
}

} // namespace ktpull

#endif
