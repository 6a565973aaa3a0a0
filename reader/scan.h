/* Private to ktpull: searches over the buffered input, with vector forms
 * where the target has them (support/simd.h decides). Each
 * looks only at bytes in [p, end). */
#ifndef KTPULL_SCAN_H
#define KTPULL_SCAN_H

#include <stddef.h>
#include <string.h>

#include "simd.h"

namespace ktpull {

#if defined(KTJSON_SSE2)
/* Bit i set when byte i of the 16 at p is NUL. */
inline unsigned NulMask16(const char *p) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
}
#endif

/* The first quotation mark, backslash or NUL in [p, end), else end. */
inline char *FindStringStop(char *p, char *end) {
#if defined(KTJSON_SSE2)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote),
                                                 _mm_cmpeq_epi8(bytes, backslash)),
                                    _mm_cmpeq_epi8(bytes, zero));
        int mask = _mm_movemask_epi8(hits);
        if (mask) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (p < end && *p != '"' && *p != '\\' && *p != '\0') ++p;
    return p;
}

/* The first byte in [p, end) that is not C-locale white space, else end. */
inline char *SkipSpaceRun(char *p, char *end) {
    // Most runs are a single space or none; indentation makes long ones.
    // No byte above the space is white space.
    if (p < end && static_cast<unsigned char>(*p) > ' ') return p;
    while (p < end && (*p == ' ' || static_cast<unsigned char>(*p - '\t') < 5)) {
        ++p;
#if defined(KTJSON_SSE2)
        while (end - p >= 16) {
            __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            __m128i controls = _mm_sub_epi8(bytes, _mm_set1_epi8('\t'));
            __m128i isControl = _mm_cmpeq_epi8(_mm_min_epu8(controls, _mm_set1_epi8(4)), controls);
            __m128i space = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')), isControl);
            int mask = ~_mm_movemask_epi8(space) & 0xFFFF;
            if (mask) return p + __builtin_ctz(static_cast<unsigned>(mask));
            p += 16;
        }
#endif
    }
    return p;
}

/* Moves the bytes from src up to the first NUL at or after src + keep down
 * to dst (dst < src, the regions may overlap) and returns their count; the
 * keep bytes move whatever they hold. The search stops at end at the
 * latest; no byte at or past end is read. */
inline size_t MoveDownToNul(char *dst, const char *src, size_t keep, const char *end) {
#if defined(KTJSON_NO_FAST_PATHS)
    const char *stop = static_cast<const char *>(memchr(src + keep, 0, static_cast<size_t>(end - src) - keep));
    size_t count = static_cast<size_t>((stop ? stop : end) - src);
    memmove(dst, src, count);
    return count;
#else
    // Searched and moved a block at a time, so the move reads what the
    // search has just brought into the cache.
    constexpr size_t kBlock = 1024;
    memmove(dst, src, keep);
    const char *from = src + keep;
    for (;;) {
        size_t left = static_cast<size_t>(end - from);
        size_t span = left < kBlock ? left : kBlock;
        const char *stop = static_cast<const char *>(memchr(from, 0, span));
        size_t take = stop ? static_cast<size_t>(stop - from) : span;
        // Moving down block by block keeps the overlap safe: a block's
        // destination lies below every byte not yet moved.
        memmove(dst + (from - src), from, take);
        from += take;
        if (stop || take == left) return static_cast<size_t>(from - src);
    }
#endif
}

} // namespace ktpull

#endif
