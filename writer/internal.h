/* Private to ktemit: the routines that the document, escaping, layout and
 * scalar files share. Every byte of output passes through WriteBytes. */
#ifndef KTEMIT_INTERNAL_H
#define KTEMIT_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ktemit.h"
#include "simd.h"

namespace ktemit {

/* The header as the caller-visible size rules count it (twelve 4-byte
 * fields) and the reserve behind the buffer that keeps room for its NUL. */
constexpr uint32_t kNominalHeader = 48;
constexpr uint32_t kReserve = 4;
constexpr uint32_t kMinimumSize = kNominalHeader + kReserve;
static_assert(kMinimumSize == KTW_HEADER_SIZE, "the public size rules count this header");
/* What the real header takes beyond the nominal one (pointers are wider). */
constexpr uint32_t kHeaderExtra = offsetof(KTWDocument, buffer) - kNominalHeader;
/* Private bytes behind the reserve, outside every size the host counts:
 * the open adds them to the allocation and the buffer does not grow by
 * them. The first says that a key is pending (see KeyPending), the second
 * holds the open's flags, the third why the document failed when its sink
 * did not (KTW_FAULT_UTF8); the last is zero. */
constexpr uint32_t kPrivateSize = 4;

/* Whether the fused and direct paths may run: a build without them takes
 * the step-by-step pieces everywhere, which tests compare against. */
#if defined(KTJSON_NO_FAST_PATHS)
constexpr bool kFastPaths = false;
#else
constexpr bool kFastPaths = true;
#endif

inline bool IsWorking(const KTWDocument *doc)
{
    return doc != nullptr && doc->writeCallback != nullptr;
}

/* Bytes of a character that a string piece ended inside, held back for the
 * next piece: at most three (a lead byte and its continuation bytes so far),
 * in the reserve behind the buffer, past the byte that the buffer's NUL can
 * take. The bytes are NUL-padded, and they mean something only while a
 * string is open: every call that writes takes them up first, the next
 * piece to continue them, any other call to write them in the x form. */
constexpr uint32_t kHeldMost = 3;
inline unsigned char *HeldBytes(KTWDocument *doc)
{
    return reinterpret_cast<unsigned char *>(doc->buffer) + doc->bufferSize + 1;
}

/* A key written by KTWKeyN whose value has not come yet. The layout
 * before it and its colon are written; the next call must be a value call
 * without a key, which writes only its value and takes the key up. While
 * it is pending first is set (no comma is due before the value), so the
 * fused paths need only look at it when first is set. */
inline unsigned char *PrivateBytes(KTWDocument *doc)
{
    return reinterpret_cast<unsigned char *>(doc->buffer) + doc->bufferSize + kReserve;
}
inline bool KeyPending(const KTWDocument *doc)
{
    return doc->buffer[doc->bufferSize + kReserve] != 0;
}
inline void SetKeyPending(KTWDocument *doc, bool pending)
{
    PrivateBytes(doc)[0] = pending ? 1 : 0;
}

/* The rule of a pending key, in one place: only a value call without a
 * key may follow it. Any other call that would write (a value call with a
 * key, a close of a container, another key) fails the document as a
 * refused sink does and gets false; it writes nothing. valueWithoutKey
 * says what the call is. True when no key is pending. */
inline bool PendingKeyAllows(KTWDocument *doc, bool valueWithoutKey)
{
    if (valueWithoutKey || !KeyPending(doc)) return true;
    doc->writeCallback = nullptr;
    return false;
}

/* Strict text (KTW_STRICT_UTF8): string and key bytes must be UTF-8 by the
 * strict rule, encoded surrogates allowed (they are written as escapes).
 * Text that is not fails the call and the document as a refused sink
 * does, and KTWFault tells it apart; nothing of the call is written. */
inline bool StrictText(const KTWDocument *doc)
{
    return (static_cast<unsigned char>(doc->buffer[doc->bufferSize + kReserve + 1]) &
            KTW_STRICT_UTF8) != 0;
}
inline bool FailText(KTWDocument *doc)
{
    PrivateBytes(doc)[2] = KTW_FAULT_UTF8;
    doc->writeCallback = nullptr;
    return false;
}

/* Whether held bytes (of an open string; nullptr for none), then length
 * bytes of text, are UTF-8 by the strict rule (encoded surrogates
 * allowed); a character that the end cuts passes while the string stays
 * open (last 0). */
bool StrictAccepts(const unsigned char *held, const char *text, uint32_t length, int32_t last);

/* A key about to be written, judged whole in a strict document: false
 * when it fails the document. */
inline bool KeyAllowed(KTWDocument *doc, const char *key, uint32_t length)
{
    if (key == nullptr || !StrictText(doc)) return true;
    if (StrictAccepts(nullptr, key, length, 1)) return true;
    return FailText(doc);
}

/* Writes the held bytes, if any, in the x form and forgets them; a strict
 * document fails instead. */
void WriteHeldMalformed(KTWDocument *doc);
/* Forgets the held bytes; true when there were some. */
bool ForgetHeld(KTWDocument *doc);

/* What every call but the next piece of an open string does before it
 * writes. The fused paths never run while a string is open, so only the
 * full paths need it. false when held bytes failed a strict document. */
inline bool ReleaseHeld(KTWDocument *doc)
{
    if (doc->openString == 0) return true;
    WriteHeldMalformed(doc);
    return !StrictText(doc) || IsWorking(doc);
}

/* The start of a call without a fused path: false for a NULL or failed
 * document. */
inline bool BeginCall(KTWDocument *doc)
{
    if (!IsWorking(doc)) return false;
    return ReleaseHeld(doc);
}

/* The start of a full path that writes a value's prefix, on a working
 * document: the held bytes, the rule of a pending key, then a strict
 * document's judgement of the key. false when the call must write nothing
 * (the document has failed). */
inline bool BeginPrefix(KTWDocument *doc, const char *key)
{
    if (!ReleaseHeld(doc) || !PendingKeyAllows(doc, key == nullptr)) return false;
    if (key == nullptr || !StrictText(doc)) return true;
    return KeyAllowed(doc, key, static_cast<uint32_t>(std::strlen(key)));
}

/* The full path of WriteBytes: unbuffered documents, and buffered ones
 * whose free room is too small for the piece. */
uint32_t WriteBytesSlow(KTWDocument *doc, const void *data, uint32_t length);

/* Hands length bytes to the sink or collects them in the buffer; returns
 * the count taken. A piece that fits into the free room is only copied, so
 * that case is kept inline. */
inline uint32_t WriteBytes(KTWDocument *doc, const void *data, uint32_t length)
{
    if (doc != nullptr && doc->bufferSize != 0 && doc->writeCallback != nullptr &&
        length <= doc->bufferSize - doc->buffered) {
        if (length != 0) std::memcpy(doc->buffer + doc->buffered, data, length);
        doc->buffered += length;
        doc->buffer[doc->buffered] = '\0';
        return length;
    }
    return WriteBytesSlow(doc, data, length);
}

inline uint32_t WriteByte(KTWDocument *doc, char byte)
{
    return WriteBytes(doc, &byte, 1);
}

/* The high bit set in each of eight bytes that is not plain; exact for the
 * lowest such byte, since the borrows of the subtractions only run upwards.
 * A plain byte (0x20 to 0x7f, not quote or backslash) sets no high bit in
 * any term; a control byte does in the first, quote and backslash in their
 * differences, and bytes from 0x80 up by themselves. */
inline uint64_t SpecialBytes(uint64_t bytes)
{
    constexpr uint64_t kOnes = 0x0101010101010101u;
    return ((bytes - 0x20 * kOnes) | ((bytes ^ ('"' * kOnes)) - kOnes) |
            ((bytes ^ ('\\' * kOnes)) - kOnes) | bytes) &
           (0x80 * kOnes);
}

#if defined(KTJSON_SSE2)
/* SpecialBytes for 16 bytes: a mask of those that are not plain. */
inline int SpecialMask(__m128i bytes)
{
    // Signed compare: below 0x20, and everything from 0x80 up.
    __m128i special = _mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)),
                                   _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                                                _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))));
    return _mm_movemask_epi8(special);
}
#endif

/* Classifies the bytes at position: 1 for ASCII, 2 to 4 for a whole
 * multi-byte UTF-8 sequence, -1 for a malformed byte (a sequence that the
 * end of the text cuts short included), 0 for no bytes. */
int32_t Utf8SequenceLength(const unsigned char *position, uint32_t available);

/* How a string piece meets the character bytes held back before it and
 * those it leaves for the next piece. The head is written before the
 * piece's own text: the held bytes completed by the piece's first bytes (a
 * whole character), or the held bytes in the x form when the piece breaks
 * the character or the string ends inside it. Text bytes [begin, end) are
 * then escaped; a piece that leaves the string open holds back [end,
 * length) when a character is cut there. */
struct PieceEnds {
    char head[4 * kHeldMost];
    uint32_t headLength;
    uint32_t begin;
    uint32_t end;
    unsigned char held[kHeldMost];
    uint32_t heldCount;
    bool tookHeld; // held bytes were there at the start
};
PieceEnds PlanPiece(KTWDocument *doc, const char *text, uint32_t length, int32_t last);
/* After the piece: the bytes it holds back (or none), and openString. */
void EndPiece(KTWDocument *doc, const PieceEnds &ends, int32_t last);

/* Writes one piece of string text: opening quote unless a string is open,
 * the escaped text, closing quote when last is non-zero. 0 for a NULL or
 * failed document, else 1. */
int32_t WriteEscaped(const char *text, uint32_t length, int32_t last, KTWDocument *doc);

/* Escapes length bytes of text into out, which has room for 6 bytes per
 * text byte and kStoreSlack more, without quotes; returns the end of what
 * it wrote. The same bytes as WriteEscaped's pieces between the quotes. */
constexpr uint32_t kStoreSlack = 16;
char *EscapeInto(char *out, const char *text, uint32_t length);

/* The whole piece stored from out, as WriteEscaped writes it: opening
 * quote unless a string is open, head, escaped text, closing quote; out
 * has the room of StringMost(length). Returns the end. A whole string (no
 * string open, the last piece) meets no held bytes and holds none back,
 * so the usual call is kept inline. */
char *StorePiece(char *out, KTWDocument *doc, const char *text, uint32_t length, int32_t last);
inline char *StoreString(char *out, KTWDocument *doc, const char *text, uint32_t length,
                         int32_t last)
{
    if (doc->openString != 0 || last == 0) return StorePiece(out, doc, text, length, last);
    *out++ = '"';
    out = EscapeInto(out, text, length);
    *out++ = '"';
    return out;
}

/* Value prefix, then the text unchanged: the tail of the number writers.
 * 0 after the prefix when length is 0. */
int32_t WriteFormatted(const char *key, const char *text, uint32_t length, KTWDocument *doc);

/* Number texts, written to a scratch of kNumberTextSize bytes; each
 * returns the text's length. Integers: base 8 gives 0 and the octal digits
 * of the bits-wide pattern, 16 gives 0x and exactly bits/4 lower-case
 * digits, any other base the decimal value. */
constexpr size_t kNumberTextSize = 64;
uint32_t FormatSigned(char *out, int64_t value, unsigned bits, int32_t base);
uint32_t FormatUnsigned(char *out, uint64_t value, unsigned bits, int32_t base);
/* The C locale's "%e" text: 1.500000e+00, -inf, nan. */
uint32_t FormatExponent(char *out, double value);
/* The shortest text that reads back as the same double: 0.1, 1e+300. */
uint32_t FormatShortest(char *out, double value);

} // namespace ktemit

#endif
