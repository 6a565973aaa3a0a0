// The writer's record, its open and close, and WriteBytes: unbuffered
// pieces, the buffer's fill, drain and direct writes, partial takes,
// refusals and failure, seen as the sink's call sequence.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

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

// A sink that keeps only the lengths it is offered (never the bytes) and
// answers as one returning (int32_t)fwrite(...) would: what it takes,
// which turns negative for a count above INT32_MAX.
struct LengthSink {
    std::vector<uint32_t> offered;
    uint32_t most = UINT32_MAX; // takes at most this many a call
    static int32_t Write(const void *, uint32_t length, void *self)
    {
        LengthSink &sink = *static_cast<LengthSink *>(self);
        sink.offered.push_back(length);
        return static_cast<int32_t>(length < sink.most ? length : sink.most);
    }
};

// Address space that reads as zeros and takes no memory until touched: a
// piece longer than INT32_MAX for a sink that never reads it.
class SparseBytes {
  public:
    explicit SparseBytes(size_t size) : size_(size)
    {
        void *bytes = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                           -1, 0);
        data_ = bytes != MAP_FAILED ? static_cast<const char *>(bytes) : nullptr;
    }
    ~SparseBytes()
    {
        if (data_ != nullptr) munmap(const_cast<char *>(data_), size_);
    }
    const char *data() const { return data_; }

  private:
    size_t size_;
    const char *data_;
};

constexpr uint32_t kMost = INT32_MAX;

// A piece longer than a signed count reaches the sink in parts of at most
// INT32_MAX bytes, each offered as a partial take's rest would be; a piece
// up to INT32_MAX is one call as before. Needs 3 GiB of address space (a
// 64-bit build), not memory: only the buffer's few bytes are copied.
TEST(WriterDocument, SinkIsOfferedAtMostInt32Max)
{
    struct Case {
        const char *name;
        uint32_t capacity;   // 0: unbuffered
        uint32_t pending;    // bytes buffered before the write
        uint32_t length;     // the write under test
        uint32_t most;       // the sink takes at most this many a call
        std::vector<uint32_t> offered;      // during the write
        std::vector<uint32_t> closeOffered; // by the close
    };
    const uint32_t kThreeGiB = 0xC0000000u;
    const Case cases[] = {
        {"UnbufferedInTwoParts", 0, 0, kThreeGiB, UINT32_MAX, {kMost, kThreeGiB - kMost}, {}},
        {"UnbufferedOneOver", 0, 0, kMost + 1, UINT32_MAX, {kMost, 1}, {}},
        {"UnbufferedExactlyTheMost", 0, 0, kMost, UINT32_MAX, {kMost}, {}},
        // A partial take of a capped offer: the rest is offered again.
        {"UnbufferedPartialTakes", 0, 0, kThreeGiB, 1u << 30, {kMost, kMost, 1u << 30}, {}},
        // The buffer is topped up and drained, the rest goes direct.
        {"BufferedRestDirect", 8, 3, kThreeGiB, UINT32_MAX, {8, kMost, kThreeGiB - 5 - kMost}, {}},
        // A rest that fits the buffer after the capped part is buffered.
        {"BufferedTailBuffered", 8, 3, 5 + kMost + 3, UINT32_MAX, {8, kMost}, {3}},
    };
    if (sizeof(void *) < 8) GTEST_SKIP() << "no room for 3 GiB";
    SparseBytes bytes(kThreeGiB);
    if (bytes.data() == nullptr) GTEST_SKIP() << "no room for 3 GiB";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LengthSink sink;
        sink.most = c.most;
        KTWDocument *doc = _KTWOpenDocument(0, &LengthSink::Write, &sink,
                                            c.capacity != 0 ? BufferOf(c.capacity) : 0);
        ASSERT_NE(doc, nullptr);
        if (c.pending != 0) {
            ASSERT_EQ(WriteBytes(doc, "abcdefgh", c.pending), c.pending);
        }
        EXPECT_EQ(WriteBytes(doc, bytes.data(), c.length), c.length);
        EXPECT_EQ(sink.offered, c.offered);
        EXPECT_NE(doc->writeCallback, nullptr);
        sink.offered.clear();
        EXPECT_EQ(KTWCloseDocument(doc), 1);
        EXPECT_EQ(sink.offered, c.closeOffered);
    }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// A buffer above INT32_MAX drains in parts too, when it makes room and when
// the close flushes it. Needs 2 GiB of address space for the buffer; only
// the bytes that a drain moves to its front are touched. Not under
// AddressSanitizer, whose free of the block writes 256 MiB of its shadow.
TEST(WriterDocument, LargeBufferDrainsInParts)
{
    if (sizeof(void *) < 8) GTEST_SKIP() << "no room for a 2 GiB buffer";
    if (kAddressSanitizer) GTEST_SKIP() << "a 2 GiB block costs 256 MiB of shadow";
    LengthSink sink;
    KTWDocument *doc = _KTWOpenDocument(0, &LengthSink::Write, &sink, BufferOf(kMost + 16));
    if (doc == nullptr) GTEST_SKIP() << "no room for a 2 GiB buffer";
    const uint32_t full = doc->bufferSize;
    ASSERT_EQ(full, kMost + 16);
    // As if filled: the sink never reads the bytes.
    doc->buffered = full;
    EXPECT_EQ(WriteBytes(doc, "z", 1), 1u);
    EXPECT_EQ(sink.offered, (std::vector<uint32_t>{kMost}));
    EXPECT_EQ(doc->buffered, 16u + 1u);
    EXPECT_EQ(doc->buffer[16], 'z');
    sink.offered.clear();
    doc->buffered = full;
    EXPECT_EQ(KTWCloseDocument(doc), 1);
    EXPECT_EQ(sink.offered, (std::vector<uint32_t>{kMost, 16}));
}

} // namespace
