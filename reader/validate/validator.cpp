// The validator's open, close, accessors and its read callback: every byte
// the source delivers is judged before it is passed on, and from the first
// fault on nothing is read or delivered.
#include "record.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "ktbase.h"
#include "ktexport.h"

namespace {

constexpr uint32_t kDefaultDepth = 1024;
// At this limit the nesting bits take 2 MiB, so the block size computed when a validator is opened
// fits 32 bits.
constexpr uint32_t kLargestDepth = 16777216;

} // namespace

extern "C" KT_EXPORT KTRValidator *KTROpenValidator(KTRReadCallback source, void *sourceData,
                                                    uint32_t maxDepth, uint32_t flags)
{
    if (!source || (flags & ~KTR_VALID_STREAM) || maxDepth > kLargestDepth) {
        errno = EINVAL;
        return nullptr;
    }
    if (maxDepth == 0)
        maxDepth = kDefaultDepth;
    // Rounded up to whole bytes: 1024 levels take 128 bytes, 9 levels take 2.
    const uint32_t size = (uint32_t)(sizeof(KTRValidator) + (maxDepth + 7) / 8);
    uint32_t got = 0;
    // With retry on, a refused allocation pauses and tries again for about a second before NULL
    // comes back.
    auto *v = static_cast<KTRValidator *>(MemMallocEx(nullptr, size, &got, 1, 0));
    if (!v)
        return nullptr;
    // Clears the header only; the nesting bits behind it stay uninitialised, so a level's bit
    // means nothing until that level is opened.
    memset(v, 0, sizeof *v);
    v->source = source;
    v->sourceData = sourceData;
    v->line = 1;
    v->maxDepth = maxDepth;
    v->flags = flags;
    v->status = KTR_VALID_PENDING;
    v->state = (flags & KTR_VALID_STREAM) ? ktvalid::kTopAfter : ktvalid::kValue;
    return v;
}

extern "C" KT_EXPORT int32_t KTRCloseValidator(KTRValidator *validator)
{
    if (!validator)
        return 0;
    // The nesting bits share this block, so one free releases both; sourceData is left to the
    // caller.
    free(validator);
    return 1;
}

extern "C" KT_EXPORT int32_t KTRValidatorRead(void *destination, uint32_t capacity,
                                              uint32_t position, void *validator)
{
    (void)position;
    auto *v = static_cast<KTRValidator *>(validator);
    // Once the status has left PENDING the source is not called again. A capacity of 0 also
    // returns 0, but without judging the end.
    if (!v || !destination || v->status != KTR_VALID_PENDING || capacity == 0)
        return 0;
    // A chunk made only of byte-order mark bytes delivers nothing, and 0
    // would end the input: read again.
    for (;;) {
        int32_t got = v->source(destination, capacity, (uint32_t)v->offset, v->sourceData);
        // A negative result ends the input just as 0 does.
        if (got <= 0) {
            ktvalid::JudgeEnd(v);
            return 0;
        }
        // Keeps the judge inside the buffer if the source reports more than capacity.
        size_t n = (uint32_t)got > capacity ? capacity : (uint32_t)got;
        auto *bytes = static_cast<unsigned char *>(destination);
        size_t bom = 0;
        size_t valid = ktvalid::Judge(v, bytes, n, &bom);
        // For EF BB BF 7B 7D, bom is 3 and valid 5: two bytes move to the front and 2 is returned.
        if (bom) {
            memmove(bytes, bytes + bom, valid - bom);
            valid -= bom;
        }
        // On a fault, the valid bytes before it are still delivered; the next call returns 0.
        if (valid > 0 || v->status != KTR_VALID_PENDING)
            return (int32_t)valid;
    }
}

extern "C" KT_EXPORT int32_t KTRValidatorStatus(const KTRValidator *validator)
{
    return validator ? validator->status : KTR_VALID_FAULT;
}

extern "C" KT_EXPORT const char *KTRValidatorMessage(const KTRValidator *validator)
{
    if (!validator)
        return "no validator";
    // The text lives inside the validator, so it must not be used after closing.
    return validator->status == KTR_VALID_FAULT ? validator->message : "";
}

extern "C" KT_EXPORT uint64_t KTRValidatorOffset(const KTRValidator *validator)
{
    if (!validator)
        return 0;
    return validator->status == KTR_VALID_FAULT ? validator->faultOffset : validator->offset;
}

extern "C" KT_EXPORT uint64_t KTRValidatorLine(const KTRValidator *validator)
{
    if (!validator)
        return 0;
    return validator->status == KTR_VALID_FAULT ? validator->faultLine : validator->line;
}

extern "C" KT_EXPORT uint64_t KTRValidatorColumn(const KTRValidator *validator)
{
    if (!validator)
        return 0;
    if (validator->status == KTR_VALID_FAULT)
        return validator->faultColumn;
    // Counts bytes from 1: offset 12 on a line starting at 10 gives column 3.
    return validator->offset - validator->lineStart + 1;
}

extern "C" KT_EXPORT uint64_t KTRValidatorValues(const KTRValidator *validator)
{
    return validator ? validator->values : 0;
}

extern "C" KT_EXPORT uint64_t KTRValidatorValueEnd(const KTRValidator *validator)
{
    return validator ? validator->valueEnd : 0;
}
