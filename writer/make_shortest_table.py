#!/usr/bin/env python3
"""Writes writer/shortest_table.h to standard output, with exact integers.

For k from K_MIN to K_MAX: 10^-k = beta * 2^r with 2^125 <= beta < 2^126,
r = floor(-k * log2(10)) - 125 computed as the conversion computes it, and
the entry g = floor(beta) + 1 split as {g >> 63, g mod 2^63}.

    python3 writer/make_shortest_table.py > writer/shortest_table.h
"""

# The decimal exponents k = floor(q * log10(2)) of every finite double.
K_MIN = -324
K_MAX = 292


def floor_log2_pow10(e):
    # The conversion's own formula (exact for the exponents of doubles).
    return (e * 913124641741) >> 38


def entry(k):
    r = floor_log2_pow10(-k) - 125
    if -k >= 0:
        power = 10 ** -k
        g = (power << -r if r <= 0 else power >> r) + 1
    else:
        g = (1 << -r) // 10 ** k + 1  # r < 0 here
    assert 2 ** 125 < g <= 2 ** 126
    return g


HEADER = """\
/* Private to ktemit: the 126-bit scaled powers of ten of the shortest
 * double conversion. For k from kShortestKMin to kShortestKMax, with
 * 10^-k = beta * 2^r and 2^125 <= beta < 2^126, the entry is
 * g = floor(beta) + 1 as {g >> 63, g mod 2^63}. Generated with exact
 * integers by make_shortest_table.py (a test regenerates it):
 *   r = ((-k * 913124641741) >> 38) - 125
 *   g = 10^-k * 2^-r (floored) + 1
 * and checked, through FormatShortest, against std::to_chars. */
#ifndef KTEMIT_SHORTEST_TABLE_H
#define KTEMIT_SHORTEST_TABLE_H

#include <cstdint>

namespace ktemit {

constexpr int kShortestKMin = %d;
constexpr int kShortestKMax = %d;

struct ScaledPower {
    uint64_t high;
    uint64_t low;
};

inline constexpr ScaledPower kScaledPowers[kShortestKMax - kShortestKMin + 1] = {
"""

FOOTER = """\
};

} // namespace ktemit

#endif
"""


def main():
    lines = [HEADER % (K_MIN, K_MAX)]
    for k in range(K_MIN, K_MAX + 1):
        g = entry(k)
        lines.append("    {0x%016xu, 0x%016xu}, // k = %d\n" % (g >> 63, g & (2 ** 63 - 1), k))
    lines.append(FOOTER)
    print("".join(lines), end="")


if __name__ == "__main__":
    main()
