/*
 * Generates random documents, writes them with the ktemit writer and reads them back with the
 * ktpull reader, checking both sides. For writing, the document is first turned into the pieces
 * the writer should produce, then into the exact callback calls its buffer should make; the real
 * sink replays the amounts taken in those calls and compares the data of each. For reading, a walk
 * over the model runs beside the reader, picking among its functions and sometimes skipping or
 * abandoning values. Choices come from a Chooser or from seeded generators, so a run can be
 * repeated from its settings. Errors travel as strings, the first one kept, and an empty string
 * means success.
 */
#include "roundtrip_model.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ktemit.h"
#include "ktpull.h"

namespace roundtrip {

namespace {

// ---------------------------------------------------------------- generation

// Bytes the writer treats specially, and well-formed and malformed UTF-8.
const char *const kSequences[] = {
    "\"", "\\", "/", "\x7f", "\b", "\t", "\n", "\v", "\f", "\r",
    "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xed\xa0\x80", "\xe0\x80\x80",
    "\xf4\x90\x80\x80", "\x80", "\xbf", "\xc0", "\xc1", "\xf5", "\xff", "\xe2", "\xe2\x82",
    "\xf0\x9f", "\xc3",
};

// Grows out to at least length bytes and may overshoot by the rest of a multi-byte entry. About
// five draws in eight are plain letters, so escapes are mixed with runs of text. allowNul is false
// for keys, which the writer receives as C strings.
void appendText(Chooser &choose, std::string &out, uint32_t length, bool allowNul)
{
    while (out.size() < length) {
        switch (choose.below(8)) {
        case 0: {
            char c = char(choose.below(0x20));
            out += (c == 0 && !allowNul) ? '\x01' : c;
            break;
        }
        case 1:
            out += kSequences[choose.below(sizeof kSequences / sizeof kSequences[0])];
            break;
        case 2: {
            // Any byte value may come up here, so malformed UTF-8 also arises from neighbours that
            // do not fit together.
            char c = char(choose.below(256));
            out += (c == 0 && !allowNul) ? 'z' : c;
            break;
        }
        default: out += char('a' + choose.below(26)); break;
        }
    }
}

// Usually 0 to maxPieceLength; one time in ten up to eight times that, so with a limit of 100 some
// pieces reach up to 800 bytes.
uint32_t pieceLength(Chooser &choose, const Limits &limits)
{
    if (choose.chance(10))
        return choose.below(limits.maxPieceLength * 8 + 1);
    return choose.below(limits.maxPieceLength + 1);
}

// With leadingNonZero the first digit is '1' plus 0 to 8, so a number of several digits never
// starts with a zero.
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
    // Zero digits stands for the integer part "0". At most 15 digits are drawn, so integers
    // written as text stay well inside 64 bits.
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
    // Negative zero is listed apart because it equals 0.0 in comparisons and only its sign bit
    // tells it from zero.
    case 1: return -0.0;
    case 2: return double(int32_t(choose.bits64())) / 8.0;
    default: {
        uint64_t bits = choose.bits64();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        // A bit pattern that is infinite or NaN is turned into an integer divided by 1024, so
        // every result can be written as a JSON number.
        if (!std::isfinite(value))
            value = double(int64_t(bits)) / 1024.0;
        return value;
    }
    }
}

int64_t anyInteger(Chooser &choose, int64_t low, int64_t high)
{
    switch (choose.below(5)) {
    case 0: return low;
    case 1: return high;
    case 2: return 0;
    default: {
        // Out-of-range draws are folded with unsigned arithmetic, where high + 1 cannot overflow.
        // For the int32 range the modulus is 2^31, so a folded value is 0 to 2147483647; negative
        // values come from low or from draws already in range.
        int64_t v = int64_t(choose.bits64());
        if (v < low || v > high)
            v = int64_t(uint64_t(v) % (uint64_t(high) + 1));
        return v;
    }
    }
}

// nodes counts every value made so far in the document, containers included, and is compared with
// maxNodes across all top-level values.
struct Generator {
    Chooser &choose;
    const Limits &limits;
    uint32_t nodes = 0;

    std::vector<std::string> split(const std::string &text)
    {
        std::vector<std::string> pieces;
        uint32_t count = 1 + choose.below(3);
        size_t at = 0;
        for (uint32_t i = 0; i + 1 < count; ++i) {
            // The cut may fall at at itself or at the end of the text, so empty pieces occur.
            // Joining the pieces in order always gives text back, which the reading side relies
            // on.
            size_t cut = at + choose.below(uint32_t(text.size() - at + 1));
            pieces.push_back(text.substr(at, cut - at));
            at = cut;
        }
        pieces.push_back(text.substr(at));
        return pieces;
    }

    Value value(uint32_t nesting, bool inObject)
    {
        Value v;
        ++nodes;
        if (inObject) {
            std::string key;
            appendText(choose, key, choose.below(limits.maxKeyBytes + 1), false);
            v.key = key;
        }
        // This value is already counted in nodes. Once nesting or the node count reaches its
        // limit, kind stays in 0 to 10 and nothing nests further.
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
            // UINT64_MAX is drawn on purpose one time in five, because a random 64-bit draw would
            // hardly ever hit it.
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
            // The same grammar as a whole number, handed over in parts, so a cut may fall inside
            // the digits or the exponent.
            v.pieces = split(numberText(choose));
            break;
        case 10: {
            v.kind = Kind::String;
            // One to four pieces, each possibly empty. They are cut at random lengths of bytes, so
            // zero bytes may occur and a character may be split between two pieces.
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
            for (uint32_t i = 0; i < count && nodes < limits.maxNodes; ++i)
                v.children.push_back(value(nesting + 1, v.kind == Kind::Object));
            break;
        }
        }
        return v;
    }
};

// Declared here because sinkWrite uses it ahead of its definition.
std::string quoted(const std::string &bytes);

// ---------------------------------------------------------------- expected calls

// The calls the write callback must see for a document, worked out from
// the layout, escaping, number and buffering rules independently of the
// writer: first the pieces the writer hands to its buffer, one per write
// (each layout byte, each run of plain text and each escape on its own),
// then what the buffer makes of them with a sink that takes the amounts
// chosen here. The real sink replays those amounts and compares each call.

// How many bytes at p form one sequence, by the lead byte's class and the
// top bits of the bytes after it; -1 for a malformed byte.
int sequenceLength(const unsigned char *p, size_t available)
{
    unsigned char b = p[0];
    if (b < 0x80)
        return 1;
    size_t n;
    if (b >= 0xC2 && b <= 0xDF)
        n = 2;
    else if (b >= 0xE0 && b <= 0xEF)
        n = 3;
    else if (b >= 0xF0 && b <= 0xF4)
        n = 4;
    else
        return -1;
    n = std::min(n, available);
    for (size_t i = 1; i < n; ++i)
        if ((p[i] & 0xC0) != 0x80)
            return -1;
    return int(n);
}

// Builds the list of pieces while tracking the same layout state a writer needs. first says that
// no comma is due, atStart that no container has been opened yet, and openString that the next
// piece continues a string or raw value. One object serves a whole document, since that state
// carries over between top-level values.
struct Pieces {
    bool pretty;
    std::vector<std::string> out;
    std::string error;
    bool first = true;
    bool atStart = true;
    bool openString = false;
    int depth = 0;

    // Only the pretty layout depends on the form: a value gets a line break and tabs, a raw value
    // the line break alone, and the very first container no line break.
    enum class Form { Value, Container, Raw };

    void put(const std::string &piece) { out.push_back(piece); }

    // Puts runs of plain text and escapes as separate pieces. "a\nb" with last set gives a quote,
    // a, the escape, b and a quote: five pieces. Runs are put even when empty, so a lone newline
    // also gives five; an unbuffered record shows each as a call of its own.
    void escapedText(const std::string &text, bool last)
    {
        if (!openString)
            put("\"");
        const unsigned char *p = reinterpret_cast<const unsigned char *>(text.data());
        size_t size = text.size();
        size_t run = 0;
        for (size_t i = 0; i < size;) {
            unsigned char b = p[i];
            const char *two = nullptr;
            switch (b) {
            case 0x08: two = "\\b"; break;
            case 0x09: two = "\\t"; break;
            case 0x0A: two = "\\n"; break;
            case 0x0B: two = "\\v"; break;
            case 0x0C: two = "\\f"; break;
            case 0x0D: two = "\\r"; break;
            case 0x22: two = "\\\""; break;
            case 0x5C: two = "\\\\"; break;
            default: break;
            }
            char form[8] = "";
            // A byte with a short escape skips the sequence check; for the others n tells a whole
            // character, a plain or control byte, or a malformed byte.
            int n = two ? 1 : sequenceLength(p + i, size - i);
            if (two == nullptr && n >= 2) {
                i += size_t(n);
                continue;
            }
            if (two == nullptr && n == 1 && b >= 0x20) {
                ++i;  // joins the run; so does a lead byte that ends the text
                continue;
            }
            if (two == nullptr)
                std::snprintf(form, sizeof form, n == 1 ? "\\u00%02x" : "\\x%02x", b);
            put(text.substr(run, i - run));
            put(two ? two : form);
            run = ++i;
        }
        put(text.substr(run));
        if (last)
            put("\"");
        // Left true, this makes the next piece skip its opening quote and its caller skip the
        // prefix. A key is passed with last set, so it leaves the flag false.
        openString = !last;
    }

    // Puts what stands before a value: comma, layout, then key and colon. Pretty, [1,{"a":2}]
    // becomes "[", line break, tab, 1, comma, line break, tab, "{", line break, two tabs, the key,
    // colon, 2, and the two closes on lines of their own.
    void prefix(Form form, const std::string *key)
    {
        if (!first)
            put(",");
        if (pretty) {
            if (form != Form::Container || !atStart)
                put("\n");
            // Cleared by a container only. A container that follows top-level scalars therefore
            // still gets no line break before it.
            if (form == Form::Container)
                atStart = false;
            if (form != Form::Raw)
                for (int i = 0; i < depth; ++i)
                    put("\t");
        }
        // The depth rises after the tabs are put, so the bracket is indented like its siblings and
        // the children one level deeper. first is left alone here because the caller resets it for
        // the children.
        if (form == Form::Container)
            ++depth;
        else
            first = false;
        if (key != nullptr) {
            escapedText(*key, true);
            put(":");
        }
    }

    // The shortest form is the writer's own choice of digits: take it from
    // the writer and check that it reads back to the value.
    std::string shortest(double value)
    {
        std::string text;
        // Opened compact and unbuffered, and given a first value without a key, the scratch writer
        // has no layout to emit, so the digits come in one call. That matters because the callback
        // assigns: a later call would replace them.
        KTWDocument *scratch = _KTWOpenDocument(
            0,
            [](const void *data, uint32_t length, void *user) -> int32_t {
                static_cast<std::string *>(user)->assign(static_cast<const char *>(data), length);
                return int32_t(length);
            },
            &text, 0);
        KTWDoubleShortest(nullptr, value, scratch);
        KTWCloseDocument(scratch);
        double back = std::strtod(text.c_str(), nullptr);
        bool negative = !text.empty() && text[0] == '-';
        // The sign bit is compared separately, since -0.0 == 0.0 would hide a lost minus sign.
        if ((text.empty() || back != value || negative != bool(std::signbit(value))) && error.empty())
            error = "shortest form '" + text + "' does not read back to the value written";
        return text;
    }

    // Adds the pieces for v and its children in writing order. Integers are expected in plain
    // decimal, whatever base the writer is set to in write.
    void value(const Value &v, bool inObject)
    {
        const std::string *key = inObject ? &v.key : nullptr;
        char text[64];
        switch (v.kind) {
        case Kind::Null:
            if (key == nullptr) {
                prefix(Form::Value, nullptr);
                put("null");
            } else {
                // The prefix is asked for without the key because a null member's colon and null
                // form a single piece, where other kinds have the colon as a piece of its own.
                prefix(Form::Value, nullptr);
                escapedText(*key, true);
                put(":null");
            }
            break;
        case Kind::Boolean: prefix(Form::Value, key); put(v.boolean ? "true" : "false"); break;
        case Kind::Int32:
        case Kind::Int64: prefix(Form::Value, key); put(std::to_string(v.integer)); break;
        case Kind::UInt32:
        case Kind::UInt64: prefix(Form::Value, key); put(std::to_string(v.unsignedInteger)); break;
        case Kind::Double:
            prefix(Form::Value, key);
            std::snprintf(text, sizeof text, "%e", v.real);
            put(text);
            break;
        case Kind::Shortest: prefix(Form::Value, key); put(shortest(v.real)); break;
        case Kind::Number: prefix(Form::Value, key); put(v.pieces[0]); break;
        case Kind::Raw:
            for (size_t i = 0; i < v.pieces.size(); ++i) {
                if (!openString)
                    prefix(Form::Raw, key);
                // Set before the next round, so the comma and key precede only the first raw
                // piece. After the last piece it is false again.
                openString = i + 1 < v.pieces.size();
                put(v.pieces[i]);
            }
            break;
        case Kind::String:
            for (size_t i = 0; i < v.pieces.size(); ++i) {
                if (!openString)
                    prefix(Form::Value, key);
                escapedText(v.pieces[i], i + 1 == v.pieces.size());
            }
            break;
        case Kind::Array:
        case Kind::Object: {
            bool object = v.kind == Kind::Object;
            prefix(Form::Container, key);
            // No comma is due before the first child. After the close it becomes false, so a
            // sibling gets its comma even when this container was empty.
            first = true;
            put(object ? "{" : "[");
            for (const Value &child : v.children)
                value(child, object);
            if (depth > 0)
                --depth;
            // The line break before the closing bracket is put for an empty container too.
            if (pretty) {
                put("\n");
                for (int i = 0; i < depth; ++i)
                    put("\t");
            }
            first = false;
            put(object ? "}" : "]");
            break;
        }
        }
    }
};

// One call of the write callback: the bytes it must be offered, and how many of them the sink
// takes. take can be less than the size of data, and the rest then appears again in a later call.
struct Call {
    std::string data;
    uint32_t take;
};

// Passed by value to bufferCalls, so the amounts depend only on the seed and the sequence of
// lengths.
struct SinkChoice {
    bool partial;
    uint64_t state;
    // A drain that takes nothing fails the document; a direct write may.
    uint32_t take(bool drain, uint32_t length)
    {
        if (!partial || length == 0)
            return length;
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        uint32_t r = uint32_t(state >> 33);
        // A drain takes 1 to length bytes and so always moves forward; a direct write takes 0 to
        // length. With length 5 and r 12, a drain takes 1 + 12 % 5 = 3 and a direct write 12 % 6 =
        // 0.
        return drain ? 1 + r % length : r % (length + 1);
    }
};

// The buffer's rules: fill, drain only until the data left fits, compact,
// and hand a piece larger than the room to the sink directly; the close
// drains what is left.
std::vector<Call> bufferCalls(const std::vector<std::string> &pieces, uint32_t recordSize,
                              SinkChoice sink)
{
    std::vector<Call> calls;
    // Without a buffer each piece is one call, empty pieces included. The write function below
    // turns partial amounts off for such records, so the sink takes every piece whole.
    if (recordSize <= 52) {
        for (const std::string &piece : pieces)
            calls.push_back(Call{piece, sink.take(false, uint32_t(piece.size()))});
        return calls;
    }
    // The 52 bytes are the part of the record that is not buffer. A record of 56 leaves capacity
    // 4: "[", a quote and abcdef fill it with [, the quote and ab; that is drained whole, cdef
    // fits and goes out at the close. Nine letters instead of six would leave seven after the
    // drain, more than 4, and those go to the sink directly.
    const size_t capacity = recordSize - 52;
    std::string buffer;
    for (const std::string &piece : pieces) {
        size_t at = 0, length = piece.size();
        // Empty pieces do nothing here, unlike in the unbuffered case. The loop goes round again
        // after a partial direct write, which leaves bytes to buffer or offer once more.
        while (length > 0) {
            if (buffer.size() < capacity) {
                size_t n = std::min(length, capacity - buffer.size());
                buffer.append(piece, at, n);
                at += n;
                length -= n;
            }
            size_t drained = 0;
            // The sum is the room there will be once the drained bytes are removed, so draining
            // stops as soon as the rest of the piece fits. With capacity 4, a full buffer and 2
            // bytes left, a sink that takes one byte at a time is called twice, and two old bytes
            // stay.
            while (drained < buffer.size() && capacity - buffer.size() + drained < length) {
                std::string pending = buffer.substr(drained);
                uint32_t taken = sink.take(true, uint32_t(pending.size()));
                calls.push_back(Call{pending, taken});
                drained += taken;
            }
            buffer.erase(0, drained);
            // Still too large after draining means the buffer is empty, so order is kept when the
            // piece bypasses it.
            if (length > capacity - buffer.size()) {
                uint32_t taken = sink.take(false, uint32_t(length));
                calls.push_back(Call{piece.substr(at, length), taken});
                at += taken;
                length -= taken;
            }
        }
    }
    // What the close hands over. An empty buffer gives no call.
    size_t drained = 0;
    while (drained < buffer.size()) {
        std::string pending = buffer.substr(drained);
        uint32_t taken = sink.take(true, uint32_t(pending.size()));
        calls.push_back(Call{pending, taken});
        drained += taken;
    }
    return calls;
}

// ---------------------------------------------------------------- writing

// Replays the amounts chosen for each expected call and notes the first
// call that differs from what the rules give.
struct Sink {
    std::string out;
    const std::vector<Call> *expected = nullptr;
    size_t next = 0;
    std::string mismatch;
};

// Returning the planned amount keeps the writer on the path the plan was made for. After the first
// mismatch the plan no longer applies, so everything offered is taken and nothing more is
// compared.
int32_t sinkWrite(const void *data, uint32_t length, void *userData)
{
    Sink &sink = *static_cast<Sink *>(userData);
    std::string got(static_cast<const char *>(data), length);
    uint32_t take = length;
    if (sink.mismatch.empty()) {
        const std::vector<Call> &expected = *sink.expected;
        if (sink.next >= expected.size())
            sink.mismatch = "write callback call " + std::to_string(sink.next) + " with " +
                            quoted(got.substr(0, 60)) + " after the " +
                            std::to_string(expected.size()) + " calls the rules give";
        else if (expected[sink.next].data != got)
            sink.mismatch = "write callback call " + std::to_string(sink.next) + " got " +
                            std::to_string(length) + " bytes " + quoted(got.substr(0, 60)) +
                            ", the rules give " + std::to_string(expected[sink.next].data.size()) +
                            " bytes " + quoted(expected[sink.next].data.substr(0, 60));
        else
            take = expected[sink.next].take;
        ++sink.next;
    }
    sink.out.append(static_cast<const char *>(data), take);
    return int32_t(take);
}

// Drives the real writer over the model. Its coins pick between calls that must give the same
// output, so they never affect the expected pieces.
struct Writer {
    KTWDocument *doc;
    uint64_t state;
    std::string error;

    bool coin()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (state >> 40) & 1;
    }

    // Remembers the first call that did not return 1, with the path of its value. Writing goes on
    // afterwards.
    void expect(int32_t result, const char *call, const std::string &path)
    {
        if (result != 1 && error.empty())
            error = std::string(call) + " returned " + std::to_string(result) + " at " + path;
    }

    void value(const Value &v, bool inObject, const std::string &path)
    {
        const char *key = inObject ? v.key.c_str() : nullptr;
        switch (v.kind) {
        case Kind::Null: expect(KTWNull(key, doc), "KTWNull", path); break;
        case Kind::Boolean:
            // Any nonzero argument must count as true, so both 1 and -5 are tried.
            expect(KTWBoolean(key, v.boolean ? (coin() ? 1 : -5) : 0, doc), "KTWBoolean", path);
            break;
        case Kind::Int32: expect(KTWInt32(key, int32_t(v.integer), doc), "KTWInt32", path); break;
        case Kind::UInt32:
            expect(KTWUInt32(key, uint32_t(v.unsignedInteger), doc), "KTWUInt32", path);
            break;
        case Kind::Int64: expect(KTWInt64(key, v.integer, doc), "KTWInt64", path); break;
        case Kind::UInt64: expect(KTWUInt64(key, v.unsignedInteger, doc), "KTWUInt64", path); break;
        case Kind::Double: expect(KTWDouble(key, v.real, doc), "KTWDouble", path); break;
        case Kind::Shortest:
            expect(KTWDoubleShortest(key, v.real, doc), "KTWDoubleShortest", path);
            break;
        case Kind::Number:
            expect(KTWNumber(key, v.pieces[0].data(), uint32_t(v.pieces[0].size()), doc),
                   "KTWNumber", path);
            break;
        case Kind::Raw:
            for (size_t i = 0; i < v.pieces.size(); ++i) {
                // A key given with a continuation piece is ignored.
                const char *pieceKey = i == 0 ? key : (coin() ? "ignored" : nullptr);
                expect(KTWRawValue(pieceKey, v.pieces[i].c_str(), i + 1 == v.pieces.size(), doc),
                       "KTWRawValue", path);
            }
            break;
        case Kind::String:
            for (size_t i = 0; i < v.pieces.size(); ++i) {
                // The expected pieces have the key only before the first piece, so a continuation
                // that wrote "ignored" would show up as a mismatch.
                const std::string &piece = v.pieces[i];
                const char *pieceKey = i == 0 ? key : (coin() ? "ignored" : nullptr);
                int32_t last = i + 1 == v.pieces.size();
                // KTWString gets no length, so a piece with a zero byte would end early and must
                // go through KTWStringN. The find comes first, so no coin is drawn for such
                // pieces.
                if (piece.find('\0') == std::string::npos && coin())
                    expect(KTWString(pieceKey, piece.c_str(), last, doc), "KTWString", path);
                else
                    expect(KTWStringN(pieceKey, piece.data(), uint32_t(piece.size()), last, doc),
                           "KTWStringN", path);
            }
            break;
        case Kind::Array:
        case Kind::Object: {
            bool object = v.kind == Kind::Object;
            expect(object ? KTWOpenObject(key, doc) : KTWOpenArray(key, doc), "open", path);
            // Each child's index is added to the path: "0/2/1" is the second child of the third
            // child of the first top-level value.
            for (size_t i = 0; i < v.children.size(); ++i)
                value(v.children[i], object, path + "/" + std::to_string(i));
            expect(object ? KTWCloseObject(doc) : KTWCloseArray(doc), "close", path);
            break;
        }
        }
    }
};

// ---------------------------------------------------------------- reading

struct Source {
    const std::string *text = nullptr;
    size_t delivered = 0;
    uint32_t chunking = 0;
    uint64_t state = 0;
    uint32_t calls = 0;
    uint32_t random(uint32_t bound)
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // A bound of 0 gives 0 and avoids a division by zero.
        return bound ? uint32_t((state >> 33) % bound) : 0;
    }
};

// Bytes that occur in escapes and numbers, where a read that ends in the middle tests the reader's
// handling of split tokens.
bool isTokenByte(char c)
{
    return c == '\\' || c == 'u' || c == 'x' || c == '.' || c == 'e' || c == 'E' || c == '-' ||
           (c >= '0' && c <= '9');
}

// Delivers the next portion and returns its size. Whatever the mode picks is capped by capacity
// and by the text left, so reads at the end return 0.
int32_t sourceRead(void *destination, uint32_t capacity, uint32_t position, void *userData)
{
    Source &source = *static_cast<Source *>(userData);
    const std::string &text = *source.text;
    if (position != source.delivered || position > text.size())
        std::abort();  // the reader asked for another position than it reached
    size_t left = text.size() - source.delivered;
    ++source.calls;
    size_t n = capacity;
    switch (source.chunking) {
    case 1: n = 1; break;
    case 2: n = 1 + source.random(16); break;
    case 3: n = 1 + source.random(capacity); break;
    // Ends the read just after the next token byte or one byte later. From the start of ["a\n"]
    // the backslash is at index 3, so n is 4 or 5 and the escape is cut after its backslash, or
    // right behind it.
    case 4: {
        size_t i = source.delivered;
        while (i < text.size() && !isTokenByte(text[i]))
            ++i;
        n = i - source.delivered + 1 + source.random(2);
        break;
    }
    // Odd calls give one byte and even calls fill the capacity.
    case 5: n = (source.calls & 1) ? 1 : capacity; break;
    default: break;
    }
    n = std::min(n, std::min(size_t(capacity), left));
    std::memcpy(destination, text.data() + source.delivered, n);
    source.delivered += n;
    return int32_t(n);
}

std::string quoted(const std::string &bytes)
{
    std::string out = "'";
    for (unsigned char c : bytes) {
        // The quote and the backslash are written in hex as well, so the output can be read back
        // without ambiguity.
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

// The character KTRNext must put first in an entry. All number kinds, raw values included, read
// back as 'N', because the generator makes raw values out of number texts.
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

// Walks the model and the reader side by side. Each check returns false on failure, and that
// result goes straight up through all levels, since after one mismatch the two walks no longer
// stand at the same value.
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

    bool fail(const std::string &path, const std::string &what)
    {
        if (error.empty())
            error = what + " at " + path;
        return false;
    }

    // Must come before the digits are read. The number functions called afterwards are compared
    // with the magnitude alone.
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
        // One of eight ways to read the same integer, the last being not to read it, so that the
        // next KTRNext has to pass over it.
        switch (random(8)) {
        case 0: {
            uint64_t got = KTRUInt64(doc);
            if (got != magnitude)
                return fail(path, "KTRUInt64 " + decimal(got) + ", wrote " + decimal(magnitude));
            return true;
        }
        case 1: {
            int64_t got = KTRInt64(doc);
            // A magnitude too large for the function asked must come back as that type's maximum.
            // UINT64_MAX read with KTRInt64 is expected as INT64_MAX, and 4294967296 read with
            // KTRUInt32 as 4294967295.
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
            // For INT32_MIN the magnitude is 2147483648, one more than fits, so 2147483647 is
            // expected.
            uint64_t want = std::min<uint64_t>(magnitude, INT32_MAX);
            if (got < 0 || uint64_t(got) != want)
                return fail(path, "KTRInt32 " + std::to_string(got) + ", wrote " + decimal(magnitude));
            return true;
        }
        case 4: {
            uint64_t got = 0;
            double value = -1;
            int32_t isDouble = KTRIntOrDouble(doc, &got, &value);
            // The integer result saturates at 32 bits although it is returned in 64, and the
            // double must hold that same saturated value.
            uint64_t want = std::min<uint64_t>(magnitude, UINT32_MAX);
            if (isDouble != 0 || got != want || value != double(want))
                return fail(path, "KTRIntOrDouble " + std::to_string(isDouble) + " " +
                                      decimal(got) + ", wrote " + decimal(magnitude));
            return true;
        }
        case 5: return numberText(decimal(magnitude), path);
        case 6: {
            double got = KTRDouble(doc);
            // Above 2^53 not every integer is a double, so the comparison is with the magnitude
            // rounded to one.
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
        // Both tests are needed: the comparison stops at the buffer's first zero byte, and the
        // returned length has to agree with it. The texts checked here are at most 32 bytes and
        // fit the buffer.
        if (length != want.size() || want != buffer)
            return fail(path, "KTRNumberText " + quoted(buffer) + " (" + std::to_string(length) +
                                  "), wrote " + quoted(want));
        return true;
    }

    bool doubleIs(double want, const std::string &path, const std::string &written)
    {
        double got = KTRDouble(doc);
        // Written with a negation so that a NaN result fails. The sign bits are compared because a
        // zero of the wrong sign would pass as equal.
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
        // The sign is split off, so -2.5e3 is checked as negative with the magnitude 2.5e3.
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
            // A number with an exponent but no fraction, such as 1e5, is checked by its text
            // instead. With a fraction a double is expected, without one an integer capped at
            // UINT32_MAX.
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
                if (!hasFraction &&
                    got != std::min<uint64_t>(std::strtoull(magnitude.c_str(), nullptr, 10),
                                              UINT32_MAX))
                    return fail(path, "KTRIntOrDouble integer " + decimal(got) + " for " +
                                          quoted(written));
                return true;
            }
            return numberText(magnitude, path);
        case 3:
            // An integer read is tried only on plain digits; anything with a point or an exponent
            // falls back to comparing the text.
            if (!hasFraction && !hasExponent) {
                uint64_t got = KTRUInt64(doc);
                if (got != std::strtoull(magnitude.c_str(), nullptr, 10))
                    return fail(path, "KTRUInt64 " + decimal(got) + " for " + quoted(written));
                return true;
            }
            return numberText(magnitude, path);
        default: return true;
        }
    }

    bool string(const Value &v, const std::string &path)
    {
        std::string want;
        // The writer's cuts leave no trace in the text, so the pieces are joined and compared as
        // one string, however the reader cuts it.
        for (const std::string &piece : v.pieces)
            want += piece;
        uint32_t mode = random(10);
        if (mode == 0)
            return true;  // skipped whole
        std::string got;
        for (uint32_t calls = 0;; ++calls) {
            // Bounds the loop, so a reader that keeps returning incomplete pieces fails the check
            // and does not hang. Ten bytes allow up to 105 pieces.
            if (calls > 4 * want.size() + 64)
                return fail(path, "no progress reading a string");
            // Starts at neither 0 nor 1, so a call that leaves it unset is not taken for a
            // finished string.
            int32_t complete = -1;
            uint32_t length = 0;
            char *piece = KTRStringEx(&complete, &length, doc);
            if (piece == nullptr)
                return fail(path, "KTRStringEx gave no piece");
            // Appended by length, since a decoded piece may contain zero bytes.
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

    // Checks the entry's type and key, then the value by one of its reading paths. A null entry
    // here means the reader ended a container, or the document, too early.
    bool value(const Value &v, char *entry, bool inObject, const std::string &path)
    {
        if (entry == nullptr)
            return fail(path, "KTRNext returned NULL where a value was written");
        char want = typeCode(v.kind, v.boolean);
        if (entry[0] != want)
            return fail(path, std::string("type '") + entry[0] + "', wrote '" + want + "'");
        std::string key = entry + 1;
        // Longer keys are expected cut to maxKeyLength bytes: with a limit of 3, abcde comes back
        // as abc. The cut counts bytes, so it may fall inside a character. Array elements and
        // top-level values must have an empty key.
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
                // KTRBoolean is expected to give 1 for null as for true, and 0 for false. One time
                // in five it is not called, leaving the literal to be passed over.
                if (got != (v.kind == Kind::Null || v.boolean ? 1 : 0))
                    return fail(path, "KTRBoolean " + std::to_string(got));
            }
            return true;
        case Kind::Int32:
        case Kind::Int64: {
            bool negative = v.integer < 0;
            // Subtracting in unsigned arithmetic also works for INT64_MIN, whose magnitude 2^63
            // has no int64_t.
            uint64_t magnitude = negative ? 0 - uint64_t(v.integer) : uint64_t(v.integer);
            return integer(magnitude, negative, path);
        }
        case Kind::UInt32:
        case Kind::UInt64: return integer(v.unsignedInteger, false, path);
        case Kind::Double: {
            char text[64];
            // Formatted the way the writer is expected to, because "%e" keeps six decimals: one
            // third is written as 3.333333e-01, so the value to expect is the one that text has,
            // not v.real.
            std::snprintf(text, sizeof text, "%e", v.real);
            if (random(4) == 0)
                return textNumber(text, path);
            bool negative = text[0] == '-';
            if (!negativeIs(negative, path))
                return false;
            return doubleIs(std::strtod(text + (negative ? 1 : 0), nullptr), path, text);
        }
        case Kind::Shortest: {
            if (!negativeIs(std::signbit(v.real), path))
                return false;
            // The shortest form must keep the value exactly, so the comparison is with v.real
            // itself, without its sign.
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
                // entry stays the handle of this container while its children are walked, nested
                // ones included.
                if (!value(v.children[i], KTRNext(entry, maxKeyLength, doc), object, childPath))
                    return false;
                if (random(20) == 0)
                    return true;  // abandoned: the parent's walk skips the rest
            }
            // One more call after the last child must find the end of the container.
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

// A scalar uses its own level and a container at least one more: 1 gives 1, [] and [1] give 2,
// [[]] gives 3.
uint32_t valueLevels(const Value &v, uint32_t level)
{
    if (v.kind != Kind::Array && v.kind != Kind::Object)
        return level;
    uint32_t deepest = level + 1;  // the children, or the probe of an empty container
    for (const Value &child : v.children)
        deepest = std::max(deepest, valueLevels(child, level + 1));
    return deepest;
}

// Counts full key bytes over the whole tree, before any cut by maxKeyLength.
size_t longestKey(const Value &v)
{
    size_t longest = v.key.size();
    for (const Value &child : v.children)
        longest = std::max(longest, longestKey(child));
    return longest;
}

} // namespace

// Top-level values share one Generator, so the node limit applies to the document as a whole.
Document generate(Chooser &choose, const Limits &limits)
{
    Generator generator{choose, limits};
    Document doc;
    uint32_t count = 1 + choose.below(limits.maxTopLevel);
    for (uint32_t i = 0; i < count; ++i)
        doc.topLevel.push_back(generator.value(0, false));
    return doc;
}

// The deepest level over all top-level values, at least 1.
uint32_t levels(const Document &doc)
{
    uint32_t deepest = 1;
    for (const Value &v : doc.topLevel)
        deepest = std::max(deepest, valueLevels(v, 1));
    return deepest;
}

uint32_t minimumArea(const Document &doc, uint32_t maxDepth, uint32_t maxKeyLength)
{
    size_t key = 0;
    for (const Value &v : doc.topLevel)
        key = std::max(key, longestKey(v));
    // Only the part up to the limit stays on the stack, but the escaped text of the whole key
    // still has to pass through the area, so the sum below uses both lengths.
    size_t kept = std::min<size_t>(key, maxKeyLength);
    // The stack with every level's kept key, the reserve of one byte per
    // level, a key's escaped text (at most six bytes per byte) and the
    // longest number text.
    size_t area = maxDepth + 2 + size_t(levels(doc) + 1) * (2 + kept) + 6 * key + 2 + 64;
    return uint32_t(area);
}

std::string write(const Document &doc, const WriteSettings &settings, std::string *text)
{
    // The whole plan is made before the writer is opened, because the sink needs the expected
    // calls from the first write on.
    Pieces pieces{settings.pretty, {}, std::string()};
    for (const Value &v : doc.topLevel)
        pieces.value(v, false);
    if (!pieces.error.empty())
        return pieces.error;
    // Amounts are partial only for records that have a buffer.
    SinkChoice choice{settings.partialSink && settings.recordSize > 52, settings.seed};
    std::vector<Call> expected = bufferCalls(pieces.out, settings.recordSize, choice);

    Sink sink;
    sink.expected = &expected;
    KTWDocument *w = _KTWOpenDocument(settings.pretty ? 1 : 0, sinkWrite, &sink, settings.recordSize);
    if (w == nullptr)
        return "the writer's open failed";
    // Whatever this sets, the expected integers stay decimal.
    static const int32_t bases[] = {10, 10, 0, 2, 7};
    w->base = bases[settings.seed % 5];
    // The changed seed gives the coins a different sequence from the sink's amounts.
    Writer writer{w, settings.seed ^ 0xABCDEF, std::string()};
    for (size_t i = 0; i < doc.topLevel.size(); ++i)
        writer.value(doc.topLevel[i], false, std::to_string(i));
    // The close may still call the sink, so the text, the mismatch and the call count are looked
    // at only after it.
    int32_t closed = KTWCloseDocument(w);
    *text = sink.out;
    // A wrong call is reported before a wrong count or return value, since it is the most precise
    // account of where the output went astray.
    if (!sink.mismatch.empty())
        return sink.mismatch;
    if (sink.next != expected.size())
        return "the write callback saw " + std::to_string(sink.next) + " calls, the rules give " +
               std::to_string(expected.size());
    if (writer.error.empty() && closed != 1)
        writer.error = "KTWCloseDocument returned " + std::to_string(closed);
    return writer.error;
}

std::string readBack(const Document &doc, const std::string &text, const ReadSettings &settings)
{
    Source source;
    source.text = &text;
    source.chunking = settings.chunking;
    source.state = settings.seed;
    // The record holds the header, the area and one byte more.
    uint32_t blockSize = uint32_t(KTR_HEADER_SIZE) + settings.areaSize + 1;
    void *memory = nullptr;
    // Memory supplied here may be smaller than 568 bytes; a record the reader allocates itself may
    // not, and that is refused with a message before anything is opened.
    if (settings.hostMemory)
        memory = ::operator new(blockSize);
    else if (blockSize < 568)
        return "an allocated record needs an area of at least " +
               std::to_string(568 - KTR_HEADER_SIZE - 1);
    KTRDocument *r = _KTROpenDocument(sourceRead, &source, memory, blockSize, settings.maxDepth);
    if (r == nullptr) {
        ::operator delete(memory);
        return "the reader's open failed";
    }
    Reader reader{r, settings.maxKeyLength, settings.seed ^ 0x1234567, std::string()};
    bool ok = true;
    // Stops at the first failure, as the reader then no longer stands where the model expects it.
    for (size_t i = 0; ok && i < doc.topLevel.size(); ++i)
        ok = reader.value(doc.topLevel[i], KTRNext(nullptr, settings.maxKeyLength, r), false,
                          std::to_string(i));
    if (ok) {
        // After the last value three things must hold: no further entry, balance back at 0, and
        // the whole text fetched. The call to KTRNext comes first because values skipped or
        // abandoned at the end are passed over only by it.
        char *after = KTRNext(nullptr, settings.maxKeyLength, r);
        if (after != nullptr)
            reader.fail("top level", std::string("an extra value '") + after[0] + "'");
        else if (r->balance != 0)
            reader.fail("the end", "balance " + std::to_string(r->balance));
        else if (source.delivered != text.size())
            reader.fail("the end", "only " + std::to_string(source.delivered) + " of " +
                                       std::to_string(text.size()) + " bytes read");
    }
    // The document is closed before its memory is released. For a record the reader allocated,
    // memory is null and the delete does nothing.
    KTRCloseDocument(r);
    ::operator delete(memory);
    return reader.error;
}

// Picks settings under which the round trip must succeed, so every limit is derived from doc. The
// read area depends on the depth and key limit chosen before it.
void chooseSettings(Chooser &choose, const Document &doc, WriteSettings *write, ReadSettings *read)
{
    write->pretty = choose.chance(50);
    switch (choose.below(4)) {
    case 0: write->recordSize = choose.below(53); break;  // unbuffered, 0 to 52
    // Buffers of 1 to 16 bytes, so most pieces have to be drained or written directly.
    case 1: write->recordSize = 53 + choose.below(16); break;
    case 2: write->recordSize = 53 + choose.below(600); break;
    default: write->recordSize = 4096 + 52; break;
    }
    write->partialSink = choose.chance(60);
    write->seed = choose.bits64();

    // One more than the levels the document uses, plus up to 3 to spare.
    read->maxDepth = levels(doc) + 1 + choose.below(4);
    switch (choose.below(4)) {
    case 0: read->maxKeyLength = choose.below(8); break;
    // No key can be longer than this, so none is cut.
    case 1: read->maxKeyLength = UINT32_MAX; break;
    default: read->maxKeyLength = 8 + choose.below(40); break;
    }
    uint32_t area = minimumArea(doc, read->maxDepth, read->maxKeyLength);
    switch (choose.below(3)) {
    // Exactly the computed minimum, which puts the estimate in minimumArea itself to the test.
    case 0: break;
    case 1: area += choose.below(64); break;
    default: area += choose.below(4000); break;
    }
    // The smallest area for which header, area and the extra byte come to 568, the least readBack
    // accepts without memory of its own. Smaller areas must use host memory; the others choose at
    // random.
    uint32_t smallestAllocated = uint32_t(568 - KTR_HEADER_SIZE - 1);
    read->hostMemory = area < smallestAllocated || choose.chance(50);
    read->areaSize = area;
    read->chunking = choose.below(6);
    read->seed = choose.bits64();
}

// Gives the settings in one line for a failure message. The seed shown is the reader's.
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
