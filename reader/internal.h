/* Private to ktpull: the routines the reader's files share. Each reading
 * rule lives in one place:
 *   record.h   positions in the area, RefillBuffer (document.cpp)
 *   chars.h    the C locale's character classes and the rules' byte sets
 *   scan.h     vector searches over the buffered input
 *   stack.h    entries, the classifier of a value's first byte, the push,
 *              the pop, the white-space skip
 *   string_value.h  the string piece routine and the string skip (string.cpp)
 *   number.h   the number grammar and conversions (number.cpp)
 *   below      the value functions' shared routines (scalar.cpp)
 * KTRNext (navigate.cpp) is the one walk built on them. */
#ifndef KTPULL_INTERNAL_H
#define KTPULL_INTERNAL_H

#include <stdint.h>

#include "chars.h"
#include "number.h"
#include "record.h"
#include "stack.h"
#include "string_value.h"

namespace ktpull {

/* Conversion kinds of ConvertNumber. */
enum NumberKind : int {
    kInt32 = 0,
    kUInt32 = 1,
    kInt64 = 2,
    kUInt64 = 3,
    kDouble = 4,
    kIntOrDouble = 5,
};

struct IntOrDoubleResult {
    int32_t isDouble;
    uint64_t integer;
    double value;
};

/* Where ConvertNumber copies the text its last conversion consumed. */
struct NumberText {
    char *buffer;
    uint32_t size;
    uint32_t length; /* full length of the text */
};

/* Converts the number on top (if any) into *result as kind says, consumes
 * it and the white space buffered after it, and pops the top entry. With
 * result NULL the double kind only measures the number's extent. false
 * when the area cannot hold the number's text: the walk has stopped and
 * *result may hold a conversion of part of it. */
bool ConvertNumber(void *result, int kind, KTRDocument *doc, NumberText *text = nullptr);

/* KTRBoolean for a document that is not NULL: consumes the literal on top
 * (if any) and the white space buffered after it, and pops the entry. */
int32_t TakeLiteral(KTRDocument *doc);

} // namespace ktpull

#endif
