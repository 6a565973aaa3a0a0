/*
 * ktjson/number.hpp: number texts as JSON, and exact integers from them.
 *
 * A number's JSON form is the reader's own rule (KTRNumberJson in
 * ktpull.h), which the reader's layer asks; isJsonNumber() tells whether a
 * text is one number of JSON's grammar, for the writer.
 * integerFromJson() reads an integer from JSON number text exactly: 1e2 is
 * 100, 2.0 is 2, 2.5 is not an integer unless truncation is asked for, and
 * a value outside the target type is out of range, never clamped.
 */
#ifndef KTJSON_NUMBER_HPP
#define KTJSON_NUMBER_HPP

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "error.hpp"
#include "ktpull.h"

namespace ktjson {
namespace detail {

inline bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Is text exactly one number of JSON's grammar?
inline bool isJsonNumber(std::string_view text) noexcept
{
    std::size_t i = 0, n = text.size();
    if (i < n && text[i] == '-')
        ++i;
    if (i >= n)
        return false;
    if (text[i] == '0') {
        ++i;
    } else if (isDigit(text[i])) {
        while (i < n && isDigit(text[i]))
            ++i;
    } else {
        return false;
    }
    if (i < n && text[i] == '.') {
        ++i;
        if (i >= n || !isDigit(text[i]))
            return false;
        while (i < n && isDigit(text[i]))
            ++i;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (i >= n || !isDigit(text[i]))
            return false;
        while (i < n && isDigit(text[i]))
            ++i;
    }
    return i == n;
}

// The digits of a decimal text before its exponent: the integer part, the
// fraction after a '.', and where they end.
struct DecimalDigits {
    std::string_view intPart, fraction;
    std::size_t end;
};
inline DecimalDigits splitDecimal(std::string_view text) noexcept
{
    std::size_t at = 0, n = text.size();
    while (at < n && isDigit(text[at]))
        ++at;
    DecimalDigits digits{text.substr(0, at), {}, at};
    if (at < n && text[at] == '.') {
        std::size_t start = ++at;
        while (at < n && isDigit(text[at]))
            ++at;
        digits.fraction = text.substr(start, at - start);
        digits.end = at;
    }
    return digits;
}

// The number on top of doc (its entry current, unread) begins with a digit
// where the cursor rests. The reader's rule (KTRNumberJson) gives such a
// text KTRDouble's value, so KTRDouble alone reads it.
inline bool numberBeginsWithDigit(const KTRDocument *doc) noexcept
{
    return doc->cursor < doc->end && isDigit(*doc->cursor);
}

// An integer from JSON number text. truncate: drop a fraction instead of
// refusing it (toward zero). errc::ok, errc::not_integer or
// errc::out_of_range.
template <class T>
errc integerFromJson(std::string_view text, bool truncate, T &out) noexcept
{
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>, "an integer type");
    bool negative = !text.empty() && text[0] == '-';
    if (negative)
        text.remove_prefix(1);
    // The significant digits, integer part and fraction as one run.
    DecimalDigits digits = splitDecimal(text);
    std::string_view intPart = digits.intPart, fraction = digits.fraction;
    std::size_t at = digits.end, n = text.size();
    std::int64_t exponent = 0;
    if (at < n && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        bool down = false;
        if (at < n && (text[at] == '+' || text[at] == '-'))
            down = text[at++] == '-';
        for (; at < n && isDigit(text[at]); ++at)
            if (exponent < 100000000)
                exponent = exponent * 10 + (text[at] - '0');
        if (down)
            exponent = -exponent;
    }
    // value = digits(intPart fraction) * 10^(exponent - fraction.size())
    std::int64_t scale = exponent - static_cast<std::int64_t>(fraction.size());
    std::uint64_t magnitude = 0;
    bool overflow = false, fractional = false;
    std::size_t total = intPart.size() + fraction.size();
    // Digits at or beyond position `keep` lie behind the decimal point.
    std::int64_t keep = static_cast<std::int64_t>(total) + (scale < 0 ? scale : 0);
    for (std::size_t k = 0; k < total; ++k) {
        char c = k < intPart.size() ? intPart[k] : fraction[k - intPart.size()];
        unsigned digit = static_cast<unsigned>(c - '0');
        if (static_cast<std::int64_t>(k) >= keep) {
            if (digit != 0)
                fractional = true;
            continue;
        }
        if (magnitude > (UINT64_MAX - digit) / 10)
            overflow = true;
        else
            magnitude = magnitude * 10 + digit;
    }
    if (fractional && !truncate)
        return errc::not_integer;
    for (std::int64_t k = 0; k < scale && magnitude != 0 && !overflow; ++k) {
        if (magnitude > UINT64_MAX / 10)
            overflow = true;
        else
            magnitude *= 10;
    }
    if (overflow)
        return errc::out_of_range;
    using Unsigned = std::make_unsigned_t<T>;
    if (negative && magnitude != 0) {
        if constexpr (std::is_unsigned_v<T>) {
            return errc::out_of_range;
        } else {
            std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<T>::max()) + 1;
            if (magnitude > limit)
                return errc::out_of_range;
            out = static_cast<T>(-static_cast<std::int64_t>(magnitude - 1) - 1);
            return errc::ok;
        }
    }
    if (magnitude > static_cast<std::uint64_t>(static_cast<Unsigned>(std::numeric_limits<T>::max())))
        return errc::out_of_range;
    out = static_cast<T>(magnitude);
    return errc::ok;
}

} // namespace detail
} // namespace ktjson

#endif /* KTJSON_NUMBER_HPP */
