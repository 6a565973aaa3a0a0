/*
 * ktemit: a JSON writer, value by value, to a write callback, compact or
 * pretty, with an optional output buffer at the end of its record.
 */
#ifndef KTEMIT_H
#define KTEMIT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Delivers up to length bytes; returns the count taken (0 to length). */
typedef int32_t (*KTWWriteCallback)(const void *data, uint32_t length, void *userData);
/* Called once by KTWCloseDocument with closeData. */
typedef void (*KTWCloseCallback)(void *closeData);

typedef struct KTWDocument {
    int32_t pretty;                 /* non-zero: line breaks and tabs */
    int32_t base;                   /* integers: 8 octal, 16 hex, else decimal */
    void *userData;                 /* passed to writeCallback */
    KTWWriteCallback writeCallback; /* NULL once the document has failed */
    void *closeData;                /* host: argument of closeCallback */
    KTWCloseCallback closeCallback; /* host: called by the close */
    int32_t first;                  /* no comma due before the next value */
    int32_t atStart;                /* no container opened yet in pretty mode */
    int32_t openString;             /* a string or raw value is open */
    int32_t depth;                  /* nesting level */
    uint32_t bufferSize;            /* 0: unbuffered */
    uint32_t buffered;              /* pending bytes at buffer[0] */
#if defined(__cplusplus) && defined(__GNUC__)
    /* C++ has no flexible array member; GCC and Clang accept this one as
     * an extension with the C layout, quietly for hosts that build with
     * -Wpedantic. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
    char buffer[];
#pragma GCC diagnostic pop
#else
    char buffer[];
#endif
} KTWDocument;

/* size is the whole record: 0 to 52 unbuffered, else bufferSize = size - 52.
 * NULL with errno EINVAL for a NULL callback. */
KTWDocument *_KTWOpenDocument(int32_t pretty, KTWWriteCallback writeCallback,
                              void *userData, uint32_t size);
/* Flushes, calls closeCallback, frees. 1 when no drain was refused. */
int32_t KTWCloseDocument(KTWDocument *doc);
/* Writes to a FILE stream. */
int32_t KTWFileCallback(const void *data, uint32_t length, void *file);
int32_t KTWOpenArray(const char *key, KTWDocument *doc);
int32_t KTWOpenObject(const char *key, KTWDocument *doc);
int32_t KTWCloseArray(KTWDocument *doc);
int32_t KTWCloseObject(KTWDocument *doc);
/* Strings in pieces: last 0 leaves the string open for more. */
int32_t KTWString(const char *key, const char *text, int32_t last, KTWDocument *doc);
int32_t KTWStringN(const char *key, const char *text, uint32_t length, int32_t last, KTWDocument *doc);
/* Pre-formatted text written unchanged, in pieces like a string. */
int32_t KTWRawValue(const char *key, const char *text, int32_t last, KTWDocument *doc);
int32_t KTWInt32(const char *key, int32_t value, KTWDocument *doc);
int32_t KTWUInt32(const char *key, uint32_t value, KTWDocument *doc);
int32_t KTWInt64(const char *key, int64_t value, KTWDocument *doc);
int32_t KTWUInt64(const char *key, uint64_t value, KTWDocument *doc);
/* "%e" form with '.' whatever the locale: 1.500000e+00. */
int32_t KTWDouble(const char *key, double value, KTWDocument *doc);
int32_t KTWBoolean(const char *key, int32_t value, KTWDocument *doc);
int32_t KTWNull(const char *key, KTWDocument *doc);

/* Extension: writes text unchanged as a number value, laid out like the
 * number writers. 0 and nothing written for a NULL text or length 0. */
int32_t KTWNumber(const char *key, const char *text, uint32_t length, KTWDocument *doc);
/* Extension: the shortest decimal text that reads back as the same double
 * (0.1, 1e+300, 5, -0), laid out like KTWDouble; 0 and nothing written for
 * an infinity or not-a-number. */
int32_t KTWDoubleShortest(const char *key, double value, KTWDocument *doc);

#ifdef __cplusplus
}
#endif

#endif /* KTEMIT_H */
