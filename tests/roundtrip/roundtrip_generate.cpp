// Random documents for round trips, built from a Chooser.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "roundtrip_model.h"

namespace roundtrip {

namespace {

// Bytes the writer treats specially, and well-formed and malformed UTF-8.
const char *const kSequences[] = {
    "\"", "\\", "/", "\x7f", "\b", "\t", "\n", "\v", "\f", "\r",
    "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xed\xa0\x80", "\xe0\x80\x80",
    "\xf4\x90\x80\x80", "\x80", "\xbf", "\xc0", "\xc1", "\xf5", "\xff", "\xe2", "\xe2\x82",
    "\xf0\x9f", "\xc3",
};

// Appends until out has at least length bytes. A whole sequence is added at a time, so the result
// can be longer: asked for 1 byte, it may return a character of 4. With allowNul false no zero
// byte gets in, which text handed over as a C string relies on.
void appendText(Chooser &choose, std::string &out, uint32_t length, bool allowNul)
{
    while (out.size() < length) {
        switch (choose.below(8)) {
        case 0: {
            char c = char(choose.below(0x20));
            out += (c == 0 && !allowNul) ? '\x01' : c;
            break;
        }
        // Entries are appended as C strings, so none may contain a zero byte.
        case 1:
            out += kSequences[choose.below(sizeof kSequences / sizeof kSequences[0])];
            break;
        case 2: {
            char c = char(choose.below(256));
            out += (c == 0 && !allowNul) ? 'z' : c;
            break;
        }
        default: out += char('a' + choose.below(26)); break;
        }
    }
}

// One time in ten the bound is eight times larger: with maxPieceLength 40 a piece may then reach
// 320. Length 0 is possible either way.
uint32_t pieceLength(Chooser &choose, const Limits &limits)
{
    if (choose.chance(10))
        return choose.below(limits.maxPieceLength * 8 + 1);
    return choose.below(limits.maxPieceLength + 1);
}

std::string digits(Chooser &choose, uint32_t count, bool leadingNonZero)
{
    std::string out;
    for (uint32_t i = 0; i < count; ++i)
        out += char((leadingNonZero && i == 0) ? '1' + choose.below(9) : '0' + choose.below(10));
    return out;
}

// A JSON number text of at most 33 bytes.
std::string numberText(Chooser &choose)
{
    std::string out;
    if (choose.chance(40))
        out += '-';
    // No digits drawn means a lone "0"; otherwise the first digit is 1 to 9, since JSON forbids
    // leading zeros. The longest text is a sign, 15 digits, a point with 10 more, and an exponent
    // of 5 characters: 32 bytes.
    uint32_t intDigits = choose.below(16);
    out += intDigits == 0 ? std::string("0") : digits(choose, intDigits, true);
    if (choose.chance(50))
        out += "." + digits(choose, 1 + choose.below(10), false);
    if (choose.chance(30)) {
        out += choose.chance(50) ? 'e' : 'E';
        uint32_t sign = choose.below(3);
        if (sign == 1)
            out += '+';
        else if (sign == 2)
            out += '-';
        out += digits(choose, 1 + choose.below(3), false);
    }
    return out;
}

double anyFiniteDouble(Chooser &choose)
{
    switch (choose.below(6)) {
    case 0: return 0.0;
    case 1: return -0.0;
    // Eighths of a 32-bit integer are exact in a double.
    case 2: return double(int32_t(choose.bits64())) / 8.0;
    default: {
        uint64_t bits = choose.bits64();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        // Infinities and NaN have no JSON form, so their bits are reused as an integer and scaled,
        // which is always finite.
        if (!std::isfinite(value))
            value = double(int64_t(bits)) / 1024.0;
        return value;
    }
    }
}

// Returns the bounds and zero often, so low must not be above 0. A draw out of range is folded
// into 0 to high: with high UINT32_MAX, -1 becomes (2^64 - 1) % 2^32 = 4294967295.
int64_t anyInteger(Chooser &choose, int64_t low, int64_t high)
{
    switch (choose.below(5)) {
    case 0: return low;
    case 1: return high;
    case 2: return 0;
    default: {
        int64_t v = int64_t(choose.bits64());
        if (v < low || v > high)
            v = int64_t(uint64_t(v) % (uint64_t(high) + 1));
        return v;
    }
    }
}

// Holds the running node count for one whole document, shared by all its top-level values.
struct Generator {
    Chooser &choose;
    const Limits &limits;
    uint32_t nodes = 0;

    // Cuts text into one to three pieces that join up to it again. Pieces may be empty: "-12.5"
    // cut at 2 and again at 2 gives "-1", "" and "2.5".
    std::vector<std::string> split(const std::string &text)
    {
        std::vector<std::string> pieces;
        uint32_t count = 1 + choose.below(3);
        size_t at = 0;
        for (uint32_t i = 0; i + 1 < count; ++i) {
            size_t cut = at + choose.below(uint32_t(text.size() - at + 1));
            pieces.push_back(text.substr(at, cut - at));
            at = cut;
        }
        pieces.push_back(text.substr(at));
        return pieces;
    }

    // Builds one value and, for a container, its children by recursion. The order of draws is part
    // of the result: changing it changes every document a given Chooser produces.
    Value value(uint32_t nesting, bool inObject)
    {
        Value v;
        ++nodes;
        if (inObject) {
            std::string key;
            appendText(choose, key, choose.below(limits.maxKeyBytes + 1), false);
            v.key = key;
        }
        // Past either limit only the scalar kinds 0 to 10 can be drawn, which ends the recursion.
        // 11 is an array and 12 an object.
        bool containers = nesting < limits.maxNesting && nodes < limits.maxNodes;
        uint32_t kind = containers && choose.chance(limits.containerPercent)
                            ? 11 + choose.below(2)
                            : choose.below(11);
        switch (kind) {
        case 0: v.kind = Kind::Null; break;
        case 1:
            v.kind = Kind::Boolean;
            v.boolean = choose.chance(50);
            break;
        case 2:
            v.kind = Kind::Int32;
            v.integer = anyInteger(choose, INT32_MIN, INT32_MAX);
            break;
        case 3:
            v.kind = Kind::UInt32;
            v.unsignedInteger = uint64_t(anyInteger(choose, 0, UINT32_MAX));
            break;
        case 4:
            v.kind = Kind::Int64;
            v.integer = anyInteger(choose, INT64_MIN, INT64_MAX);
            break;
        case 5:
            v.kind = Kind::UInt64;
            // Drawn directly because anyInteger works in int64_t and could not return the upper
            // half of the range.
            v.unsignedInteger = choose.chance(20) ? UINT64_MAX : choose.bits64();
            break;
        case 6:
            v.kind = Kind::Double;
            v.real = anyFiniteDouble(choose);
            break;
        case 7:
            v.kind = Kind::Shortest;
            v.real = anyFiniteDouble(choose);
            break;
        case 8:
            v.kind = Kind::Number;
            v.pieces.push_back(numberText(choose));
            break;
        case 9:
            v.kind = Kind::Raw;
            v.pieces = split(numberText(choose));
            break;
        case 10: {
            v.kind = Kind::String;
            uint32_t count = 1 + choose.below(4);
            for (uint32_t i = 0; i < count; ++i) {
                std::string piece;
                appendText(choose, piece, pieceLength(choose, limits), true);
                v.pieces.push_back(piece);
            }
            break;
        }
        default: {
            v.kind = kind == 11 ? Kind::Array : Kind::Object;
            uint32_t count = choose.below(limits.maxChildren + 1);
            // The limit is tested again before each child, since the children before it may have
            // used up the nodes.
            for (uint32_t i = 0; i < count && nodes < limits.maxNodes; ++i)
                v.children.push_back(value(nesting + 1, v.kind == Kind::Object));
            break;
        }
        }
        return v;
    }
};

} // namespace

Document generate(Chooser &choose, const Limits &limits)
{
    Generator generator{choose, limits};
    Document doc;
    // At least one value is made, and each top-level value is built even when the node limit is
    // reached; it is then a scalar.
    uint32_t count = 1 + choose.below(limits.maxTopLevel);
    for (uint32_t i = 0; i < count; ++i)
        doc.topLevel.push_back(generator.value(0, false));
    return doc;
}

} // namespace roundtrip
