/*
 * Turns number text into JSON text in two stages. A leading sign is folded into the negative flag,
 * then the rest is measured as decimal parts; if they cover it to the end, out is built from the
 * original characters, so no digit passes through a double. Other text goes through from_chars,
 * and the caller gets a value to print or the Null form, with out left empty.
 */
#include "number.hpp"

#include <charconv>
#include <cmath>

namespace ktjson::tool {

namespace {

// White space as the reader's conversion skips it, in the C locale.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Returns 0 when at is already at the end, so callers can probe for digits without a bounds check.
std::size_t digitRun(std::string_view text, std::size_t at)
{
    std::size_t start = at;
    while (at < text.size() && isDigit(text[at]))
        ++at;
    return at - start;
}

} // namespace

NumberForm jsonNumber(std::string_view text, bool negative, std::string &out)
{
    out.clear();
    std::size_t at = 0;
    while (at < text.size() && isSpace(text[at]))
        ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        if (text[at] == '-')
            negative = !negative;
        ++at;
    }
    std::string_view body = text.substr(at);

    // Decimal: digits, an optional fraction, an optional exponent.
    std::size_t intDigits = digitRun(body, 0);
    std::size_t pos = intDigits;
    std::size_t fracStart = 0, fracDigits = 0;
    bool point = pos < body.size() && body[pos] == '.';
    if (point) {
        fracStart = pos + 1;
        fracDigits = digitRun(body, fracStart);
        pos = fracStart + fracDigits;
    }
    std::size_t expStart = pos;
    if (pos < body.size() && (body[pos] == 'e' || body[pos] == 'E')) {
        std::size_t e = pos + 1;
        if (e < body.size() && (body[e] == '+' || body[e] == '-'))
            ++e;
        std::size_t expDigits = digitRun(body, e);
        // An 'e' without digits leaves pos in front of it, so "1e" fails the test for full
        // coverage below and is converted to 1 instead.
        if (expDigits > 0)
            pos = e + expDigits;
    }
    if (pos == body.size() && intDigits + fracDigits > 0) {
        if (negative)
            out += '-';
        std::string_view integer = body.substr(0, intDigits);
        // JSON allows no leading zeros: "017" becomes "17", while "000" keeps its last zero.
        while (integer.size() > 1 && integer[0] == '0')
            integer.remove_prefix(1);
        if (integer.empty())
            out += '0';
        else
            out.append(integer);
        if (fracDigits > 0) {
            out += '.';
            out.append(body.substr(fracStart, fracDigits));
        }
        out.append(body.substr(expStart, pos - expStart));
        return {NumberForm::Text, 0};
    }

    // Hexadecimal, infinities, not-a-number, or nothing converted.
    double value = 0;
    // from_chars takes no 0x prefix, so "0x1F" is converted from its "1F" and gives 31.
    if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X'))
        std::from_chars(body.data() + 2, body.data() + body.size(), value, std::chars_format::hex);
    else if (!body.empty())
        std::from_chars(body.data(), body.data() + body.size(), value);
    if (negative)
        value = -value;
    if (!std::isfinite(value))
        return {NumberForm::Null, value};
    return {NumberForm::Value, value};
}

} // namespace ktjson::tool
