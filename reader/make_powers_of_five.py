#!/usr/bin/env python3
"""Writes reader/powers_of_five.h to standard output, with exact integers.

5^q for q from Q_MIN to Q_MAX, scaled by a power of two so that bit 127 is
the top bit of 128. For q >= 0 the scaled value is truncated; for q < 0 it
is floor(2^b / 5^-q) + 1 (an upper bound), b = z + 127 for q >= -27 and
b = 2z + 128 below (z the bit length of 5^-q), the latter halved,
truncating, until it fits 128 bits.

    python3 reader/make_powers_of_five.py > reader/powers_of_five.h
"""

# Beyond these exponents a significand of up to 19 digits gives a result
# that is subnormal, zero or infinite, which the full conversion takes.
Q_MIN = -342
Q_MAX = 308


def scaled(q):
    if q >= 0:
        power = 5 ** q
        bits = power.bit_length()
        return power >> (bits - 128) if bits > 128 else power << (128 - bits)
    power = 5 ** -q
    z = power.bit_length()
    b = z + 127 if q >= -27 else 2 * z + 128
    value = (1 << b) // power + 1
    while value >> 128:
        value >>= 1
    return value


HEADER = """\
/* Private to ktpull: 128-bit approximations of the powers of five 5^q for
 * q from kFiveQMin to kFiveQMax, each scaled by a power of two so that its
 * top bit is bit 127, as {high, low}. For q >= 0 the scaled value is
 * truncated. For q < 0 the entry is floor(2^b / 5^-q) + 1, with b = z + 127
 * for q >= -27 and b = 2z + 128 otherwise (z the bit length of 5^-q), the
 * latter halved, truncating, until it fits 128 bits. Generated with exact
 * integers by make_powers_of_five.py; a test regenerates it. */
#ifndef KTPULL_POWERS_OF_FIVE_H
#define KTPULL_POWERS_OF_FIVE_H

#include <stdint.h>

namespace ktpull {

constexpr int kFiveQMin = %d;
constexpr int kFiveQMax = %d;

struct Wide128 {
    uint64_t high;
    uint64_t low;
};

inline constexpr Wide128 kPowersOfFive[kFiveQMax - kFiveQMin + 1] = {
"""

FOOTER = """\
};

} // namespace ktpull

#endif
"""


def main():
    lines = [HEADER % (Q_MIN, Q_MAX)]
    for q in range(Q_MIN, Q_MAX + 1):
        value = scaled(q)
        assert value >> 127 == 1
        lines.append("    {0x%016xu, 0x%016xu}, // q = %d\n"
                     % (value >> 64, value & (2 ** 64 - 1), q))
    lines.append(FOOTER)
    print("".join(lines), end="")


if __name__ == "__main__":
    main()
