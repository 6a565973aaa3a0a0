/* Private to ktemit: the routines that the document, escaping, layout and
 * scalar files share. Every byte of output passes through WriteBytes. */
#ifndef KTEMIT_INTERNAL_H
#define KTEMIT_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ktemit.h"

namespace ktemit {

/* The header as the caller-visible size rules count it (twelve 4-byte
 * fields) and the reserve behind the buffer that keeps room for its NUL. */
constexpr uint32_t kNominalHeader = 48;
constexpr uint32_t kReserve = 4;
constexpr uint32_t kMinimumSize = kNominalHeader + kReserve;
/* What the real header takes beyond the nominal one (pointers are wider). */
constexpr uint32_t kHeaderExtra = offsetof(KTWDocument, buffer) - kNominalHeader;

inline bool IsWorking(const KTWDocument *doc)
{
    return doc != nullptr && doc->writeCallback != nullptr;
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

/* Classifies the bytes at position: 1 for ASCII, 2 to 4 for a multi-byte
 * UTF-8 sequence (cut short by the end of the text: judged by what is
 * there), -1 for a malformed byte, 0 for no bytes. */
int32_t Utf8SequenceLength(const unsigned char *position, uint32_t available);

/* Writes one piece of string text: opening quote unless a string is open,
 * the escaped text, closing quote when last is non-zero. 0 for a NULL or
 * failed document, else 1. */
int32_t WriteEscaped(const char *text, uint32_t length, int32_t last, KTWDocument *doc);

/* Escapes length bytes of text into out, which has room for 6 bytes per
 * text byte and kStoreSlack more, without quotes; returns the end of what
 * it wrote. The same bytes as WriteEscaped's pieces between the quotes. */
constexpr uint32_t kStoreSlack = 16;
char *EscapeInto(char *out, const char *text, uint32_t length);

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
