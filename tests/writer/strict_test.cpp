// Strict text (KTW_STRICT_UTF8): string and key bytes that are not UTF-8 by
// RFC 3629 fail the call and the document, which KTWFault tells apart from
// a refused sink; encoded surrogates keep their \u escapes, and UTF-8 cut
// between pieces anywhere is accepted and written as the text whole.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "recorder.h"

namespace {

const uint32_t kSizes[] = {0, BufferOf(1), BufferOf(7), BufferOf(4096)};

KTWDocument *Open(Recorder &sink, uint32_t size, uint32_t flags)
{
    KTWDocument *doc = _KTWOpenDocumentEx(0, &Recorder::Write, &sink, size, flags);
    EXPECT_NE(doc, nullptr);
    doc->closeCallback = &Recorder::Close;
    doc->closeData = &sink;
    return doc;
}

// A document of one array holding the string in the given pieces, with
// flags: what the sink holds after the close, and the calls' results.
struct Outcome {
    std::string received;
    std::vector<int32_t> results; // the pieces', then the array close's
    int32_t fault = -1;           // KTWFault before the close
    int32_t closed = -1;
};

Outcome Write(const std::vector<std::string> &pieces, uint32_t size, uint32_t flags)
{
    Recorder sink;
    KTWDocument *doc = Open(sink, size, flags);
    Outcome outcome;
    EXPECT_EQ(KTWOpenArray(nullptr, doc), 1);
    for (size_t i = 0; i < pieces.size(); ++i) {
        int32_t last = i + 1 == pieces.size();
        outcome.results.push_back(
            KTWStringN(nullptr, pieces[i].data(), uint32_t(pieces[i].size()), last, doc));
    }
    outcome.results.push_back(KTWCloseArray(doc));
    outcome.fault = KTWFault(doc);
    outcome.closed = KTWCloseDocument(doc);
    EXPECT_EQ(sink.closes, 1);
    outcome.received = sink.received;
    return outcome;
}

// Every way of cutting text into two pieces, and into pieces of one byte.
std::vector<std::vector<std::string>> Cuts(const std::string &text)
{
    std::vector<std::vector<std::string>> cuts;
    cuts.push_back({text});
    for (size_t at = 0; at <= text.size(); ++at) cuts.push_back({text.substr(0, at), text.substr(at)});
    std::vector<std::string> bytes;
    for (char c : text) bytes.push_back(std::string(1, c));
    bytes.push_back("");
    cuts.push_back(bytes);
    return cuts;
}

TEST(WriterStrict, OpenTakesOnlyKnownFlags)
{
    Recorder sink;
    errno = 0;
    EXPECT_EQ(_KTWOpenDocumentEx(0, &Recorder::Write, &sink, 0, 2), nullptr);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(_KTWOpenDocumentEx(0, nullptr, &sink, 0, KTW_STRICT_UTF8), nullptr);
    EXPECT_EQ(errno, EINVAL);
    KTWDocument *doc = _KTWOpenDocumentEx(1, &Recorder::Write, &sink, BufferOf(64), KTW_STRICT_UTF8);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->pretty, 1);
    EXPECT_EQ(doc->bufferSize, 64u);
    EXPECT_EQ(KTWFault(doc), KTW_FAULT_NONE);
    EXPECT_EQ(KTWCloseDocument(doc), 1);
    EXPECT_EQ(KTWFault(nullptr), KTW_FAULT_NONE);
}

TEST(WriterStrict, FaultTellsARefusedSinkFromRefusedText)
{
    for (uint32_t flags : {0u, unsigned(KTW_STRICT_UTF8)}) {
        Recorder sink;
        sink.answer = Refuse();
        KTWDocument *doc = Open(sink, 0, flags);
        EXPECT_EQ(KTWInt32(nullptr, 1, doc), 0);
        EXPECT_EQ(doc->writeCallback, nullptr);
        EXPECT_EQ(KTWFault(doc), KTW_FAULT_WRITE);
        EXPECT_EQ(KTWCloseDocument(doc), 0);
    }
    // A call out of order after a key fails as a refused sink does.
    Recorder sink;
    KTWDocument *doc = Open(sink, 0, KTW_STRICT_UTF8);
    EXPECT_EQ(KTWOpenObject(nullptr, doc), 1);
    EXPECT_EQ(KTWKeyN("a", 1, doc), 1);
    EXPECT_EQ(KTWCloseObject(doc), 0);
    EXPECT_EQ(KTWFault(doc), KTW_FAULT_WRITE);
    EXPECT_EQ(KTWCloseDocument(doc), 0);
    // Text that is not UTF-8 without the flag: the x form, no fault.
    EXPECT_EQ(Write({"\xff"}, 0, 0).received, "[\"\\xff\"]");
}

// UTF-8 (and encoded surrogates) gives the same bytes with the flag as
// without, however the pieces cut it.
TEST(WriterStrict, AcceptsUtf8InEveryCut)
{
    std::string longText;
    for (int i = 0; i < 6; ++i)
        longText += std::string(size_t(5 + 3 * i), char('a' + i)) + "\xe2\x82\xac\xf0\x9f\x98\x80\xc3\xa9";
    const std::vector<std::string> texts = {
        "",
        "caf\xc3\xa9!",
        "\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf",
        "\xed\x9f\xbf\xee\x80\x80",
        // Encoded surrogates, alone, paired and beside other characters.
        "\xed\xa0\x80",
        "a\xed\xbf\xbf\xed\xa0\x80z\xed\xb0\x81\xc3\xa9",
        // Beside escapes.
        "\xc3\xa9\"\xe2\x82\xac\n\xf0\x9f\x98\x80\x0b\\",
        longText,
    };
    for (const std::string &text : texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        const std::string lax = Write({text}, 0, 0).received;
        EXPECT_EQ(lax.find("\\x"), std::string::npos);
        for (uint32_t size : kSizes) {
            SCOPED_TRACE(size);
            for (const auto &pieces : Cuts(text)) {
                Outcome strict = Write(pieces, size, KTW_STRICT_UTF8);
                ASSERT_EQ(strict.received, lax) << testing::PrintToString(pieces);
                for (int32_t result : strict.results) ASSERT_EQ(result, 1);
                ASSERT_EQ(strict.fault, KTW_FAULT_NONE);
                ASSERT_EQ(strict.closed, 1);
            }
        }
    }
    EXPECT_EQ(Write({"a\xed\xa0\x80"}, 0, KTW_STRICT_UTF8).received, "[\"a\\ud800\"]");
    EXPECT_EQ(Write({"a\xed\xa0", "\x80"}, 0, KTW_STRICT_UTF8).received, "[\"a\\ud800\"]");
}

// Text that is not UTF-8: whole, the call fails and writes nothing; in
// pieces, the piece that shows it fails, the ones before it take only
// bytes in front of the bad character, and every later call gets 0.
TEST(WriterStrict, RefusesWhatIsNotUtf8InEveryCut)
{
    struct Bad {
        std::string text;
        size_t good; // the bytes before the first one that cannot be part of UTF-8
    };
    const std::vector<Bad> texts = {
        {"\xff", 0},
        {"ab\xfe", 2},
        {"a\x80", 1},
        {"\xc3\xa9\xc0\xaf", 2},             // overlong two-byte
        {"x\xe0\x80\xaf", 1},                // overlong three-byte
        {"x\xf0\x8f\xbf\xbf", 1},            // overlong four-byte
        {"\xf4\x90\x80\x80", 0},             // above U+10FFFF
        {"\xf5\x80\x80\x80", 0},             // lead byte above U+10FFFF
        {"\xe2\x82" "A", 0},                 // broken by the next byte
        {"\xe2\x82\xac\xf0\x9f\xc3\xa9", 3}, // broken by a lead byte
        {"x\xf0\x9f\x98", 1},                // ends inside a character
        {"\xc3", 0},
        {std::string(40, 'a') + "\xed\xa0\x80\xed", 40 + 3},
    };
    for (const Bad &bad : texts) {
        SCOPED_TRACE(testing::PrintToString(bad.text));
        // What comes before the bad character, without the string's end.
        std::string front = Write({bad.text.substr(0, bad.good)}, 0, 0).received;
        front.resize(front.size() - 2);
        for (uint32_t size : kSizes) {
            SCOPED_TRACE(size);
            for (const auto &pieces : Cuts(bad.text)) {
                SCOPED_TRACE(testing::PrintToString(pieces));
                Outcome strict = Write(pieces, size, KTW_STRICT_UTF8);
                // Results: 1 up to the failing call, 0 from it on.
                size_t failed = 0;
                while (failed < strict.results.size() && strict.results[failed] == 1) ++failed;
                ASSERT_LT(failed, pieces.size());
                for (size_t i = failed; i < strict.results.size(); ++i) ASSERT_EQ(strict.results[i], 0);
                ASSERT_EQ(strict.fault, KTW_FAULT_UTF8);
                ASSERT_EQ(strict.closed, 0);
                // Nothing of the bad character or after it.
                ASSERT_EQ(front.compare(0, strict.received.size(), strict.received), 0)
                    << testing::PrintToString(strict.received);
            }
        }
    }
}

// A key that is not UTF-8 fails its call, whichever call carries it, and
// nothing of the call is written; UTF-8 keys and encoded surrogates pass.
TEST(WriterStrict, KeysAreJudgedInEveryCall)
{
    using Call = int32_t (*)(const char *key, KTWDocument *doc);
    const std::vector<std::pair<const char *, Call>> calls = {
        {"OpenArray", [](const char *k, KTWDocument *d) { return KTWOpenArray(k, d); }},
        {"OpenObject", [](const char *k, KTWDocument *d) { return KTWOpenObject(k, d); }},
        {"String", [](const char *k, KTWDocument *d) { return KTWString(k, "v", 1, d); }},
        {"StringPiece", [](const char *k, KTWDocument *d) { return KTWString(k, "v", 0, d); }},
        {"Raw", [](const char *k, KTWDocument *d) { return KTWRawValue(k, "7", 1, d); }},
        {"Int32", [](const char *k, KTWDocument *d) { return KTWInt32(k, 1, d); }},
        {"UInt64", [](const char *k, KTWDocument *d) { return KTWUInt64(k, 1, d); }},
        {"Double", [](const char *k, KTWDocument *d) { return KTWDouble(k, 1.5, d); }},
        {"Shortest", [](const char *k, KTWDocument *d) { return KTWDoubleShortest(k, 1.5, d); }},
        {"Number", [](const char *k, KTWDocument *d) { return KTWNumber(k, "12", 2, d); }},
        {"Boolean", [](const char *k, KTWDocument *d) { return KTWBoolean(k, 1, d); }},
        {"Null", [](const char *k, KTWDocument *d) { return KTWNull(k, d); }},
        {"KeyN", [](const char *k, KTWDocument *d) { return KTWKeyN(k, uint32_t(strlen(k)), d); }},
    };
    for (const auto &call : calls) {
        SCOPED_TRACE(call.first);
        for (uint32_t size : kSizes) {
            SCOPED_TRACE(size);
            for (const char *key : {"k\xff", "\xc0\x80", "k\xf4\x90\x80\x80", "\xe2\x82"}) {
                Recorder sink;
                KTWDocument *doc = Open(sink, size, KTW_STRICT_UTF8);
                EXPECT_EQ(KTWOpenObject(nullptr, doc), 1);
                EXPECT_EQ(KTWInt32("a", 1, doc), 1);
                EXPECT_EQ(call.second(key, doc), 0);
                EXPECT_EQ(KTWFault(doc), KTW_FAULT_UTF8);
                EXPECT_EQ(doc->writeCallback, nullptr);
                EXPECT_EQ(KTWNull("b", doc), 0);
                EXPECT_EQ(KTWCloseObject(doc), 0);
                EXPECT_EQ(KTWCloseDocument(doc), 0);
                EXPECT_EQ(std::string("{\"a\":1").compare(0, sink.received.size(), sink.received), 0);
                if (size == 0) { EXPECT_EQ(sink.received, "{\"a\":1"); }
            }
            // The same keys without the flag, and UTF-8 ones with it.
            for (uint32_t flags : {0u, unsigned(KTW_STRICT_UTF8)}) {
                Recorder sink;
                KTWDocument *doc = Open(sink, size, flags);
                EXPECT_EQ(KTWOpenObject(nullptr, doc), 1);
                EXPECT_EQ(call.second(flags != 0 ? "k\xc3\xa9\xed\xa0\x80" : "k\xff", doc), 1);
                EXPECT_EQ(KTWFault(doc), KTW_FAULT_NONE);
                KTWCloseDocument(doc);
                EXPECT_NE(sink.received.find(flags != 0 ? "\"k\xc3\xa9\\ud800\"" : "\"k\\xff\""),
                          std::string::npos)
                    << sink.received;
            }
        }
    }
    // A key with NUL bytes is judged whole.
    Recorder sink;
    KTWDocument *doc = Open(sink, 0, KTW_STRICT_UTF8);
    EXPECT_EQ(KTWOpenObject(nullptr, doc), 1);
    EXPECT_EQ(KTWKeyN("a\0\xc3\xa9", 4, doc), 1);
    EXPECT_EQ(KTWNull(nullptr, doc), 1);
    EXPECT_EQ(KTWKeyN("a\0\xc3", 3, doc), 0);
    EXPECT_EQ(KTWFault(doc), KTW_FAULT_UTF8);
    EXPECT_EQ(KTWCloseDocument(doc), 0);
    EXPECT_EQ(sink.received, "{\"a\\u0000\xc3\xa9\":null");
}

// Bytes held for a character that a piece cut: any other call before the
// next piece fails; a close drops them, flushes the rest and returns 0.
TEST(WriterStrict, HeldBytesAndAnotherCall)
{
    using Call = int32_t (*)(KTWDocument *doc);
    const std::vector<Call> calls = {
        [](KTWDocument *d) { return KTWInt32(nullptr, 1, d); },
        [](KTWDocument *d) { return KTWNull(nullptr, d); },
        [](KTWDocument *d) { return KTWCloseArray(d); },
        [](KTWDocument *d) { return KTWOpenArray(nullptr, d); },
        [](KTWDocument *d) { return KTWRawValue(nullptr, "x", 1, d); },
        [](KTWDocument *d) { return KTWKeyN("k", 1, d); },
        [](KTWDocument *d) { return KTWNumber(nullptr, "1", 1, d); },
    };
    for (uint32_t size : kSizes) {
        SCOPED_TRACE(size);
        for (Call call : calls) {
            Recorder sink;
            KTWDocument *doc = Open(sink, size, KTW_STRICT_UTF8);
            EXPECT_EQ(KTWOpenArray(nullptr, doc), 1);
            EXPECT_EQ(KTWString(nullptr, "a\xf0\x9f", 0, doc), 1);
            EXPECT_EQ(call(doc), 0);
            EXPECT_EQ(KTWFault(doc), KTW_FAULT_UTF8);
            EXPECT_EQ(KTWCloseDocument(doc), 0);
            EXPECT_EQ(std::string("[\"a").compare(0, sink.received.size(), sink.received), 0);
            if (size == 0) { EXPECT_EQ(sink.received, "[\"a"); }
        }
        Recorder sink;
        KTWDocument *doc = Open(sink, size, KTW_STRICT_UTF8);
        EXPECT_EQ(KTWOpenArray(nullptr, doc), 1);
        EXPECT_EQ(KTWString(nullptr, "a\xf0\x9f", 0, doc), 1);
        EXPECT_EQ(KTWCloseDocument(doc), 0);
        EXPECT_EQ(sink.closes, 1);
        EXPECT_EQ(sink.received, "[\"a");
        // Without held bytes a string left open closes as before.
        Recorder open;
        doc = Open(open, size, KTW_STRICT_UTF8);
        EXPECT_EQ(KTWString(nullptr, "a\xc3\xa9", 0, doc), 1);
        EXPECT_EQ(KTWCloseDocument(doc), 1);
        EXPECT_EQ(open.received, "\"a\xc3\xa9");
    }
}

// Raw values and number texts are the host's text: not judged.
TEST(WriterStrict, RawTextIsNotJudged)
{
    Recorder sink;
    KTWDocument *doc = Open(sink, 0, KTW_STRICT_UTF8);
    EXPECT_EQ(KTWOpenArray(nullptr, doc), 1);
    EXPECT_EQ(KTWRawValue(nullptr, "\"\xff\"", 1, doc), 1);
    EXPECT_EQ(KTWNumber(nullptr, "\xff", 1, doc), 1);
    EXPECT_EQ(KTWCloseArray(doc), 1);
    EXPECT_EQ(KTWFault(doc), KTW_FAULT_NONE);
    EXPECT_EQ(KTWCloseDocument(doc), 1);
    EXPECT_EQ(sink.received, "[\"\xff\",\xff]");
}

} // namespace
