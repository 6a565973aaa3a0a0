// White-space and case-insensitive search helpers for NUL-terminated byte
// strings, with the C locale's character classes.
#include "ktbase.h"
#include "ktexport.h"
#include "c_locale.h"
#include "text_search.h"

#include <string.h>

using ktbase::IsSpace;
using ktbase::ToUpper;

namespace {

bool Space(char c)
{
    return IsSpace(static_cast<unsigned char>(c));
}

} // namespace

extern "C" KT_EXPORT char *_skipspace(const char *text, const char *keep)
{
    if (!text)
        return nullptr;
    while (Space(*text) && !(keep && strchr(keep, *text)))
        ++text;
    return const_cast<char *>(text);
}

extern "C" KT_EXPORT char *chopspace(char *text)
{
    if (!text)
        return nullptr;
    char *end = text + strlen(text);
    while (end > text && Space(end[-1]))
        --end;
    *end = '\0';
    // Leading carriage returns and line feeds stay: they start the text.
    while (Space(*text) && *text != '\r' && *text != '\n')
        ++text;
    return text;
}

extern "C" KT_EXPORT char *strichr(const char *text, int ch)
{
    const unsigned char wanted = ToUpper(static_cast<unsigned char>(ch));
    if (!text || !wanted)
        return nullptr;
    for (; *text; ++text)
        if (ToUpper(static_cast<unsigned char>(*text)) == wanted)
            return const_cast<char *>(text);
    return nullptr;
}

extern "C" KT_EXPORT char *strspace(const char *text)
{
    if (!text)
        return nullptr;
    for (; *text; ++text)
        if (Space(*text))
            return const_cast<char *>(text);
    return nullptr;
}

extern "C" KT_EXPORT char *stristrn(const char *text, const char *needle, int count)
{
    if (!text || !needle || !*text || !*needle)
        return nullptr;
    // A negative count compares like an unbounded one, up to needle's NUL.
    const size_t limit = count < 0 ? static_cast<size_t>(-1) : static_cast<size_t>(count);
    for (const char *at = strichr(text, *needle); at; at = strichr(at + 1, *needle))
        if (ktbase::EqualIgnoringCase(at, needle, limit))
            return const_cast<char *>(at);
    return nullptr;
}
