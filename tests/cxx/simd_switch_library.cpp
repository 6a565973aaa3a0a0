// The switch for the vector scans as the libraries' sources see it: through
// support/simd.h, without the C++ layer.
#include "simd.h"

bool librarySwitchOn()
{
#if defined(KTJSON_SSE2)
    return true;
#else
    return false;
#endif
}
