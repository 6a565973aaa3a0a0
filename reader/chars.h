/* Private to ktpull: the C locale's character classes (the host's locale
 * never changes how JSON text is read), and the byte sets of the reading
 * rules. */
#ifndef KTPULL_CHARS_H
#define KTPULL_CHARS_H

namespace ktpull {

/* The six bytes the C locale counts as white space. */
inline bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool IsAlpha(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool IsAlnum(unsigned char c) { return IsDigit(c) || IsAlpha(c); }
inline unsigned char ToUpper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 0x20 : c; }

/* Where the bytes after a string's closing quote stop being dropped. */
inline bool EndsStringTail(char c) { return c == '\0' || c == ':' || c == ',' || c == ']' || c == '}'; }

/* Bytes that could continue a number cut by the end of the buffered input:
 * those of decimal, hexadecimal, infinity and not-a-number texts. */
inline bool CouldContinueNumber(unsigned char c) {
    return IsAlnum(c) || c == '.' || c == '+' || c == '-' || c == '_' || c == '(' || c == ')';
}

} // namespace ktpull

#endif
