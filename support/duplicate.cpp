// strndup: a NUL-padded copy of at most count characters.
//
// The C library declares strndup's argument non-null, and that declaration
// is visible here, so the compiler could drop the NULL test. This file is
// built with -fno-delete-null-pointer-checks and the pointer is also passed
// through an empty asm, which hides where it came from: the NULL case must
// hold for every caller, including code elsewhere in the process bound to
// this definition instead of the C library's.
#include "ktbase.h"
#include "ktexport.h"

#include <stdlib.h>
#include <string.h>

extern "C" KT_EXPORT char *strndup(const char *text, size_t count) noexcept
{
    const char *source = text;
    __asm__("" : "+r"(source));
    if (!source || count == static_cast<size_t>(-1))
        return nullptr;
    char *block = static_cast<char *>(malloc(count + 1));
    if (!block)
        return nullptr;
    const size_t length = strnlen(source, count);
    memcpy(block, source, length);
    memset(block + length, 0, count + 1 - length);
    return block;
}
