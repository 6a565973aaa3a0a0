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
 * end; the verdict is then KTR_SOURCE_FAILED). position is the number of
 * bytes delivered before this call, UINT32_MAX from 4 GiB on. */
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
/* Reads from a FILE stream; removes a UTF-8 byte-order mark at position 0
 * (the start of the input).
 * Delivers at most INT32_MAX bytes a call. */
int32_t KTRFileCallback(void *destination, uint32_t capacity, uint32_t position, void *file);
/* Reads from a NUL-terminated text shorter than 4 GiB (the position is
 * 32-bit; a host with a longer text passes its own callback); position must
 * not lie beyond its end. Delivers at most INT32_MAX bytes a call. */
int32_t KTRMemCallback(void *destination, uint32_t capacity, uint32_t position, void *text);
/* The next decoded piece of the string on top; *complete is 1 when no
 * further piece follows, *length the piece's byte count (NULs included).
 * An escaped lone surrogate (\uD800) gives the three bytes of its code
 * unit in the generalized UTF-8 form (ED A0 80). NULL with *complete 1
 * when the area has no room for one more byte of it (KTR_NO_ROOM). */
char *KTRStringEx(int32_t *complete, uint32_t *length, KTRDocument *doc);
/* Number readers: the magnitude (the sign is KTRNegative), clamped; 0 when
 * the area cannot hold the number's text (the walk stops, KTR_NO_ROOM). The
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

/*
 * Extension: the reader's verdict, a stream of texts, whole keys.
 *
 * The reader tells what happened instead of leaving the host to derive it
 * from balance, depth and the cursor. A document is still reading, has
 * ended cleanly, or has met a fault; the first fault found is kept with the
 * 64-bit offset of the byte where it was found (offsets count the bytes the
 * read callback delivered, from 0). What the dialect reads past is still
 * read as before, but a fault is recorded all the same: bytes after a
 * string's closing quote, a key without its colon, a NUL byte, input after
 * the top-level value, a member whose key is not a string. Where the reader
 * cannot go on (nesting too deep, no room in the area, which the area's
 * size decides), the walk stops: top becomes NULL, the value functions
 * return their failure values, and balance is left above depth, so hosts
 * that check only balance see it too. A value is never returned shorter or
 * different than its text for want of room.
 *
 * Host-supplied blocks: the last KTR_STATE_SIZE bytes of the block hold the
 * reader's own state, so the area of such a block is KTR_STATE_SIZE bytes
 * shorter than size - KTR_HEADER_SIZE - 1. A block the open allocates is
 * KTR_STATE_SIZE bytes longer instead; its areaSize is unchanged.
 */
#define KTR_STATE_SIZE 80

/* Flags of _KTROpenDocumentEx. */
/* A stream of texts: top-level values may follow one another separated by
 * white space only ("{}{}", JSON Lines, "1 2 3"), as well as by commas.
 * Each ends at its own last byte (a number at the first byte that cannot
 * continue it); KTRValues counts those completed. The floor of the area
 * lies one byte higher (a value that follows with no separator needs the
 * byte a separator would have freed). */
#define KTR_STREAM 1u

/* _KTROpenDocument with flags (0 or KTR_STREAM); NULL also for unknown
 * flags. */
KTRDocument *_KTROpenDocumentEx(KTRReadCallback readCallback, void *userData,
                                void *memory, uint32_t size, uint32_t maxDepth,
                                uint32_t flags);

/* Verdicts of KTRVerdict. */
#define KTR_READING 0       /* no fault so far; the top level has not ended */
#define KTR_ENDED 1         /* the top level ended; nothing malformed was met */
#define KTR_MALFORMED 2     /* the text is not what the reader reads cleanly */
#define KTR_TOO_DEEP 3      /* a value nested deeper than maxDepth allows */
#define KTR_NO_ROOM 4       /* the area cannot hold what the reader must hold */
#define KTR_SOURCE_FAILED 5 /* the read callback returned a negative count */

/* Faults of KTRFault, each under one verdict. Bytes after a string's
 * closing quote are the fault of what belongs there (a colon after a key,
 * a separator after a value, nothing after the top-level value), found at
 * the same offset however the source cuts the input. */
#define KTR_FAULT_NONE 0
#define KTR_FAULT_VALUE 1            /* MALFORMED: a byte that cannot begin a value where one belongs */
#define KTR_FAULT_SEPARATOR 2        /* MALFORMED: neither ',' nor a closing bracket after a value */
#define KTR_FAULT_KEY 3              /* MALFORMED: a member whose key is not a string */
#define KTR_FAULT_COLON 4            /* MALFORMED: a key not followed by ':' */
#define KTR_FAULT_TRAILING 5         /* MALFORMED: input after the top-level value (with KTR_STREAM: a byte that cannot begin the next) */
#define KTR_FAULT_NUL 6              /* MALFORMED: a NUL byte in the input */
#define KTR_FAULT_END_IN_STRING 7    /* MALFORMED: the input ends inside a string */
#define KTR_FAULT_END_IN_CONTAINER 8 /* MALFORMED: the input ends inside an array or object */
#define KTR_FAULT_DEPTH 9            /* TOO_DEEP: a value at depth maxDepth (a probe for the end of a container counts), found just after its separator */
#define KTR_FAULT_ROOM_KEY 10        /* NO_ROOM: a key, or the next byte, beside the open containers' entries and keys */
#define KTR_FAULT_ROOM_NUMBER 11     /* NO_ROOM: a number's or a literal's text */
#define KTR_FAULT_ROOM_ESCAPE 12     /* NO_ROOM: an escape sequence or a surrogate pair */
#define KTR_FAULT_ROOM_STRING 13     /* NO_ROOM: one more byte of a string */
#define KTR_FAULT_SOURCE 14          /* SOURCE_FAILED */

/* The verdict so far; KTR_MALFORMED for a NULL doc. */
int32_t KTRVerdict(KTRDocument *doc);
/* The first fault (KTR_FAULT_NONE while there is none). */
int32_t KTRFault(KTRDocument *doc);
/* The first fault in words (no position, no final full stop); "" while
 * there is none. A static text. */
const char *KTRFaultMessage(KTRDocument *doc);
/* The first fault in words, naming the byte it was found at when the area
 * held it ("expected ',' or a closing bracket, found '2'", "a value cannot
 * begin here, found byte 0xFF"); "" while there is none. Writes at most
 * size bytes into out, NUL included, and returns the whole text's length
 * (as snprintf does). */
uint32_t KTRFaultDescription(KTRDocument *doc, char *out, uint32_t size);
/* The offset of the byte where the first fault was found (for the end of
 * the input, the count of bytes delivered); without a fault, KTRConsumed. */
uint64_t KTRFaultOffset(KTRDocument *doc);
/* The bytes consumed so far: those delivered less those still unread. */
uint64_t KTRConsumed(KTRDocument *doc);
/* The top-level values completed (closed) so far, whether or not a fault
 * was found in them; one the input ends inside is not counted. */
uint64_t KTRValues(KTRDocument *doc);
/* The length in bytes of the key of an entry KTRNext returned, NUL bytes
 * included (the key as a C string ends at its first NUL), for an entry
 * still on the stack or the one KTRNext returned last; 0 for NULL. Up to
 * four keys holding a NUL may be open on the stack at once; a fifth
 * nested one stops the walk (KTR_FAULT_ROOM_KEY). */
uint32_t KTRKeyLength(const char *entry, KTRDocument *doc);

/*
 * Extension: a number's JSON form, decided once for every host.
 *
 * KTRNumberJson takes a number text as the reader's double conversion reads
 * it (KTRNumberText's text; negative 1 when the reader took a '-' before
 * it, KTRNegative) and returns its kind:
 *
 * KTR_NUMBER_JSON: out holds RFC 8259 number text of the same value.
 *   - A text that is JSON with the sign restored comes out byte for byte:
 *     0.1, -0.0, 1E+2, 1e999, 123456789012345678901234567890.
 *   - The dialect's decimal forms keep their digits: +5 -> 5, - 5 -> -5,
 *     017 -> 17 and 08 -> 8 (decimal, as KTRDouble reads them; the integer
 *     readers read 017 as 15), 00 -> 0, .5 -> 0.5, 5. -> 5.0, 5.e3 ->
 *     5.0e3 (a point keeps a digit on each side), +1e999 -> 1e999.
 *   - A hexadecimal integer is its exact decimal integer, of any length:
 *     0x1A -> 26, 0x10000000000000001 -> 18446744073709551617.
 *   - A hexadecimal fraction or binary exponent is the double KTRDouble
 *     reads, as the shortest decimal that reads back as it: 0x1p3 -> 8,
 *     0x1.8p-1 -> 0.75, 0x1p-1074 -> 5e-324; from 2^53 on with an exponent,
 *     so that no integer digit is made up: 0x1p60 -> 1.152921504606847e+18.
 * KTR_NUMBER_NON_FINITE: an infinity (-inf, +Infinity), or a hexadecimal
 *   fraction or exponent beyond the double range (0x1p1024); out holds
 *   "inf" or "-inf". JSON has no text for it.
 * KTR_NUMBER_NOT_A_NUMBER: -nan, +NaN(1); out holds "nan" or "-nan".
 * KTR_NUMBER_NONE: no number: an empty text, a second sign (--5, -+5,
 *   - -5: the text "-5" or "+5" after the reader's '-'), a text the double
 *   conversion does not read whole (5x, 1e, + 5). out holds "".
 *
 * A text need not end with a NUL; it may carry its own sign when negative
 * is 0 ("-5" is -5). out receives the form NUL-terminated and cut to
 * size - 1 bytes (out may be NULL when size is 0); *outLength, when
 * outLength is not NULL, its full length, never more than
 * 2 * length + 25. *value, when value is not NULL, the double with its
 * sign, as KTRDouble and KTRNegative give it for the same text: infinite
 * for 1e999 too, a NaN for KTR_NUMBER_NOT_A_NUMBER, 0 for KTR_NUMBER_NONE.
 * A text from KTRNumberText that begins with a digit is always of kind
 * JSON or NON_FINITE with KTRDouble's value, so a host may read such a
 * number with KTRDouble. KTR_NUMBER_NONE also for text NULL with a
 * length, or when the working memory that a text of 128 bytes or more, or
 * a hexadecimal integer of more than 16 digits, needs cannot be had.
 */
#define KTR_NUMBER_NONE 0
#define KTR_NUMBER_JSON 1
#define KTR_NUMBER_NON_FINITE 2
#define KTR_NUMBER_NOT_A_NUMBER 3

int32_t KTRNumberJson(const char *text, uint32_t length, int32_t negative, char *out,
                      uint32_t size, uint32_t *outLength, double *value);

#ifdef __cplusplus
}
#endif

#endif /* KTPULL_H */
