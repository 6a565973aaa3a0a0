// Case-insensitive comparison shared by stristrn and the wildcard matcher.
#ifndef KTBASE_TEXT_SEARCH_H
#define KTBASE_TEXT_SEARCH_H

#include "c_locale.h"

#include <stddef.h>

namespace ktbase {

// True when the first count characters of a and b are equal ignoring case;
// the comparison ends early, equal, where both strings end together.
inline bool EqualIgnoringCase(const char *a, const char *b, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (!SameIgnoringCase(a[i], b[i]))
            return false;
        if (!a[i])
            return true;
    }
    return true;
}

} // namespace ktbase

#endif
