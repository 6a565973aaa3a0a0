/* Private to ktpull: the C locale's character classes (the host's locale
 * never changes how JSON text is read), and the byte sets of the reading
 * rules, as one table. */
#ifndef KTPULL_CHARS_H
#define KTPULL_CHARS_H

#include <stdint.h>

namespace ktpull {

enum CharClass : uint8_t {
    kSpace = 1,       /* the six bytes the C locale counts as white space */
    kDigit = 2,       /* 0 to 9 */
    kAlpha = 4,       /* A to Z, a to z */
    kNumberRun = 8,   /* could continue a number cut by the end of the buffered
                         input: decimal, hexadecimal, infinity and
                         not-a-number texts (alphanumerics . + - _ ( )) */
    kTailStop = 16,   /* ends the bytes dropped after a string's closing
                         quote: NUL : , ] } */
};

struct CharTable {
    uint8_t bits[256];
    constexpr CharTable() : bits() {
        for (int c = 0; c < 256; ++c) {
            uint8_t b = 0;
            if (c == ' ' || (c >= '\t' && c <= '\r')) b |= kSpace;
            if (c >= '0' && c <= '9') b |= kDigit | kNumberRun;
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) b |= kAlpha | kNumberRun;
            if (c == '.' || c == '+' || c == '-' || c == '_' || c == '(' || c == ')') b |= kNumberRun;
            if (c == '\0' || c == ':' || c == ',' || c == ']' || c == '}') b |= kTailStop;
            bits[c] = b;
        }
    }
};

inline constexpr CharTable kChars{};

inline bool Is(unsigned char c, unsigned classes) { return (kChars.bits[c] & classes) != 0; }

inline bool IsSpace(unsigned char c) { return Is(c, kSpace); }
inline bool IsDigit(unsigned char c) { return static_cast<unsigned>(c - '0') < 10u; }
inline bool IsAlpha(unsigned char c) { return Is(c, kAlpha); }
inline bool IsAlnum(unsigned char c) { return Is(c, kDigit | kAlpha); }
inline unsigned char ToUpper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 0x20 : c; }

/* Where the bytes after a string's closing quote stop being dropped. */
inline bool EndsStringTail(char c) { return Is(static_cast<unsigned char>(c), kTailStop); }

/* Bytes that could continue a number cut by the end of the buffered input. */
inline bool CouldContinueNumber(unsigned char c) { return Is(c, kNumberRun); }

} // namespace ktpull

#endif
