// What the reader tells a host of the walk: its verdict and first fault,
// the bytes consumed, the top-level values completed, and whole keys.
#include <string.h>

#include "found.h"
#include "internal.h"

namespace ktpull {

namespace {

int VerdictOf(int fault) {
    switch (fault) {
    case KTR_FAULT_NONE: return KTR_READING;
    case KTR_FAULT_DEPTH: return KTR_TOO_DEEP;
    case KTR_FAULT_ROOM_KEY: case KTR_FAULT_ROOM_NUMBER:
    case KTR_FAULT_ROOM_ESCAPE: case KTR_FAULT_ROOM_STRING: return KTR_NO_ROOM;
    case KTR_FAULT_SOURCE: return KTR_SOURCE_FAILED;
    default: return KTR_MALFORMED;
    }
}

const char *const kMessages[] = {
    "",
    "a value cannot begin here",
    "expected ',' or a closing bracket",
    "a key must be a string",
    "expected ':' after the key",
    "input after the top-level value",
    "a NUL byte in the input",
    "the input ends inside a string",
    "the input ends inside an array or object",
    "nested deeper than the reader's maximum depth",
    "no room in the area for a key beside the open containers",
    "no room in the area for a number or literal",
    "no room in the area for an escape sequence",
    "no room in the area for the rest of a string",
    "the source reported a failure",
};
static_assert(sizeof kMessages / sizeof kMessages[0] == KTR_FAULT_SOURCE + 1, "a message per fault");

} // namespace

} // namespace ktpull

using namespace ktpull;

KT_EXPORT int32_t KTRVerdict(KTRDocument *doc) {
    if (!doc) return KTR_MALFORMED;
    int fault = StateOf(doc)->fault;
    if (fault) return VerdictOf(fault);
    return doc->top ? KTR_READING : KTR_ENDED;
}

KT_EXPORT int32_t KTRFault(KTRDocument *doc) { return doc ? StateOf(doc)->fault : KTR_FAULT_NONE; }

KT_EXPORT const char *KTRFaultMessage(KTRDocument *doc) {
    int fault = doc ? StateOf(doc)->fault : KTR_FAULT_NONE;
    return fault <= KTR_FAULT_SOURCE ? kMessages[fault] : "";
}

KT_EXPORT uint32_t KTRFaultDescription(KTRDocument *doc, char *out, uint32_t size) {
    const char *message = KTRFaultMessage(doc);
    char none[1];
    if (!out || size == 0) out = none, size = 1;
    int length;
    int fault = doc ? StateOf(doc)->fault : KTR_FAULT_NONE;
    // A byte that stands where something else belongs is named; the end of
    // the input, a NUL, the limits and the source have nothing to name.
    bool named = fault == KTR_FAULT_VALUE || fault == KTR_FAULT_SEPARATOR || fault == KTR_FAULT_KEY ||
                 fault == KTR_FAULT_COLON || fault == KTR_FAULT_TRAILING;
    if (named && (StateOf(doc)->flags & kFaultByteKnown))
        length = FormatFound(out, size, message, StateOf(doc)->faultByte);
    else
        length = snprintf(out, size, "%s", message);
    return length > 0 ? static_cast<uint32_t>(length) : 0;
}

KT_EXPORT uint64_t KTRConsumed(KTRDocument *doc) {
    if (!doc) return 0;
    return OffsetAt(doc, doc->cursor);
}

KT_EXPORT uint64_t KTRFaultOffset(KTRDocument *doc) {
    if (!doc) return 0;
    ReaderState *state = StateOf(doc);
    return state->fault ? state->faultOffset : KTRConsumed(doc);
}

KT_EXPORT uint64_t KTRValues(KTRDocument *doc) {
    if (!doc) return 0;
    ReaderState *state = StateOf(doc);
    // The value begun last is not complete while it is open, after the walk
    // stopped inside it, or when the input ended inside it.
    bool unfinished = doc->depth > 0 || (state->flags & kTopTruncated);
    uint64_t values = state->topValues;
    return unfinished && values > 0 ? values - 1 : values;
}

KT_EXPORT uint32_t KTRKeyLength(const char *entry, KTRDocument *doc) {
    if (!doc || !entry) return 0;
    ReaderState *state = StateOf(doc);
    char *e = const_cast<char *>(entry);
    if (state->lastNulEntry && e == doc->area + state->lastNulEntry - 1) return state->lastNulLength;
    if (char *end = state->nulKeys ? NulKeyEntryEnd(e, doc) : nullptr)
        return static_cast<uint32_t>(end - e - 2);
    return static_cast<uint32_t>(strlen(entry + 1));
}
