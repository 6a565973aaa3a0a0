// Sinks that take one byte per call, half of what they are offered, or
// nothing, behind unbuffered and buffered documents: a write is complete
// or the document fails, and the results say which.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "recorder.h"

using Calls = Recorder::Calls;

namespace {

using Answer = std::function<int32_t(size_t, uint32_t)>;

Answer Half()
{
    return [](size_t, uint32_t length) { return int32_t((length + 1) / 2); };
}

struct Outcome {
    std::vector<int32_t> results; // open, string, int, boolean, null, close array
    int32_t closed;
    std::string received;
    Calls calls;
};

// ["hello",123,true,null]
Outcome WriteSample(int32_t pretty, uint32_t size, Answer answer)
{
    Recorder sink;
    sink.answer = std::move(answer);
    RecordedDocument doc(sink, pretty, size);
    Outcome o;
    o.results.push_back(KTWOpenArray(nullptr, doc));
    o.results.push_back(KTWString(nullptr, "hello", 1, doc));
    o.results.push_back(KTWInt32(nullptr, 123, doc));
    o.results.push_back(KTWBoolean(nullptr, 1, doc));
    o.results.push_back(KTWNull(nullptr, doc));
    o.results.push_back(KTWCloseArray(doc));
    o.closed = doc.Close();
    o.received = sink.received;
    o.calls = sink.calls;
    return o;
}

const std::string kCompact = "[\"hello\",123,true,null]";
const std::string kPretty = "[\n\t\"hello\",\n\t123,\n\ttrue,\n\tnull\n]";

TEST(WriterSink, PartialTakesDeliverEverything)
{
    const uint32_t sizes[] = {0, 1, 52, 53, 60, BufferOf(5), BufferOf(64), BufferOf(4096)};
    for (int32_t pretty : {0, 1}) {
        for (uint32_t size : sizes) {
            for (int mode = 0; mode < 3; ++mode) {
                SCOPED_TRACE(testing::Message() << "pretty " << pretty << " size " << size
                                                << " sink " << mode);
                Answer answer = mode == 0 ? Answer() : mode == 1 ? Answer(TakeAtMost(1)) : Half();
                Outcome o = WriteSample(pretty, size, answer);
                EXPECT_EQ(o.results, (std::vector<int32_t>{1, 1, 1, 1, 1, 1}));
                EXPECT_EQ(o.closed, 1);
                EXPECT_EQ(o.received, pretty ? kPretty : kCompact);
            }
        }
    }
}

TEST(WriterSink, UnbufferedHalfOffersTheRest)
{
    Outcome o = WriteSample(0, 0, Half());
    EXPECT_EQ(o.calls, (Calls{"[", "\"", "hello", "lo", "o", "\"", ",", "123", "3", ",", "true",
                              "ue", "e", ",", "null", "ll", "l", "]"}));
}

TEST(WriterSink, NothingTakenFailsTheDocument)
{
    struct Case {
        int32_t pretty;
        uint32_t size;
        std::vector<int32_t> results;
        Calls calls;
    };
    const Case cases[] = {
        // Unbuffered: the bracket is refused, and with it the document.
        {0, 0, {0, 0, 0, 0, 0, 0}, {"["}},
        {1, 52, {0, 0, 0, 0, 0, 0}, {"["}},
        // Buffered: calls succeed while their output fits; the drain that
        // must make room is refused. A string in whose text that happens
        // still succeeds; the close reports the failure.
        {0, BufferOf(1), {1, 1, 0, 0, 0, 0}, {"["}},
        {0, BufferOf(8), {1, 1, 0, 0, 0, 0}, {"[\"hello\""}},
        {1, BufferOf(8), {1, 1, 0, 0, 0, 0}, {"[\n\t\"hell"}},
        {0, BufferOf(12), {1, 1, 1, 1, 0, 0}, {"[\"hello\",123"}},
        {0, BufferOf(64), {1, 1, 1, 1, 1, 1}, {kCompact}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "pretty " << c.pretty << " size " << c.size);
        Outcome o = WriteSample(c.pretty, c.size, Refuse());
        EXPECT_EQ(o.results, c.results);
        EXPECT_EQ(o.closed, 0);
        EXPECT_EQ(o.received, "");
        EXPECT_EQ(o.calls, c.calls);
    }
}

// The empty pieces of an unbuffered document are offered once each and
// their result is not judged.
TEST(WriterSink, EmptyPiecesAreNotJudged)
{
    Recorder sink;
    sink.answer = [](size_t, uint32_t length) { return length == 0 ? 0 : int32_t(length); };
    RecordedDocument doc(sink, 0, 0);
    EXPECT_EQ(KTWOpenArray(nullptr, doc), 1);
    EXPECT_EQ(KTWString(nullptr, "\n\n", 1, doc), 1);
    EXPECT_EQ(KTWRawValue(nullptr, "", 1, doc), 1);
    EXPECT_EQ(KTWCloseArray(doc), 1);
    EXPECT_NE(doc->writeCallback, nullptr);
    EXPECT_EQ(doc.Close(), 1);
    EXPECT_EQ(sink.calls, (Calls{"[", "\"", "", "\\n", "", "\\n", "", "\"", ",", "", "]"}));
    EXPECT_EQ(sink.received, "[\"\\n\\n\",]");
}

} // namespace
