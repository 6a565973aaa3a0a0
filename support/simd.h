// Whether the vector scans are built: the one rule, shared with the C++
// layer, is in the public header ktjson/detail/simd.hpp (SSE2 where the
// target has it, unless KTJSON_SIMD=OFF defines KTJSON_NO_SIMD). It defines
// KTJSON_SSE2 and includes <emmintrin.h> when they are.
#ifndef KTBASE_SIMD_H
#define KTBASE_SIMD_H

#include "ktjson/detail/simd.hpp"

#endif
