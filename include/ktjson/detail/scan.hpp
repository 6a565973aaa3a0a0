/*
 * ktjson/detail/scan.hpp: the C++ layer's byte scans, in vectors where the
 * libraries build theirs (detail/simd.hpp decides). Included by
 * ktjson/reader.hpp.
 */
#ifndef KTJSON_DETAIL_SCAN_HPP
#define KTJSON_DETAIL_SCAN_HPP

#include <cstddef>
#include <cstdint>

#include "simd.hpp"

namespace ktjson {
namespace detail {

// The newlines among the n bytes at p.
inline std::uint64_t countNewlines(const char *p, std::size_t n) noexcept
{
    std::uint64_t count = 0;
    std::size_t i = 0;
#if defined(KTJSON_SSE2)
    // A byte counter per lane (a match is -1, subtracted), four blocks a
    // step, summed every 63 steps before it can wrap.
    const __m128i newline = _mm_set1_epi8('\n');
    while (i + 64 <= n) {
        __m128i counts = _mm_setzero_si128();
        for (std::size_t steps = 0; steps < 63 && i + 64 <= n; ++steps, i += 64) {
            const __m128i *at = reinterpret_cast<const __m128i *>(p + i);
            __m128i a = _mm_cmpeq_epi8(_mm_loadu_si128(at), newline);
            __m128i b = _mm_cmpeq_epi8(_mm_loadu_si128(at + 1), newline);
            __m128i c = _mm_cmpeq_epi8(_mm_loadu_si128(at + 2), newline);
            __m128i d = _mm_cmpeq_epi8(_mm_loadu_si128(at + 3), newline);
            counts = _mm_sub_epi8(counts, _mm_add_epi8(_mm_add_epi8(a, b), _mm_add_epi8(c, d)));
        }
        __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        count += static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    for (; i < n; ++i)
        count += p[i] == '\n';
    return count;
}

} // namespace detail
} // namespace ktjson

#endif /* KTJSON_DETAIL_SCAN_HPP */
