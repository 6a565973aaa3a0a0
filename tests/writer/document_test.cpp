// The writer's record, its open and close, and WriteBytes: unbuffered
// pieces, the buffer's fill, drain and direct writes, partial takes,
// refusals and failure, seen as the sink's call sequence.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

#include <sys/mman.h>

#include "internal.h"
#include "recorder.h"

using ktemit::WriteBytes;
using Calls = Recorder::Calls;

namespace {

uint32_t Write(KTWDocument *doc, const std::string &bytes)
{
    return WriteBytes(doc, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

TEST(WriterDocument, OpenSizesAndFreshFields)
{
    struct Case {
        uint32_t size;
        uint32_t bufferSize;
    };
    static_assert(KTW_HEADER_SIZE == 52, "the size rules hosts rely on");
    for (Case c : {Case{0, 0}, Case{1, 0}, Case{51, 0}, Case{52, 0}, Case{53, 1},
                   Case{4096 + 52, 4096}, Case{KTW_HEADER_SIZE + 100, 100}}) {
        SCOPED_TRACE(c.size);
        Recorder sink;
        KTWDocument *doc = _KTWOpenDocument(7, &Recorder::Write, &sink, c.size);
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->pretty, 7);
        EXPECT_EQ(doc->base, 10);
        EXPECT_EQ(doc->userData, &sink);
        EXPECT_EQ(doc->writeCallback, &Recorder::Write);
        EXPECT_EQ(doc->closeData, nullptr);
        EXPECT_EQ(doc->closeCallback, nullptr);
        EXPECT_EQ(doc->first, 1);
        EXPECT_EQ(doc->atStart, 1);
        EXPECT_EQ(doc->openString, 0);
        EXPECT_EQ(doc->depth, 0);
        EXPECT_EQ(doc->bufferSize, c.bufferSize);
        EXPECT_EQ(doc->buffered, 0u);
        EXPECT_EQ(doc->buffer[0], '\0');
        // The whole capacity and the NUL behind it are usable.
        std::string fill(c.bufferSize, 'x');
        EXPECT_EQ(Write(doc, fill), c.bufferSize);
        EXPECT_EQ(doc->buffer[doc->buffered], '\0');
        EXPECT_EQ(KTWCloseDocument(doc), 1);
        EXPECT_EQ(sink.received, c.bufferSize ? fill : "");
    }
}

TEST(WriterDocument, OpenRefusals)
{
    errno = 0;
    EXPECT_EQ(_KTWOpenDocument(0, nullptr, nullptr, 100), nullptr);
    EXPECT_EQ(errno, EINVAL);
    // The header is wider than the nominal one; a size whose allocation
    // would no longer fit 32 bits gives no document.
    Recorder sink;
    EXPECT_EQ(_KTWOpenDocument(0, &Recorder::Write, &sink, UINT32_MAX), nullptr);
    EXPECT_EQ(KTWCloseDocument(nullptr), 0);
    EXPECT_EQ(WriteBytes(nullptr, "x", 1), 0u);
}

// Capacity 8: what one write does with what is pending and what the sink
// answers.
struct BufferCase {
    const char *name;
    std::string pending;  // written first, fits without a call
    std::string data;     // the write under test
    std::function<int32_t(size_t, uint32_t)> answer;
    Calls calls;          // during the write
    uint32_t result;
    std::string left;     // pending afterwards
    bool failed;
    Calls closeCalls;
    int32_t closeResult;
};

void PrintTo(const BufferCase &c, std::ostream *os)
{
    *os << c.name;
}

class WriterBuffer : public testing::TestWithParam<BufferCase> {};

TEST_P(WriterBuffer, CallsResultAndPending)
{
    const BufferCase &c = GetParam();
    Recorder sink;
    sink.answer = c.answer;
    RecordedDocument doc(sink, 0, BufferOf(8));
    ASSERT_EQ(Write(doc, c.pending), c.pending.size());
    ASSERT_TRUE(sink.calls.empty());

    EXPECT_EQ(Write(doc, c.data), c.result);
    EXPECT_EQ(sink.calls, c.calls);
    EXPECT_EQ(doc->writeCallback == nullptr, c.failed);
    if (!c.failed) {
        EXPECT_EQ(doc.Pending(), c.left);
        EXPECT_EQ(doc->buffer[doc->buffered], '\0');
    } else {
        // A failed document writes nothing more and calls nobody.
        EXPECT_EQ(Write(doc, "z"), 0u);
    }
    size_t mark = sink.Mark();
    EXPECT_EQ(doc.Close(), c.closeResult);
    EXPECT_EQ(sink.CallsSince(mark), c.closeCalls);
    EXPECT_EQ(sink.closes, 1);
    if (c.closeResult == 1) {
        EXPECT_EQ(sink.received, c.pending + c.data);
    }
}

const std::string kTwenty = "0123456789ABCDEFGHIJ";

INSTANTIATE_TEST_SUITE_P(
    Writer, WriterBuffer,
    testing::Values(
        BufferCase{"FitsWithoutCall", "", "abc", nullptr, {}, 3, "abc", false, {"abc"}, 1},
        BufferCase{"TopsUpThenDrainsFull", "abc", "defghijklmnop", nullptr, {"abcdefgh"}, 13,
                   "ijklmnop", false, {"ijklmnop"}, 1},
        BufferCase{"RestLargerThanBufferGoesDirect", "abc", kTwenty, nullptr,
                   {"abc01234", "56789ABCDEFGHIJ"}, 20, "", false, {}, 1},
        BufferCase{"FullBufferThenAllDirect", "abcdefgh", kTwenty, nullptr, {"abcdefgh", kTwenty},
                   20, "", false, {}, 1},
        BufferCase{"PartialTakes", "abc", kTwenty, TakeAtMost(3),
                   {"abc01234", "01234", "34", "56789ABCDEFGHIJ", "89ABCDEF", "BCDEF"}, 20,
                   "EFGHIJ", false, {"EFGHIJ", "HIJ"}, 1},
        BufferCase{"RefusedDirectWriteGoesThroughBuffer", "abc", kTwenty,
                   [](size_t index, uint32_t length) { return index == 1 ? 0 : int32_t(length); },
                   {"abc01234", "56789ABCDEFGHIJ", "56789ABC"}, 20, "DEFGHIJ", false,
                   {"DEFGHIJ"}, 1},
        BufferCase{"RefusedDrainFails", "abc", kTwenty, Refuse(), {"abc01234"}, 5, "", true, {},
                   0},
        // Counts outside the contract: negative took nothing, too many took
        // exactly what was offered.
        BufferCase{"NegativeCountIsRefusal", "abc", kTwenty,
                   [](size_t, uint32_t) { return -7; }, {"abc01234"}, 5, "", true, {}, 0},
        BufferCase{"ExcessCountTookWhatWasOffered", "abc", "defghijklmnop",
                   [](size_t, uint32_t length) { return int32_t(length) + 100; }, {"abcdefgh"},
                   13, "ijklmnop", false, {"ijklmnop"}, 1},
        BufferCase{"EmptyWriteCallsNothing", "abc", "", nullptr, {}, 0, "abc", false, {"abc"},
                   1},
        BufferCase{"CloseOffersTheRestAgain", "abc", "", TakeAtMost(1), {}, 0, "abc", false,
                   {"abc", "bc", "c"}, 1},
        BufferCase{"CloseRefused", "abc", "", Refuse(), {}, 0, "abc", false, {"abc"}, 0}),
    [](const testing::TestParamInfo<BufferCase> &info) { return info.param.name; });

TEST(WriterDocument, UnbufferedHandsEveryPieceOver)
{
    struct Case {
        const char *name;
        std::function<int32_t(size_t, uint32_t)> answer;
        Calls calls;     // of writing "abcd", "" and "ef"
        uint32_t result; // of writing "abcd"
        bool failed;
    };
    const Case cases[] = {
        {"TakesAll", nullptr, {"abcd", "", "ef"}, 4, false},
        // A partial take is offered the rest until all is taken.
        {"TakesPart", TakeAtMost(3), {"abcd", "d", "", "ef"}, 4, false},
        {"TakesOneByte", TakeAtMost(1), {"abcd", "bcd", "cd", "d", "", "ef", "f"}, 4, false},
        {"Excess", [](size_t, uint32_t) { return 99; }, {"abcd", "", "ef"}, 4, false},
        // Nothing taken of a non-empty piece fails the document.
        {"Refuses", Refuse(), {"abcd"}, 0, true},
        {"Negative", [](size_t, uint32_t) { return -1; }, {"abcd"}, 0, true},
        {"RefusesTheRest",
         [](size_t index, uint32_t length) { return index == 0 ? 1 : 0 * int32_t(length); },
         {"abcd", "bcd"}, 1, true},
        // The empty piece's result is not judged.
        {"EmptyPieceAnswersNothing",
         [](size_t, uint32_t length) { return length == 0 ? -5 : int32_t(length); },
         {"abcd", "", "ef"}, 4, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Recorder sink;
        sink.answer = c.answer;
        RecordedDocument doc(sink, 0, 52);
        EXPECT_EQ(Write(doc, "abcd"), c.result);
        EXPECT_EQ(Write(doc, ""), 0u);
        EXPECT_EQ(Write(doc, "ef"), c.failed ? 0u : 2u);
        EXPECT_EQ(sink.calls, c.calls);
        EXPECT_EQ(doc->writeCallback == nullptr, c.failed);
        EXPECT_EQ(doc.Close(), c.failed ? 0 : 1);
        EXPECT_EQ(sink.calls, c.calls); // the close has nothing to flush
        EXPECT_EQ(sink.closes, 1);
        if (!c.failed) {
            EXPECT_EQ(sink.received, "abcdef");
        }
    }
}

TEST(WriterDocument, FileCallback)
{
    EXPECT_EQ(KTWFileCallback("abc", 3, nullptr), 0);
    FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    KTWDocument *doc = _KTWOpenDocument(0, &KTWFileCallback, file, BufferOf(4));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(Write(doc, "hello, "), 7u);
    EXPECT_EQ(Write(doc, "file"), 4u);
    EXPECT_EQ(KTWCloseDocument(doc), 1);
    std::rewind(file);
    char text[32] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text, file), 11u);
    EXPECT_STREQ(text, "hello, file");
    std::fclose(file);
}

TEST(WriterDocument, FileCallbackCountFitsItsResult)
{
    // More than a signed count can report: the callback takes what it can
    // report, and a buffered document offers the rest again.
    const size_t length = size_t{1} << 31;
    void *bytes = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                       -1, 0);
    ASSERT_NE(bytes, MAP_FAILED);
    FILE *null = std::fopen("/dev/null", "wb");
    ASSERT_NE(null, nullptr);
    EXPECT_EQ(KTWFileCallback(bytes, static_cast<uint32_t>(length), null), INT32_MAX);
    std::fclose(null);
    munmap(bytes, length);
}

} // namespace
