/* String text as JSON string content: quotes, two-letter escapes, \u00XX
 * for the other control characters, \uXXXX for an encoded surrogate and
 * \xXX for each malformed UTF-8 byte, which a strict document refuses.
 * Runs of bytes that need nothing are written straight from the caller's
 * text, one piece per run. */
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "simd.h"
#include "utf8.h"

#include "internal.h"

namespace ktemit {
namespace {

/* The writer's UTF-8 is the shape of a sequence: a lead byte and its count
 * of continuation bytes. Overlong forms and code points beyond U+10FFFF are
 * copied as they are; encoded surrogates are written as their escapes. */
constexpr ktbase::Utf8Form kShape = ktbase::Utf8Form::kShape;

/* The continuation bytes that a lead byte wants, 0 for any other byte. */
constexpr uint32_t Follow(unsigned char byte)
{
    return ktbase::Utf8LeadOf(byte, kShape).follow;
}

/* What a byte needs, by table lookup. Plain bytes join the pending run; a
 * two-letter escape is stored as its letter. */
constexpr unsigned char kPlain = 0;
constexpr unsigned char kControl = 1;   // \u00XX
constexpr unsigned char kLead = 2;      // may begin a multi-byte sequence
constexpr unsigned char kMalformed = 3; // \xXX

struct EscapeTable {
    unsigned char kind[256];
    constexpr EscapeTable() : kind()
    {
        for (int b = 0; b < 0x20; ++b) kind[b] = kControl;
        kind[0x08] = 'b';
        kind[0x09] = 't';
        kind[0x0A] = 'n';
        // 0x0B keeps the u form: JSON has no letter for it.
        kind[0x0C] = 'f';
        kind[0x0D] = 'r';
        kind[0x22] = '"';
        kind[0x5C] = '\\';
        for (int b = 0x80; b < 0x100; ++b)
            kind[b] = Follow(static_cast<unsigned char>(b)) != 0 ? kLead : kMalformed;
    }
};

constexpr EscapeTable kTable;
constexpr char kHexDigits[] = "0123456789abcdef";

/* The first byte at or after p that is not plain, or end. */
const unsigned char *SkipPlain(const unsigned char *p, const unsigned char *end)
{
#if defined(KTJSON_SSE2)
    while (end - p >= 16) {
        int mask = SpecialMask(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (p < end && kTable.kind[*p] == kPlain) ++p;
    return p;
}

/* Copies the plain bytes from p to out; returns the first byte that is not
 * plain, or end. Blocks of 16 or 8 bytes are stored whole, also past the
 * plain ones: out has room for six bytes per byte left in the text and
 * kStoreSlack more. begin is where the text starts: the last 8 bytes of a
 * text that long are read as one word for its tail. */
const unsigned char *CopyPlain(const unsigned char *begin, const unsigned char *p,
                               const unsigned char *end, char *&out)
{
#if defined(KTJSON_SSE2)
    while (end - p >= 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), bytes);
        int mask = SpecialMask(bytes);
        if (mask != 0) {
            int plain = __builtin_ctz(static_cast<unsigned>(mask));
            out += plain;
            return p + plain;
        }
        p += 16;
        out += 16;
    }
#endif
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (;;) {
        ptrdiff_t rest = end - p;
        if (rest == 0) return p;
        uint64_t bytes;
        if (rest >= 8) {
            std::memcpy(&bytes, p, 8);
        } else if (end - begin >= 8) {
            std::memcpy(&bytes, end - 8, 8);
            bytes >>= 8 * (8 - rest);
        } else {
            // A text shorter than a word, gathered in pieces of 4, 2, 1.
            bytes = 0;
            ptrdiff_t at = 0;
            if (rest & 4) {
                uint32_t four;
                std::memcpy(&four, p, 4);
                bytes = four;
                at = 4;
            }
            if (rest & 2) {
                uint16_t two;
                std::memcpy(&two, p + at, 2);
                bytes |= uint64_t{two} << (8 * at);
                at += 2;
            }
            if (rest & 1) bytes |= uint64_t{p[at]} << (8 * at);
        }
        if (rest < 8) bytes |= 0x2020202020202020u << (8 * rest); // plain filler
        std::memcpy(out, &bytes, 8);
        if (uint64_t special = SpecialBytes(bytes)) {
            int plain = __builtin_ctzll(special) / 8;
            out += plain;
            return p + plain;
        }
        ptrdiff_t taken = rest < 8 ? rest : 8;
        p += taken;
        out += taken;
    }
#else
    while (p < end && kTable.kind[*p] == kPlain) *out++ = static_cast<char>(*p++);
    return p;
#endif
}

/* Encoded surrogates. The three bytes ED A0..BF 80..BF are the generalized
 * UTF-8 form of one UTF-16 code unit U+D800..U+DFFF: ktpull makes them of
 * an escaped surrogate that has no partner. They are written back as that
 * escape, \uXXXX in lower-case hex (ED A0 80 as \ud800), so the text reads
 * back as it was and the output stays JSON. A high one followed by a low
 * one gives two escapes, which read back as the pair's one character (its
 * four-byte form). The byte-wise rule and a character completed across
 * string pieces find them by ktbase::IsUtf8Surrogate; the word-at-a-time
 * copy leaves them to the byte-wise rule.
 *
 * The \u escape of an encoded surrogate into escape; returns its length. */
uint32_t SurrogateForm(const unsigned char *sequence, char *escape)
{
    uint32_t unit = ktbase::DecodeUtf8(sequence, 3);
    escape[0] = '\\';
    escape[1] = 'u';
    for (int i = 0; i < 4; ++i) escape[2 + i] = kHexDigits[(unit >> (12 - 4 * i)) & 0xF];
    return 6;
}

/* The word-at-a-time copy's test for each lead byte: the writer's rule,
 * but the surrogate lead byte takes the strict rule's range, so that an
 * encoded surrogate is left to the byte-wise rule, which escapes it. */
struct WordCopy {
    ktbase::Utf8WordTest test;
    uint32_t length;
};

struct WordCopyTable {
    WordCopy lead[256];
    constexpr WordCopyTable() : lead()
    {
        for (unsigned b = 0; b < 256; ++b) {
            const unsigned char byte = static_cast<unsigned char>(b);
            const ktbase::Utf8Lead rule = ktbase::Utf8LeadOf(
                byte, byte == ktbase::kUtf8SurrogateLead ? ktbase::Utf8Form::kStrict : kShape);
            lead[b] = {ktbase::Utf8WordTestOf(rule), rule.follow + 1u};
        }
    }
};

/* Copies the whole, well-formed multi-byte sequences from p on (the rule
 * of Utf8SequenceLength, four bytes read and stored at a time: out has the
 * room of six bytes per text byte); returns where they end. Sequences cut
 * short by the end of the text, encoded surrogates, and the last few bytes
 * are left to the byte-wise rule. */
const unsigned char *CopySequences(const unsigned char *p, const unsigned char *end, char *&out)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    static constexpr WordCopyTable kWordCopy;
    while (end - p >= 4) {
        uint32_t word;
        std::memcpy(&word, p, 4);
        const WordCopy &copy = kWordCopy.lead[p[0]];
        if ((word & copy.test.mask) != copy.test.want) break;
        std::memcpy(out, &word, 4);
        out += copy.length;
        p += copy.length;
    }
#else
    (void)end;
    (void)out;
#endif
    return p;
}

/* The escape for a byte of the given kind (not plain, not a lead byte)
 * into escape; returns its length. */
uint32_t EscapeForm(unsigned char byte, unsigned char kind, char *escape)
{
    escape[0] = '\\';
    if (kind == kControl) {
        std::memcpy(escape + 1, "u00", 3);
        escape[4] = kHexDigits[byte >> 4];
        escape[5] = kHexDigits[byte & 0xF];
        return 6;
    }
    if (kind == kMalformed) {
        escape[1] = 'x';
        escape[2] = kHexDigits[byte >> 4];
        escape[3] = kHexDigits[byte & 0xF];
        return 4;
    }
    escape[1] = static_cast<char>(kind);
    return 2;
}

/* The byte-wise rule for a byte at p of the given kind (not plain);
 * returns how many text bytes it settles. escapeLength 0: they are a whole
 * sequence that joins the run. Otherwise they are written as the escape
 * stored into escape (room for six bytes), escapeLength long: one byte's
 * two-letter, u or x form, or an encoded surrogate's three bytes as
 * \uXXXX. */
inline uint32_t JudgeByte(const unsigned char *p, const unsigned char *end, unsigned char kind,
                          char *escape, uint32_t &escapeLength)
{
    if (kind == kLead) {
        int32_t n = Utf8SequenceLength(p, static_cast<uint32_t>(end - p));
        if (n == 3 && ktbase::IsUtf8Surrogate(p)) {
            escapeLength = SurrogateForm(p, escape);
            return 3;
        }
        if (n > 0) {
            escapeLength = 0;
            return static_cast<uint32_t>(n);
        }
        kind = kMalformed;
    }
    escapeLength = EscapeForm(*p, kind, escape);
    return 1;
}

/* The length of the sequence that a lead byte begins, 0 for any other. */
inline uint32_t LeadLength(unsigned char byte)
{
    uint32_t follow = Follow(byte);
    return follow == 0 ? 0 : follow + 1;
}

/* The held bytes' count: they are NUL-padded and none of them is NUL. */
inline uint32_t HeldCount(const unsigned char *held)
{
    if (held[0] == 0) return 0;
    if (held[1] == 0) return 1;
    return held[2] == 0 ? 2 : 3;
}

void StoreHeld(KTWDocument *doc, const unsigned char *bytes, uint32_t count)
{
    unsigned char *held = HeldBytes(doc);
    for (uint32_t i = 0; i < kHeldMost; ++i) held[i] = i < count ? bytes[i] : 0;
}

uint32_t MalformedForms(const unsigned char *bytes, uint32_t count, char *out)
{
    for (uint32_t i = 0; i < count; ++i) EscapeForm(bytes[i], kMalformed, out + 4 * i);
    return 4 * count;
}

} // namespace

int32_t Utf8SequenceLength(const unsigned char *position, uint32_t available)
{
    if (position == nullptr || available == 0) return 0;
    if (position[0] < 0x80) return 1;
    size_t n = ktbase::Utf8SequenceAt(position, available, kShape);
    return n == 0 ? -1 : static_cast<int32_t>(n);
}

PieceEnds PlanPiece(KTWDocument *doc, const char *text, uint32_t length, int32_t last)
{
    const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
    PieceEnds ends{};
    ends.end = length;
    if (doc->openString != 0) {
        const unsigned char *held = HeldBytes(doc);
        if (uint32_t count = HeldCount(held)) {
            ends.tookHeld = true;
            uint32_t need = LeadLength(held[0]) - count;
            uint32_t i = 0;
            while (i < need && i < length && ktbase::IsUtf8Continuation(t[i])) ++i;
            if (i == need) {
                // The piece completes the character: written whole, or as
                // its escape when it is an encoded surrogate.
                unsigned char sequence[4];
                std::memcpy(sequence, held, count);
                std::memcpy(sequence + count, t, need);
                if (count + need == 3 && ktbase::IsUtf8Surrogate(sequence)) {
                    ends.headLength = SurrogateForm(sequence, ends.head);
                } else {
                    std::memcpy(ends.head, sequence, count + need);
                    ends.headLength = count + need;
                }
                ends.begin = need;
            } else if (i == length && last == 0) {
                // Still cut, by this piece's end too: hold on.
                std::memcpy(ends.held, held, count);
                std::memcpy(ends.held + count, t, length);
                ends.heldCount = count + length;
                ends.begin = length;
                return ends;
            } else {
                // Broken, or the string ends inside it: malformed bytes, and
                // the piece's own bytes are judged afresh.
                ends.headLength = MalformedForms(held, count, ends.head);
            }
        }
    }
    if (last == 0) {
        // A character cut by the piece's end: its lead and continuation
        // bytes so far wait for the next piece.
        for (uint32_t d = 1; d <= kHeldMost && d <= length - ends.begin; ++d) {
            unsigned char byte = t[length - d];
            if (ktbase::IsUtf8Continuation(byte)) continue;
            if (LeadLength(byte) > d) {
                std::memcpy(ends.held, t + length - d, d);
                ends.heldCount = d;
                ends.end = length - d;
            }
            break;
        }
    }
    return ends;
}

void EndPiece(KTWDocument *doc, const PieceEnds &ends, int32_t last)
{
    if (last == 0 || ends.tookHeld) StoreHeld(doc, ends.held, ends.heldCount);
    doc->openString = last == 0 ? 1 : 0;
}

bool StrictAccepts(const unsigned char *held, const char *text, uint32_t length, int32_t last)
{
    constexpr ktbase::Utf8Form kForm = ktbase::Utf8Form::kSurrogates;
    uint32_t want = 0; // continuation bytes still due
    unsigned char low = ktbase::kUtf8ContinuationLow, high = ktbase::kUtf8ContinuationHigh;
    auto take = [&](unsigned char byte) {
        if (want != 0) {
            if (byte < low || byte > high) return false;
            --want;
            low = ktbase::kUtf8ContinuationLow;
            high = ktbase::kUtf8ContinuationHigh;
            return true;
        }
        if (byte < 0x80) return true;
        const ktbase::Utf8Lead lead = ktbase::Utf8LeadOf(byte, kForm);
        if (lead.follow == 0) return false;
        want = lead.follow;
        low = lead.low;
        high = lead.high;
        return true;
    };
    if (held != nullptr)
        for (uint32_t i = 0, count = HeldCount(held); i < count; ++i)
            if (!take(held[i])) return false;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *end = p + length;
    while (p < end) {
        if (kFastPaths && want == 0) {
            // ASCII eight bytes at a time, between characters.
            uint64_t word;
            while (end - p >= 8 && (std::memcpy(&word, p, 8), (word & 0x8080808080808080u) == 0))
                p += 8;
            if (p == end) break;
        }
        if (!take(*p++)) return false;
    }
    return want == 0 || last == 0;
}

bool ForgetHeld(KTWDocument *doc)
{
    if (HeldCount(HeldBytes(doc)) == 0) return false;
    StoreHeld(doc, nullptr, 0);
    return true;
}

void WriteHeldMalformed(KTWDocument *doc)
{
    const unsigned char *held = HeldBytes(doc);
    uint32_t count = HeldCount(held);
    if (count == 0) return;
    if (StrictText(doc)) {
        // A character that the string or the next call cut short.
        StoreHeld(doc, nullptr, 0);
        FailText(doc);
        return;
    }
    char forms[4 * kHeldMost];
    uint32_t length = MalformedForms(held, count, forms);
    StoreHeld(doc, nullptr, 0);
    WriteBytes(doc, forms, length);
}

int32_t WriteEscaped(const char *text, uint32_t length, int32_t last, KTWDocument *doc)
{
    if (!IsWorking(doc)) return 0;
    PieceEnds ends = PlanPiece(doc, text, length, last);
    if (doc->openString == 0) WriteByte(doc, '"');
    if (ends.headLength != 0) WriteBytes(doc, ends.head, ends.headLength);

    const unsigned char *p = reinterpret_cast<const unsigned char *>(text) + ends.begin;
    const unsigned char *end = reinterpret_cast<const unsigned char *>(text) + ends.end;
    const unsigned char *run = p;
    for (;;) {
        p = SkipPlain(p, end);
        if (p == end) break;
        char escape[6];
        uint32_t escapeLength;
        uint32_t settled = JudgeByte(p, end, kTable.kind[*p], escape, escapeLength);
        if (escapeLength == 0) {
            p += settled;
            continue;
        }
        WriteBytes(doc, run, static_cast<uint32_t>(p - run));
        WriteBytes(doc, escape, escapeLength);
        p += settled;
        run = p;
    }
    WriteBytes(doc, run, static_cast<uint32_t>(end - run));
    if (last != 0) WriteByte(doc, '"');
    EndPiece(doc, ends, last);
    return 1;
}

char *EscapeInto(char *out, const char *text, uint32_t length)
{
    const unsigned char *begin = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *end = begin + length;
    const unsigned char *p = begin;
    for (;;) {
        p = CopyPlain(begin, p, end, out);
        if (p == end) return out;
        unsigned char kind = kTable.kind[*p];
        if (kind == kLead) {
            const unsigned char *after = CopySequences(p, end, out);
            if (after != p) {
                p = after;
                continue;
            }
        }
        uint32_t escapeLength;
        uint32_t settled = JudgeByte(p, end, kind, out, escapeLength);
        if (escapeLength == 0) {
            for (uint32_t i = 0; i < settled; ++i) *out++ = static_cast<char>(*p++);
            continue;
        }
        out += escapeLength;
        p += settled;
    }
}

char *StorePiece(char *out, KTWDocument *doc, const char *text, uint32_t length, int32_t last)
{
    PieceEnds ends = PlanPiece(doc, text, length, last);
    if (doc->openString == 0) *out++ = '"';
    std::memcpy(out, ends.head, sizeof ends.head); // the room holds it whole
    out = EscapeInto(out + ends.headLength, text + ends.begin, ends.end - ends.begin);
    if (last != 0) *out++ = '"';
    EndPiece(doc, ends, last);
    return out;
}

} // namespace ktemit
