// Standard JSON copied from ktpull to ktemit value by value, strings piece
// by piece as the reader cuts them (its area far shorter than the strings),
// stays standard JSON: the copy passes a strict check, is valid UTF-8, and
// an independent decoder reads from it the values it reads from the input.
// The inputs are the benchmark documents and generated text full of 2-, 3-
// and 4-byte characters, raw and escaped.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "json_reference.h"
#include "ktemit.h"
#include "ktpull.h"
#include "strict_json.h"

namespace {

// KTRNext in Copy and the reference decoder in Decode both get this limit, so the two sides treat
// a long key under the same setting.
constexpr uint32_t kMaxKey = 200;
constexpr uint32_t kMaxDepth = 64;

// A source in memory whose reads deliver 1 to most bytes.
struct Source {
    // Borrowed, not owned: the string must outlive the source.
    const std::string *text;
    size_t at = 0;
    uint32_t most;
    // State of a random number generator. Its seed is fixed by the settings, so a failing run
    // repeats with the same read sizes.
    uint64_t state;
};

// Advances the generator once per call, then copies the next stretch of text. At the end of the
// text the remaining size is 0, so it returns 0 without moving.
int32_t ReadSource(void *destination, uint32_t capacity, uint32_t, void *user)
{
    Source &s = *static_cast<Source *>(user);
    s.state = s.state * 6364136223846793005ull + 1442695040888963407ull;
    // The high bits are used because the low bits of such a generator repeat after short periods.
    // With most at 1 the remainder is 0 and each read asks for one byte; most must not be 0.
    size_t n = 1 + (s.state >> 33) % s.most;
    n = std::min({n, size_t(capacity), s.text->size() - s.at});
    std::memcpy(destination, s.text->data() + s.at, n);
    s.at += n;
    return int32_t(n);
}

// A sink into a string that takes 1 to all of what it is offered.
struct Sink {
    std::string out;
    bool partial;
    uint64_t state;
};

int32_t WriteSink(const void *data, uint32_t length, void *user)
{
    Sink &s = *static_cast<Sink *>(user);
    uint32_t take = length;
    // A length of 0 must skip this branch, since it would be the divisor below. A length of 1
    // leaves nothing to choose.
    if (s.partial && length > 1) {
        s.state = s.state * 6364136223846793005ull + 1442695040888963407ull;
        // For a length of 5 the remainder is 0 to 4, so take is 1 to 5. A nonempty offer thus
        // always makes progress.
        take = 1 + uint32_t((s.state >> 33) % length);
    }
    s.out.append(static_cast<const char *>(data), take);
    return int32_t(take);
}

struct Settings {
    uint32_t readerSize; // the reader's record
    uint32_t readMost;   // the longest read
    uint32_t writerSize; // the writer's record, 0 unbuffered
    bool partialSink;
    int32_t pretty;
};

std::string Describe(const Settings &s)
{
    std::ostringstream out;
    out << "reader record " << s.readerSize << ", reads of up to " << s.readMost
        << ", writer record " << s.writerSize << (s.partialSink ? ", partial sink" : "")
        << (s.pretty ? ", pretty" : ", compact");
    return out.str();
}

// Copies the one document of text; an empty string on success, else what
// went wrong.
std::string Copy(const std::string &text, const Settings &settings, std::string *copy)
{
    Source source{&text, 0, settings.readMost, 0x5eed + settings.readerSize};
    Sink sink{std::string(), settings.partialSink, 0xc0ffee + settings.writerSize};
    KTRDocument *r = _KTROpenDocument(ReadSource, &source, nullptr, settings.readerSize, kMaxDepth);
    KTWDocument *w = _KTWOpenDocument(settings.pretty, WriteSink, &sink, settings.writerSize);
    if (r == nullptr || w == nullptr) return "an open failed";
    std::string error;
    // Keeps only the first failure, since later calls may fail merely as a result of it.
    auto expect = [&](int32_t result, const char *call) {
        if (result != 1 && error.empty()) error = std::string(call) + " returned 0";
    };
    // The stack of containers still being copied, innermost last. It replaces recursion: the loop
    // below asks the last entry for its next child.
    std::vector<char *> open;
    // Copies one entry. A scalar is read and written at once, while a container is only opened and
    // pushed, leaving its children to the loop below.
    auto copyOne = [&](char *entry, bool member) {
        // The key starts after the type byte. Building the string with its length keeps any NUL
        // inside it, and a member whose key is empty still gives a non-null k below.
        std::string key = member ? std::string(entry + 1, KTRKeyLength(entry, r)) : std::string();
        const char *k = member ? key.c_str() : nullptr;
        // A key holding a NUL goes ahead of its value whole.
        if (member && key.size() != std::strlen(k)) {
            // For the key a, NUL, b the size is 3 but strlen gives 1, so a NUL-terminated argument
            // would lose the rest. Clearing k afterwards keeps the value call from passing the key
            // a second time.
            expect(KTWKeyN(key.data(), uint32_t(key.size()), w), "KTWKeyN");
            k = nullptr;
        }
        switch (entry[0]) {
        case 'A':
            expect(KTWOpenArray(k, w), "KTWOpenArray");
            open.push_back(entry);
            break;
        case 'O':
            expect(KTWOpenObject(k, w), "KTWOpenObject");
            open.push_back(entry);
            break;
        case 'S': {
            // The key goes with the first piece; later pieces continue.
            int32_t complete = 0;
            // The body runs at least once, so an empty string is still written. Each piece passes
            // on the reader's complete flag, which tells the writer whether the string goes on.
            do {
                uint32_t length = 0;
                char *piece = KTRStringEx(&complete, &length, r);
                if (piece == nullptr) {
                    error = "no string piece";
                    return;
                }
                expect(KTWStringN(k, piece, length, complete, w), "KTWStringN");
                k = nullptr;
            } while (complete == 0);
            break;
        }
        case 'N': {
            // The sign is read apart from the digits. The buffer begins with a minus and the text
            // is placed behind it, so a negative number is passed from index 0 with one more byte
            // and any other from index 1. For -0.0 the text is 0.0 and the minus is still written.
            bool negative = KTRNegative(r) != 0;
            char number[4096] = "-";
            uint32_t length = KTRNumberText(number + 1, sizeof number - 1, r);
            if (negative)
                expect(KTWNumber(k, number, length + 1, w), "KTWNumber");
            else
                expect(KTWNumber(k, number + 1, length, w), "KTWNumber");
            break;
        }
        case 'T':
        case 'F': expect(KTWBoolean(k, KTRBoolean(r), w), "KTWBoolean"); break;
        case '0':
            // The value is taken from the reader as for true and false, but the result is dropped
            // because KTWNull needs only the key.
            KTRBoolean(r);
            expect(KTWNull(k, w), "KTWNull");
            break;
        default: error = std::string("entry '") + entry[0] + "'"; break;
        }
    };
    if (char *top = KTRNext(nullptr, kMaxKey, r)) copyOne(top, false);
    // A null child means the container has ended, so its bracket is written and it leaves the
    // stack. Its first byte is read again at that point to choose the bracket, after all its
    // children have been walked.
    while (!open.empty() && error.empty()) {
        char *container = open.back();
        char *child = KTRNext(container, kMaxKey, r);
        if (child == nullptr) {
            expect(container[0] == 'O' ? KTWCloseObject(w) : KTWCloseArray(w), "close");
            open.pop_back();
        } else {
            copyOne(child, container[0] == 'O');
        }
    }
    // The reader is asked even after an error, because the call stands first in the condition. A
    // valid document yields null here and leaves the balance at 0.
    if (KTRNext(nullptr, kMaxKey, r) != nullptr && error.empty()) error = "a second top-level value";
    if (r->balance != 0 && error.empty()) error = "balance " + std::to_string(r->balance);
    KTRCloseDocument(r);
    // The writer may still hold buffered output, so the sink's string is taken only after this
    // close.
    if (KTWCloseDocument(w) != 1 && error.empty()) error = "KTWCloseDocument returned 0";
    *copy = sink.out;
    return error;
}

// RFC 3629 UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
size_t InvalidUtf8At(const std::string &text)
{
    // Plain char may be signed, which would make the comparisons with 0x80 and above fail.
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text.data());
    size_t n = text.size();
    for (size_t i = 0; i < n;) {
        unsigned char b = p[i];
        size_t length;
        uint32_t low = 0x80, high = 0xBF; // allowed range of the second byte
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            // E0 80 to E0 9F would encode values below U+0800, which fit in two bytes.
            if (b == 0xE0) low = 0xA0;
            // ED A0 80 would be U+D800, the first surrogate.
            if (b == 0xED) high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            // F0 80 to F0 8F would encode values below U+10000, which fit in three bytes.
            if (b == 0xF0) low = 0x90;
            // F4 90 80 80 would be U+110000, just past the last code point.
            if (b == 0xF4) high = 0x8F;
        } else {
            // Reached by a stray continuation byte, by C0 and C1, which could only start overlong
            // forms, and by F5 and above.
            return i;
        }
        // The length test comes first so that the second byte is not read past the end.
        if (i + length > n || p[i + 1] < low || p[i + 1] > high) return i;
        for (size_t k = 2; k < length; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return i;
        i += length;
    }
    return std::string::npos;
}

// The first difference between two decoded trees, or "".
std::string Difference(const fuzz::RefNode &a, const fuzz::RefNode &b, const std::string &path)
{
    // Children are compared by position, so a change of order counts as a difference. The path
    // grows by one index per level, as in /4/2.
    if (a.type != b.type) return path + ": type " + a.type + " against " + b.type;
    if (a.key != b.key) return path + ": key '" + a.key + "' against '" + b.key + "'";
    // Reports sizes rather than contents, since the strings can run to tens of thousands of bytes.
    if (a.text != b.text || a.negative != b.negative)
        return path + ": value of " + std::to_string(a.text.size()) + " bytes against " +
               std::to_string(b.text.size());
    if (a.children.size() != b.children.size())
        return path + ": " + std::to_string(a.children.size()) + " children against " +
               std::to_string(b.children.size());
    for (size_t i = 0; i < a.children.size(); ++i) {
        std::string d = Difference(a.children[i], b.children[i], path + "/" + std::to_string(i));
        if (!d.empty()) return d;
    }
    return "";
}

fuzz::RefNode Decode(const std::string &text)
{
    fuzz::RefStats stats;
    return fuzz::JsonReference(text, kMaxKey).parse(&stats);
}

// A failed ASSERT leaves only this function, so a caller's loop goes on to its next settings. The
// input is checked first, so that a bad document is not blamed on the copy.
void ExpectFaithfulCopy(const std::string &text, const Settings &settings)
{
    SCOPED_TRACE(Describe(settings));
    ASSERT_TRUE(fuzz::StrictJson::valid(text)) << "the input is not standard JSON";
    std::string copy;
    ASSERT_EQ(Copy(text, settings, &copy), "");
    ASSERT_TRUE(fuzz::StrictJson::valid(copy)) << copy.substr(0, 300);
    size_t bad = InvalidUtf8At(copy);
    ASSERT_EQ(bad, std::string::npos) << "invalid UTF-8 near " << copy.substr(bad > 20 ? bad - 20 : 0, 60);
    ASSERT_EQ(Difference(Decode(text), Decode(copy), ""), "");
}

std::string Repeat(const std::string &unit, size_t times)
{
    std::string out;
    for (size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// Long strings of each width of character, raw and as escapes, beside the
// escapes a writer must produce; keys with characters of every width.
std::string GeneratedDocument()
{
    std::string doc = "{";
    doc += "\"caf\xc3\xa9\":\"" + Repeat("\xc3\xa9", 30000) + "\",";
    doc += "\"\xe2\x82\xac\":\"" + Repeat("\xe2\x82\xac", 7001) + "\",";
    doc += "\"\xf0\x9f\x98\x80\":\"" + Repeat("\xf0\x9f\x98\x80", 5003) + "\",";
    // Each unit is 24 bytes of text and decodes to 9 bytes: characters of two, three and four
    // bytes, the last from a surrogate pair.
    doc += "\"escaped\":\"" + Repeat("\\u00e9\\u20ac\\ud83d\\ude00", 1500) + "\",";
    doc += "\"mixed\":[";
    // Includes the last code point of each multi-byte width: U+07FF, U+FFFF and U+10FFFF. The
    // modulus in the loop below must equal the number of units, 16.
    const char *const units[] = {"a",         "\xc3\xa9",  "\xe2\x82\xac", "\xf0\x9f\x98\x80",
                                 "\\n",       "\\\"",      "\\\\",         "\\u000b",
                                 "\\u0000",   "\\/",       "\\ud83d\\ude00", "\xdf\xbf",
                                 "\xef\xbf\xbf", "\xf4\x8f\xbf\xbf", "\\t", " "};
    uint64_t state = 7;
    for (int s = 0; s < 8; ++s) {
        if (s != 0) doc += ",";
        doc += "\"";
        // From 200 units in the first string to 5100 in the eighth.
        size_t units_in = 200 + size_t(s) * 700;
        for (size_t i = 0; i < units_in; ++i) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            doc += units[(state >> 33) % 16];
        }
        doc += "\"";
    }
    // The last number exceeds 64 bits and survives because numbers are copied as text.
    doc += "],\"numbers\":[0,-1,2.5e-3,-0.0,1E+300,123456789012345678901234567890],";
    doc += "\"\xe4\xb8\xad\xe6\x96\x87\":{\"k\xc3\xa9y\":true,\"\xf0\x9f\x98\x80\":null,\"f\":false},";
    doc += "\"vt\":\"\\u000b\"}";
    return doc;
}

TEST(RoundTripCopy, GeneratedCharactersOfEveryWidth)
{
    const std::string text = GeneratedDocument();
    for (uint32_t readerSize : {568u, 777u, 3072u}) {
        for (uint32_t readMost : {1u, 31u, 65536u}) {
            for (int32_t pretty : {0, 1}) {
                ExpectFaithfulCopy(text, {readerSize, readMost, 0, true, pretty});
                // The writer's record includes 52 bytes beyond its buffer, so this one buffers 7
                // bytes and the next 65536.
                ExpectFaithfulCopy(text, {readerSize, readMost, 7 + 52, true, pretty});
                ExpectFaithfulCopy(text, {readerSize, readMost, 65536 + 52, false, pretty});
            }
        }
    }
}

// What a copy of ["\u000b"] gives: still the escape JSON defines.
TEST(RoundTripCopy, VerticalTabStaysJson)
{
    std::string copy;
    // Calls Copy directly, because \v is not a standard JSON escape and the strict check on the
    // input would refuse it.
    ASSERT_EQ(Copy("[\"\\u000b\",\"\\v\"]", {568, 65536, 0, false, 0}, &copy), "");
    EXPECT_EQ(copy, "[\"\\u000b\",\"\\u000b\"]");
}

// Reader to writer keeps escaped lone surrogates and keys holding NULs
// byte for byte, in every delivery and buffering.
TEST(RoundTripCopy, LoneSurrogatesAndNulKeysCopyExactly)
{
    // The copy is compared with the text itself, so these are compact and use lower-case hex, as
    // the writer does. Two keys differ only after a NUL, which a copy that stopped there would
    // make equal.
    const std::string texts[] = {
        R"(["a\ud800b","\udc00","\udbff\udbff","x\udfff"])",
        R"({"a\u0000b":1,"a\u0000c":{"\u0000":[2,"\ud800",true,null]},"":"\u0000"})",
        R"({"\ud800\u0000":{"\u0000\u0000":{"k":"\udc00"}}})",
    };
    for (const std::string &text : texts) {
        for (uint32_t readMost : {1u, 7u, 65536u}) {
            for (uint32_t writerSize : {0u, 7u + 52, 65536u + 52}) {
                SCOPED_TRACE(text + " reads " + std::to_string(readMost) + " writer " +
                             std::to_string(writerSize));
                std::string copy;
                EXPECT_EQ(Copy(text, {568, readMost, writerSize, writerSize == 7 + 52, 0}, &copy), "");
                EXPECT_EQ(copy, text);
            }
        }
    }
}

std::string CorpusDirectory()
{
    // The environment variable, when set, wins over the folder compiled in.
    if (const char *dir = std::getenv("KTJSON_CORPUS")) return dir;
    return KTJSON_CORPUS_DIR;
}

TEST(RoundTripCopy, BenchmarkDocuments)
{
    const Settings settings[] = {
        {568, 4096, 0, true, 0},
        {1024, 31, 7 + 52, true, 1},
        {3072, 65536, 65536 + 52, false, 0},
    };
    int copied = 0;
    for (const char *name : {"twitter.json", "citm_catalog.json", "canada.json"}) {
        std::ifstream file(CorpusDirectory() + "/" + name, std::ios::binary);
        // A missing document is passed over; the test is skipped only if none of them opens.
        if (!file) continue;
        SCOPED_TRACE(name);
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        for (const Settings &s : settings) ExpectFaithfulCopy(text, s);
        ++copied;
    }
    if (copied == 0)
        GTEST_SKIP() << "no benchmark documents (twitter.json, citm_catalog.json, canada.json) in '"
                     << CorpusDirectory()
                     << "': put them in ../shared/corpus beside the checkout, or name their folder in "
                        "KTJSON_CORPUS (at run time) or KTJSON_CORPUS_DIR (at configure time)";
}

} // namespace
