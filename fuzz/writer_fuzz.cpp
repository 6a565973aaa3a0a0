// Fuzz target for the writer on its own: the input is a sequence of calls
// of any order (keys in arrays, brackets that do not match, strings left
// open, raw pieces inside strings, characters and encoded surrogates cut
// between string pieces, keys with a length and calls out of order after
// them, base and pretty changed between values)
// written compact or pretty, buffered or not, to a sink whose every result
// the input chooses (all, part, nothing, a negative count, more than
// offered). After every call its result and every call the sink received
// must be what the layout, escaping, number and buffering rules give.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "ktemit.h"
#include "writer_model.h"

namespace {

// The sink's result for call number index: the same function serves the
// writer and the model, so both see the same results while their calls agree.
struct SinkPlan {
    uint64_t seed;
    uint32_t mood;  // 0: takes all; 1: also part or more; 2: also nothing or a negative count

    // Depends on nothing but the seed, the mood, the index and the length, so a second caller that
    // asks with the same index and length gets the same answer. No state advances between calls.
    int32_t result(size_t index, uint32_t length) const
    {
        // The multiplier is odd, so for one seed no two call numbers share a generator seed, and
        // each call's result is drawn independently of how many were asked before.
        fuzz::Random random(seed + index * 0x9E3779B97F4A7C15ull);
        uint32_t mode = random.below(16);
        uint32_t r = random.below(1u << 30);
        if (mood == 0 || mode < 9)
            return int32_t(length);
        // A partial take is from 1 to length - 1 bytes: length 5 with r = 10 gives 1 + 10 % 4 = 3.
        // Length 1 has no proper part and would make the divisor zero, so lengths 0 and 1 are
        // taken whole.
        if (mode < 12)
            return length > 1 ? int32_t(1 + r % (length - 1)) : int32_t(length);
        // Claims 1 to 7 bytes more than offered, which the model counts as all of them.
        if (mode < 13)
            return int32_t(length + 1 + r % 7);
        if (mood < 2)
            return int32_t(length);
        // Modes 13 and 14 take nothing, mode 15 returns -1 to -5. The model treats both as no
        // progress: an unbuffered write, or a drain of the buffer, then fails the document.
        return mode < 15 ? 0 : -1 - int32_t(r % 5);
    }
};

// The length of the call log is also the number of the next call, so one record must be appended
// for every call and none removed.
struct Sink {
    SinkPlan plan;
    std::vector<fuzz::SinkCall> calls;
};

int32_t sinkWrite(const void *data, uint32_t length, void *userData)
{
    Sink &sink = *static_cast<Sink *>(userData);
    // The result is asked for before the call is recorded, so the first call has index 0. The
    // model's own log follows the same order; swapping these two lines would shift every index by
    // one.
    int32_t result = sink.plan.result(sink.calls.size(), length);
    // Copies the bytes, since the writer may reuse its buffer after the sink returns.
    sink.calls.push_back(fuzz::SinkCall{std::string(static_cast<const char *>(data), length), result});
    return result;
}

void closed(void *data) { ++*static_cast<int *>(data); }

std::string printable(const std::string &bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        char hex[8];
        // The backslash is written in hex too, so a literal "\x41" in the data can't be confused
        // with an escaped byte in a failure message.
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += char(c);
        } else {
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

// The shortest form's digits are the writer's own choice: take them from a
// scratch document, and check that they read back to the value.
std::string shortestText(double value)
{
    std::string text;
    // Record size 0 means no buffering. With no key, no enclosing container and no pretty layout,
    // nothing precedes the number, so it reaches the sink as one piece and assigning instead of
    // appending loses nothing.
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
    // Zero and negative zero compare equal, so the sign is checked separately: "0" for -0.0 would
    // pass the first half alone. A not-a-number value would fail here, so callers must pass finite
    // values.
    FUZZ_CHECK(back == value && (!text.empty() && text[0] == '-') == bool(std::signbit(value)),
               "shortest form '%s' does not read back to %.17g", text.c_str(), value);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ByteSource in(data, size);
    bool pretty = in.byte() & 1;
    uint32_t sizeChoice = in.u16();
    uint32_t recordSize = (sizeChoice & 0x8000) ? sizeChoice % 53 : 53 + sizeChoice % 400;
    SinkPlan plan{in.u64(), uint32_t(in.byte() % 3)};

    Sink sink{plan, {}};
    KTWDocument *doc = _KTWOpenDocument(pretty ? 7 : 0, sinkWrite, &sink, recordSize);
    FUZZ_CHECK(doc != nullptr, "open failed");
    int closes = 0;
    doc->closeCallback = closed;
    doc->closeData = &closes;
    fuzz::WriterModel model(pretty, recordSize, [&plan, &model](uint32_t length) {
        return plan.result(model.calls.size(), length);
    });

    std::vector<std::string> keys = {"k", "", "a\"b", "\xe2\x82", "\x01\x7f"};
    for (size_t op = 0; !in.empty() && op < 400; ++op) {
        uint8_t code = in.byte();
        const char *key = nullptr;
        std::string keyText;
        if (code & 0x80) {
            keyText = in.bytes(in.byte() % 12);
            keyText = keyText.c_str();  // up to its first NUL
            key = keyText.c_str();
        } else if (code & 0x40) {
            key = keys[code % keys.size()].c_str();
        }
        std::string text = in.bytes(in.byte() % 24);
        int32_t last = (code & 0x20) ? 0 : 1;
        int32_t got = -99, want = -99;
        const char *name = "";
        switch (code % 22) {
        case 0: name = "KTWOpenArray"; got = KTWOpenArray(key, doc); want = model.openContainer(key, false); break;
        case 1: name = "KTWOpenObject"; got = KTWOpenObject(key, doc); want = model.openContainer(key, true); break;
        case 2: name = "KTWCloseArray"; got = KTWCloseArray(doc); want = model.closeContainer(false); break;
        case 3: name = "KTWCloseObject"; got = KTWCloseObject(doc); want = model.closeContainer(true); break;
        case 4: {
            name = "KTWString";
            std::string z = text.c_str();
            got = KTWString(key, z.c_str(), last, doc);
            want = model.string(key, z.c_str(), last);
            break;
        }
        case 5:
            name = "KTWStringN";
            got = KTWStringN(key, text.data(), uint32_t(text.size()), last, doc);
            want = model.stringN(key, text.data(), uint32_t(text.size()), last);
            break;
        case 6:
            name = "KTWStringN (NULL text)";
            got = KTWStringN(key, nullptr, 3, last, doc);
            want = model.stringN(key, nullptr, 3, last);
            break;
        case 7: {
            name = "KTWRawValue";
            std::string z = text.c_str();
            got = KTWRawValue(key, z.c_str(), last, doc);
            want = model.raw(key, z.c_str(), last);
            break;
        }
        case 8:
            name = "KTWRawValue (NULL text)";
            got = KTWRawValue(key, nullptr, last, doc);
            want = model.raw(key, nullptr, last);
            break;
        case 9: {
            name = "KTWInt32";
            int32_t v = int32_t(in.u32());
            got = KTWInt32(key, v, doc);
            want = model.int32(key, v);
            break;
        }
        case 10: {
            name = "KTWUInt32";
            uint32_t v = in.u32();
            got = KTWUInt32(key, v, doc);
            want = model.uint32(key, v);
            break;
        }
        case 11: {
            name = "KTWInt64";
            int64_t v = int64_t(in.u64());
            got = KTWInt64(key, v, doc);
            want = model.int64(key, v);
            break;
        }
        case 12: {
            name = "KTWUInt64";
            uint64_t v = in.u64();
            got = KTWUInt64(key, v, doc);
            want = model.uint64(key, v);
            break;
        }
        case 13: {
            name = "KTWDouble";
            uint64_t bits = in.u64();
            double v;
            std::memcpy(&v, &bits, sizeof v);
            got = KTWDouble(key, v, doc);
            want = model.real(key, v);
            break;
        }
        case 14: {
            name = "KTWBoolean";
            int32_t v = int32_t(in.byte()) - 2;
            got = KTWBoolean(key, v, doc);
            want = model.boolean(key, v);
            break;
        }
        case 15: name = "KTWNull"; got = KTWNull(key, doc); want = model.null(key); break;
        case 16: {
            static const int32_t bases[] = {8, 16, 10, 0, 2, -8};
            doc->base = model.base = bases[in.byte() % 6];
            continue;
        }
        case 17:
            doc->pretty = (code & 1) ? 3 : 0;
            model.pretty = doc->pretty != 0;
            continue;
        case 18:
            name = "KTWNumber";
            got = KTWNumber(key, text.empty() ? nullptr : text.data(), uint32_t(text.size()), doc);
            want = model.number(key, text.empty() ? nullptr : text.data(), uint32_t(text.size()));
            break;
        case 19: {
            name = "KTWDoubleShortest";
            uint64_t bits = in.u64();
            double v;
            std::memcpy(&v, &bits, sizeof v);
            if (!std::isfinite(v) && (code & 1))
                v = double(int64_t(bits)) / 3.0;
            got = KTWDoubleShortest(key, v, doc);
            want = std::isfinite(v) ? model.formatted(key, shortestText(v)) : 0;
            break;
        }
        case 20: {
            // A string piece of multi-byte characters, cut anywhere: the
            // next pieces, or other calls, meet the bytes held back. The
            // last four are encoded surrogates (U+D800, U+DFFF, and the
            // pair D83D DE00), written as their \u escapes.
            static const char *const kChars[] = {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "a",
                                                 "\"", "\x0b", "\x80", "\xe2\x82",
                                                 "\xed\xa0\x80", "\xed\xbf\xbf", "\xed\xa0\xbd",
                                                 "\xed\xb8\x80"};
            constexpr size_t kCharCount = sizeof kChars / sizeof kChars[0];
            std::string chars;
            for (unsigned char c : text)
                chars += kChars[c % kCharCount];
            // The cut's byte: its low bit keeps the part after the cut, the
            // rest says where.
            uint8_t at = text.empty() ? 0 : in.byte();
            size_t cut = (at >> 1) % (chars.size() + 1);
            chars = (at & 1) ? chars.substr(cut) : chars.substr(0, cut);
            name = "KTWStringN (UTF-8)";
            got = KTWStringN(key, chars.data(), uint32_t(chars.size()), last, doc);
            want = model.stringN(key, chars.data(), uint32_t(chars.size()), last);
            break;
        }
        default:
            if (!text.empty() && (text[0] & 1)) {
                // A key of the bytes after the first, NULs included; bit 1
                // of the first gives a NULL pointer with their length.
                std::string keyN = text.substr(1);
                const char *pointer = (text[0] & 2) ? nullptr : keyN.data();
                name = "KTWKeyN";
                got = KTWKeyN(pointer, uint32_t(keyN.size()), doc);
                want = model.keyN(pointer, uint32_t(keyN.size()));
                break;
            }
            name = "KTWString (NULL text)";
            got = KTWString(key, nullptr, last, doc);
            want = model.string(key, nullptr, last);
            break;
        }
        FUZZ_CHECK(got == want, "call %zu, %s: result %d, the rules give %d", op, name, got, want);
        FUZZ_CHECK(sink.calls.size() == model.calls.size(),
                   "call %zu, %s: the sink was called %zu times so far, the rules give %zu", op,
                   name, sink.calls.size(), model.calls.size());
        for (size_t i = 0; i < sink.calls.size(); ++i)
            FUZZ_CHECK(sink.calls[i].data == model.calls[i].data,
                       "call %zu, %s: sink call %zu got '%s', the rules give '%s'", op, name, i,
                       printable(sink.calls[i].data).c_str(),
                       printable(model.calls[i].data).c_str());
        FUZZ_CHECK((doc->openString != 0) == model.openString(),
                   "call %zu, %s: openString %d, the rules say a string is %sopen", op, name,
                   doc->openString, model.openString() ? "" : "not ");
        FUZZ_CHECK((doc->writeCallback == nullptr) == model.failed(),
                   "call %zu, %s: the document has %sfailed, the rules say it has %sfailed", op,
                   name, doc->writeCallback ? "not " : "", model.failed() ? "" : "not ");
        if (doc->bufferSize != 0 && doc->writeCallback != nullptr)
            FUZZ_CHECK(doc->buffered <= doc->bufferSize && doc->buffer[doc->buffered] == '\0',
                       "call %zu, %s: buffered %u of %u, not NUL-terminated", op, name,
                       doc->buffered, doc->bufferSize);
    }
    int32_t got = KTWCloseDocument(doc);
    int32_t want = model.close();
    FUZZ_CHECK(got == want, "KTWCloseDocument %d, the rules give %d", got, want);
    FUZZ_CHECK(closes == 1, "the close callback ran %d times", closes);
    FUZZ_CHECK(sink.calls.size() == model.calls.size(),
               "the close: the sink was called %zu times, the rules give %zu", sink.calls.size(),
               model.calls.size());
    for (size_t i = 0; i < sink.calls.size(); ++i)
        FUZZ_CHECK(sink.calls[i].data == model.calls[i].data,
                   "the close: sink call %zu got '%s', the rules give '%s'", i,
                   printable(sink.calls[i].data).c_str(), printable(model.calls[i].data).c_str());
    return 0;
}
