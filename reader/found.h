/* Private to ktpull: the one way its messages name the byte a fault was
 * found at, for the reader's verdict and the validator alike: a printable
 * ASCII byte in quotes, any other by its value. */
#ifndef KTPULL_FOUND_H
#define KTPULL_FOUND_H

#include <stddef.h>
#include <stdio.h>

namespace ktpull {

/* "expected, found 'x'" or "expected, found byte 0xHH" into out (size
 * bytes, NUL included); the full text's length, as snprintf gives it. */
inline int FormatFound(char *out, size_t size, const char *expected, unsigned byte) {
    if (byte > 0x20 && byte < 0x7F) return snprintf(out, size, "%s, found '%c'", expected, static_cast<char>(byte));
    return snprintf(out, size, "%s, found byte 0x%02X", expected, byte);
}

} // namespace ktpull

#endif
