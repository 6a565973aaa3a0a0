/* The public records' layout, which hosts compiled against any release
 * depend on: every field offset and the header sizes, for 64-bit (LP64)
 * and 32-bit (ILP32) targets, the same from C and from C++. A change
 * fails the build of the header tests. */
#ifndef KTJSON_TESTS_RECORD_LAYOUT_H
#define KTJSON_TESTS_RECORD_LAYOUT_H

#include <stddef.h>

#include "ktemit.h"
#include "ktpull.h"

#if defined(__cplusplus)
#define KT_LAYOUT(type, field, lp64, ilp32)                                                    \
    static_assert(offsetof(type, field) == (sizeof(void *) == 8 ? (lp64) : (ilp32)),         \
                  "offset of " #type "." #field " changed");
#else
/* C99 has no static assertion: an array of size -1 is the error. */
#define KT_LAYOUT(type, field, lp64, ilp32)                                                    \
    typedef char kt_layout_##type##_##field[offsetof(type, field) ==                         \
                                            (sizeof(void *) == 8 ? (lp64) : (ilp32)) ? 1 : -1];
#endif

KT_LAYOUT(KTRDocument, balance, 0, 0)
KT_LAYOUT(KTRDocument, maxDepth, 4, 4)
KT_LAYOUT(KTRDocument, userData, 8, 8)
KT_LAYOUT(KTRDocument, depth, 16, 12)
KT_LAYOUT(KTRDocument, ownsRecord, 20, 16)
KT_LAYOUT(KTRDocument, top, 24, 20)
KT_LAYOUT(KTRDocument, keyEnd, 32, 24)
KT_LAYOUT(KTRDocument, cursor, 40, 28)
KT_LAYOUT(KTRDocument, end, 48, 32)
KT_LAYOUT(KTRDocument, negative, 56, 36)
KT_LAYOUT(KTRDocument, savedChar, 60, 40)
KT_LAYOUT(KTRDocument, readCallback, 64, 44)
KT_LAYOUT(KTRDocument, bytesRead, 72, 48)
KT_LAYOUT(KTRDocument, areaSize, 76, 52)
KT_LAYOUT(KTRDocument, area, 80, 56)

KT_LAYOUT(KTWDocument, pretty, 0, 0)
KT_LAYOUT(KTWDocument, base, 4, 4)
KT_LAYOUT(KTWDocument, userData, 8, 8)
KT_LAYOUT(KTWDocument, writeCallback, 16, 12)
KT_LAYOUT(KTWDocument, closeData, 24, 16)
KT_LAYOUT(KTWDocument, closeCallback, 32, 20)
KT_LAYOUT(KTWDocument, first, 40, 24)
KT_LAYOUT(KTWDocument, atStart, 44, 28)
KT_LAYOUT(KTWDocument, openString, 48, 32)
KT_LAYOUT(KTWDocument, depth, 52, 36)
KT_LAYOUT(KTWDocument, bufferSize, 56, 40)
KT_LAYOUT(KTWDocument, buffered, 60, 44)
KT_LAYOUT(KTWDocument, buffer, 64, 48)

#undef KT_LAYOUT

/* The header size hosts use for their own blocks, and the record's size
 * (the flexible area adds nothing to it). */
#if defined(__cplusplus)
static_assert(KTR_HEADER_SIZE == (sizeof(void *) == 8 ? 80 : 56), "KTR_HEADER_SIZE changed");
static_assert(sizeof(KTRDocument) == KTR_HEADER_SIZE, "the reader record grew past its area");
static_assert(sizeof(KTWDocument) == offsetof(KTWDocument, buffer), "the writer record grew past its buffer");
#else
typedef char kt_layout_header_size[KTR_HEADER_SIZE == (sizeof(void *) == 8 ? 80 : 56) ? 1 : -1];
typedef char kt_layout_reader_size[sizeof(KTRDocument) == KTR_HEADER_SIZE ? 1 : -1];
typedef char kt_layout_writer_size[sizeof(KTWDocument) == offsetof(KTWDocument, buffer) ? 1 : -1];
#endif

#endif
