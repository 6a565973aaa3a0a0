// Hostile documents: deep nesting, a huge string, a key far longer than the
// area, a comment that never ends, a string of backslashes, NUL bytes and
// numbers of 100,000 digits. Each is produced by a callback that generates
// its bytes (nothing is held in memory), each finishes, and each gives the
// entries, values and balance the reading rules give.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hostile_source.h"
#include "ktpull.h"

namespace {

using hostile::Generated;
using hostile::Segment;

constexpr uint32_t kDefaultDepth = 32;  // with size 0: the default 3072-byte record

struct Closer {
    void operator()(KTRDocument *doc) const { KTRCloseDocument(doc); }
};
using Document = std::unique_ptr<KTRDocument, Closer>;

Document openDefault(Generated &source)
{
    return Document(_KTROpenDocument(hostile::generatedRead, &source, nullptr, 0, kDefaultDepth));
}

// Reads the string on top to its end; returns its decoded length and checks
// every piece with check(piece, length).
template <typename Check>
uint64_t readWholeString(KTRDocument *doc, Check check)
{
    uint64_t total = 0;
    for (;;) {
        int32_t complete = -1;
        uint32_t length = 0;
        char *piece = KTRStringEx(&complete, &length, doc);
        EXPECT_NE(piece, nullptr);
        if (piece == nullptr)
            return total;
        EXPECT_LE(length, doc->areaSize);
        check(piece, length);
        total += length;
        if (complete == 1)
            return total;
    }
}

long maxResidentKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// ------------------------------------------------------------ deep nesting

TEST(HostileDocuments, MillionOpeningBracketsStopAtTheDepthLimit)
{
    for (bool descend : {true, false}) {
        SCOPED_TRACE(descend ? "walking every array" : "skipping the top-level array");
        Generated source({Segment{"[", 1000000}});
        Document doc = openDefault(source);
        ASSERT_NE(doc, nullptr);
        char *top = KTRNext(nullptr, 64, doc.get());
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(top[0], 'A');
        uint32_t arrays = 1;
        if (descend) {
            for (char *container = top;;) {
                char *child = KTRNext(container, 64, doc.get());
                if (child == nullptr)
                    break;
                EXPECT_EQ(child[0], 'A');
                container = child;
                ++arrays;
                ASSERT_LE(arrays, kDefaultDepth);
            }
            // Levels 1 to 31 fit; the push for level 32 fails.
            EXPECT_EQ(arrays, kDefaultDepth - 1);
        }
        EXPECT_EQ(KTRNext(nullptr, 64, doc.get()), nullptr);
        EXPECT_EQ(doc->top, nullptr);
        EXPECT_EQ(doc->depth, kDefaultDepth);
        EXPECT_EQ(doc->balance, int32_t(kDefaultDepth));
    }
}

TEST(HostileDocuments, MillionNestedArraysWithRoomForAllOfThemNeedNoRecursion)
{
    const uint32_t levels = hostile::scaled(1000000, 100000, 20000);
    const uint32_t maxDepth = levels + 2;
    // The stack (two bytes per level) and the reserve of one byte per level
    // still possible, plus the input.
    const uint32_t size = 3 * maxDepth + levels + 4096;
    for (bool descend : {true, false}) {
        SCOPED_TRACE(descend ? "walking every array" : "skipping the top-level array");
        Generated source({Segment{"[", levels}});
        Document doc(_KTROpenDocument(hostile::generatedRead, &source, nullptr, size, maxDepth));
        ASSERT_NE(doc, nullptr);
        char *top = KTRNext(nullptr, 64, doc.get());
        ASSERT_NE(top, nullptr);
        std::vector<char *> open{top};
        if (descend) {
            while (open.size() < levels) {
                char *child = KTRNext(open.back(), 64, doc.get());
                ASSERT_NE(child, nullptr) << "at level " << open.size() + 1;
                ASSERT_EQ(child[0], 'A');
                open.push_back(child);
            }
            // The end of the input closes every array, one by one.
            while (!open.empty()) {
                ASSERT_EQ(KTRNext(open.back(), 64, doc.get()), nullptr);
                open.pop_back();
            }
        }
        EXPECT_EQ(KTRNext(nullptr, 64, doc.get()), nullptr);
        EXPECT_EQ(doc->top, nullptr);
        // Every array was closed by the end of the input.
        EXPECT_EQ(doc->balance, int32_t(levels));
    }
}

// ------------------------------------------------------------ a huge string

TEST(HostileDocuments, GibibyteStringComesInPiecesWithFlatMemory)
{
    const uint64_t gib = uint64_t(1) << 30;
    const uint64_t length = hostile::scaled(gib, gib, uint64_t(1) << 24);
    long before = maxResidentKilobytes();
    Generated source({Segment{"[\"", 1}, Segment{"abcdefghijklmnopqrstuvwxyz012345", length / 32},
                      Segment{"\"]", 1}});
    Document doc = openDefault(source);
    ASSERT_NE(doc, nullptr);
    char *array = KTRNext(nullptr, 64, doc.get());
    ASSERT_NE(array, nullptr);
    char *string = KTRNext(array, 64, doc.get());
    ASSERT_NE(string, nullptr);
    ASSERT_EQ(string[0], 'S');
    uint64_t pieces = 0;
    bool intact = true;
    uint64_t offset = 0;
    uint64_t total = readWholeString(doc.get(), [&](const char *piece, uint32_t n) {
        ++pieces;
        // Spot-check the bytes against the pattern.
        if (n > 0 && piece[0] != "abcdefghijklmnopqrstuvwxyz012345"[offset % 32])
            intact = false;
        offset += n;
    });
    EXPECT_EQ(total, length);
    EXPECT_TRUE(intact);
    EXPECT_GE(pieces, length / doc->areaSize);
    EXPECT_EQ(KTRNext(array, 64, doc.get()), nullptr);
    EXPECT_EQ(KTRNext(nullptr, 64, doc.get()), nullptr);
    EXPECT_EQ(doc->balance, 0);
    // The record is the document's only memory.
    EXPECT_LT(maxResidentKilobytes() - before, 64 * 1024);
}

TEST(HostileDocuments, GibibyteStringIsSkippedWhole)
{
    const uint64_t length =
        hostile::scaled(uint64_t(1) << 30, uint64_t(1) << 28, uint64_t(1) << 24);
    const std::string pattern = "\\\"skip me, all of me\\\\";
    Generated source({Segment{"[\"", 1}, Segment{pattern, length / pattern.size()},
                      Segment{"\",7]", 1}});
    Document doc = openDefault(source);
    ASSERT_NE(doc, nullptr);
    char *array = KTRNext(nullptr, 64, doc.get());
    ASSERT_NE(array, nullptr);
    char *string = KTRNext(array, 64, doc.get());
    ASSERT_NE(string, nullptr);
    EXPECT_EQ(string[0], 'S');
    char *number = KTRNext(array, 64, doc.get());
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number[0], 'N');
    EXPECT_EQ(KTRInt32(doc.get()), 7);
    EXPECT_EQ(KTRNext(array, 64, doc.get()), nullptr);
    EXPECT_EQ(KTRNext(nullptr, 64, doc.get()), nullptr);
    EXPECT_EQ(doc->balance, 0);
    EXPECT_EQ(uint64_t(doc->bytesRead), source.size());
}

// ------------------------------------------------------------ a huge key

TEST(HostileDocuments, KeyFarLongerThanTheAreaIsCutAndItsValueRead)
{
    const uint64_t keyLength = 100000;
    Generated source({Segment{"{\"", 1}, Segment{"k", keyLength}, Segment{"\":1}", 1}});
    Document doc = openDefault(source);
    ASSERT_NE(doc, nullptr);
    ASSERT_GT(keyLength, doc->areaSize * 10);
    char *object = KTRNext(nullptr, 64, doc.get());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object[0], 'O');
    char *member = KTRNext(object, 64, doc.get());
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(std::string(member), "N" + std::string(64, 'k'));
    EXPECT_EQ(KTRInt32(doc.get()), 1);
    EXPECT_EQ(KTRNext(object, 64, doc.get()), nullptr);
    EXPECT_EQ(KTRNext(nullptr, 64, doc.get()), nullptr);
    EXPECT_EQ(doc->balance, 0);
}

// ------------------------------------------------------------ comments

TEST(HostileDocuments, CommentThatNeverEndsEndsTheInput)
{
    const uint64_t length = hostile::scaled(10 << 20, 10 << 20, 1 << 20);
    {
        SCOPED_TRACE("at the top level");
        Generated source({Segment{"#", 1}, Segment{"no line feed, ever. ", length / 20}});
        Document doc = openDefault(source);
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(KTRNext(nullptr, 64, doc.get()), nullptr);
        EXPECT_EQ(doc->balance, 0);
        EXPECT_EQ(uint64_t(doc->bytesRead), source.size());
    }
    {
        SCOPED_TRACE("after an array element");
        Generated source({Segment{"[1,#", 1}, Segment{"no line feed, ever. ", length / 20}});
        Document doc = openDefault(source);
        ASSERT_NE(doc, nullptr);
        char *array = KTRNext(nullptr, 64, doc.get());
        ASSERT_NE(array, nullptr);
        char *number = KTRNext(array, 64, doc.get());
        ASSERT_NE(number, nullptr);
        EXPECT_EQ(KTRInt32(doc.get()), 1);
        EXPECT_EQ(KTRNext(array, 64, doc.get()), nullptr);
        EXPECT_EQ(KTRNext(nullptr, 64, doc.get()), nullptr);
        // The array was closed by the end of the input.
        EXPECT_EQ(doc->balance, 1);
        EXPECT_EQ(uint64_t(doc->bytesRead), source.size());
    }
}

// ------------------------------------------------------------ backslashes

TEST(HostileDocuments, StringOfBackslashesOnly)
{
    const uint64_t pairs = hostile::scaled(500000, 500000, 50000);
    for (uint64_t extra : {0, 1}) {
        SCOPED_TRACE(extra ? "an odd count: the last escape is cut by the end"
                           : "an even count");
        Generated source({Segment{"\"", 1}, Segment{"\\\\", pairs}, Segment{"\\", extra}});
        Document doc = openDefault(source);
        ASSERT_NE(doc, nullptr);
        char *string = KTRNext(nullptr, 64, doc.get());
        ASSERT_NE(string, nullptr);
        ASSERT_EQ(string[0], 'S');
        bool onlyBackslashes = true;
        uint64_t total = readWholeString(doc.get(), [&](const char *piece, uint32_t n) {
            for (uint32_t i = 0; i < n; ++i)
                onlyBackslashes = onlyBackslashes && piece[i] == '\\';
        });
        EXPECT_EQ(total, pairs);  // each pair decodes to one backslash
        EXPECT_TRUE(onlyBackslashes);
        EXPECT_EQ(KTRNext(nullptr, 64, doc.get()), nullptr);
        EXPECT_EQ(doc->balance, 0);
    }
}

TEST(HostileDocuments, StringOfBackslashesIsSkipped)
{
    const uint64_t count = hostile::scaled(10 << 20, 10 << 20, 1 << 20);
    for (uint64_t extra : {0, 1}) {
        Generated source({Segment{"[\"", 1}, Segment{"\\", count + extra}});
        Document doc = openDefault(source);
        ASSERT_NE(doc, nullptr);
        char *array = KTRNext(nullptr, 64, doc.get());
        ASSERT_NE(array, nullptr);
        char *string = KTRNext(array, 64, doc.get());
        ASSERT_NE(string, nullptr);
        EXPECT_EQ(string[0], 'S');
        EXPECT_EQ(KTRNext(array, 64, doc.get()), nullptr);
        EXPECT_EQ(KTRNext(nullptr, 64, doc.get()), nullptr);
        EXPECT_EQ(doc->balance, 1);  // the array was closed by the end of the input
        EXPECT_EQ(uint64_t(doc->bytesRead), source.size());
    }
}

// ------------------------------------------------------------ NUL bytes

TEST(HostileDocuments, DocumentOfNulBytesIsEmpty)
{
    const uint64_t length = hostile::scaled(16 << 20, 16 << 20, 1 << 20);
    Generated source({Segment{std::string(1, '\0'), length}});
    Document doc = openDefault(source);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(KTRNext(nullptr, 64, doc.get()), nullptr);
    EXPECT_EQ(doc->balance, 0);
    EXPECT_EQ(uint64_t(doc->bytesRead), source.size());
}

TEST(HostileDocuments, NulBytesEndAStringAndTheInput)
{
    const uint64_t length = hostile::scaled(16 << 20, 16 << 20, 1 << 20);
    Generated source({Segment{"[\"ab", 1}, Segment{std::string(1, '\0'), length}});
    Document doc = openDefault(source);
    ASSERT_NE(doc, nullptr);
    char *array = KTRNext(nullptr, 64, doc.get());
    ASSERT_NE(array, nullptr);
    char *string = KTRNext(array, 64, doc.get());
    ASSERT_NE(string, nullptr);
    ASSERT_EQ(string[0], 'S');
    std::string text;
    readWholeString(doc.get(), [&](const char *piece, uint32_t n) { text.append(piece, n); });
    // Every refill ends the buffered input at the first NUL, so the string
    // runs to the end of the input.
    EXPECT_EQ(text, "ab");
    EXPECT_EQ(KTRNext(array, 64, doc.get()), nullptr);
    EXPECT_EQ(KTRNext(nullptr, 64, doc.get()), nullptr);
    EXPECT_EQ(doc->balance, 1);  // the array was closed by the end of the input
    EXPECT_EQ(uint64_t(doc->bytesRead), source.size());
}

// ------------------------------------------------------------ long numbers

struct LongNumber {
    const char *name;
    std::vector<Segment> digits;  // the number's text between '[' and ']'
};

void PrintTo(const LongNumber &number, std::ostream *out) { *out << number.name; }

class HostileNumbers : public ::testing::TestWithParam<LongNumber> {};

std::vector<Segment> bracketed(const std::vector<Segment> &number)
{
    std::vector<Segment> segments{Segment{"[", 1}};
    segments.insert(segments.end(), number.begin(), number.end());
    segments.push_back(Segment{"]", 1});
    return segments;
}

// A record large enough to hold the whole number: it is converted whole.
TEST_P(HostileNumbers, ConvertedWholeWhenTheAreaHoldsThem)
{
    const LongNumber &number = GetParam();
    std::string text = Generated(number.digits).text();
    for (int reader = 0; reader < 4; ++reader) {
        SCOPED_TRACE(reader);
        Generated source(bracketed(number.digits));
        Document doc(_KTROpenDocument(hostile::generatedRead, &source, nullptr, 256 * 1024, 8));
        ASSERT_NE(doc, nullptr);
        char *array = KTRNext(nullptr, 64, doc.get());
        ASSERT_NE(array, nullptr);
        char *entry = KTRNext(array, 64, doc.get());
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(entry[0], 'N');
        switch (reader) {
        case 0:
            EXPECT_EQ(KTRDouble(doc.get()), std::strtod(text.c_str(), nullptr));
            break;
        case 1:
            EXPECT_EQ(KTRUInt64(doc.get()), std::strtoull(text.c_str(), nullptr, 0));
            break;
        case 2: {
            std::vector<char> buffer(text.size() + 1);
            EXPECT_EQ(KTRNumberText(buffer.data(), uint32_t(buffer.size()), doc.get()),
                      std::strlen(text.c_str()));
            break;
        }
        default: break;  // skipped by the next call
        }
        EXPECT_EQ(KTRNext(array, 64, doc.get()), nullptr);
        EXPECT_EQ(KTRNext(nullptr, 64, doc.get()), nullptr);
        // The integer reader consumes a fraction and an exponent too.
        EXPECT_EQ(doc->balance, 0);
    }
}

// The default record cannot hold the number: the walk stops with no room
// in every delivery, and no shorter number is returned for it.
TEST_P(HostileNumbers, LongerThanTheDefaultAreaStopsTheWalk)
{
    const LongNumber &number = GetParam();
    for (uint32_t chunk : {0u, 7u}) {
        SCOPED_TRACE(chunk);
        Generated source(bracketed(number.digits), chunk);
        Document doc = openDefault(source);
        ASSERT_NE(doc, nullptr);
        char *array = KTRNext(nullptr, 64, doc.get());
        ASSERT_NE(array, nullptr);
        char *entry = KTRNext(array, 64, doc.get());
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(entry[0], 'N');
        EXPECT_EQ(KTRDouble(doc.get()), 0.0);
        EXPECT_EQ(doc->top, nullptr);
        EXPECT_EQ(KTRNext(array, 64, doc.get()), nullptr);
        EXPECT_EQ(KTRNext(nullptr, 64, doc.get()), nullptr);
        EXPECT_GT(doc->balance, static_cast<int32_t>(doc->depth));
        EXPECT_EQ(KTRVerdict(doc.get()), KTR_NO_ROOM);
        EXPECT_EQ(KTRFault(doc.get()), KTR_FAULT_ROOM_NUMBER);
        EXPECT_EQ(KTRFaultOffset(doc.get()), 1u);  // where the number begins
    }
}

INSTANTIATE_TEST_SUITE_P(
    Digits, HostileNumbers,
    ::testing::Values(
        LongNumber{"Integer", {Segment{"1234567890", 10000}}},
        LongNumber{"LeadingZeros", {Segment{"0", 99999}, Segment{"1", 1}}},
        LongNumber{"Fraction", {Segment{"0.", 1}, Segment{"9876543210", 10000}}},
        LongNumber{"Exponent", {Segment{"1e", 1}, Segment{"0", 99990}, Segment{"300", 1}}}),
    [](const ::testing::TestParamInfo<LongNumber> &info) { return std::string(info.param.name); });



// Address space of size bytes whose pages repeat one 64 MiB block filled
// with fill: over 2 GiB of readable and writable bytes in 64 MiB of memory.
class RepeatedRegion {
public:
    static constexpr size_t kBlock = size_t(64) << 20;
    RepeatedRegion(size_t size, char fill) : size_((size + kBlock - 1) / kBlock * kBlock)
    {
        fd_ = memfd_create("ktjson-test", 0);
        if (fd_ < 0 || ftruncate(fd_, kBlock) != 0) return;
        void *base = mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base == MAP_FAILED) return;
        base_ = static_cast<char *>(base);
        for (size_t at = 0; at < size_; at += kBlock) {
            if (mmap(base_ + at, kBlock, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd_, 0) ==
                MAP_FAILED) {
                munmap(base_, size_);
                base_ = nullptr;
                return;
            }
        }
        memset(base_, fill, kBlock);
    }
    ~RepeatedRegion()
    {
        if (base_) munmap(base_, size_);
        if (fd_ >= 0) close(fd_);
    }
    char *data() const { return base_; }

private:
    size_t size_;
    int fd_ = -1;
    char *base_ = nullptr;
};

// The ready-made callbacks deliver at most INT32_MAX bytes a call, so a
// capacity above 2 GiB never turns their count negative (which the reader
// would take for the end of the input).
TEST(HostileCallbacks, CapacitiesAbove2GiBGiveAPositiveCount)
{
    const size_t size = (size_t(1) << 31) + RepeatedRegion::kBlock;
    RepeatedRegion text(size + RepeatedRegion::kBlock, 'a');
    RepeatedRegion destination(size, 'z');
    if (!text.data() || !destination.data()) GTEST_SKIP() << "no room for the mappings";
    EXPECT_EQ(KTRMemCallback(destination.data(), UINT32_MAX, 0, text.data()), INT32_MAX);
    EXPECT_EQ(destination.data()[0], 'a');
    EXPECT_EQ(KTRMemCallback(destination.data(), 0x80000001u, 5, text.data()), INT32_MAX);

    FILE *zeros = fopen("/dev/zero", "rb");
    ASSERT_NE(zeros, nullptr);
    EXPECT_EQ(KTRFileCallback(destination.data(), UINT32_MAX, 7, zeros), INT32_MAX);
    EXPECT_EQ(destination.data()[0], '\0');
    fclose(zeros);
}

} // namespace
