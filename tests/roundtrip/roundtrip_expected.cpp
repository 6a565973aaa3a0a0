// The calls the write callback must see for a document, worked out from
// the layout, escaping, number and buffering rules independently of the
// writer: first the pieces the writer hands to its buffer, one per write
// (each layout byte, each run of plain text and each escape on its own),
// then what the buffer makes of them with a sink that takes the amounts
// chosen here. The real sink replays those amounts and compares each call.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ktemit.h"
#include "roundtrip_internal.h"

namespace roundtrip {

namespace {

size_t leadLength(unsigned char b)
{
    if (b >= 0xC2 && b <= 0xDF)
        return 2;
    if (b >= 0xE0 && b <= 0xEF)
        return 3;
    if (b >= 0xF0 && b <= 0xF4)
        return 4;
    return 0;
}

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// How many bytes at p form one sequence, by the lead byte's class and the
// top bits of the bytes after it; -1 for a malformed byte, a sequence cut
// short by the end of the text included.
int sequenceLength(const unsigned char *p, size_t available)
{
    unsigned char b = p[0];
    if (b < 0x80)
        return 1;
    size_t n = leadLength(b);
    if (n == 0 || n > available)
        return -1;
    for (size_t i = 1; i < n; ++i)
        if ((p[i] & 0xC0) != 0x80)
            return -1;
    return int(n);
}

// An encoded surrogate (ED A0..BF 80..BF, a whole sequence) is written as
// the \u escape of its UTF-16 code unit, in lower-case hex.
bool isSurrogate(const unsigned char *p, size_t n) { return n == 3 && p[0] == 0xED && p[1] >= 0xA0; }
std::string surrogateForm(const unsigned char *p)
{
    char form[8];
    std::snprintf(form, sizeof form, "\\u%04x", 0xD000u | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu));
    return form;
}

std::string malformed(const std::string &bytes)
{
    std::string forms;
    for (unsigned char b : bytes) {
        char form[8];
        std::snprintf(form, sizeof form, "\\x%02x", b);
        forms += form;
    }
    return forms;
}

struct Pieces {
    bool pretty = false;
    std::vector<std::string> out;
    std::string error;
    bool first = true;
    bool atStart = true;
    bool openString = false;
    int depth = 0;
    std::string held;  // a character cut by the end of the last piece

    enum class Form { Value, Container, Raw };

    void put(const std::string &piece) { out.push_back(piece); }

    // One piece of a string: a character that the piece before ended inside
    // is completed (written whole), or broken (its bytes malformed); a piece
    // that leaves the string open holds back a character cut by its end.
    void escapedText(const std::string &text, bool last)
    {
        if (!openString)
            put("\"");
        size_t start = 0, size = text.size();
        if (!held.empty()) {
            size_t need = leadLength((unsigned char)held[0]) - held.size(), i = 0;
            while (i < need && i < size && isContinuation((unsigned char)text[i]))
                ++i;
            if (i == need) {
                std::string whole = held + text.substr(0, need);
                const unsigned char *w = reinterpret_cast<const unsigned char *>(whole.data());
                put(isSurrogate(w, whole.size()) ? surrogateForm(w) : whole);
                start = need;
                held.clear();
            } else if (i == size && !last) {
                held += text;
                start = size;
            } else {
                put(malformed(held));
                held.clear();
            }
        }
        if (!last && start < size) {
            for (size_t d = 1; d <= 3 && d <= size - start; ++d) {
                unsigned char b = (unsigned char)text[size - d];
                if (isContinuation(b))
                    continue;
                if (leadLength(b) > d) {
                    held = text.substr(size - d);
                    size -= d;
                }
                break;
            }
        }
        const unsigned char *p = reinterpret_cast<const unsigned char *>(text.data());
        size_t run = start;
        for (size_t i = start; i < size;) {
            unsigned char b = p[i];
            const char *two = nullptr;
            switch (b) {
            case 0x08: two = "\\b"; break;
            case 0x09: two = "\\t"; break;
            case 0x0A: two = "\\n"; break;
            case 0x0C: two = "\\f"; break;
            case 0x0D: two = "\\r"; break;
            case 0x22: two = "\\\""; break;
            case 0x5C: two = "\\\\"; break;
            default: break;
            }
            char form[8] = "";
            int n = two ? 1 : sequenceLength(p + i, size - i);
            if (two == nullptr && n >= 2 && isSurrogate(p + i, size_t(n))) {
                put(text.substr(run, i - run));
                put(surrogateForm(p + i));
                i += 3;
                run = i;
                continue;
            }
            if (two == nullptr && n >= 2) {
                i += size_t(n);
                continue;
            }
            if (two == nullptr && n == 1 && b >= 0x20) {
                ++i;
                continue;
            }
            if (two == nullptr)
                std::snprintf(form, sizeof form, n == 1 ? "\\u00%02x" : "\\x%02x", b);
            put(text.substr(run, i - run));
            put(two ? two : form);
            run = ++i;
        }
        put(text.substr(run, size - run));
        if (last)
            put("\"");
        openString = !last;
    }

    void prefix(Form form, const std::string *key)
    {
        if (!first)
            put(",");
        if (pretty) {
            if (form != Form::Container || !atStart)
                put("\n");
            if (form == Form::Container)
                atStart = false;
            if (form != Form::Raw)
                for (int i = 0; i < depth; ++i)
                    put("\t");
        }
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
        if ((text.empty() || back != value || negative != bool(std::signbit(value))) && error.empty())
            error = "shortest form '" + text + "' does not read back to the value written";
        return text;
    }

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
            first = true;
            put(object ? "{" : "[");
            for (const Value &child : v.children)
                value(child, object);
            if (depth > 0)
                --depth;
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

} // namespace

std::vector<std::string> expectedPieces(const Document &doc, bool pretty, std::string *error)
{
    Pieces pieces;
    pieces.pretty = pretty;
    for (const Value &v : doc.topLevel)
        pieces.value(v, false);
    *error = pieces.error;
    return pieces.out;
}

// The buffer's rules: fill, drain only until the data left fits, compact,
// and hand a piece larger than the room to the sink directly; the close
// drains what is left.
std::vector<Call> bufferCalls(const std::vector<std::string> &pieces, uint32_t recordSize,
                              SinkChoice sink)
{
    std::vector<Call> calls;
    if (recordSize <= 52) {
        // Each piece is offered until all of it is taken; an empty one once.
        for (const std::string &piece : pieces) {
            size_t at = 0;
            do {
                std::string rest = piece.substr(at);
                uint32_t taken = sink.take(true, uint32_t(rest.size()));
                calls.push_back(Call{rest, taken});
                at += taken;
            } while (at < piece.size());
        }
        return calls;
    }
    const size_t capacity = recordSize - 52;
    std::string buffer;
    for (const std::string &piece : pieces) {
        size_t at = 0, length = piece.size();
        while (length > 0) {
            if (buffer.size() < capacity) {
                size_t n = std::min(length, capacity - buffer.size());
                buffer.append(piece, at, n);
                at += n;
                length -= n;
            }
            size_t drained = 0;
            while (drained < buffer.size() && capacity - buffer.size() + drained < length) {
                std::string pending = buffer.substr(drained);
                uint32_t taken = sink.take(true, uint32_t(pending.size()));
                calls.push_back(Call{pending, taken});
                drained += taken;
            }
            buffer.erase(0, drained);
            if (length > capacity - buffer.size()) {
                uint32_t taken = sink.take(false, uint32_t(length));
                calls.push_back(Call{piece.substr(at, length), taken});
                at += taken;
                length -= taken;
            }
        }
    }
    size_t drained = 0;
    while (drained < buffer.size()) {
        std::string pending = buffer.substr(drained);
        uint32_t taken = sink.take(true, uint32_t(pending.size()));
        calls.push_back(Call{pending, taken});
        drained += taken;
    }
    return calls;
}

} // namespace roundtrip
