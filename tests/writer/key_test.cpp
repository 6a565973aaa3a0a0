// Keys with a length: KTWKeyN writes a member's layout, key and colon, and
// the next value call, given no key, writes only its value. The bytes are
// those of the keyed call; keys may hold NULs and any other byte; a call
// that would write anything but the value fails the document.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "recorder.h"

using Calls = Recorder::Calls;
using Call = std::function<int32_t(const char *key, KTWDocument *doc)>;

namespace {

const uint32_t kSizes[] = {0, BufferOf(8), BufferOf(4096)};

struct ValueCall {
    const char *name;
    Call call; // writes one member's value (and closes what it opens)
    // Pretty mode only: the keyed call whose bytes KTWKeyN and the call
    // give, when they are not the keyed call's own.
    Call prettyAlike = nullptr;
};

const ValueCall kValueCalls[] = {
    {"String", [](const char *k, KTWDocument *d) { return KTWString(k, "v\"\xc3\xa9", 1, d); }},
    {"StringN", [](const char *k, KTWDocument *d) { return KTWStringN(k, "a\0b", 3, 1, d); }},
    {"StringInPieces",
     [](const char *k, KTWDocument *d) {
         return KTWString(k, "ab\xe2", 0, d) & KTWString(nullptr, "\x82\xac", 1, d);
     }},
    {"NullText", [](const char *k, KTWDocument *d) { return KTWString(k, nullptr, 1, d); }},
    {"Number", [](const char *k, KTWDocument *d) { return KTWNumber(k, "-1.5e3", 6, d); }},
    {"Int32", [](const char *k, KTWDocument *d) { return KTWInt32(k, -7, d); }},
    {"UInt32", [](const char *k, KTWDocument *d) { return KTWUInt32(k, 4000000000u, d); }},
    {"Int64", [](const char *k, KTWDocument *d) { return KTWInt64(k, INT64_MIN, d); }},
    {"UInt64", [](const char *k, KTWDocument *d) { return KTWUInt64(k, UINT64_MAX, d); }},
    {"Hex", [](const char *k, KTWDocument *d) {
         d->base = 16;
         int32_t r = KTWInt32(k, -1, d);
         d->base = 10;
         return r;
     }},
    {"Double", [](const char *k, KTWDocument *d) { return KTWDouble(k, 1.5, d); }},
    {"DoubleShortest", [](const char *k, KTWDocument *d) { return KTWDoubleShortest(k, 0.1, d); }},
    {"True", [](const char *k, KTWDocument *d) { return KTWBoolean(k, 1, d); }},
    {"False", [](const char *k, KTWDocument *d) { return KTWBoolean(k, 0, d); }},
    {"Null", [](const char *k, KTWDocument *d) { return KTWNull(k, d); }},
    {"Array",
     [](const char *k, KTWDocument *d) {
         return KTWOpenArray(k, d) & KTWInt32(nullptr, 1, d) & KTWCloseArray(d);
     }},
    {"Object",
     [](const char *k, KTWDocument *d) {
         return KTWOpenObject(k, d) & KTWNull("n", d) & KTWCloseObject(d);
     }},
    {"EmptyObject",
     [](const char *k, KTWDocument *d) { return KTWOpenObject(k, d) & KTWCloseObject(d); }},
    // KTWRawValue's own key starts its line; after KTWKeyN the text is laid
    // out as a number text is.
    {"Raw", [](const char *k, KTWDocument *d) { return KTWRawValue(k, "[1, 2]", 1, d); },
     [](const char *k, KTWDocument *d) { return KTWNumber(k, "[1, 2]", 6, d); }},
    {"RawInPieces",
     [](const char *k, KTWDocument *d) {
         return KTWRawValue(k, "12", 0, d) & KTWRawValue(nullptr, "3", 1, d);
     },
     [](const char *k, KTWDocument *d) { return KTWNumber(k, "123", 3, d); }},
};

// Keys without NUL: plain, empty, escapes, UTF-8 whole and broken, one
// that fills the small buffer exactly after "{", and ones longer than it
// (plain and escaped) and than the fused paths' key window.
const std::string kKeys[] = {
    "k", "", "abcd", "q\"b\\s\n\x01", "caf\xc3\xa9\xe2\x82\xac", "\xe2\x82", "\xff",
    "\xed\xa0\x80", std::string(100, 'x'), std::string(40, '"'),
};

// An object holding the member twice (first, and after a comma) and a
// nested one, written by keyed calls or by KTWKeyN and keyless calls; the
// text the sink holds after the close, and every call's result.
struct Written {
    std::string text;
    std::vector<int32_t> results;
};

Written Write(const Call &call, const std::string &key, bool withKeyN, int32_t pretty,
              uint32_t size)
{
    Recorder sink;
    RecordedDocument doc(sink, pretty, size);
    Written out;
    auto member = [&] {
        if (!withKeyN) {
            out.results.push_back(call(key.c_str(), doc));
            return;
        }
        out.results.push_back(KTWKeyN(key.data(), uint32_t(key.size()), doc));
        EXPECT_EQ(doc->first, 1);
        out.results.push_back(call(nullptr, doc));
    };
    out.results.push_back(KTWOpenObject(nullptr, doc));
    member();
    member();
    out.results.push_back(KTWOpenObject("in", doc));
    member();
    out.results.push_back(KTWCloseObject(doc));
    out.results.push_back(KTWCloseObject(doc));
    out.results.push_back(doc.Close());
    out.text = sink.received;
    return out;
}

// The keyed call's bytes, compact and pretty, unbuffered, with a small
// and with a large buffer.
TEST(WriterKeyN, SameBytesAsTheKeyedCall)
{
    for (const ValueCall &value : kValueCalls) {
        for (const std::string &key : kKeys) {
            for (int32_t pretty : {0, 1}) {
                for (uint32_t size : kSizes) {
                    SCOPED_TRACE(testing::Message() << value.name << " key "
                                                    << testing::PrintToString(key) << " pretty "
                                                    << pretty << " size " << size);
                    const Call &alike =
                        pretty && value.prettyAlike ? value.prettyAlike : value.call;
                    Written keyed = Write(alike, key, false, pretty, size);
                    Written keyN = Write(value.call, key, true, pretty, size);
                    for (int32_t r : keyed.results) EXPECT_EQ(r, 1);
                    for (int32_t r : keyN.results) EXPECT_EQ(r, 1);
                    EXPECT_EQ(keyN.text, keyed.text);
                }
            }
        }
    }
}

TEST(WriterKeyN, Texts)
{
    struct Case {
        const char *name;
        std::string key;
        bool nullKey;
        std::string compact; // the object {key: 1}
    };
    const Case cases[] = {
        {"Nul", std::string("a\0b", 3), false, "{\"a\\u0000b\":1}"},
        {"OnlyNuls", std::string(2, '\0'), false, "{\"\\u0000\\u0000\":1}"},
        {"HighSurrogate", "\xed\xa0\x80", false, "{\"\\ud800\":1}"},
        {"LowSurrogate", "\xed\xbf\xbf", false, "{\"\\udfff\":1}"},
        {"SurrogateAfterNul", std::string("\0\xed\xb0\x81", 4), false, "{\"\\u0000\\udc01\":1}"},
        {"Malformed", std::string("\xc3\0", 2), false, "{\"\\xc3\\u0000\":1}"},
        {"Empty", "", false, "{\"\":1}"},
        {"NullEmpty", "", true, "{\"\":1}"},
    };
    for (const Case &c : cases) {
        for (uint32_t size : kSizes) {
            SCOPED_TRACE(testing::Message() << c.name << " size " << size);
            Recorder sink;
            RecordedDocument doc(sink, 0, size);
            EXPECT_EQ(KTWOpenObject(nullptr, doc), 1);
            EXPECT_EQ(KTWKeyN(c.nullKey ? nullptr : c.key.data(), uint32_t(c.key.size()), doc), 1);
            EXPECT_EQ(KTWInt32(nullptr, 1, doc), 1);
            EXPECT_EQ(KTWCloseObject(doc), 1);
            EXPECT_EQ(doc.Close(), 1);
            EXPECT_EQ(sink.received, c.compact);
        }
    }
}

// The pieces an unbuffered sink sees: the key's as a keyed call's, then
// the value's alone (":null" is then two pieces).
TEST(WriterKeyN, UnbufferedCallSequence)
{
    Recorder sink;
    RecordedDocument doc(sink, 1, 0);
    KTWOpenObject(nullptr, doc);
    KTWNull("a", doc);
    size_t mark = sink.Mark();
    EXPECT_EQ(KTWKeyN("k\0", 2, doc), 1);
    EXPECT_EQ(sink.CallsSince(mark), (Calls{",", "\n", "\t", "\"", "k", "\\u0000", "", "\"", ":"}));
    mark = sink.Mark();
    EXPECT_EQ(KTWNull(nullptr, doc), 1);
    EXPECT_EQ(sink.CallsSince(mark), (Calls{"null"}));
}

// Pretty layouts that a keyed call has and a member does not: a raw
// value's key at the line start, and a first container's key without a
// line break before it.
TEST(WriterKeyN, PrettyLayouts)
{
    struct Case {
        const char *name;
        std::function<void(KTWDocument *)> script;
        std::string text;
    };
    const Case cases[] = {
        {"RawAfterIndentedKey",
         [](KTWDocument *d) {
             KTWOpenObject(nullptr, d);
             KTWKeyN("r", 1, d);
             KTWRawValue(nullptr, "[1]", 1, d);
             KTWRawValue("s", "2", 1, d);
             KTWCloseObject(d);
         },
         "{\n\t\"r\":[1],\n\"s\":2\n}"},
        {"FirstContainer",
         [](KTWDocument *d) {
             KTWKeyN("a", 1, d);
             KTWOpenArray(nullptr, d);
             KTWCloseArray(d);
             KTWOpenArray("b", d);
             KTWCloseArray(d);
         },
         "\n\"a\":[\n],\n\"b\":[\n]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Recorder sink;
        RecordedDocument doc(sink, 1, 0);
        c.script(doc);
        EXPECT_EQ(doc->atStart, 0);
        EXPECT_EQ(doc.Close(), 1);
        EXPECT_EQ(sink.received, c.text);
    }
}

// What the key leaves in the record, and what takes it up.
TEST(WriterKeyN, PendingKey)
{
    for (uint32_t size : kSizes) {
        SCOPED_TRACE(size);
        Recorder sink;
        RecordedDocument doc(sink, 0, size);
        KTWOpenObject(nullptr, doc);
        KTWInt32("a", 1, doc);
        EXPECT_EQ(doc->first, 0);
        EXPECT_EQ(KTWKeyN("k", 1, doc), 1);
        EXPECT_EQ(doc->first, 1);
        EXPECT_EQ(doc->depth, 1);
        EXPECT_EQ(doc->openString, 0);
        // Calls refused for their arguments write nothing and leave it.
        EXPECT_EQ(KTWKeyN(nullptr, 2, doc), 0);
        EXPECT_EQ(KTWDouble("x", NAN, doc), 0);
        EXPECT_EQ(KTWDoubleShortest(nullptr, INFINITY, doc), 0);
        EXPECT_EQ(KTWNumber("x", "1", 0, doc), 0);
        EXPECT_EQ(KTWNumber(nullptr, nullptr, 1, doc), 0);
        EXPECT_EQ(KTWStringN("x", nullptr, 1, 1, doc), 0);
        EXPECT_EQ(KTWRawValue("x", nullptr, 1, doc), 0);
        EXPECT_NE(doc->writeCallback, nullptr);
        EXPECT_EQ(KTWString(nullptr, "v", 0, doc), 1);
        EXPECT_EQ(doc->first, 0);
        EXPECT_EQ(doc->openString, 1);
        EXPECT_EQ(KTWString("ignored", "w", 1, doc), 1);
        // Taken up: the next keyed call writes its comma and key.
        EXPECT_EQ(KTWBoolean("b", 1, doc), 1);
        EXPECT_EQ(KTWCloseObject(doc), 1);
        // A document closed with a key pending ends after the colon.
        EXPECT_EQ(KTWKeyN("z", 1, doc), 1);
        EXPECT_EQ(doc.Close(), 1);
        EXPECT_EQ(sink.received, "{\"a\":1,\"k\":\"vw\",\"b\":true},\"z\":");
    }
}

// While a string is open the key continues it, as a keyed call's does.
TEST(WriterKeyN, WhileAStringIsOpen)
{
    for (uint32_t size : kSizes) {
        SCOPED_TRACE(size);
        Recorder sink;
        RecordedDocument doc(sink, 0, size);
        KTWString(nullptr, "ab\xc3", 0, doc);
        EXPECT_EQ(KTWKeyN("k", 1, doc), 1);
        EXPECT_EQ(doc->openString, 0);
        EXPECT_EQ(KTWInt32(nullptr, 1, doc), 1);
        EXPECT_EQ(doc.Close(), 1);
        EXPECT_EQ(sink.received, "\"ab\\xc3,k\":1");
    }
}

// Any call but a keyless value after the key fails the document: it
// writes nothing, and neither does any call after it; the close gives 0.
TEST(WriterKeyN, MisuseFailsTheDocument)
{
    struct Misuse {
        const char *name;
        std::function<int32_t(KTWDocument *)> call;
    };
    const Misuse misuses[] = {
        {"KeyN", [](KTWDocument *d) { return KTWKeyN("b", 1, d); }},
        {"KeyNEmpty", [](KTWDocument *d) { return KTWKeyN(nullptr, 0, d); }},
        {"CloseObject", [](KTWDocument *d) { return KTWCloseObject(d); }},
        {"CloseArray", [](KTWDocument *d) { return KTWCloseArray(d); }},
        {"OpenArray", [](KTWDocument *d) { return KTWOpenArray("b", d); }},
        {"OpenObject", [](KTWDocument *d) { return KTWOpenObject("b", d); }},
        {"String", [](KTWDocument *d) { return KTWString("b", "v", 1, d); }},
        {"StringN", [](KTWDocument *d) { return KTWStringN("b", "v", 1, 0, d); }},
        {"Raw", [](KTWDocument *d) { return KTWRawValue("b", "1", 1, d); }},
        {"Number", [](KTWDocument *d) { return KTWNumber("b", "1", 1, d); }},
        {"Int32", [](KTWDocument *d) { return KTWInt32("b", 1, d); }},
        {"UInt64", [](KTWDocument *d) { return KTWUInt64("b", 1, d); }},
        {"Double", [](KTWDocument *d) { return KTWDouble("b", 1, d); }},
        {"DoubleShortest", [](KTWDocument *d) { return KTWDoubleShortest("b", 1, d); }},
        {"Boolean", [](KTWDocument *d) { return KTWBoolean("b", 1, d); }},
        {"Null", [](KTWDocument *d) { return KTWNull("b", d); }},
        {"LongKey", [](KTWDocument *d) { return KTWInt32(std::string(200, 'b').c_str(), 1, d); }},
    };
    for (const Misuse &m : misuses) {
        for (int32_t pretty : {0, 1}) {
            for (uint32_t size : kSizes) {
                SCOPED_TRACE(testing::Message() << m.name << " pretty " << pretty << " size "
                                                << size);
                Recorder sink;
                RecordedDocument doc(sink, pretty, size);
                KTWOpenObject(nullptr, doc);
                KTWInt32("a", 1, doc);
                KTWKeyN("k", 1, doc);
                size_t calls = sink.calls.size();
                uint32_t buffered = doc->buffered;
                int32_t depth = doc->depth;
                EXPECT_EQ(m.call(doc), 0);
                EXPECT_EQ(doc->writeCallback, nullptr);
                EXPECT_EQ(doc->buffered, buffered);
                EXPECT_EQ(doc->depth, depth);
                EXPECT_EQ(KTWInt32(nullptr, 1, doc), 0);
                EXPECT_EQ(KTWCloseObject(doc), 0);
                EXPECT_EQ(doc.Close(), 0);
                EXPECT_EQ(sink.calls.size(), calls);
            }
        }
    }
}

// The key's result is its colon's: a refusal fails it there.
TEST(WriterKeyN, Results)
{
    EXPECT_EQ(KTWKeyN("k", 1, nullptr), 0);
    EXPECT_EQ(KTWKeyN(nullptr, 0, nullptr), 0);
    // After the sink's call 0 ("1"), the key's pieces: ",", "\"", "key",
    // "\"", ":".
    for (size_t refused : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE(refused);
        Recorder sink;
        sink.answer = [refused](size_t index, uint32_t length) {
            return index == refused ? 0 : int32_t(length);
        };
        RecordedDocument doc(sink, 0, 0);
        EXPECT_EQ(KTWInt32(nullptr, 1, doc), 1);
        EXPECT_EQ(KTWKeyN("key", 3, doc), 0);
        EXPECT_EQ(doc->writeCallback, nullptr);
        EXPECT_EQ(sink.calls.size(), refused + 1);
        EXPECT_EQ(KTWInt32(nullptr, 1, doc), 0);
    }
}

} // namespace
