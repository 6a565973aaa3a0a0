/*
 * ktemit: a JSON writer, value by value, to a write callback, compact or
 * pretty, with an optional output buffer at the end of its record.
 *
 * Structure is the host's business: the writer keeps no stack and does not
 * check nesting. It writes a key whenever one is given (in arrays too) and
 * none when it is NULL, closes any bracket at any depth, and separates
 * several top-level values with commas. No result says anything about
 * structure: 1 only means that the call's bytes were taken. The one order
 * of calls the writer checks is that a key written by KTWKeyN is followed
 * by its value (see there).
 *
 * Results and failure. A call returns 1 when the piece that decides it (the
 * value's text, the bracket, a string's text) was taken; in a buffered
 * document a piece counts as taken once it is in the buffer. The document
 * fails when its sink takes nothing: a buffered one when a drain of the
 * buffer gets 0 or less, an unbuffered one when a non-empty piece gets 0 or
 * less (a sink that takes part of a piece is offered the rest until it has
 * all). A piece of length 0 reaches an unbuffered sink as one call whose
 * result is not judged. Once failed, writeCallback is NULL, every call
 * returns 0 without writing, and KTWCloseDocument returns 0: the close's
 * result is the summary of the whole output.
 *
 * Strings. Quote, backslash, backspace, tab, line feed, form feed and
 * carriage return get two-letter escapes, every other byte below 0x20
 * (0x0B included) \u00XX, and well-formed UTF-8 is copied as it is (only
 * the lead byte's class and the continuation bytes' top bits are judged, so
 * overlong forms and code points above U+10FFFF pass). An encoded surrogate,
 * the three bytes ED A0..BF 80..BF that ktpull makes of an escaped surrogate
 * without its partner, is written as that escape, \uXXXX in lower-case hex
 * (ED A0 80 as \ud800, ED BF BF as \udfff), also when string pieces cut it.
 * A byte that is not part of such a sequence is written as \xHH (lower-case
 * hex). That form is NOT JSON: ktpull reads it back as the byte, other
 * readers refuse it. It appears only for text that is not UTF-8: a
 * character cut between two pieces of a string is held back by the first
 * and continued by the next, so the output is byte for byte that of the
 * string written whole. Its bytes get the \xHH form only when the string
 * ends inside it, the next piece breaks it, or another call (a key, a
 * value, a raw value, a close) comes first.
 *
 * Strict text. A document opened with KTW_STRICT_UTF8 writes no \xHH form:
 * string and key bytes must be well-formed UTF-8 by RFC 3629 (no overlong
 * form, nothing beyond U+10FFFF), save the encoded surrogate, which is
 * still written as its \u escape. A call whose text is not fails the
 * document as a refused sink does: it writes nothing of its own and
 * returns 0, writeCallback is NULL, every later call returns 0 and so does
 * KTWCloseDocument; KTWFault then gives KTW_FAULT_UTF8. A character cut
 * between pieces is judged whole: a piece may end inside one whose bytes
 * so far are in range, and the call that breaks it or comes before it is
 * complete (the string's last piece, any other call) fails. A close with
 * such bytes held drops them, flushes the rest and returns 0. Raw values
 * and number texts are not judged.
 */
#ifndef KTEMIT_H
#define KTEMIT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Delivers up to length bytes; returns the count taken (0 to length). The
 * writer offers at most INT32_MAX bytes a call, so the count always fits. */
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

/* The record size that holds no buffer: a size of KTW_HEADER_SIZE + n gives
 * a buffer of n bytes; sizes up to KTW_HEADER_SIZE (0 included) give an
 * unbuffered document. It counts the header as twelve 4-byte fields and a
 * 4-byte reserve; where pointers are wider the allocation is enlarged, and
 * these rules stay. A few private bytes behind the reserve are not counted
 * either. */
#define KTW_HEADER_SIZE 52u

/* size is the whole record (see KTW_HEADER_SIZE); bufferSize is size - 52
 * for a larger size. NULL with errno EINVAL for a NULL callback. */
KTWDocument *_KTWOpenDocument(int32_t pretty, KTWWriteCallback writeCallback,
                              void *userData, uint32_t size);
/* Flags of _KTWOpenDocumentEx. */
#define KTW_STRICT_UTF8 0x1u /* refuse string and key text that is not UTF-8 */

/* _KTWOpenDocument with flags: 0 or KTW_STRICT_UTF8 (see Strict text). NULL
 * with errno EINVAL for a NULL callback or another flag bit. */
KTWDocument *_KTWOpenDocumentEx(int32_t pretty, KTWWriteCallback writeCallback,
                                void *userData, uint32_t size, uint32_t flags);

/* Why a document failed, for a host that finds writeCallback NULL: */
#define KTW_FAULT_NONE 0  /* it has not failed (or doc is NULL) */
#define KTW_FAULT_WRITE 1 /* its sink refused bytes, or a call broke the
                           * order after KTWKeyN */
#define KTW_FAULT_UTF8 2  /* strict text refused a string or key */
int32_t KTWFault(const KTWDocument *doc);

/* Flushes, calls closeCallback, frees. 1 when no drain was refused. */
int32_t KTWCloseDocument(KTWDocument *doc);
/* Writes to a FILE stream. */
int32_t KTWFileCallback(const void *data, uint32_t length, void *file);
int32_t KTWOpenArray(const char *key, KTWDocument *doc);
int32_t KTWOpenObject(const char *key, KTWDocument *doc);
int32_t KTWCloseArray(KTWDocument *doc);
int32_t KTWCloseObject(KTWDocument *doc);
/* Strings in pieces: last 0 leaves the string open for more; the next
 * KTWString or KTWStringN continues it (its key is ignored). A NULL text is
 * the empty string for KTWString, and 0 with nothing written for
 * KTWStringN. */
int32_t KTWString(const char *key, const char *text, int32_t last, KTWDocument *doc);
int32_t KTWStringN(const char *key, const char *text, uint32_t length, int32_t last, KTWDocument *doc);
/* Pre-formatted text written unchanged, in pieces like a string. While a
 * string is open it continues that string unescaped. */
int32_t KTWRawValue(const char *key, const char *text, int32_t last, KTWDocument *doc);
/* Integers in the document's base, read at each call: 8 writes 0 and the
 * octal digits of the value's 32- or 64-bit pattern (0 gives 00), 16 writes
 * 0x and exactly eight (32-bit writers) or sixteen (64-bit writers)
 * lower-case hex digits of the two's-complement pattern (-1 gives
 * 0xffffffff), any other base decimal. Only decimal is JSON. */
int32_t KTWInt32(const char *key, int32_t value, KTWDocument *doc);
int32_t KTWUInt32(const char *key, uint32_t value, KTWDocument *doc);
int32_t KTWInt64(const char *key, int64_t value, KTWDocument *doc);
int32_t KTWUInt64(const char *key, uint64_t value, KTWDocument *doc);
/* "%e" form with '.' whatever the locale: 1.500000e+00. 0 and nothing
 * written (not even the key) for an infinity or not-a-number. */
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

/* Extension: a member's key of length bytes, which may hold any bytes, NUL
 * included (ktpull keeps keys whole and KTRKeyLength gives their length).
 * Writes what goes before a member (the comma, and in pretty mode the line
 * break and tabs of a value), the key escaped as every key is (NUL as
 * \u0000, an encoded surrogate as its \u escape, pieces longer than the
 * buffer as usual) and its colon; 1 when the colon was taken. A NULL key
 * with length 0 is the empty key ""; with another length the call returns
 * 0 and writes nothing.
 *
 * The key is then pending, and first is set (no comma is due before the
 * value). The next call must write the member's value: KTWString,
 * KTWStringN, KTWRawValue, KTWNumber, the number, boolean and null writers,
 * KTWOpenArray or KTWOpenObject, with key NULL. It writes its value right
 * after the colon and takes the key up. The bytes are those of that call
 * given the key as a C string (a key without NUL), though an unbuffered
 * sink may see them in other pieces, save two layouts of pretty mode that
 * a keyed call has and a member does not: KTWRawValue's own key starts its
 * line without tabs (after KTWKeyN the raw text follows an indented key),
 * and a container opened with a key before any other container has no line
 * break before that key (KTWKeyN writes one).
 *
 * While a key is pending, a call that would write anything other than its
 * value (a value call with a key, KTWCloseArray, KTWCloseObject, another
 * KTWKeyN) fails the document, as a refused sink does: it writes nothing
 * and returns 0, and so does every call after it, KTWCloseDocument
 * included. A call refused for its arguments (a NULL text, a number text of
 * length 0, an infinity or not-a-number) writes nothing and leaves the key
 * pending. A document closed with a key pending ends after the colon, as
 * one closed with a string open ends inside it. While a string is open,
 * the key continues that string, as the key of a number, boolean, null or
 * container call does. */
int32_t KTWKeyN(const char *key, uint32_t length, KTWDocument *doc);

#ifdef __cplusplus
}
#endif

#endif /* KTEMIT_H */
