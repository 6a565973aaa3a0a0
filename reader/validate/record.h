// The validator's record and its states. One block from MemMallocEx: this
// header, then one bit per nesting level (1: object, 0: array).
#ifndef KTJSON_READER_VALIDATE_RECORD_H
#define KTJSON_READER_VALIDATE_RECORD_H

#include <stddef.h>
#include <stdint.h>

#include "ktvalid.h"

namespace ktvalid {

// Where the judge stands between two bytes.
enum State : uint8_t {
    kBom1,        // EF seen at offset 0: BB must follow
    kBom2,        // EF BB seen: BF must follow
    kValue,       // a value must begin (top level at the start, after ',' in an array, after ':')
    kArrayFirst,  // after '[': a value or ']'
    kObjectFirst, // after '{': a key or '}'
    kKey,         // after ',' in an object: a key
    kColon,       // after a key: ':'
    kAfter,       // after a value inside a container: ',' or the closing bracket
    kTopAfter,    // after a top-level value (or at the start of a stream)
    kTopSpace,    // stream: after a top-level number or literal, white space must follow
    kString,      // inside a string
    kEscape,      // after a backslash
    kHex,         // inside \uXXXX; hexLeft digits to go
    kUtf8,        // inside a UTF-8 sequence; utf8Left bytes to go
    kMinus,       // after '-': a digit must follow
    kZero,        // after a leading 0
    kInteger,     // in the integer digits (the first was 1 to 9)
    kPoint,       // after '.': a digit must follow
    kFraction,    // in the fraction digits
    kExponent,    // after 'e' or 'E': a sign or a digit
    kExponentSign,// after the exponent's sign: a digit
    kExponentDigits,
    kLiteral,     // inside true, false or null
};

} // namespace ktvalid

struct KTRValidator {
    KTRReadCallback source;
    void *sourceData;
    uint64_t offset;      // bytes judged: the offset of the next byte
    uint64_t lineStart;   // offset of the first byte of the current line
    uint64_t line;        // 1-based line of the next byte
    uint64_t values;      // top-level values complete
    uint64_t valueEnd;    // offset just past the last complete one
    uint64_t faultOffset;
    uint64_t faultLine;
    uint64_t faultColumn;
    uint32_t maxDepth;
    uint32_t depth;       // open arrays and objects
    uint32_t flags;
    int32_t status;       // KTR_VALID_PENDING, _DONE or _FAULT
    ktvalid::State state;
    uint8_t stringIsKey;  // the string being judged is an object's key
    uint8_t hexLeft;      // \u digits still to come
    uint8_t utf8Left;     // continuation bytes still to come
    uint8_t utf8Low;      // the range of the next continuation byte
    uint8_t utf8High;
    uint8_t literalAt;    // the next letter's index in literal
    const char *literal;  // "true", "false" or "null"
    char message[112];
    uint8_t nesting[];    // a bit per level: 1 object, 0 array
};

namespace ktvalid {

// Judges n bytes at data; returns how many are valid (n unless a fault was
// found, which is then recorded). bomBytes receives the count of leading
// bytes that form a byte-order mark (not to be delivered).
size_t Judge(KTRValidator *v, const unsigned char *data, size_t n, size_t *bomBytes);
// The source has ended: a cut text is a fault, else the status is DONE.
void JudgeEnd(KTRValidator *v);

// Faults. at: the offset of the faulty byte (or of the end).
void FaultFound(KTRValidator *v, uint64_t at, const char *expected, unsigned byte);
void FaultText(KTRValidator *v, uint64_t at, const char *text);
void FaultDepth(KTRValidator *v, uint64_t at);

} // namespace ktvalid

#endif
