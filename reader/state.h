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

/* An entry on the stack whose key holds a NUL: it cannot be measured by
 * its first NUL, so its length is kept here. */
struct __attribute__((packed)) NulKeyEntry {
    uint32_t entry;   /* offset of the entry in the area */
    uint32_t length;  /* its key's length */
};
constexpr uint32_t kMostNulKeys = 4;  /* on the stack at once */

struct __attribute__((packed)) ReaderState {
    uint64_t delivered;      /* bytes the read callback delivered, all of them */
    uint64_t faultOffset;    /* where the first fault was found */
    uint64_t topValues;      /* top-level values begun */
    uint32_t nulKeys;        /* entries of nulKey in use, in stack order */
    uint32_t lastNulEntry;   /* offset + 1 of the last returned entry whose key holds a NUL */
    uint32_t lastNulLength;  /* that key's length */
    uint32_t waitingLength;  /* the waiting key's length, when it holds a NUL */
    NulKeyEntry nulKey[kMostNulKeys];
    uint8_t fault;           /* KTR_FAULT_... of the first fault, 0 while none */
    uint8_t flags;           /* kStreamFlag, kWaitingNulKey, kTopTruncated, kTopStalled, kFaultByteKnown */
    uint8_t faultByte;       /* the byte at faultOffset, when kFaultByteKnown */
    uint8_t spare[5];
};
static_assert(sizeof(ReaderState) == KTR_STATE_SIZE, "the state fills its bytes");

enum : uint8_t {
    kStreamFlag = 1,    /* top-level values may follow each other after white space */
    kWaitingNulKey = 2, /* the waiting key holds a NUL: its length is kept once it is pushed */
    kTopTruncated = 4,  /* the input ended inside the last top-level value */
    kTopStalled = 8,    /* the last top-level value consumed nothing ("+") */
    kFaultByteKnown = 16, /* the first fault was found at a byte the area held */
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
/* The byte at p is kept with the fault, for messages that name it: the
 * input's byte, also where a string piece's terminator stands in for it. */
inline void NoteFaultAt(KTRDocument *doc, int fault, const char *p) {
    ReaderState *s = StateOf(doc);
    if (s->fault) return;
    NoteFault(doc, fault, OffsetAt(doc, p));
    if (p < doc->end && p >= doc->area) {
        char byte = *p;
        if (byte == '\0' && p == doc->cursor && doc->savedChar) byte = doc->savedChar;
        s->faultByte = static_cast<uint8_t>(byte);
        s->flags |= kFaultByteKnown;
    }
}

/* A fault the walk cannot go past: it is recorded, the document is
 * finished, and balance is left above depth so that hosts checking only
 * balance see it. */
inline void Halt(KTRDocument *doc, int fault, const char *p) {
    NoteFaultAt(doc, fault, p);
    doc->top = nullptr;
    doc->keyEnd = nullptr;
    doc->balance += 1;
}

/* The end of an entry whose key holds a NUL, when p is one; else NULL. */
inline char *NulKeyEntryEnd(const char *p, const KTRDocument *doc) {
    const ReaderState *state = StateOf(doc);
    uint32_t at = static_cast<uint32_t>(p - doc->area);
    for (uint32_t i = state->nulKeys; i-- > 0;) {
        if (state->nulKey[i].entry == at)
            return const_cast<char *>(p) + 1 + state->nulKey[i].length + 1;
    }
    return nullptr;
}

} // namespace ktpull

#endif
