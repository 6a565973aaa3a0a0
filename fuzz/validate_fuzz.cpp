// Fuzz target for the validator. The first bytes of the input choose the
// mode (one text or a stream), maxDepth, how the source cuts the text and
// how much the consumer asks for each read, whether the source fails
// part-way, and the record the reader wraps around the validator; the rest
// is the text. Checked on every input:
// - the verdict, fault offset, line, column, message, value counts and
//   delivered bytes are the same whole, one byte at a time and cut at random;
// - the source is asked only for the consumer's own room, at the right
//   position, and never again after its end or after a fault or the verdict;
// - the delivered bytes are the input before the fault (less a byte-order
//   mark), and the fault's line and column are those of its offset;
// - the text up to a fault is itself free of faults until its end;
// - in one-text mode the verdict is that of an independent strict checker
//   with UTF-8, the byte-order mark and the nesting limit judged as the
//   validator documents; in a stream, each value counted is one such
//   valid text, and only white space lies between and after them;
// - the reader walking through the validator stays in its block, finishes,
//   and its close leaves the validator with the same verdict; on text the
//   validator passes, the reader ends cleanly with one value per text (as
//   a stream when the validator's is one), or stops for depth or room.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "ktpull.h"
#include "ktvalid.h"
#include "reader_source.h"
#include "strict_json.h"

namespace {

using fuzz::Chunking;
using fuzz::readChunk;
using fuzz::Source;

constexpr size_t kHeaderBytes = 10;
constexpr uint32_t kDefaultDepth = 1024;
// The cuttings a host's own source makes (the ready-made callbacks have
// their own contracts, checked by the reader's target).
constexpr uint32_t kCuttings = uint32_t(Chunking::MemCallback);

// How much the consumer asks for at each read.
enum class Asks : uint8_t { Plenty, OneByte, Random, Count };

struct Verdict {
    int32_t status = 0;
    std::string message;
    uint64_t offset = 0, line = 0, column = 0, values = 0, valueEnd = 0;
    std::string delivered;
};

bool operator==(const Verdict &a, const Verdict &b)
{
    return a.status == b.status && a.message == b.message && a.offset == b.offset &&
           a.line == b.line && a.column == b.column && a.values == b.values &&
           a.valueEnd == b.valueEnd && a.delivered == b.delivered;
}

std::string describe(const char *what, const Verdict &v)
{
    char head[256];
    std::snprintf(head, sizeof head,
                  "%s: status %d at %llu (line %llu, column %llu), %llu values ending at %llu, "
                  "%zu bytes delivered, message \"",
                  what, v.status, (unsigned long long)v.offset, (unsigned long long)v.line,
                  (unsigned long long)v.column, (unsigned long long)v.values,
                  (unsigned long long)v.valueEnd, v.delivered.size());
    return head + v.message + "\"";
}

Verdict snapshot(const KTRValidator *validator)
{
    Verdict v;
    v.status = KTRValidatorStatus(validator);
    v.message = KTRValidatorMessage(validator);
    v.offset = KTRValidatorOffset(validator);
    v.line = KTRValidatorLine(validator);
    v.column = KTRValidatorColumn(validator);
    v.values = KTRValidatorValues(validator);
    v.valueEnd = KTRValidatorValueEnd(validator);
    return v;
}

// Reads the whole input through a validator as a consumer would, checking
// each call; returns what the validator says at the end.
Verdict consume(const std::string &text, bool negativeEnd, uint32_t flags, uint32_t maxDepth,
                Chunking chunking, Asks asks, uint64_t seed, std::vector<uint64_t> *ends = nullptr)
{
    Source source;
    source.text = &text;
    source.chunking = chunking;
    source.random = fuzz::Random(seed);
    source.negativeEnd = negativeEnd;
    fuzz::Random random(seed ^ 0xA5A5);
    KTRValidator *validator = KTROpenValidator(readChunk, &source, maxDepth, flags);
    FUZZ_CHECK(validator != nullptr, "open refused maxDepth %u, flags %u", maxDepth, flags);
    FUZZ_CHECK(KTRValidatorStatus(validator) == KTR_VALID_PENDING &&
                   KTRValidatorOffset(validator) == 0 && KTRValidatorLine(validator) == 1 &&
                   KTRValidatorColumn(validator) == 1 && *KTRValidatorMessage(validator) == '\0',
               "a new validator is not at the start");

    // The consumer's room ends its allocation, so a store past it is caught.
    constexpr uint32_t kRoom = 1u << 16;
    std::vector<char> room(kRoom);
    Verdict result;
    uint64_t values = 0, valueEnd = 0;
    for (;;) {
        uint32_t capacity = asks == Asks::Plenty    ? kRoom
                            : asks == Asks::OneByte ? 1
                                                    : 1 + random.below(random.chance(20) ? kRoom : 40);
        char *destination = room.data() + kRoom - capacity;
        source.areaStart = destination;
        source.areaSize = capacity;
        uint32_t callsBefore = source.calls;
        bool ended = source.ended;
        int32_t status = KTRValidatorStatus(validator);
        int32_t got = KTRValidatorRead(destination, capacity, uint32_t(result.delivered.size()),
                                       validator);
        FUZZ_CHECK(got >= 0 && uint32_t(got) <= capacity, "read gave %d for %u", got, capacity);
        if (status != KTR_VALID_PENDING || ended)
            FUZZ_CHECK(source.calls == callsBefore && got == 0,
                       "a read after the %s called the source or delivered %d bytes",
                       ended ? "source's end" : "verdict", got);
        result.delivered.append(destination, size_t(got));
        Verdict now = snapshot(validator);
        FUZZ_CHECK(now.values >= values && now.valueEnd >= valueEnd,
                   "value count or end went back: %llu at %llu after %llu at %llu",
                   (unsigned long long)now.values, (unsigned long long)now.valueEnd,
                   (unsigned long long)values, (unsigned long long)valueEnd);
        if (ends != nullptr && now.values > values) {
            FUZZ_CHECK(now.values == values + 1, "%llu values completed in one read of %u",
                       (unsigned long long)(now.values - values), capacity);
            ends->push_back(now.valueEnd);
        }
        values = now.values;
        valueEnd = now.valueEnd;
        if (now.status == KTR_VALID_PENDING) {
            FUZZ_CHECK(got > 0, "a read gave nothing but the input has not ended");
            FUZZ_CHECK(now.offset == source.delivered,
                       "%llu bytes judged of %zu the source delivered",
                       (unsigned long long)now.offset, source.delivered);
            FUZZ_CHECK(now.valueEnd <= now.offset, "a value ends at %llu past the %llu judged",
                       (unsigned long long)now.valueEnd, (unsigned long long)now.offset);
        }
        if (got == 0) {
            FUZZ_CHECK(now.status != KTR_VALID_PENDING, "a read gave nothing without a verdict");
            break;
        }
    }
    // Reads after the verdict change nothing and do not touch the source.
    std::string delivered = std::move(result.delivered);
    result = snapshot(validator);
    uint32_t calls = source.calls;
    FUZZ_CHECK(KTRValidatorRead(room.data(), kRoom, 0, validator) == 0 && source.calls == calls &&
                   snapshot(validator) == result,
               "a read after the verdict changed something");
    result.delivered = std::move(delivered);
    FUZZ_CHECK(KTRCloseValidator(validator) == 1, "close failed");
    return result;
}

// RFC 3629 UTF-8, independently of the validator's ranges.
bool utf8Valid(const std::string &text)
{
    size_t i = 0;
    while (i < text.size()) {
        unsigned c = (unsigned char)text[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (extra == 0 || c > 0xF4 || i + extra >= text.size())
            return false;
        uint32_t code = c & (0x3F >> extra);
        for (size_t k = 1; k <= extra; ++k) {
            unsigned t = (unsigned char)text[i + k];
            if ((t & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (t & 0x3F);
        }
        static const uint32_t least[4] = {0, 0x80, 0x800, 0x10000};
        if (code < least[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// The deepest nesting of arrays and objects outside strings.
uint32_t nesting(const std::string &text)
{
    uint32_t depth = 0, deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

size_t bomLength(const std::string &text)
{
    static const char bom[] = "\xEF\xBB\xBF";
    size_t k = 0;
    while (k < 3 && k < text.size() && text[k] == bom[k])
        ++k;
    return k;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// What any verdict must say of its own input.
void checkConsistent(const std::string &text, const Verdict &v, const char *mode)
{
    FUZZ_CHECK(v.status == KTR_VALID_DONE || v.status == KTR_VALID_FAULT, "%s",
               describe(mode, v).c_str());
    FUZZ_CHECK((v.status == KTR_VALID_FAULT) == !v.message.empty(), "%s",
               describe(mode, v).c_str());
    uint64_t at = v.status == KTR_VALID_FAULT ? v.offset : text.size();
    FUZZ_CHECK(v.offset == at && at <= text.size(), "%s in %zu bytes",
               describe(mode, v).c_str(), text.size());
    size_t skipped = std::min<size_t>(bomLength(text), size_t(at));
    FUZZ_CHECK(v.delivered == text.substr(skipped, size_t(at) - skipped),
               "%s: not the input before the fault", describe(mode, v).c_str());
    uint64_t line = 1, lineStart = 0;
    for (size_t i = 0; i < size_t(at); ++i)
        if (text[i] == '\n')
            ++line, lineStart = i + 1;
    uint64_t column = at - lineStart + 1;
    FUZZ_CHECK(v.line == line && v.column == column, "%s, expected line %llu column %llu",
               describe(mode, v).c_str(), (unsigned long long)line,
               (unsigned long long)column);
    FUZZ_CHECK(v.valueEnd <= at && (v.values == 0) == (v.valueEnd == 0), "%s",
               describe(mode, v).c_str());
}

// The verdict on the text before a fault at a byte: no fault until its end.
void checkPrefix(const std::string &text, const Verdict &v, uint32_t flags, uint32_t maxDepth)
{
    if (v.status != KTR_VALID_FAULT || v.offset >= text.size())
        return;
    std::string prefix = text.substr(0, size_t(v.offset));
    Verdict p = consume(prefix, false, flags, maxDepth, Chunking::Whole, Asks::Plenty, 1);
    FUZZ_CHECK(p.status == KTR_VALID_DONE || p.offset == prefix.size(),
               "%s\n  but the text before it has a fault of its own: %s",
               describe("verdict", v).c_str(), describe("prefix", p).c_str());
}

// One-text mode beside the strict checker.
void checkOneText(const std::string &text, const Verdict &v, uint32_t maxDepth)
{
    std::string body = text.substr(bomLength(text) == 3 ? 3 : 0);
    uint32_t limit = maxDepth == 0 ? kDefaultDepth : maxDepth;
    bool valid = fuzz::StrictJson::valid(body) && utf8Valid(body) && nesting(body) <= limit;
    FUZZ_CHECK(valid == (v.status == KTR_VALID_DONE), "the strict checker says %s; %s",
               valid ? "valid" : "invalid", describe("validator", v).c_str());
    if (valid) {
        size_t last = text.size();
        while (last > 0 && isSpace(text[last - 1]))
            --last;
        FUZZ_CHECK(v.values == 1 && v.valueEnd == last, "%s, expected 1 value ending at %zu",
                   describe("validator", v).c_str(), last);
    } else {
        FUZZ_CHECK(v.values <= 1, "%s", describe("validator", v).c_str());
    }
}

// A stream beside the strict checker: each value the validator counted,
// found from where the count rose as the input came a byte at a time, is
// one valid text; a number or literal is followed by white space or the
// end; after the last value only white space, unless there is a fault.
void checkStream(const std::string &text, const Verdict &v, const std::vector<uint64_t> &ends,
                 uint32_t maxDepth)
{
    FUZZ_CHECK(ends.size() == v.values, "%zu values seen completing, %llu counted", ends.size(),
               (unsigned long long)v.values);
    uint32_t limit = maxDepth == 0 ? kDefaultDepth : maxDepth;
    size_t start = bomLength(text) == 3 ? 3 : 0;
    for (uint64_t end : ends) {
        FUZZ_CHECK(end > start && end <= text.size(), "a value ends at %llu after %zu",
                   (unsigned long long)end, start);
        std::string value = text.substr(start, size_t(end) - start);
        FUZZ_CHECK(fuzz::StrictJson::valid(value) && utf8Valid(value) && nesting(value) <= limit,
                   "the stream's value at %zu to %llu is not one valid text", start,
                   (unsigned long long)end);
        FUZZ_CHECK(!isSpace(text[size_t(end) - 1]), "a value ends in white space at %llu",
                   (unsigned long long)end);
        char last = text[size_t(end) - 1];
        bool scalar = last != ']' && last != '}' && last != '"';
        if (scalar && end < text.size() && end < v.offset)
            FUZZ_CHECK(isSpace(text[size_t(end)]), "a scalar at %llu is followed by 0x%02X",
                       (unsigned long long)end, (unsigned char)text[size_t(end)]);
        start = size_t(end);
    }
    if (v.status == KTR_VALID_DONE)
        for (size_t i = start; i < text.size(); ++i)
            FUZZ_CHECK(isSpace(text[i]), "a valid stream has 0x%02X at %zu after its last value",
                       (unsigned char)text[i], i);
}

// Checks a pointer the reader returned or keeps.
void checkInside(const KTRDocument *doc, const char *p, const char *what)
{
    FUZZ_CHECK(p == nullptr || (p >= doc->area && p <= doc->area + doc->areaSize),
               "%s at offset %td outside the area of %u", what, p - doc->area, doc->areaSize);
}

void checkRecord(const KTRDocument *doc)
{
    checkInside(doc, doc->top, "top");
    checkInside(doc, doc->cursor, "cursor");
    checkInside(doc, doc->end, "end");
}

// The reader on top of the validator: every read the reader makes goes
// through the validator to the source, which checks that it stores only
// inside the reader's area.
void readThrough(const std::string &text, bool negativeEnd, uint32_t flags, uint32_t maxDepth,
                 Chunking chunking, uint32_t sizeValue, bool hostMemory, uint32_t readerDepth,
                 bool readerStream, uint64_t seed, const Verdict &expected)
{
    Source source;
    source.text = &text;
    source.chunking = chunking;
    source.random = fuzz::Random(seed);
    source.negativeEnd = negativeEnd;
    KTRValidator *validator = KTROpenValidator(readChunk, &source, maxDepth, flags);
    FUZZ_CHECK(validator != nullptr, "open refused");

    std::unique_ptr<fuzz::GuardedBlock> block;
    uint32_t size;
    if (hostMemory) {
        size = uint32_t(KTR_HEADER_SIZE + KTR_STATE_SIZE) + 8 + sizeValue % 2200;
        block = std::make_unique<fuzz::GuardedBlock>(size);
        source.areaStart = static_cast<const char *>(block->data()) + KTR_HEADER_SIZE;
        source.areaSize = uint32_t(size - KTR_HEADER_SIZE - 1 - KTR_STATE_SIZE);
    } else {
        size = sizeValue % 5000;
    }
    // The reader takes a stream of texts where the validator does.
    bool streamed = readerStream && (flags & KTR_VALID_STREAM) && readerDepth >= 3;
    KTRDocument *doc = _KTROpenDocumentEx(KTRValidatorRead, validator,
                                          hostMemory ? block->data() : nullptr, size, readerDepth,
                                          streamed ? KTR_STREAM : 0);
    if (doc == nullptr) {
        KTRCloseValidator(validator);
        return;
    }
    if (!hostMemory) {
        if (source.firstDestination != nullptr)
            FUZZ_CHECK(source.firstDestination >= doc->area &&
                           source.firstDestination + source.firstCapacity <=
                               doc->area + doc->areaSize,
                       "the open read outside the area");
        source.areaStart = doc->area;
        source.areaSize = doc->areaSize;
    }
    checkRecord(doc);

    fuzz::Random random(seed * 31 + 7);
    const size_t callLimit = 8 * text.size() + 256;
    size_t calls = 0;
    std::vector<char *> open;
    for (;;) {
        FUZZ_CHECK(++calls <= callLimit, "the walk makes no progress after %zu calls", calls);
        char *container = open.empty() ? nullptr : open.back();
        char *entry = KTRNext(container, random.below(40), doc);
        checkRecord(doc);
        checkInside(doc, entry, "an entry");
        if (entry == nullptr) {
            if (open.empty())
                break;
            open.pop_back();
            continue;
        }
        switch (entry[0]) {
        case 'A':
        case 'O':
            if (random.chance(75))
                open.push_back(entry);
            break;
        case 'S':
            if (random.chance(80))
                for (;;) {
                    FUZZ_CHECK(++calls <= callLimit, "a string's pieces do not end");
                    int32_t complete = 1;
                    uint32_t length = 0;
                    char *piece = KTRStringEx(&complete, &length, doc);
                    checkRecord(doc);
                    checkInside(doc, piece, "a piece");
                    if (piece != nullptr)
                        checkInside(doc, piece + length, "a piece's end");
                    if (complete || piece == nullptr)
                        break;
                }
            break;
        case 'N':
            if (random.chance(50)) {
                char number[32];
                (void)KTRNumberText(number, sizeof number, doc);
            } else {
                (void)KTRDouble(doc);
            }
            checkRecord(doc);
            break;
        case 'T':
        case 'F':
        case '0':
            (void)KTRBoolean(doc);
            break;
        default: break;
        }
    }
    // What the reader tells of text the validator passed on: a text read
    // as one (or a stream as a stream) ends cleanly, every byte consumed,
    // with the validator's count of values, unless depth or room stop it.
    int32_t verdict = KTRVerdict(doc);
    FUZZ_CHECK(verdict != KTR_READING, "the walk ended, the reader's verdict is still reading");
    bool comparable = (flags & KTR_VALID_STREAM) == 0 || streamed;
    if (expected.status == KTR_VALID_DONE && comparable) {
        FUZZ_CHECK(verdict == KTR_ENDED || verdict == KTR_TOO_DEEP || verdict == KTR_NO_ROOM,
                   "valid text (%s): the reader's verdict %d, fault %d (%s) at %llu",
                   describe("validator", expected).c_str(), verdict, KTRFault(doc),
                   KTRFaultMessage(doc), (unsigned long long)KTRFaultOffset(doc));
        if (verdict == KTR_ENDED)
            FUZZ_CHECK(KTRValues(doc) == expected.values &&
                           KTRConsumed(doc) == expected.delivered.size() && doc->balance == 0,
                       "valid text (%s): the reader ended with %llu values, %llu bytes "
                       "consumed, balance %d",
                       describe("validator", expected).c_str(),
                       (unsigned long long)KTRValues(doc), (unsigned long long)KTRConsumed(doc),
                       doc->balance);
    }
    source.closing = true;
    FUZZ_CHECK(KTRCloseDocument(doc) == 1, "close failed");
    if (hostMemory)
        FUZZ_CHECK(block->intact(), "the reader wrote outside its block");
    Verdict after = snapshot(validator);
    after.delivered = expected.delivered;
    FUZZ_CHECK(after == expected, "%s\n  %s", describe("under the reader", after).c_str(),
               describe("alone", expected).c_str());
    KTRCloseValidator(validator);
}

uint32_t decodeMaxDepth(uint8_t b)
{
    if (b < 200)
        return b % 40;  // 0: the default
    if (b < 253)
        return uint32_t(b - 200) * 64;
    return b == 253 ? 16777216u : b == 254 ? kDefaultDepth : 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ByteSource control(data, std::min(size, kHeaderBytes));
    uint8_t mode = control.byte();
    uint32_t maxDepth = decodeMaxDepth(control.byte());
    uint8_t cuts = control.byte();
    uint8_t reader = control.byte();
    uint32_t sizeValue = control.u16();
    uint32_t seed = control.u32();
    std::string text;
    if (size > kHeaderBytes)
        text.assign(reinterpret_cast<const char *>(data + kHeaderBytes), size - kHeaderBytes);

    const uint32_t flags = (mode & 1) ? KTR_VALID_STREAM : 0;
    // A source that fails part-way: the input is what it gave before.
    bool negativeEnd = (mode & 2) != 0;
    if ((mode & 4) && !text.empty())
        text.resize(fuzz::Random(seed).below(uint32_t(text.size()) + 1));
    Chunking chunking = Chunking((cuts & 0x0F) % kCuttings);
    Asks asks = Asks(((cuts >> 4) & 3) % uint8_t(Asks::Count));

    if (mode & 0x80) {
        int dummy = 0;
        FUZZ_CHECK(KTROpenValidator(nullptr, &dummy, 0, 0) == nullptr &&
                       KTROpenValidator(readChunk, &dummy, 16777217u, 0) == nullptr &&
                       KTROpenValidator(readChunk, &dummy, 0, 2 + (seed & 0xFFF0)) == nullptr,
                   "the open took what it must refuse");
    }

    // The same input in both modes, whole; one-text mode beside the checker.
    Verdict one = consume(text, negativeEnd, 0, maxDepth, Chunking::Whole, Asks::Plenty, seed);
    checkConsistent(text, one, "one text");
    checkOneText(text, one, maxDepth);
    Verdict stream = consume(text, negativeEnd, KTR_VALID_STREAM, maxDepth, Chunking::Whole,
                             Asks::Plenty, seed);
    checkConsistent(text, stream, "stream");
    if (one.status == KTR_VALID_DONE)
        FUZZ_CHECK(stream == one, "%s\n  %s", describe("stream", stream).c_str(),
                   describe("one text", one).c_str());
    const Verdict &whole = flags ? stream : one;
    checkPrefix(text, whole, flags, maxDepth);

    // However the input is cut, and however little the consumer asks for.
    Verdict cut = consume(text, negativeEnd, flags, maxDepth, chunking, asks, seed);
    FUZZ_CHECK(cut == whole, "%s\n  %s (cutting %d, asks %d)", describe("whole", whole).c_str(),
               describe("cut", cut).c_str(), int(chunking), int(asks));
    std::vector<uint64_t> ends;
    Verdict bytes = consume(text, negativeEnd, flags, maxDepth, Chunking::OneByte, Asks::Random,
                            seed, &ends);
    FUZZ_CHECK(bytes == whole, "%s\n  %s", describe("whole", whole).c_str(),
               describe("a byte at a time", bytes).c_str());
    if (flags)
        checkStream(text, whole, ends, maxDepth);

    uint32_t readerDepth = 1 + (reader & 0x3F) % 34;
    readThrough(text, negativeEnd, flags, maxDepth, chunking, sizeValue, (reader & 0x40) != 0,
                readerDepth, (reader & 0x80) != 0, seed, whole);
    return 0;
}
