// MemMallocEx: allocation and resizing on the standard heap, with optional
// zero fill and a bounded retry.
#include "ktbase.h"
#include "ktexport.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

namespace {

// Retry mode gives up on a request the heap keeps refusing after this long
// (about one second), so a request that can never succeed, such as one
// beyond an address-space limit, ends with NULL instead of spinning.
constexpr long kRetryBudgetNanoseconds = 1000L * 1000 * 1000;
// Pause between attempts, so a retry leaves the processor to whoever may
// free memory meanwhile.
constexpr long kRetryPauseNanoseconds = 1000L * 1000;

long long NowNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void Pause()
{
    timespec pause{0, kRetryPauseNanoseconds};
    nanosleep(&pause, nullptr);
}

} // namespace

extern "C" KT_EXPORT void *MemMallocEx(void *block, uint32_t size, uint32_t *allocatedSize,
                                       int retry, int zero)
{
    // A size of 0 asks for one byte: realloc(block, 0) may release the block
    // and return NULL, and a released block must never reach another attempt.
    const uint32_t request = size ? size : 1;
    long long deadline = 0;
    for (;;) {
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
        if (!retry)
            return nullptr;
        const long long now = NowNanoseconds();
        if (deadline == 0)
            deadline = now + kRetryBudgetNanoseconds;
        else if (now >= deadline)
            return nullptr;
        Pause();
    }
}
