// Bounded formatting into a caller's buffer (all or nothing) and formatting
// into a block of exactly the right size.
#include "ktbase.h"
#include "ktexport.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Formats with a copy of args, so the caller's list stays where it was and
// can serve another pass.
int FormatCopy(char *out, size_t capacity, const char *format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    const int length = vsnprintf(out, capacity, format, copy);
    va_end(copy);
    return length;
}

// fullLength is an int; a buffer near 4 GiB could make n + m exceed it.
int ClampToInt(long long value)
{
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

} // namespace

extern "C" KT_EXPORT int vstrcatf(char *buffer, uint32_t size, int *fullLength,
                                  const char *format, va_list args)
{
    long long existing = 0;
    int length;
    int result = 0;
    if (buffer && size) {
        const char *nul = static_cast<const char *>(memchr(buffer, 0, size));
        if (nul) {
            existing = nul - buffer;
            const size_t room = size - static_cast<size_t>(existing);
            // vsnprintf reports the full length even when the text was cut,
            // which is exactly what a separate measuring pass would give.
            length = FormatCopy(buffer + existing, room, format, args);
            if (length >= 0 && static_cast<size_t>(length) < room)
                result = length;
            else
                buffer[existing] = '\0'; // the string reads as before the call
        } else {
            // No NUL: the existing string is cut to size - 1 characters and
            // nothing is appended, unless the format itself is in error.
            existing = size - 1;
            length = FormatCopy(nullptr, 0, format, args);
            if (length >= 0)
                buffer[size - 1] = '\0';
        }
    } else {
        length = FormatCopy(nullptr, 0, format, args);
    }
    if (fullLength)
        *fullLength = ClampToInt(existing + length);
    return result;
}

extern "C" KT_EXPORT int strprintf(char *buffer, uint32_t size, int *fullLength,
                                   const char *format, ...)
{
    if (buffer && size)
        buffer[0] = '\0';
    va_list args;
    va_start(args, format);
    const int result = vstrcatf(buffer, size, fullLength, format, args);
    va_end(args);
    return result;
}

// Other code in the process may be bound to this asprintf in place of the C
// library's, so *text is NULL after every failure, never left dangling.
extern "C" KT_EXPORT int asprintf(char **text, const char *format, ...) noexcept
{
    *text = nullptr;
    va_list args;
    va_start(args, format);
    int result = -1;
    const int length = FormatCopy(nullptr, 0, format, args);
    if (length >= 0) {
        const size_t capacity = static_cast<size_t>(length) + 1;
        char *block = static_cast<char *>(malloc(capacity));
        if (block) {
            if (FormatCopy(block, capacity, format, args) == length) {
                *text = block;
                result = length;
            } else {
                free(block);
            }
        }
    }
    va_end(args);
    return result;
}
