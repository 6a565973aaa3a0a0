// Character classes of the C locale, whatever locale the host selected:
// white space is space, \t, \n, \v, \f and \r; only a-z have an upper case.
#ifndef KTBASE_C_LOCALE_H
#define KTBASE_C_LOCALE_H

namespace ktbase {

inline bool IsSpace(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

inline unsigned char ToUpper(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

inline bool SameIgnoringCase(char a, char b)
{
    return ToUpper(static_cast<unsigned char>(a)) == ToUpper(static_cast<unsigned char>(b));
}

} // namespace ktbase

#endif
