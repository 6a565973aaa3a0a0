// Reading a written document back through ktpull and comparing it with
// the model; the settings that make a round trip exact.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ktpull.h"
#include "roundtrip_internal.h"

namespace roundtrip {

// Walks the model and the reader's output in step and stops at the first difference, which comes
// back as text. readBack opens the record over a Source, whose callback cuts the text into chunks,
// and hands each top-level value to Reader::value, which calls KTRNext for the children and
// recurses. Reader draws from its own seeded state which accessor reads a value and what is left
// unread, so a failure repeats with the same settings. chooseSettings must run first on the
// finished document: it takes the depth from levels and the area from minimumArea, so limits do
// not cause differences.
std::string quoted(const std::string &bytes)
{
    std::string out = "'";
    // The unsigned loop variable keeps bytes from 0x80 up positive; a signed char 0xE9 would print
    // as ffffffe9 and overrun the four characters meant for it. Quote and backslash are escaped
    // too, so a printed \x can only come from an escape.
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f && c != '\'' && c != '\\') {
            out += char(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out + "'";
}

namespace {

// State of the read callback, reached through userData. It must outlive the open record and does
// not own the text.
struct Source {
    const std::string *text = nullptr;
    size_t delivered = 0;
    uint32_t chunking = 0;
    uint64_t state = 0;
    uint32_t calls = 0;
    uint32_t random(uint32_t bound)
    {
        // A linear congruential step modulo 2^64. The low bits of such a generator repeat after
        // short periods, so the result is taken from the top 31 bits.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return bound ? uint32_t((state >> 33) % bound) : 0;
    }
};

// Bytes that may belong to an escape or a number. Ordinary letters such as u or e match too, which
// only moves a cut and does no harm.
bool isTokenByte(char c)
{
    return c == '\\' || c == 'u' || c == 'x' || c == '.' || c == 'e' || c == 'E' || c == '-' ||
           (c >= '0' && c <= '9');
}

// Copies the next chunk and returns its length; at the end of the text that is 0. Chunking changes
// only where the text is cut, not which bytes arrive.
int32_t sourceRead(void *destination, uint32_t capacity, uint32_t position, void *userData)
{
    Source &source = *static_cast<Source *>(userData);
    const std::string &text = *source.text;
    // Checked before the subtraction below, which would wrap around if the position were past the
    // end of the text.
    if (position != source.delivered || position > text.size())
        std::abort();  // the reader asked for another position than it reached
    size_t left = text.size() - source.delivered;
    ++source.calls;
    size_t n = capacity;
    switch (source.chunking) {
    case 1: n = 1; break;
    case 2: n = 1 + source.random(16); break;
    case 3: n = 1 + source.random(capacity); break;
    // Ends the chunk one or two bytes into the next token, so escapes and numbers are split across
    // calls. With "[12," at the start, i stops at 1 and n is 2 or 3: "[1" or "[12". With no token
    // left, n runs past the text and is cut back below.
    case 4: {
        size_t i = source.delivered;
        while (i < text.size() && !isTokenByte(text[i]))
            ++i;
        n = i - source.delivered + 1 + source.random(2);
        break;
    }
    // calls is already incremented, so the first call gives one byte, the second fills the buffer,
    // and so on in turn.
    case 5: n = (source.calls & 1) ? 1 : capacity; break;
    default: break;
    }
    // Applied to all the modes, since the sizes above may exceed either the buffer or what is
    // left.
    n = std::min(n, std::min(size_t(capacity), left));
    std::memcpy(destination, text.data() + source.delivered, n);
    source.delivered += n;
    return int32_t(n);
}

// The first byte expected in an entry. All the numeric kinds share 'N', so the writer function
// used cannot be told from the type; the value checks have to cover that.
char typeCode(Kind kind, bool boolean)
{
    switch (kind) {
    case Kind::Null: return '0';
    case Kind::Boolean: return boolean ? 'T' : 'F';
    case Kind::String: return 'S';
    case Kind::Array: return 'A';
    case Kind::Object: return 'O';
    default: return 'N';
    }
}

std::string decimal(uint64_t value) { return std::to_string(value); }

// Compares one open document with the model. It borrows doc, which readBack closes. The checks
// return false on a difference, and callers pass that straight up to end the walk.
struct Reader {
    KTRDocument *doc;
    uint32_t maxKeyLength;
    uint64_t state;
    std::string error;

    uint32_t random(uint32_t bound)
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return bound ? uint32_t((state >> 33) % bound) : 0;
    }

    // Returns false so that a check can end with "return fail(...)". Only the first message is
    // kept, as later ones could be mere consequences of it.
    bool fail(const std::string &path, const std::string &what)
    {
        if (error.empty())
            error = what + " at " + path;
        return false;
    }

    // The sign is asked for separately; the accessors used after this are compared with the
    // magnitude alone.
    bool negativeIs(bool expected, const std::string &path)
    {
        int32_t negative = KTRNegative(doc);
        if (negative != (expected ? 1 : 0))
            return fail(path, "KTRNegative " + std::to_string(negative));
        return true;
    }

    // A magnitude and sign written as decimal digits.
    bool integer(uint64_t magnitude, bool negative, const std::string &path)
    {
        if (!negativeIs(negative, path))
            return false;
        // One accessor per value, by chance, with one case in eight leaving the number unread so
        // that the next KTRNext has to pass over it.
        switch (random(8)) {
        case 0: {
            uint64_t got = KTRUInt64(doc);
            if (got != magnitude)
                return fail(path, "KTRUInt64 " + decimal(got) + ", wrote " + decimal(magnitude));
            return true;
        }
        case 1: {
            int64_t got = KTRInt64(doc);
            // Values too large for the type are expected to saturate. INT64_MIN has the magnitude
            // 9223372036854775808, so 9223372036854775807 is wanted here. The narrower accessors
            // below follow the same rule with their own maximum.
            uint64_t want = std::min<uint64_t>(magnitude, INT64_MAX);
            if (uint64_t(got) != want)
                return fail(path, "KTRInt64 " + std::to_string(got) + ", wrote " + decimal(magnitude));
            return true;
        }
        case 2: {
            uint32_t got = KTRUInt32(doc);
            uint64_t want = std::min<uint64_t>(magnitude, UINT32_MAX);
            if (got != want)
                return fail(path, "KTRUInt32 " + decimal(got) + ", wrote " + decimal(magnitude));
            return true;
        }
        case 3: {
            int32_t got = KTRInt32(doc);
            uint64_t want = std::min<uint64_t>(magnitude, INT32_MAX);
            if (got < 0 || uint64_t(got) != want)
                return fail(path, "KTRInt32 " + std::to_string(got) + ", wrote " + decimal(magnitude));
            return true;
        }
        case 4: {
            uint64_t got = 0;
            // Starts at -1, which no magnitude equals, so an accessor that leaves the double unset
            // is noticed. The wanted value fits in 32 bits and converts to double exactly.
            double value = -1;
            int32_t isDouble = KTRIntOrDouble(doc, &got, &value);
            uint64_t want = std::min<uint64_t>(magnitude, UINT32_MAX);
            if (isDouble != 0 || got != want || value != double(want))
                return fail(path, "KTRIntOrDouble " + std::to_string(isDouble) + " " +
                                      decimal(got) + ", wrote " + decimal(magnitude));
            return true;
        }
        case 5: return numberText(decimal(magnitude), path);
        case 6: {
            double got = KTRDouble(doc);
            // Above 2^53 the conversion may round, so the reader must arrive at the same rounded
            // double, not at the exact integer.
            if (got != double(magnitude))
                return fail(path, "KTRDouble " + std::to_string(got) + ", wrote " + decimal(magnitude));
            return true;
        }
        default: return true;  // skipped
        }
    }

    bool numberText(const std::string &want, const std::string &path)
    {
        char buffer[64];
        uint32_t length = KTRNumberText(buffer, sizeof buffer, doc);
        // The length must leave out the terminating NUL, and comparing with buffer as a C string
        // also requires that NUL to be in the right place.
        if (length != want.size() || want != buffer)
            return fail(path, "KTRNumberText " + quoted(buffer) + " (" + std::to_string(length) +
                                  "), wrote " + quoted(want));
        return true;
    }

    bool doubleIs(double want, const std::string &path, const std::string &written)
    {
        double got = KTRDouble(doc);
        // Zero and negative zero compare equal, hence the extra signbit test. Writing the
        // comparison as !(got == want) makes a NaN from the reader count as a difference.
        if (!(got == want) || std::signbit(got) != std::signbit(want)) {
            char text[80];
            std::snprintf(text, sizeof text, "KTRDouble %.17g, expected %.17g", got, want);
            return fail(path, text + std::string(" for ") + quoted(written));
        }
        return true;
    }

    // A number written as text (the sign, if any, is taken by the reader).
    bool textNumber(const std::string &written, const std::string &path)
    {
        bool negative = !written.empty() && written[0] == '-';
        std::string magnitude = negative ? written.substr(1) : written;
        if (!negativeIs(negative, path))
            return false;
        bool hasFraction = magnitude.find('.') != std::string::npos;
        bool hasExponent = magnitude.find_first_of("eE") != std::string::npos;
        switch (random(5)) {
        case 0: return numberText(magnitude, path);
        case 1: return doubleIs(std::strtod(magnitude.c_str(), nullptr), path, written);
        case 2:
            // An exponent without a fraction, such as 5e3, is not tested through KTRIntOrDouble
            // and is compared as text instead. With a fraction the result must be a double even if
            // the value is whole: 1.5e3 must report 1.
            if (hasFraction || !hasExponent) {
                uint64_t got = 0;
                double value = -1;
                int32_t isDouble = KTRIntOrDouble(doc, &got, &value);
                double want = std::strtod(magnitude.c_str(), nullptr);
                if (isDouble != (hasFraction ? 1 : 0))
                    return fail(path, "KTRIntOrDouble " + std::to_string(isDouble) + " for " +
                                          quoted(written));
                if (hasFraction && !(value == want))
                    return fail(path, "KTRIntOrDouble value differs for " + quoted(written));
                // strtoull itself saturates at the 64-bit maximum, so longer digit strings also
                // end at UINT32_MAX: 4294967296 must come back as 4294967295.
                if (!hasFraction &&
                    got != std::min<uint64_t>(std::strtoull(magnitude.c_str(), nullptr, 10),
                                              UINT32_MAX))
                    return fail(path, "KTRIntOrDouble integer " + decimal(got) + " for " +
                                          quoted(written));
                return true;
            }
            return numberText(magnitude, path);
        case 3:
            if (!hasFraction && !hasExponent) {
                uint64_t got = KTRUInt64(doc);
                // Digits beyond 64 bits make strtoull return its maximum, and the reader is held
                // to the same result.
                if (got != std::strtoull(magnitude.c_str(), nullptr, 10))
                    return fail(path, "KTRUInt64 " + decimal(got) + " for " + quoted(written));
                return true;
            }
            return numberText(magnitude, path);
        default: return true;
        }
    }

    // Joins the written pieces and compares them with the pieces read; the two divisions need not
    // match. One string in ten is skipped unread, and another tenth may be left after an
    // incomplete piece.
    bool string(const Value &v, const std::string &path)
    {
        std::string want;
        for (const std::string &piece : v.pieces)
            want += piece;
        uint32_t mode = random(10);
        if (mode == 0)
            return true;  // skipped whole
        std::string got;
        for (uint32_t calls = 0;; ++calls) {
            // Bounds the loop in case the reader keeps giving empty, incomplete pieces; the
            // allowance grows with the string, as small areas need many calls.
            if (calls > 4 * want.size() + 64)
                return fail(path, "no progress reading a string");
            int32_t complete = -1;
            uint32_t length = 0;
            char *piece = KTRStringEx(&complete, &length, doc);
            if (piece == nullptr)
                return fail(path, "KTRStringEx gave no piece");
            // Appended by length, because string values may contain NUL bytes.
            got.append(piece, length);
            if (complete == 1)
                break;
            if (mode == 1 && random(3) == 0) {
                // Left after a piece: the rest is skipped by the next call.
                if (want.compare(0, got.size(), got) != 0)
                    return fail(path, "string prefix " + quoted(got) + ", wrote " + quoted(want));
                return true;
            }
        }
        if (got != want)
            return fail(path, "string " + quoted(got) + ", wrote " + quoted(want));
        return true;
    }

    // Checks type and key before the value itself. entry holds the type byte followed by the
    // NUL-terminated key, and for a container it is also the parent handle passed to KTRNext for
    // its children.
    bool value(const Value &v, char *entry, bool inObject, const std::string &path)
    {
        if (entry == nullptr)
            return fail(path, "KTRNext returned NULL where a value was written");
        char want = typeCode(v.kind, v.boolean);
        if (entry[0] != want)
            return fail(path, std::string("type '") + entry[0] + "', wrote '" + want + "'");
        // Outside objects the key must be empty. Inside, it is cut to maxKeyLength bytes: "name"
        // with a limit of 2 must arrive as "na".
        std::string key = entry + 1;
        std::string wantKey = inObject ? v.key.substr(0, std::min<size_t>(maxKeyLength, v.key.size()))
                                       : std::string();
        if (key != wantKey)
            return fail(path, "key " + quoted(key) + ", wrote " + quoted(v.key) + " (limit " +
                                  std::to_string(maxKeyLength) + ")");
        switch (v.kind) {
        case Kind::Null:
        case Kind::Boolean:
            if (random(5) != 0) {
                int32_t got = KTRBoolean(doc);
                // Null is expected to give 1, just like true; the two are told apart by the type
                // byte above.
                if (got != (v.kind == Kind::Null || v.boolean ? 1 : 0))
                    return fail(path, "KTRBoolean " + std::to_string(got));
            }
            return true;
        case Kind::Int32:
        case Kind::Int64: {
            bool negative = v.integer < 0;
            // Negating after the conversion to unsigned avoids signed overflow for INT64_MIN,
            // whose magnitude does not fit in int64_t.
            uint64_t magnitude = negative ? 0 - uint64_t(v.integer) : uint64_t(v.integer);
            return integer(magnitude, negative, path);
        }
        case Kind::UInt32:
        case Kind::UInt64: return integer(v.unsignedInteger, false, path);
        case Kind::Double: {
            char text[64];
            // "%e" keeps six digits after the point, so the expected value is parsed from this
            // text and not taken from v.real: 0.1234567891 is written as 1.234568e-01 and must
            // read as 0.1234568.
            std::snprintf(text, sizeof text, "%e", v.real);
            if (random(4) == 0)
                return textNumber(text, path);
            bool negative = text[0] == '-';
            if (!negativeIs(negative, path))
                return false;
            return doubleIs(std::strtod(text + (negative ? 1 : 0), nullptr), path, text);
        }
        case Kind::Shortest: {
            // The shortest form has to restore the exact double, so v.real itself is the
            // reference. signbit also catches negative zero, which "< 0" would miss.
            if (!negativeIs(std::signbit(v.real), path))
                return false;
            return doubleIs(std::fabs(v.real), path, "shortest form");
        }
        case Kind::Number:
        case Kind::Raw: {
            std::string text;
            for (const std::string &piece : v.pieces)
                text += piece;
            return textNumber(text, path);
        }
        case Kind::String: return string(v, path);
        case Kind::Array:
        case Kind::Object: {
            if (random(8) == 0)
                return true;  // skipped by the next call on the parent
            bool object = v.kind == Kind::Object;
            for (size_t i = 0; i < v.children.size(); ++i) {
                std::string childPath = path + "/" + std::to_string(i);
                // The child may have been skipped or left half read in the previous round; this
                // call must still land on the next sibling.
                if (!value(v.children[i], KTRNext(entry, maxKeyLength, doc), object, childPath))
                    return false;
                if (random(20) == 0)
                    return true;  // abandoned: the parent's walk skips the rest
            }
            // Only a walk that saw all the children gets here, and one more call must then report
            // the end. For an empty container this is the only call.
            char *after = KTRNext(entry, maxKeyLength, doc);
            if (after != nullptr)
                return fail(path, std::string("an extra child '") + after[0] + "' after " +
                                      std::to_string(v.children.size()));
            return true;
        }
        }
        return true;
    }
};

// A container counts one level below itself even when empty. "[[]]" from level 1 gives 3: the
// outer array is 1, the inner 2, and looking for the inner one's first child reaches 3.
uint32_t valueLevels(const Value &v, uint32_t level)
{
    if (v.kind != Kind::Array && v.kind != Kind::Object)
        return level;
    uint32_t deepest = level + 1;  // the children, or the probe of an empty container
    for (const Value &child : v.children)
        deepest = std::max(deepest, valueLevels(child, level + 1));
    return deepest;
}

// Full key lengths, before any limit; minimumArea applies maxKeyLength itself.
size_t longestKey(const Value &v)
{
    size_t longest = v.key.size();
    for (const Value &child : v.children)
        longest = std::max(longest, longestKey(child));
    return longest;
}

} // namespace

uint32_t levels(const Document &doc)
{
    // An empty document still yields 1, the level of the top-level call that finds no value.
    uint32_t deepest = 1;
    for (const Value &v : doc.topLevel)
        deepest = std::max(deepest, valueLevels(v, 1));
    return deepest;
}

// For {"ab":1} with maxDepth 3 and no key limit, levels is 2 and both key and kept are 2: 3 + 2 +
// 3 * 4 + 12 + 2 + 64 = 95. A limit of 1 lowers only the kept part, to 3 * 3, giving 92; the
// escaped text is still counted for the full key.
uint32_t minimumArea(const Document &doc, uint32_t maxDepth, uint32_t maxKeyLength)
{
    size_t key = 0;
    for (const Value &v : doc.topLevel)
        key = std::max(key, longestKey(v));
    size_t kept = std::min<size_t>(key, maxKeyLength);
    // The stack with every level's kept key, the reserve of one byte per
    // level, a key's escaped text (at most six bytes per byte) and the
    // longest number text.
    size_t area = maxDepth + 2 + size_t(levels(doc) + 1) * (2 + kept) + 6 * key + 2 + 64;
    return uint32_t(area);
}

// Host memory is allocated and released here; otherwise memory stays null and the open call is
// left to provide the record. An area too small for that is reported before anything is opened.
std::string readBack(const Document &doc, const std::string &text, const ReadSettings &settings)
{
    Source source;
    source.text = &text;
    source.chunking = settings.chunking;
    source.state = settings.seed;
    uint32_t blockSize = uint32_t(KTR_HEADER_SIZE) + settings.areaSize + 1;
    void *memory = nullptr;
    if (settings.hostMemory) {
        blockSize += KTR_STATE_SIZE;  // the reader's own bytes behind the area
        memory = ::operator new(blockSize);
    }
    else if (blockSize < 568)
        return "an allocated record needs an area of at least " +
               std::to_string(568 - KTR_HEADER_SIZE - 1);
    KTRDocument *r = _KTROpenDocument(sourceRead, &source, memory, blockSize, settings.maxDepth);
    if (r == nullptr) {
        ::operator delete(memory);
        return "the reader's open failed";
    }
    // The seed is altered because Source uses the same generator; with equal states, chunk sizes
    // and reading choices would move in lockstep.
    Reader reader{r, settings.maxKeyLength, settings.seed ^ 0x1234567, std::string()};
    bool ok = true;
    // The loop stops on the first difference, after which the reader's position no longer matches
    // the model.
    for (size_t i = 0; ok && i < doc.topLevel.size(); ++i)
        ok = reader.value(doc.topLevel[i], KTRNext(nullptr, settings.maxKeyLength, r), false,
                          std::to_string(i));
    if (ok) {
        // This call has to come before the two checks after it: it takes the reader past the last
        // value to the end of the text, where balance must be 0 and all bytes delivered.
        char *after = KTRNext(nullptr, settings.maxKeyLength, r);
        if (after != nullptr)
            reader.fail("top level", std::string("an extra value '") + after[0] + "'");
        else if (r->balance != 0)
            reader.fail("the end", "balance " + std::to_string(r->balance));
        else if (source.delivered != text.size())
            reader.fail("the end", "only " + std::to_string(source.delivered) + " of " +
                                       std::to_string(text.size()) + " bytes read");
    }
    // Closed before the memory is released, since with host memory the record lives inside that
    // block. Deleting a null pointer does nothing.
    KTRCloseDocument(r);
    ::operator delete(memory);
    return reader.error;
}

// Draws depend on their order, so inserting or moving one changes the settings that a given seed
// or fuzz input leads to.
void chooseSettings(Chooser &choose, const Document &doc, WriteSettings *write, ReadSettings *read)
{
    write->pretty = choose.chance(50);
    switch (choose.below(4)) {
    case 0: write->recordSize = choose.below(53); break;  // unbuffered, 0 to 52
    // 53 to 68, the smallest records that still buffer, so that pieces often meet the end of the
    // buffer; the next case reaches 652.
    case 1: write->recordSize = 53 + choose.below(16); break;
    case 2: write->recordSize = 53 + choose.below(600); break;
    default: write->recordSize = 4096 + 52; break;
    }
    write->partialSink = choose.chance(60);
    write->seed = choose.bits64();

    // At least one more than the deepest level reached, so the depth limit does not end a walk.
    read->maxDepth = levels(doc) + 1 + choose.below(4);
    switch (choose.below(4)) {
    // 0 to 7 bytes, short enough to cut many keys; 0 leaves none of the key.
    case 0: read->maxKeyLength = choose.below(8); break;
    case 1: read->maxKeyLength = UINT32_MAX; break;
    default: read->maxKeyLength = 8 + choose.below(40); break;
    }
    // Needs maxDepth and maxKeyLength, so both must be chosen before it. The first case below
    // keeps this exact minimum, which tests the formula itself.
    uint32_t area = minimumArea(doc, read->maxDepth, read->maxKeyLength);
    switch (choose.below(3)) {
    case 0: break;
    case 1: area += choose.below(64); break;
    default: area += choose.below(4000); break;
    }
    uint32_t smallestAllocated = uint32_t(568 - KTR_HEADER_SIZE - 1);
    // An area below the bound must use host memory, or readBack would refuse it. In that case the
    // chance is not drawn, so the later draws shift by one.
    read->hostMemory = area < smallestAllocated || choose.chance(50);
    read->areaSize = area;
    read->chunking = choose.below(6);
    read->seed = choose.bits64();
}

// Names the settings in failure messages; snprintf cuts the text at the buffer size instead of
// overrunning it.
std::string describe(const WriteSettings &write, const ReadSettings &read)
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "written %s, record %u%s; read with %s area %u, maxDepth %u, maxKeyLength %u, "
                  "chunking %u, seed %" PRIu64,
                  write.pretty ? "pretty" : "compact", write.recordSize,
                  write.partialSink ? " (partial sink)" : "", read.hostMemory ? "host" : "allocated",
                  read.areaSize, read.maxDepth, read.maxKeyLength, read.chunking, read.seed);
    return text;
}

} // namespace roundtrip
