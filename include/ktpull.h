/*
 * ktpull: a pull reader for JSON text in fixed memory.
 *
 * One block per document holds a small header and an area shared by a
 * stack of value entries and the unread input. The host walks the document
 * with KTRNext and takes values with the value functions; text handed out
 * points into the area and stays valid only until the reader moves on.
 */
#ifndef KTPULL_H
#define KTPULL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Stores up to capacity bytes at destination and returns the count, 0 at
 * the end of the input, or a negative value for a failure (taken as the
 * end). position is the number of bytes delivered before this call. */
typedef int32_t (*KTRReadCallback)(void *destination, uint32_t capacity,
                                   uint32_t position, void *userData);

/* The public record. Hosts read balance after a walk and change nothing. */
typedef struct KTRDocument {
    int32_t balance;          /* 0 after a walk: nothing malformed counted */
    uint32_t maxDepth;        /* a push fails when depth would reach it */
    void *userData;           /* passed to every readCallback call */
    uint32_t depth;           /* entries above the base entry */
    int32_t ownsRecord;       /* 1 when the open allocated the block */
    char *top;                /* innermost entry; NULL once finished */
    char *keyEnd;             /* end of a captured key waiting for its value */
    char *cursor;             /* next unread byte */
    char *end;                /* one past the buffered input; always NUL */
    int32_t negative;         /* the number just pushed began with '-' */
    char savedChar;           /* byte replaced by a piece's terminator */
    KTRReadCallback readCallback; /* NULL once the input has ended */
    uint32_t bytesRead;       /* bytes delivered by the callback so far */
    uint32_t areaSize;        /* block size - header size - 1 */
#if defined(__cplusplus) && defined(__GNUC__)
    /* C++ has no flexible array member; GCC and Clang accept this one as
     * an extension with the C layout, quietly for hosts that build with
     * -Wpedantic. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
    char area[];
#pragma GCC diagnostic pop
#else
    char area[];
#endif
} KTRDocument;

/* Size of the header in front of the area, for host-supplied blocks. */
#define KTR_HEADER_SIZE offsetof(KTRDocument, area)

/* Opens a document. memory NULL: allocates a block of size bytes (0 gives
 * 3072, at least 568). Otherwise memory is the record's block of exactly
 * size bytes, kept by the host. Returns NULL for a NULL callback, maxDepth
 * 0, or an area not longer than maxDepth + 3 bytes. */
KTRDocument *_KTROpenDocument(KTRReadCallback readCallback, void *userData,
                              void *memory, uint32_t size, uint32_t maxDepth);
/* Reads and discards what the source still holds, frees an allocated
 * block. 0 for NULL, else 1. */
int32_t KTRCloseDocument(KTRDocument *doc);
/* Reads from a FILE stream; removes a UTF-8 byte-order mark at position 0.
 * Delivers at most INT32_MAX bytes a call. */
int32_t KTRFileCallback(void *destination, uint32_t capacity, uint32_t position, void *file);
/* Reads from a NUL-terminated text shorter than 4 GiB (the position is
 * 32-bit; a host with a longer text passes its own callback); position must
 * not lie beyond its end. Delivers at most INT32_MAX bytes a call. */
int32_t KTRMemCallback(void *destination, uint32_t capacity, uint32_t position, void *text);
/* The next decoded piece of the string on top; *complete is 1 when no
 * further piece follows, *length the piece's byte count (NULs included). */
char *KTRStringEx(int32_t *complete, uint32_t *length, KTRDocument *doc);
/* Number readers: the magnitude (the sign is KTRNegative), clamped. The
 * integer readers return what their base-0 conversion gives and consume
 * the number as far as KTRDouble would (a fraction, an exponent). A number
 * followed by a buffered byte that cannot continue it is taken without
 * asking the source for more; only the white space already buffered after
 * a value is consumed with it. */
int32_t KTRInt32(KTRDocument *doc);
uint32_t KTRUInt32(KTRDocument *doc);
int64_t KTRInt64(KTRDocument *doc);
uint64_t KTRUInt64(KTRDocument *doc);
double KTRDouble(KTRDocument *doc);
/* 1 and the value (integer part in *integer; 0 for a not-a-number) when
 * the double conversion reaches further than the 32-bit unsigned one
 * ("1.5", "1e2", "08"), 0 and the 32-bit integer otherwise ("0x1A"). */
int32_t KTRIntOrDouble(KTRDocument *doc, uint64_t *integer, double *value);
/* 1 when the value last classified began with '-'. */
int32_t KTRNegative(KTRDocument *doc);
/* 1 for true and null, 0 for false. */
int32_t KTRBoolean(KTRDocument *doc);
/* The next child entry of container (NULL: the top level): the type code
 * ('A' 'O' 'S' 'N' 'T' 'F' '0' '?') then the key, or NULL at its end. */
char *KTRNext(char *container, uint32_t maxKeyLength, KTRDocument *doc);

/* Extension: consumes the number on top exactly as KTRDouble does and
 * copies the text that conversion consumed (after a '-' taken by the push;
 * the sign is KTRNegative) into buffer, NUL-terminated and cut to
 * size - 1 bytes. Returns the text's full length; 0 for any other entry
 * (popped as the other value functions pop it) or a NULL doc. */
uint32_t KTRNumberText(char *buffer, uint32_t size, KTRDocument *doc);

#ifdef __cplusplus
}
#endif

#endif /* KTPULL_H */
