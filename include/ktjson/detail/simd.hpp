/*
 * ktjson/detail/simd.hpp: whether the vector scans are built, for the
 * libraries (support/simd.h) and the C++ layer alike.
 *
 * SSE2 where the target has it, unless the build asks for the portable code
 * everywhere (KTJSON_SIMD=OFF defines KTJSON_NO_SIMD), which is what runs on
 * targets without SSE2. KTJSON_SSE2 is then 1 and <emmintrin.h> included.
 * Plain preprocessor, so C and C++ read it the same.
 */
#ifndef KTJSON_DETAIL_SIMD_HPP
#define KTJSON_DETAIL_SIMD_HPP

#if defined(__SSE2__) && !defined(KTJSON_NO_SIMD)
#define KTJSON_SSE2 1
#include <emmintrin.h>
#endif

#endif /* KTJSON_DETAIL_SIMD_HPP */
