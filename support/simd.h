// Whether the vector scans are built: SSE2 where the target has it, unless
// the build asks for the portable code everywhere (KTJSON_SIMD=OFF defines
// KTJSON_NO_SIMD), which is what runs on targets without SSE2.
#ifndef KTBASE_SIMD_H
#define KTBASE_SIMD_H

#if defined(__SSE2__) && !defined(KTJSON_NO_SIMD)
#define KTJSON_SSE2 1
#include <emmintrin.h>
#endif

#endif
