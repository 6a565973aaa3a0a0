/*
 * ktjson/detail/hints.hpp: the C++ layer's branch and inlining hints.
 *
 * KTJSON_LIKELY / KTJSON_UNLIKELY mark a condition's expected value;
 * KTJSON_HOT forces a small function of the walk inline, KTJSON_COLD keeps
 * an error path out of line. Without GCC's extensions they are plain.
 */
#ifndef KTJSON_DETAIL_HINTS_HPP
#define KTJSON_DETAIL_HINTS_HPP

#if defined(__GNUC__)
#define KTJSON_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define KTJSON_LIKELY(x) __builtin_expect(!!(x), 1)
#define KTJSON_COLD __attribute__((cold, noinline))
#define KTJSON_HOT __attribute__((always_inline)) inline
#else
#define KTJSON_UNLIKELY(x) (x)
#define KTJSON_LIKELY(x) (x)
#define KTJSON_HOT inline
#define KTJSON_COLD
#endif

#endif /* KTJSON_DETAIL_HINTS_HPP */
