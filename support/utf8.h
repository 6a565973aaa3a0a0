// UTF-8, stated once for the libraries, the tool and the Python package:
// which bytes begin a sequence, how many continuation bytes follow, the
// range of the first of them, and the bytes of a code point.
//
// A lead byte's rule comes in three forms:
//   Utf8Form::kStrict      RFC 3629: no overlong form, no encoded
//                          surrogate, nothing beyond U+10FFFF.
//   Utf8Form::kSurrogates  the strict rule, and ED also takes A0..BF: an
//                          encoded surrogate (ED A0..BF 80..BF, the
//                          generalized form of one UTF-16 code unit
//                          U+D800..U+DFFF) counts as a character.
//   Utf8Form::kShape       the shape of a sequence only: the strict lead
//                          bytes, each with its count of continuation
//                          bytes, any of 80..BF. Overlong three- and
//                          four-byte forms, encoded surrogates and code
//                          points beyond U+10FFFF all have this shape.
// Loops that look lead bytes up read the forms' tables; their word-at-a-time
// paths take their tests from here too (Utf8WordTestOf).
#ifndef KTBASE_UTF8_H
#define KTBASE_UTF8_H

#include <stddef.h>
#include <stdint.h>

namespace ktbase {

// Continuation bytes are 80..BF; after the first, every one may take the
// whole range.
constexpr unsigned char kUtf8ContinuationLow = 0x80;
constexpr unsigned char kUtf8ContinuationHigh = 0xBF;

constexpr bool IsUtf8Continuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// Encoded surrogates: ED A0..BF 80..BF, the part of ED's range that the
// strict rule refuses.
constexpr unsigned char kUtf8SurrogateLead = 0xED;
constexpr unsigned char kUtf8SurrogateLow = 0xA0;

enum class Utf8Form : uint8_t { kStrict, kSurrogates, kShape };

// Why a byte begins no sequence, or why a first continuation byte is out
// of its lead's range.
enum class Utf8Flaw : uint8_t {
    kNone,             // ASCII (a character of its own), or no flaw
    kLoneContinuation, // 80..BF: a continuation byte without a lead byte
    kOverlong,         // C0 C1, E0 80..9F, F0 80..8F: a shorter form exists
    kSurrogate,        // ED A0..BF: an encoded surrogate
    kBeyondMax,        // F5..F7, F4 90..BF: beyond U+10FFFF
    kNoCharacter,      // F8..FF: no character begins with it
    kNotContinuation,  // a byte other than 80..BF where one was due
};

// What a lead byte tells under one form.
struct Utf8Lead {
    uint8_t follow; // continuation bytes after it; 0: it begins no sequence
    uint8_t low;    // the range of the first continuation byte
    uint8_t high;
    Utf8Flaw flaw;  // with follow 0: why (kNone for ASCII)
};

namespace utf8_detail {

// The rule: every range of the lead bytes and of their first continuation
// byte is stated here and nowhere else.
constexpr Utf8Lead LeadRule(unsigned byte, Utf8Form form)
{
    constexpr uint8_t lo = kUtf8ContinuationLow, hi = kUtf8ContinuationHigh;
    if (byte < 0x80)
        return {0, lo, hi, Utf8Flaw::kNone};
    if (byte < 0xC0)
        return {0, lo, hi, Utf8Flaw::kLoneContinuation};
    if (byte < 0xC2) // C0 C1 would begin two-byte forms of ASCII
        return {0, lo, hi, Utf8Flaw::kOverlong};
    if (byte < 0xE0)
        return {1, lo, hi, Utf8Flaw::kNone};
    const bool shape = form == Utf8Form::kShape;
    if (byte < 0xF0) {
        Utf8Lead lead = {2, lo, hi, Utf8Flaw::kNone};
        if (byte == 0xE0 && !shape) // E0 80..9F: below U+0800
            lead.low = 0xA0;
        if (byte == kUtf8SurrogateLead && form == Utf8Form::kStrict)
            lead.high = kUtf8SurrogateLow - 1;
        return lead;
    }
    if (byte < 0xF5) {
        Utf8Lead lead = {3, lo, hi, Utf8Flaw::kNone};
        if (byte == 0xF0 && !shape) // F0 80..8F: below U+10000
            lead.low = 0x90;
        if (byte == 0xF4 && !shape) // F4 90..BF: beyond U+10FFFF
            lead.high = 0x8F;
        return lead;
    }
    if (byte < 0xF8) // F5..F7 would begin code points beyond U+10FFFF
        return {0, lo, hi, Utf8Flaw::kBeyondMax};
    return {0, lo, hi, Utf8Flaw::kNoCharacter};
}

struct LeadTable {
    Utf8Lead lead[256];
    constexpr explicit LeadTable(Utf8Form form) : lead()
    {
        for (unsigned b = 0; b < 256; ++b)
            lead[b] = LeadRule(b, form);
    }
};

inline constexpr LeadTable kStrict(Utf8Form::kStrict);
inline constexpr LeadTable kSurrogates(Utf8Form::kSurrogates);
inline constexpr LeadTable kShape(Utf8Form::kShape);

} // namespace utf8_detail

// The rule for a lead byte under a form, by table.
constexpr Utf8Lead Utf8LeadOf(unsigned char byte, Utf8Form form)
{
    return form == Utf8Form::kStrict       ? utf8_detail::kStrict.lead[byte]
           : form == Utf8Form::kSurrogates ? utf8_detail::kSurrogates.lead[byte]
                                           : utf8_detail::kShape.lead[byte];
}

// Why byte, a continuation byte due first after a lead byte whose range is
// low..high, is refused there (kNone when it is in range). The strict rule
// raises the low end only against overlong forms, and lowers the high end
// against encoded surrogates (ED) or code points beyond U+10FFFF (F4).
constexpr Utf8Flaw Utf8FirstFlaw(unsigned char byte, unsigned char low, unsigned char high)
{
    if (!IsUtf8Continuation(byte))
        return Utf8Flaw::kNotContinuation;
    if (byte < low)
        return Utf8Flaw::kOverlong;
    if (byte > high)
        return high == utf8_detail::kStrict.lead[kUtf8SurrogateLead].high ? Utf8Flaw::kSurrogate
                                                                           : Utf8Flaw::kBeyondMax;
    return Utf8Flaw::kNone;
}

// The rule four bytes at a time, for fast paths: with the lead byte in the
// lowest byte of a little-endian word, (word & mask) == want when the
// lead's follow bytes are continuation bytes and the first of them lies in
// low..high. Exact where that range is an aligned block (80..BF, 80..9F,
// A0..BF, 80..8F); for another range (F0's 90..BF), and for a byte that
// begins no sequence, the test never passes, which leaves the decision to
// the byte-wise rule.
struct Utf8WordTest {
    uint32_t mask;
    uint32_t want;
};

constexpr Utf8WordTest Utf8WordTestOf(const Utf8Lead &lead)
{
    const unsigned span = lead.high - lead.low;
    if (lead.follow == 0 || lead.follow > 3 || (span & (span + 1)) != 0 || (lead.low & span) != 0)
        return {0, 1};
    const uint32_t follow = ((uint32_t{1} << (8 * lead.follow)) - 1) << 8; // bytes 1..follow
    return {(follow & 0xC0C0C0C0u) | (0xFFu & ~span) << 8, (follow & 0x80808080u) | uint32_t{lead.low} << 8};
}

// The length (2 to 4) of the sequence at p that the form takes whole
// within available bytes; 0 when p[0] begins none, a byte is out of its
// range, or the end cuts the sequence short.
constexpr size_t Utf8SequenceAt(const unsigned char *p, size_t available, Utf8Form form)
{
    if (available == 0)
        return 0;
    const Utf8Lead lead = Utf8LeadOf(p[0], form);
    if (lead.follow == 0 || available <= lead.follow)
        return 0;
    if (p[1] < lead.low || p[1] > lead.high)
        return 0;
    for (size_t i = 2; i <= lead.follow; ++i)
        if (!IsUtf8Continuation(p[i]))
            return 0;
    return lead.follow + 1u;
}

// Whether the three bytes at p are an encoded surrogate.
constexpr bool IsUtf8Surrogate(const unsigned char *p)
{
    return p[0] == kUtf8SurrogateLead && p[1] >= kUtf8SurrogateLow && IsUtf8Continuation(p[1]) &&
           IsUtf8Continuation(p[2]);
}

// The bytes of a UTF-16 code unit (below 0x10000) into out; returns their
// count, 1 to 3. A surrogate U+D800..U+DFFF takes the three-byte form like
// any other unit: the generalized form (ED A0 80 for U+D800), which the
// strict rule refuses but which carries a lone code unit. A larger value
// keeps the three-byte pattern, its lead byte cut to eight bits.
constexpr size_t EncodeUtf8Unit(uint32_t unit, char *out)
{
    constexpr unsigned kLow = kUtf8ContinuationLow;
    if (unit < 0x80) {
        out[0] = static_cast<char>(unit);
        return 1;
    }
    if (unit < 0x800) {
        out[0] = static_cast<char>(0xC0 | unit >> 6);
        out[1] = static_cast<char>(kLow | (unit & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | unit >> 12);
    out[1] = static_cast<char>(kLow | (unit >> 6 & 0x3F));
    out[2] = static_cast<char>(kLow | (unit & 0x3F));
    return 3;
}

// The bytes of a code point (below 0x110000) into out; returns their
// count, 1 to 4. Below U+10000 as EncodeUtf8Unit: surrogates too.
constexpr size_t EncodeUtf8(uint32_t code, char *out)
{
    if (code < 0x10000)
        return EncodeUtf8Unit(code, out);
    constexpr unsigned kLow = kUtf8ContinuationLow;
    out[0] = static_cast<char>(0xF0 | code >> 18);
    out[1] = static_cast<char>(kLow | (code >> 12 & 0x3F));
    out[2] = static_cast<char>(kLow | (code >> 6 & 0x3F));
    out[3] = static_cast<char>(kLow | (code & 0x3F));
    return 4;
}

// The code point of a sequence of length 1 to 4 that has the shape of one
// (Utf8Form::kShape); an encoded surrogate gives its code unit.
constexpr uint32_t DecodeUtf8(const unsigned char *p, size_t length)
{
    if (length == 1)
        return p[0];
    uint32_t code = p[0] & (0x7Fu >> length);
    for (size_t i = 1; i < length; ++i)
        code = code << 6 | (p[i] & 0x3Fu);
    return code;
}

} // namespace ktbase

#endif
