/*
 * ktbase: allocation, bounded formatting, string helpers and wildcard
 * matching shared by ktpull and ktemit, and offered to hosts.
 *
 * Blocks returned by MemMallocEx, asprintf and strndup are released with
 * the standard free().
 */
#ifndef KTBASE_H
#define KTBASE_H

/* The C library declares asprintf and strndup too; including its headers
 * first keeps both declarations compatible whatever order a host uses. */
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__) || defined(__clang__)
#define KTBASE_PRINTF(fmt, first) __attribute__((format(printf, fmt, first)))
#else
#define KTBASE_PRINTF(fmt, first)
#endif

/* The C library declares asprintf and strndup noexcept in C++; the same
 * functions declared here must say the same. */
#if defined(__cplusplus) && __cplusplus >= 201103L
#define KTBASE_NOTHROW noexcept(true)
#else
#define KTBASE_NOTHROW
#endif

/* Allocates (block NULL) or resizes a block from the standard heap.
 * zero fills a new block with zeros; retry repeats refused attempts for a
 * bounded time (about one second) before giving up with NULL. On success
 * *allocatedSize (if given) receives size. A size of 0 is treated as 1. */
void *MemMallocEx(void *block, uint32_t size, uint32_t *allocatedSize, int retry, int zero);

/* Formats into buffer (capacity size, NUL included), replacing its string.
 * Returns the text length when it fits, else 0 with the empty string left;
 * *fullLength (if given) receives the length the text needs. */
int strprintf(char *buffer, uint32_t size, int *fullLength, const char *format, ...)
    KTBASE_PRINTF(4, 5);

/* Appends formatted text to the string in buffer, all or nothing. Returns
 * the appended length, or 0 when it did not fit; *fullLength receives the
 * length the whole string would have. args stays usable for the caller. */
int vstrcatf(char *buffer, uint32_t size, int *fullLength, const char *format, va_list args)
    KTBASE_PRINTF(4, 0);

/* Formats into a newly allocated block of the exact size stored in *text.
 * Returns the length, or -1 with *text NULL on failure. */
int asprintf(char **text, const char *format, ...) KTBASE_NOTHROW KTBASE_PRINTF(2, 3);

/* Skips leading white space except the characters listed in keep. */
char *_skipspace(const char *text, const char *keep);
/* Trims trailing white space in place; returns the first character that is
 * not white space, stopping early at a carriage return or line feed. */
char *chopspace(char *text);
/* Case-insensitive search for one character; never matches the NUL. */
char *strichr(const char *text, int ch);
/* The first white-space character, or NULL. */
char *strspace(const char *text);
/* Case-insensitive search for the first count characters of needle. */
char *stristrn(const char *text, const char *needle, int count);
/* Copies at most count characters into a new block of count + 1 bytes,
 * padded with NUL. NULL for a NULL text or when no block can be had. */
char *strndup(const char *text, size_t count) KTBASE_NOTHROW;
/* Whole-text wildcard match ignoring case: '*' any run, '?' one character,
 * white space any run of white space. 0 on a match, -1 otherwise. */
int stripat(const char *subject, const char *pattern);
/* As stripat, with only the first patternLength bytes of pattern. */
int stripatn(const char *subject, const char *pattern, int patternLength);

#ifdef __cplusplus
}
#endif

#endif /* KTBASE_H */
