// MemMallocEx: allocation and resizing on the standard heap, with optional
// zero fill and a bounded retry.
#include "ktbase.h"
#include "ktexport.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

namespace {

// Retry mode pauses a millisecond between attempts, leaving the processor
// to whoever may free memory meanwhile, and gives up after this many
// pauses, about one second: a request that can never succeed, such as one
// beyond an address-space limit, ends with NULL instead of spinning.
constexpr int kRetryPauses = 1000;

void PauseOneMillisecond()
{
    timespec pause{0, 1000L * 1000};
    nanosleep(&pause, nullptr);
}

} // namespace

extern "C" KT_EXPORT void *MemMallocEx(void *block, uint32_t size, uint32_t *allocatedSize,
                                       int retry, int zero)
{
    // A size of 0 asks for one byte: realloc(block, 0) may release the block
    // and return NULL, and a released block must never reach another attempt.
    const uint32_t request = size ? size : 1;
    for (int pauses = 0;; ++pauses) {
        // A refused realloc leaves the block allocated and unchanged, so the
        // next attempt may resize it again.
        void *result = block ? realloc(block, request) : malloc(request);
        if (result) {
            if (allocatedSize)
                *allocatedSize = request;
            if (!block && zero)
                memset(result, 0, request);
            return result;
        }
        if (!retry || pauses == kRetryPauses)
            return nullptr;
        PauseOneMillisecond();
    }
}
