// The judge: a state machine over RFC 8259's grammar and RFC 3629's UTF-8,
// one byte at a time, resumable between any two bytes, so the verdict
// cannot depend on how the input is cut. Runs of plain string bytes, white
// space and digits are taken in tight loops inside their state, sixteen
// bytes at a time where there are vectors; a run stops at the end of the
// buffered bytes.
#include "record.h"

#include "simd.h"
#include "utf8.h"

namespace ktvalid {

namespace {

inline bool IsSpace(unsigned c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// The subtraction is unsigned, so a byte below '0' wraps to a huge value and one comparison checks
// both ends of the range.
inline bool IsDigit(unsigned c)
{
    return c - '0' < 10u;
}

// Setting bit 0x20 folds 'A'-'F' onto 'a'-'f': 'C' is 0x43, becomes 0x63, and 0x63 - 'a' is 2,
// below 6.
inline bool IsHex(unsigned c)
{
    return c - '0' < 10u || (c | 0x20) - 'a' < 6u;
}

// A byte that a string takes as it is: printable ASCII but '"' and '\'.
inline bool IsPlain(unsigned c)
{
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

// Advances p over plain string bytes, up to e.
inline const unsigned char *SkipPlain(const unsigned char *p, const unsigned char *e)
{
#ifdef KTJSON_SSE2
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    // A block is loaded only when sixteen bytes remain, so nothing at or past e is read; the loop
    // below takes the rest byte by byte.
    while (e - p >= 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        // Signed: bytes of 0x80 and above are negative, so below 0x20 too.
        __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote),
                                                    _mm_cmpeq_epi8(bytes, backslash)),
                                       _mm_cmplt_epi8(bytes, space));
        // Bit i of the mask stands for p[i], so the lowest set bit is the first byte that stops
        // the run: for abc" that is bit 3, and p + 3 is returned.
        unsigned mask = (unsigned)_mm_movemask_epi8(special);
        if (mask)
            return p + __builtin_ctz(mask);
        p += 16;
    }
#endif
    while (p < e && IsPlain(*p))
        ++p;
    return p;
}

// Advances p over white space, up to e, counting the line feeds it passes:
// line and lineStart as the byte-wise steps leave them. at: the offset of
// the byte at p.
inline const unsigned char *SkipSpace(const unsigned char *p, const unsigned char *e, uint64_t at,
                                      uint64_t *line, uint64_t *lineStart)
{
    // The offset at belongs to this first position, so later offsets are at plus the distance from
    // here.
    const unsigned char *const from = p;
#ifdef KTJSON_SSE2
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i feed = _mm_set1_epi8('\n');
    const __m128i ret = _mm_set1_epi8('\r');
    const __m128i tab = _mm_set1_epi8('\t');
    while (e - p >= 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        __m128i feeds = _mm_cmpeq_epi8(bytes, feed);
        __m128i spaces = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, blank), feeds),
                                      _mm_or_si128(_mm_cmpeq_epi8(bytes, ret),
                                                   _mm_cmpeq_epi8(bytes, tab)));
        // Only the low sixteen bits stand for bytes; the complement also sets the upper ones,
        // which must go or a block of nothing but white space would seem to stop.
        const unsigned stop = ~(unsigned)_mm_movemask_epi8(spaces) & 0xFFFFu;
        // Counting the trailing zeros of 0 is undefined, so a block without a stop is given its
        // length of 16 here.
        const unsigned run = stop ? (unsigned)__builtin_ctz(stop) : 16u;
        // Line feeds behind the first other byte are not passed yet and must not count: the mask
        // keeps the low run bits, none for run 0 and all sixteen for run 16.
        unsigned lines = (unsigned)_mm_movemask_epi8(feeds) & ((1u << run) - 1);
        if (lines) {
            // The highest bit left is the last line feed passed, and the line starts one byte
            // after it. With feeds at 0 and 3 in a run of 6, lineStart becomes the block's offset
            // plus 4 and line grows by 2.
            const unsigned last = 31u - (unsigned)__builtin_clz(lines);
            *lineStart = at + (uint64_t)(p - from) + last + 1;
            // Each turn clears the lowest set bit, so the loop runs once for each line feed; lines
            // is not 0 on entry.
            do
                ++*line;
            while ((lines &= lines - 1) != 0);
        }
        p += run;
        if (stop)
            return p;
    }
#endif
    for (; p < e && IsSpace(*p); ++p)
        if (*p == '\n')
            *lineStart = at + (uint64_t)(p - from) + 1, ++*line;
    return p;
}

// Advances p over decimal digits, up to e.
inline const unsigned char *SkipDigits(const unsigned char *p, const unsigned char *e)
{
#ifdef KTJSON_SSE2
    // Most integer runs are short: look at one byte before a block.
    if (p < e && !IsDigit(*p))
        return p;
    // SSE2 has no unsigned byte comparison, so a digit is found as a value that the minimum with 9
    // leaves unchanged. '7' gives 7 and stays; ':' gives 10 and '/' wraps to 255, and both turn
    // into 9.
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i nine = _mm_set1_epi8(9);
    while (e - p >= 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        __m128i value = _mm_sub_epi8(bytes, zero);
        __m128i digits = _mm_cmpeq_epi8(_mm_min_epu8(value, nine), value);
        const unsigned stop = ~(unsigned)_mm_movemask_epi8(digits) & 0xFFFFu;
        if (stop)
            return p + __builtin_ctz(stop);
        p += 16;
    }
#endif
    while (p < e && IsDigit(*p))
        ++p;
    return p;
}

// Strings take UTF-8 as RFC 3629 defines it.
constexpr ktbase::Utf8Form kStringUtf8 = ktbase::Utf8Form::kStrict;

#if !defined(KTJSON_NO_FAST_PATHS)
// Advances p over whole UTF-8 sequences that strings take, up to e; stops
// at the first byte that begins none, or whose sequence is refused or cut.
// Out of line, so the judge's loop keeps its registers for the other states.
__attribute__((noinline)) const unsigned char *SkipUtf8(const unsigned char *p, const unsigned char *e)
{
    while (p < e && *p >= 0x80) {
        // The length passed ends at e, so a sequence cut by the end of the buffer is not taken
        // here; the judge's byte-wise states carry it over to the next chunk.
        const size_t length = ktbase::Utf8SequenceAt(p, (size_t)(e - p), kStringUtf8);
        if (length == 0)
            break;
        p += length;
    }
    return p;
}
#endif

const char *Utf8Fault(ktbase::Utf8Flaw flaw)
{
    switch (flaw) {
    case ktbase::Utf8Flaw::kLoneContinuation:
        return "invalid UTF-8: a continuation byte without a lead byte";
    case ktbase::Utf8Flaw::kOverlong: return "invalid UTF-8: an overlong form";
    case ktbase::Utf8Flaw::kSurrogate: return "invalid UTF-8: an encoded surrogate";
    case ktbase::Utf8Flaw::kBeyondMax: return "invalid UTF-8: beyond U+10FFFF";
    case ktbase::Utf8Flaw::kNoCharacter: return "invalid UTF-8: no character begins with this byte";
    default: return "invalid UTF-8: expected a continuation byte";
    }
}

// The first letter is enough to tell the literals apart, as the three begin differently.
const char *LiteralExpected(const char *literal)
{
    switch (literal[0]) {
    case 't': return "expected 'true'";
    case 'f': return "expected 'false'";
    default: return "expected 'null'";
    }
}

// Whether the innermost open container is an object. Needs a depth of at least 1, since level
// would wrap at 0. Each level has one bit, set for an object: level 10, the eleventh container, is
// bit 2 of byte 1.
inline bool InObject(const KTRValidator *v)
{
    const uint32_t level = v->depth - 1;
    return (v->nesting[level >> 3] >> (level & 7)) & 1;
}

} // namespace

// Judges the next n bytes and returns how many were accepted: n, or the index of the faulty byte,
// which is not consumed. State, line and lineStart live in locals while the loop runs and go back
// to the record at the end or in FAULT, so a new exit has to store them too. bomBytes receives how
// many bytes of this chunk belong to a byte-order mark: if EF ends one chunk, the next one reports
// 2 for BB BF.
size_t Judge(KTRValidator *v, const unsigned char *data, size_t n, size_t *bomBytes)
{
    *bomBytes = 0;
    const unsigned char *p = data;
    const unsigned char *const e = data + n;
    // The offset of data[0] in the whole input; positions stored in the record count from the
    // input's start, not the chunk's.
    const uint64_t base = v->offset;
    const bool stream = (v->flags & KTR_VALID_STREAM) != 0;
    State s = v->state;
    uint64_t line = v->line;
    uint64_t lineStart = v->lineStart;

#define AT(ptr) (base + (uint64_t)((ptr) - data))
    // Ends the chunk at the faulty byte p; the fault routines read line and
    // lineStart from the record.
#define FAULT(call)                                                                                \
    do {                                                                                           \
        v->line = line;                                                                            \
        v->lineStart = lineStart;                                                                  \
        v->offset = AT(p);                                                                         \
        v->state = s;                                                                              \
        call;                                                                                      \
        return (size_t)(p - data);                                                                 \
    } while (0)
    // A value just ended before position end: the container's next
    // separator follows, or at the top level the next text (or the end).
#define VALUE_DONE(end, scalar)                                                                    \
    do {                                                                                           \
        if (v->depth == 0) {                                                                       \
            ++v->values;                                                                           \
            v->valueEnd = (end);                                                                   \
            s = (stream && (scalar)) ? kTopSpace : kTopAfter;                                      \
        } else {                                                                                   \
            s = kAfter;                                                                            \
        }                                                                                          \
    } while (0)
    // No byte above the space is white space.
#define SKIP_SPACE()                                                                               \
    if (c <= ' ') {                                                                                \
        p = SkipSpace(p, e, AT(p), &line, &lineStart);                                             \
        if (p == e)                                                                                \
            break;                                                                                 \
        c = *p;                                                                                    \
    }

    // A break out of the outer switch happens with p at e and ends the loop with the state kept,
    // so the next chunk resumes there. A continue looks at the next byte, or at the same one again
    // if p did not move.
    while (p < e) {
        unsigned c = *p;
        switch (s) {
        case kBom1:
        case kBom2:
            if (c != (s == kBom1 ? 0xBBu : 0xBFu))
                FAULT(FaultFound(v, AT(p), "expected a byte-order mark (EF BB BF)", c));
            ++p;
            *bomBytes = (size_t)(p - data);
            // After the mark a stream may end without any value, so it goes to kTopAfter, which
            // JudgeEnd accepts; a single text is still owed one and goes to kValue.
            s = s == kBom1 ? kBom2 : (stream ? kTopAfter : kValue);
            continue;

        case kTopAfter:
        case kValue:
        case kArrayFirst:
            // The macro's break has to leave this switch, which is why it is a bare if and not
            // wrapped in do-while as the other macros are. A control byte that is no white space
            // comes back unchanged and is refused further down.
            SKIP_SPACE();
            // Only right after '[' may the array close in place of a value. After a comma the
            // state is kValue, so [1,] is refused at its bracket.
            if (s == kArrayFirst && c == ']') {
                ++p;
                // The depth drops before VALUE_DONE, which must see the level the closed container
                // itself stands in; p is already past the bracket, so valueEnd includes it.
                --v->depth;
                VALUE_DONE(AT(p), false);
                continue;
            }
            // In a stream kTopAfter goes on as kValue does and this byte begins the next value;
            // otherwise only white space may follow the text.
            if (s == kTopAfter && !stream)
                FAULT(FaultFound(v, AT(p), "expected the end of the input after the JSON text", c));
            switch (c) {
            case '{':
            case '[':
                // Checked before the nesting bit is written, so the level used below stays under
                // maxDepth.
                if (v->depth >= v->maxDepth)
                    FAULT(FaultDepth(v, AT(p)));
                {
                    const uint32_t level = v->depth++;
                    const uint8_t bit = (uint8_t)(1u << (level & 7));
                    // The bit has to be cleared as well as set, because a closed container leaves
                    // its own behind: in [{},[]] the object sets the bit of level 1 and the inner
                    // array must reset it.
                    if (c == '{')
                        v->nesting[level >> 3] |= bit;
                    else
                        v->nesting[level >> 3] &= (uint8_t)~bit;
                }
                s = c == '{' ? kObjectFirst : kArrayFirst;
                ++p;
                continue;
            case '"':
                // Both kinds of string share the string states; this flag alone tells at the
                // closing quote whether a colon or a separator follows.
                v->stringIsKey = 0;
                s = kString;
                ++p;
                continue;
            case '-':
                s = kMinus;
                ++p;
                continue;
            case '0':
                s = kZero;
                ++p;
                continue;
            case '1': case '2': case '3': case '4': case '5':
            case '6': case '7': case '8': case '9':
                s = kInteger;
                ++p;
                continue;
            case 't':
            case 'f':
            case 'n':
                // The first letter is matched already, so comparing resumes at index 1. The
                // pointer is to a string constant and stays valid between chunks.
                v->literal = c == 't' ? "true" : c == 'f' ? "false" : "null";
                v->literalAt = 1;
                s = kLiteral;
                ++p;
                continue;
            case 0xEF:
                // A byte-order mark counts only at offset 0 of the whole input, not of each chunk.
                // Anywhere else EF leaves the inner switch and reaches the fault below, like any
                // byte that begins no value.
                if (AT(p) == 0) {
                    s = kBom1;
                    ++p;
                    *bomBytes = 1;
                    continue;
                }
                break;
            default:
                break;
            }
            FAULT(FaultFound(v, AT(p),
                             s == kArrayFirst ? "expected a value or ']'"
                             : v->depth > 0   ? "expected a value"
                                              : "expected a JSON value",
                             c));

        case kObjectFirst:
        case kKey:
            SKIP_SPACE();
            if (c == '"') {
                v->stringIsKey = 1;
                s = kString;
                ++p;
                continue;
            }
            // A closing brace is taken only right after '{'; after a comma the state is kKey, so
            // {"a":1,} is refused.
            if (s == kObjectFirst && c == '}') {
                ++p;
                --v->depth;
                VALUE_DONE(AT(p), false);
                continue;
            }
            FAULT(FaultFound(v, AT(p),
                             s == kObjectFirst ? "expected a string key or '}'"
                                               : "expected a string key",
                             c));

        case kColon:
            SKIP_SPACE();
            if (c != ':')
                FAULT(FaultFound(v, AT(p), "expected ':' after the key", c));
            // kValue accepts no closing bracket, so a key with its colon cannot go without a
            // value.
            s = kValue;
            ++p;
            continue;

        case kAfter: {
            SKIP_SPACE();
            // The depth is at least 1 here, as InObject needs: VALUE_DONE enters this state only
            // while a container is open.
            const bool object = InObject(v);
            if (c == ',') {
                s = object ? kKey : kValue;
                ++p;
                continue;
            }
            // The closer must match the container that is open, so [1} is refused at the brace.
            if (c == (object ? '}' : ']')) {
                ++p;
                --v->depth;
                VALUE_DONE(AT(p), false);
                continue;
            }
            FAULT(FaultFound(v, AT(p), object ? "expected ',' or '}'" : "expected ',' or ']'", c));
        }

        case kTopSpace:
            // Without this gap a stream such as 1 2 could not be told from 12, nor truefalse be
            // refused. Strings and containers end themselves and go straight to kTopAfter, so
            // [1][2] passes.
            if (!IsSpace(c))
                FAULT(FaultFound(v, AT(p),
                                 "expected white space or the end after a top-level number or literal",
                                 c));
            // The byte is not consumed: kTopAfter skips it, and so a line feed here is still
            // counted.
            s = kTopAfter;
            continue;

        case kString:
            p = SkipPlain(p, e);
            // The string goes on in the next chunk; the state stays kString and nothing else has
            // to be remembered.
            if (p == e)
                break;
            c = *p;
            if (c == '"') {
                ++p;
                if (v->stringIsKey)
                    s = kColon;
                else
                    VALUE_DONE(AT(p), false);
                continue;
            }
            if (c == '\\') {
                s = kEscape;
                ++p;
                continue;
            }
            // SkipPlain stopped and quote and backslash are dealt with, so the byte is a control
            // character or 0x80 and above.
            if (c < 0x20)
                FAULT(FaultFound(v, AT(p), "unescaped control character in a string", c));
            // A UTF-8 lead byte: how many continuation bytes follow, and the
            // range of the first one (which excludes overlong forms,
            // surrogates and code points beyond U+10FFFF).
            {
#if !defined(KTJSON_NO_FAST_PATHS)
                // Whole sequences the rule takes, within the buffer: no
                // state to keep. A cut or refused one takes the steps below.
                const unsigned char *const past = SkipUtf8(p, e);
                // Some whole sequences were passed; the state is still kString, and the byte now
                // at p, if there is one, is looked at afresh.
                if (past != p) {
                    p = past;
                    continue;
                }
#endif
                // Refused sequences come here too, so the fault lands on the byte that breaks the
                // rule: for E0 80 the lead is accepted with a lowest next byte of A0, and 80 is
                // then reported in kUtf8.
                const ktbase::Utf8Lead lead = ktbase::Utf8LeadOf((unsigned char)c, kStringUtf8);
                if (lead.follow == 0)
                    FAULT(FaultFound(v, AT(p), Utf8Fault(lead.flaw), c));
                // Kept in the record, not in locals, so a sequence may be cut between any two of
                // its bytes: after E2 82 at a chunk's end, utf8Left is 1 and the next chunk must
                // begin with a continuation byte.
                v->utf8Left = lead.follow;
                v->utf8Low = lead.low;
                v->utf8High = lead.high;
            }
            s = kUtf8;
            ++p;
            continue;

        case kUtf8:
            if (c < v->utf8Low || c > v->utf8High)
                FAULT(FaultFound(v, AT(p),
                                 Utf8Fault(ktbase::Utf8FirstFlaw((unsigned char)c, v->utf8Low,
                                                                 v->utf8High)),
                                 c));
            // Only the first continuation byte has a range narrowed by the lead; the later ones
            // may be any continuation byte. The fault above needs the narrowed range, so this
            // comes after it.
            v->utf8Low = ktbase::kUtf8ContinuationLow;
            v->utf8High = ktbase::kUtf8ContinuationHigh;
            if (--v->utf8Left == 0)
                s = kString;
            ++p;
            continue;

        case kEscape:
            switch (c) {
            case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
                s = kString;
                ++p;
                continue;
            case 'u':
                v->hexLeft = 4;
                s = kHex;
                ++p;
                continue;
            default:
                FAULT(FaultFound(v, AT(p), "invalid escape in a string", c));
            }

        case kHex:
            if (!IsHex(c))
                FAULT(FaultFound(v, AT(p), "expected a hexadecimal digit in a \\u escape", c));
            if (--v->hexLeft == 0)
                s = kString;
            ++p;
            continue;

        case kMinus:
            if (!IsDigit(c))
                FAULT(FaultFound(v, AT(p), "expected a digit after '-'", c));
            // After the sign the same rule holds as at a number's start: -0 may not be followed by
            // a digit, so -01 is refused like 01.
            s = c == '0' ? kZero : kInteger;
            ++p;
            continue;

        case kZero:
            if (IsDigit(c))
                FAULT(FaultFound(v, AT(p), "a number cannot have a leading zero", c));
            // Joins the integer's ending behind its digit run, with c still the byte after the
            // zero.
            goto integer_end;

        case kInteger:
            p = SkipDigits(p, e);
            // Whether the number is complete cannot be known yet: more digits may come with the
            // next chunk, and if the input ends here JudgeEnd decides.
            if (p == e)
                break;
            c = *p;
        integer_end:
            if (c == '.') {
                s = kPoint;
                ++p;
                continue;
            }
            if (c == 'e' || c == 'E') {
                s = kExponent;
                ++p;
                continue;
            }
            // The byte that ended the number is not consumed but judged by the next state. For 12,
            // inside an array, kAfter sees the comma; for 12 at the top level followed by a line
            // feed, valueEnd is 2.
            VALUE_DONE(AT(p), true);
            continue;

        case kPoint:
            if (!IsDigit(c))
                FAULT(FaultFound(v, AT(p), "expected a digit after '.'", c));
            s = kFraction;
            ++p;
            continue;

        case kFraction:
            p = SkipDigits(p, e);
            if (p == e)
                break;
            c = *p;
            // A second point is no part of the number: 1.2.3 ends its value after 1.2, and the
            // state that follows refuses the point.
            if (c == 'e' || c == 'E') {
                s = kExponent;
                ++p;
                continue;
            }
            VALUE_DONE(AT(p), true);
            continue;

        case kExponent:
            // The sign is optional but can come once: without it the digit check below applies to
            // this same byte, and after it a second sign fails there, as in 1e+-2.
            if (c == '+' || c == '-') {
                s = kExponentSign;
                ++p;
                continue;
            }
            [[fallthrough]]; // a digit must follow
        case kExponentSign:
            if (!IsDigit(c))
                FAULT(FaultFound(v, AT(p), "expected a digit in the exponent", c));
            s = kExponentDigits;
            ++p;
            continue;

        case kExponentDigits:
            p = SkipDigits(p, e);
            if (p == e)
                break;
            VALUE_DONE(AT(p), true);
            continue;

        case kLiteral:
            if (c != (unsigned char)v->literal[v->literalAt])
                FAULT(FaultFound(v, AT(p), LiteralExpected(v->literal), c));
            ++p;
            // The terminator marks a full match: for true, literalAt reaches 4 after the final e.
            // What comes behind the literal is left to the next state, which refuses the x of
            // truex.
            if (v->literal[++v->literalAt] == '\0')
                VALUE_DONE(AT(p), true);
            continue;
        }
    }
#undef SKIP_SPACE
#undef VALUE_DONE
#undef FAULT
#undef AT
    // Reached only with p at e, so the whole chunk was accepted and the offset moves on by n.
    v->state = s;
    v->line = line;
    v->lineStart = lineStart;
    v->offset = base + n;
    return n;
}

// Settles the verdict when no more input comes, from the state the last chunk left. Each path
// below sets the status to done or fault, so a second call returns at once, and a fault recorded
// earlier keeps its message and position.
void JudgeEnd(KTRValidator *v)
{
    if (v->status != KTR_VALID_PENDING)
        return;
    const uint64_t at = v->offset;
    // InObject may be asked only with a container open, hence the test of the depth first; null
    // means the top level.
    const char *inside = v->depth > 0 ? (InObject(v) ? "the input ends inside an object"
                                                     : "the input ends inside an array")
                                      : nullptr;
    switch (v->state) {
    case kTopAfter:
    case kTopSpace:
        v->status = KTR_VALID_DONE;
        return;
    case kBom1:
    case kBom2:
        FaultText(v, at, "the input ends inside a byte-order mark");
        return;
    // Inside a container a value is still owed after a comma or colon; at the top level none has
    // begun.
    case kValue:
        FaultText(v, at, inside ? inside : "the input holds no JSON text");
        return;
    case kString:
    case kEscape:
    case kHex:
    case kUtf8:
        FaultText(v, at, "the input ends inside a string");
        return;
    case kZero:
    case kInteger:
    case kFraction:
    case kExponentDigits:
        // No byte followed to end a top-level number, so the end of the input does, and it is
        // counted here as VALUE_DONE would have. For the input 42, Judge stops in kInteger with
        // the value uncounted, and valueEnd becomes 2 here.
        if (!inside) {
            ++v->values;
            v->valueEnd = at;
            v->status = KTR_VALID_DONE;
            return;
        }
        FaultText(v, at, inside);
        return;
    // These states still need a digit, so the number is incomplete even at the top level, as in 1e
    // or a lone minus.
    case kMinus:
    case kPoint:
    case kExponent:
    case kExponentSign:
        FaultText(v, at, "the input ends inside a number");
        return;
    case kLiteral:
        FaultText(v, at, v->literal[0] == 't'   ? "the input ends inside 'true'"
                         : v->literal[0] == 'f' ? "the input ends inside 'false'"
                                                : "the input ends inside 'null'");
        return;
    // kArrayFirst, kObjectFirst, kKey, kColon and kAfter come here; they are entered with a
    // container open, so inside names it.
    default:
        FaultText(v, at, inside ? inside : "the input ends inside a value");
        return;
    }
}

} // namespace ktvalid
