/*
 * ktvalid: a strict JSON validator that wraps any KTRReadCallback.
 *
 * The host opens a validator over its own source (callback and context)
 * and hands KTRValidatorRead, with the validator as its context, to
 * _KTROpenDocument or to any other consumer of a KTRReadCallback. Every
 * byte the source delivers is judged as it passes, against the grammar of
 * RFC 8259 exactly, with UTF-8 as RFC 3629 defines it (overlong forms,
 * encoded surrogates and code points beyond U+10FFFF are faults), before
 * it reaches the consumer. The verdict does not depend on how the source
 * cuts its input, and memory is one block fixed at the open: a bit per
 * nesting level up to maxDepth, and a few words of state.
 *
 * At the first fault the validator stops: that read delivers the bytes
 * before the faulty one, and every later read returns 0 without calling
 * the source again, so a consumer that closes its document does not drain
 * the rest of an endless input. When the source reports its end (0 or a
 * negative count), the validator judges whether the text is complete; a
 * text cut anywhere is a fault.
 *
 * Where RFC 8259 lets a parser choose, the validator does this:
 * - Nesting: arrays and objects nested deeper than maxDepth levels are a
 *   fault ("nested deeper than N levels"); the top-level array or object is
 *   level 1. maxDepth 0 gives 1024.
 * - Numbers: any length and magnitude is accepted; the validator judges
 *   their text only (1e999 and 100-digit integers are valid).
 * - Strings: any length; \u escapes are judged by the grammar alone, so an
 *   escaped lone surrogate (\uD800) is valid; raw bytes must be UTF-8.
 * - A UTF-8 byte-order mark (EF BB BF) as the very first bytes of the
 *   input is accepted and not delivered (RFC 8259 lets parsers ignore it);
 *   anywhere else it is a fault outside strings and U+FEFF inside them.
 * - White space is exactly space, tab, line feed and carriage return.
 *
 * Positions: offsets count the bytes the source delivered (a byte-order
 * mark included), from 0. Lines are counted from 1 and end at each line
 * feed; columns count bytes from 1.
 */
#ifndef KTVALID_H
#define KTVALID_H

#include <stdint.h>

#include "ktpull.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KTRValidator KTRValidator;

/* Flags of KTROpenValidator. */
/* A stream of JSON texts instead of one: zero or more texts, each with
 * optional white space around it; a number or a literal at the top level
 * must be followed by white space or the end before the next text. Without
 * this flag the input must hold exactly one JSON text ("[1] [2]" is a
 * fault at the second '['). */
#define KTR_VALID_STREAM 1u

/* Results of KTRValidatorStatus. */
#define KTR_VALID_PENDING 0  /* no fault so far; the input has not ended */
#define KTR_VALID_DONE 1     /* the input has ended and was valid */
#define KTR_VALID_FAULT (-1) /* a fault was found; reading has stopped */

/* Opens a validator over source and sourceData. flags: 0 or
 * KTR_VALID_STREAM. Returns NULL (errno EINVAL) for a NULL source, unknown
 * flags or maxDepth above 16777216; the block comes from MemMallocEx and
 * goes back with KTRCloseValidator. */
KTRValidator *KTROpenValidator(KTRReadCallback source, void *sourceData,
                               uint32_t maxDepth, uint32_t flags);
/* Frees the validator; the source is not read. 0 for NULL, else 1. */
int32_t KTRCloseValidator(KTRValidator *validator);

/* The KTRReadCallback of the validator (pass the validator as userData):
 * reads from the source into destination, judges the bytes and returns the
 * count of valid ones; 0 at the end of the input or from the first fault
 * on. position is not used (the validator keeps its own 64-bit count). */
int32_t KTRValidatorRead(void *destination, uint32_t capacity,
                         uint32_t position, void *validator);

/* KTR_VALID_PENDING, KTR_VALID_DONE or KTR_VALID_FAULT; FAULT for NULL. */
int32_t KTRValidatorStatus(const KTRValidator *validator);
/* The fault's description (no position, no final full stop), or "" while
 * there is none. Valid until the close. */
const char *KTRValidatorMessage(const KTRValidator *validator);
/* The fault's 0-based byte offset; without a fault, the bytes judged. */
uint64_t KTRValidatorOffset(const KTRValidator *validator);
/* The fault's 1-based line and column (bytes); without a fault, those of
 * the next byte to judge. */
uint64_t KTRValidatorLine(const KTRValidator *validator);
uint64_t KTRValidatorColumn(const KTRValidator *validator);
/* The number of top-level values completed so far, and the offset just
 * past the last byte of the last one (0 before the first). A number counts
 * as complete when the byte after it has been judged or the input has
 * ended; a literal, string, array or object at its last byte.
 * Streaming hosts compare these after each read to learn that a value is
 * whole without waiting for more input. */
uint64_t KTRValidatorValues(const KTRValidator *validator);
uint64_t KTRValidatorValueEnd(const KTRValidator *validator);

#ifdef __cplusplus
}
#endif

#endif /* KTVALID_H */
