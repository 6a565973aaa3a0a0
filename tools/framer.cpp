/*
 * Walks the input as a state machine whose state (mode_, depth_, kinds_ and the flags) lives in
 * the Framer, so scan() can stop after any byte and go on in the next call. A mode that meets a
 * byte it does not own returns to Between without taking it, and the loop judges that byte again.
 * When a top-level value ends, scan() returns early and takes nothing more until nextValue(). A
 * fault stored by fail() is final: later scans return 0. Each line feed passed goes through
 * lineFeed(), from which place() derives lines and columns.
 */
#include "framer.hpp"

#include <cstdio>
#include <cstring>

#include "simd.h"

namespace ktjson::tool {

namespace {

// The ring is allocated whole for each Framer: 16384 offsets of 8 bytes, 128 KiB. It bounds how
// many lines back place() can look.
constexpr std::size_t kFeedsKept = 1 << 14;

// Byte classes: the reader's white space (the C locale's isspace), and the
// bytes that end a number or literal (white space and the structure).
constexpr unsigned char kSpace = 1, kEndsToken = 2;

// Filled at compile time. A byte in neither list keeps 0 and so continues a token, as letters and
// digits do.
struct Classes {
    unsigned char of[256] = {};
    constexpr Classes()
    {
        for (unsigned c : {' ', '\t', '\n', '\v', '\f', '\r'})
            of[c] = kSpace | kEndsToken;
        for (unsigned c : {',', ':', '[', ']', '{', '}', '"', '#', '\0'})
            of[c] = kEndsToken;
    }
};
constexpr Classes kClasses;

bool isSpace(unsigned c)
{
    return kClasses.of[c] & kSpace;
}

bool endsToken(unsigned c)
{
    return kClasses.of[c] & kEndsToken;
}

// Past a run of spaces (indentation), 16 bytes at a time where possible.
const unsigned char *spaceRun(const unsigned char *p, const unsigned char *e)
{
#ifdef KTJSON_SSE2
    const __m128i space = _mm_set1_epi8(' ');
    while (e - p >= 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        // After the XOR a set bit marks a byte that is not a space, so the lowest one gives the
        // distance to it. Zero must be ruled out first, as __builtin_ctz(0) is undefined.
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, space))) ^ 0xFFFFu;
        if (mask)
            return p + __builtin_ctz(mask);
        p += 16;
    }
#endif
    while (p < e && *p == ' ')
        ++p;
    return p;
}

// The first byte from p on that a string's scan must look at: '"', '\\',
// a line feed or NUL; e when there is none.
const unsigned char *stringStop(const unsigned char *p, const unsigned char *e)
{
#ifdef KTJSON_SSE2
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i feed = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    while (e - p >= 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                                    _mm_or_si128(_mm_cmpeq_epi8(bytes, feed), _mm_cmpeq_epi8(bytes, zero)));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
        if (mask)
            return p + __builtin_ctz(mask);
        p += 16;
    }
#endif
    // Takes the tail of under 16 bytes, which a vector load would overrun, or the whole range
    // without SSE2.
    while (p < e && *p != '"' && *p != '\\' && *p != '\n' && *p != 0)
        ++p;
    return p;
}

// The first bytes the dialect reads as a value.
bool beginsValue(unsigned c)
{
    return c == '"' || c == '[' || c == '{' || c == '-' || c == '+' || (c >= '0' && c <= '9') ||
           c == 't' || c == 'T' || c == 'f' || c == 'F' || c == 'n' || c == 'N';
}

std::string describe(unsigned c)
{
    char text[16];
    if (c > 0x20 && c < 0x7F)
        std::snprintf(text, sizeof text, "'%c'", static_cast<char>(c));
    else
        std::snprintf(text, sizeof text, "byte 0x%02X", c);
    return text;
}

} // namespace

Framer::Framer(std::uint32_t levels)
    : kinds_(levels / 8 + 1, 0), levels_(levels), feeds_(kFeedsKept, 0)
{
}

bool Framer::inObject() const
{
    // No kind is kept for containers deeper than levels_, so strings in them are not taken for
    // keys.
    if (depth_ == 0 || depth_ > levels_)
        return false;
    std::uint64_t level = depth_ - 1;
    return (kinds_[level >> 3] >> (level & 7)) & 1;
}

void Framer::push(bool object)
{
    if (depth_ < levels_) {
        // Both branches write the bit, since a container closed earlier at this level may have
        // left its own. At depth_ 9 it is bit 1 of byte 1.
        std::uint8_t bit = static_cast<std::uint8_t>(1u << (depth_ & 7));
        if (object)
            kinds_[depth_ >> 3] |= bit;
        else
            kinds_[depth_ >> 3] &= static_cast<std::uint8_t>(~bit);
    }
    // Counted past levels_ too, so that the closing brackets still bring the depth back to zero.
    ++depth_;
    expectKey_ = object;
}

void Framer::fail(std::uint64_t offset, const std::string &message)
{
    message_ = message;
    fault_ = place(offset);
}

void Framer::lineFeed(std::uint64_t offset)
{
    ++line_;
    lineStart_ = offset + 1;
    feeds_[feedNext_] = offset;
    feedNext_ = (feedNext_ + 1) % feeds_.size();
    ++feedCount_;
}

void Framer::finish(std::uint64_t offset)
{
    if (faulted())
        return;
    // The string is checked first because it may lie in an open container. A top-level number
    // still open is no fault: the end of the input ends it.
    if (insideString())
        fail(offset, "the input ends inside a string");
    else if (depth_ > 0)
        fail(offset, "the input ends inside an array or object");
}

Place Framer::place(std::uint64_t offset) const
{
    Place p;
    p.offset = offset;
    if (offset >= lineStart_) {
        p.line = line_;
        p.column = offset - lineStart_ + 1;
        return p;
    }
    // Walk back over the line feeds kept, newest first.
    std::uint64_t kept = feedCount_ < feeds_.size() ? feedCount_ : feeds_.size();
    for (std::uint64_t back = 1; back <= kept; ++back) {
        std::uint64_t feed = feeds_[(feedNext_ + feeds_.size() - back) % feeds_.size()];
        if (feed < offset) {
            p.line = line_ - back + 1;
            p.column = offset - feed;
            return p;
        }
    }
    // No feed has been overwritten, so the offset lies before the very first one. Otherwise the
    // line stays 0, not known.
    if (kept == feedCount_) { // on the first line
        p.line = 1;
        p.column = offset + 1;
    }
    return p;
}

std::size_t Framer::scan(const unsigned char *data, std::size_t n, std::uint64_t offset)
{
    if (faulted() || ended_)
        return 0;
    std::size_t i = 0;
    while (i < n) {
        const unsigned c = data[i];
        const std::uint64_t at = offset + i;
        // String makes its own check after its fast scan. In Token a NUL first ends the token, so
        // a top-level number before it still counts as a complete value.
        if (c == 0 && mode_ != String && mode_ != Token) {
            fail(at, "a NUL byte, which the reader cannot read");
            return i;
        }
        switch (mode_) {
        case String: {
            const unsigned char *p = stringStop(data + i, data + n);
            i = static_cast<std::size_t>(p - data);
            if (i == n)
                continue;
            const unsigned b = *p;
            if (b == 0) {
                fail(offset + i, "a NUL byte, which the reader cannot read");
                return i;
            }
            ++i;
            if (b == '\n') {
                lineFeed(offset + i - 1);
            } else if (b == '\\') {
                mode_ = Escape;
            } else if (depth_ == 0) {
                mode_ = Between;
                ended_ = true;
                // Must leave the same state as AfterString followed by Between: a ',' in an object
                // makes the next string a key, a ':' does not.
                return i;
            } else if (i < n && data[i] == (stringIsKey_ ? ':' : ',')) {
                // The usual separator right behind the string, taken here.
                expectKey_ = !stringIsKey_ && inObject();
                mode_ = Between;
                ++i;
            } else {
                mode_ = AfterString;
            }
            continue;
        }
        case Escape:
            // The letter; \u and \x take digits behind it, and a quote
            // among them does not end the string.
            if (c == '\n')
                lineFeed(at);
            // The count lives in a member because the input may break off between the digits. A
            // NUL among them is still a fault, caught above the switch.
            digitsLeft_ = c == 'u' || c == 'U' ? 4 : c == 'x' || c == 'X' ? 2 : 0;
            mode_ = digitsLeft_ ? EscapeDigits : String;
            ++i;
            continue;
        case EscapeDigits:
            if (c == '\n')
                lineFeed(at);
            if (--digitsLeft_ == 0)
                mode_ = String;
            ++i;
            continue;
        case Comment:
            ++i;
            if (c == '\n') {
                lineFeed(at);
                mode_ = afterComment_;
            }
            continue;
        case AfterString:
            if (isSpace(c)) {
                if (c == '\n')
                    lineFeed(at);
                ++i;
                continue;
            }
            if (stringIsKey_ && c != ':') {
                fail(at, "expected ':' after the key, found " + describe(c));
                return i;
            }
            // ':' is let through because keys nested deeper than levels_ arrive here as plain
            // strings.
            if (!stringIsKey_ && c != ',' && c != ']' && c != '}' && c != ':') {
                fail(at, describe(c) + " after a string, where ',' or a closing bracket belongs");
                return i;
            }
            mode_ = Between;
            continue; // the separator is judged below
        case Token:
            // In "- 5 " the first space is passed since only a sign has been seen; the 5 clears
            // signOnly_, and the second space ends the token.
            if (!endsToken(c) || (signOnly_ && isSpace(c))) {
                if (c == '\n')
                    lineFeed(at);
                if (!isSpace(c))
                    signOnly_ = false;
                ++i;
                // The rest of a number or literal in one run.
                if (!signOnly_)
                    while (i < n && !endsToken(data[i]))
                        ++i;
                continue;
            }
            mode_ = Between;
            // The ending byte is not taken: "12 {}" returns 2, and the space is left to the next
            // document.
            if (depth_ == 0) {
                ended_ = true;
                return i;
            }
            continue; // the byte after the token is judged below
        case Between:
            break;
        }

        // Between values and separators: white space in one run.
        if (isSpace(c)) {
            do {
                if (data[i] == '\n')
                    lineFeed(offset + i);
                ++i;
                // Skips plain spaces only, so every line feed still comes back to the loop to be
                // counted.
                i = static_cast<std::size_t>(spaceRun(data + i, data + n) - data);
            } while (i < n && isSpace(data[i]));
            continue;
        }
        switch (c) {
        case '#':
            afterComment_ = Between;
            mode_ = Comment;
            ++i;
            continue;
        case ',':
            expectKey_ = inObject();
            ++i;
            continue;
        case ':':
            expectKey_ = false;
            ++i;
            continue;
        case '[':
        case '{':
            if (depth_ == 0)
                ++values_;
            push(c == '{');
            ++i;
            continue;
        case ']':
        case '}':
            if (depth_ == 0) {
                fail(at, describe(c) + " without an open array or object");
                return i;
            }
            --depth_;
            // A string right behind a closed container is not a key; only a ',' in an object makes
            // the next one so.
            expectKey_ = false;
            ++i;
            if (depth_ == 0) {
                ended_ = true;
                return i;
            }
            continue;
        case '"':
            if (depth_ == 0)
                ++values_;
            stringIsKey_ = expectKey_ && inObject();
            expectKey_ = false;
            mode_ = String;
            ++i;
            continue;
        default:
            // The first byte is judged at top level only; inside a container any other byte starts
            // a token.
            if (depth_ == 0) {
                if (!beginsValue(c)) {
                    fail(at, describe(c) + " cannot begin a value");
                    return i;
                }
                ++values_;
            }
            expectKey_ = false;
            signOnly_ = c == '-' || c == '+';
            mode_ = Token;
            ++i;
            continue;
        }
    }
    // Everything was taken and the value may still be open; mode_ and depth_ carry it into the
    // next call.
    return n;
}

} // namespace ktjson::tool
