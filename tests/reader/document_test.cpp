// The reader's record: opening, closing, the ready-made callbacks and the
// refill that compacts the area.
#include <gtest/gtest.h>

#include <algorithm>

#include "internal.h"
#include "reader_support.h"

using namespace readertest;

namespace {

const uint32_t kHeader = static_cast<uint32_t>(KTR_HEADER_SIZE);
// A host block's last bytes hold the reader's own state.
const uint32_t kState = KTR_STATE_SIZE;

TEST(ReaderOpen, AllocatedBlockSizes) {
    struct Case {
        uint32_t size;
        // Size 0 selects 3072 bytes, a size under 568 is raised to 568, and a larger one is taken
        // as given.
        uint32_t blockSize;
    } cases[] = {{0, 3072}, {100, 568}, {567, 568}, {568, 568}, {600, 600}};
    for (const Case &c : cases) {
        Source source("");
        KTRDocument *doc = _KTROpenDocument(Source::Read, &source, nullptr, c.size, 32);
        ASSERT_NE(doc, nullptr) << c.size;
        // One byte behind the area is kept for the NUL at end. With an 80-byte header, a 3072-byte
        // block gives 3072 - 80 - 1 = 2991.
        EXPECT_EQ(doc->areaSize, c.blockSize - kHeader - 1) << c.size;
        EXPECT_EQ(doc->ownsRecord, 1);
        // The first read goes just behind the comma laid down for the first value.
        ASSERT_EQ(source.calls.size(), 1u);
        // The stack's floor is maxDepth + 1, here 33. The comma sits there, so input starts at 34
        // and the capacity shrinks by the same 34 bytes.
        EXPECT_EQ(source.calls[0].destination, doc->area + 32 + 2);
        EXPECT_EQ(source.calls[0].capacity, doc->areaSize - 32 - 2);
        EXPECT_EQ(source.calls[0].position, 0u);
        EXPECT_EQ(KTRCloseDocument(doc), 1);
    }
}

TEST(ReaderOpen, LaysDownBaseEntryAndComma) {
    Reader r("[1]", {}, 0, RecordFor(64), 8);
    KTRDocument *doc = r.doc;
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->areaSize, 64u);
    EXPECT_EQ(doc->ownsRecord, 0);
    EXPECT_EQ(doc->top, doc->area);
    EXPECT_STREQ(doc->area, "A");
    // With maxDepth 8 the comma lies at 8 + 1 = 9, the three bytes read fill 10 to 12, and end
    // rests on the NUL at 13. The comma is not part of the input, so bytesRead stays 3.
    EXPECT_EQ(doc->cursor, doc->area + 9);
    EXPECT_EQ(*doc->cursor, ',');
    EXPECT_EQ(doc->end, doc->area + 13);
    EXPECT_STREQ(doc->cursor, ",[1]");
    EXPECT_EQ(doc->bytesRead, 3u);
    EXPECT_EQ(doc->depth, 0u);
    EXPECT_EQ(doc->balance, 0);
    EXPECT_EQ(doc->keyEnd, nullptr);
    EXPECT_EQ(doc->savedChar, 0);
    EXPECT_EQ(doc->maxDepth, 8u);
    EXPECT_EQ(doc->userData, &r.source);
}

TEST(ReaderOpen, RefusesWhatCannotBeRead) {
    Source source("1");
    EXPECT_EQ(_KTROpenDocument(nullptr, &source, nullptr, 0, 32), nullptr);
    EXPECT_EQ(_KTROpenDocument(Source::Read, &source, nullptr, 0, 0), nullptr);
    // An allocated block too small for maxDepth is refused before allocating.
    EXPECT_EQ(_KTROpenDocument(Source::Read, &source, nullptr, 0, 3072 - kHeader - 3), nullptr);
    EXPECT_EQ(_KTROpenDocument(Source::Read, &source, nullptr, 0, 0xFFFFFFFFu), nullptr);

    // Host blocks: the area must be longer than maxDepth + 3 bytes, and a
    // refused open leaves every byte of the block as it was.
    struct Case {
        uint32_t size;
        uint32_t maxDepth;
        bool opens;
    } cases[] = {
        {0, 1, false},
        {kHeader - 1, 1, false},
        {kHeader + kState, 1, false},
        {kHeader + kState + 4, 1, false},
        {kHeader + kState + 5, 1, true},
        {kHeader + kState + 11, 8, false},
        {kHeader + kState + 12, 8, true},
        {kHeader + kState + 64, 0, false},
        {kHeader + kState + 64, 61, false},
        {kHeader + kState + 64, 60, true},
        {kHeader + kState + 64, 0xFFFFFFFFu, false},
        {kHeader + 64, 60, false},
    };
    for (const Case &c : cases) {
        Block block(c.size);
        std::vector<char> before(static_cast<const char *>(block.memory()),
                                 static_cast<const char *>(block.memory()) + c.size);
        Source s("[1]");
        KTRDocument *doc = _KTROpenDocument(Source::Read, &s, block.memory(), c.size, c.maxDepth);
        EXPECT_EQ(doc != nullptr, c.opens) << c.size << " " << c.maxDepth;
        if (doc) {
            EXPECT_EQ(doc->areaSize, c.size - kHeader - kState - 1);
            EXPECT_EQ(KTRCloseDocument(doc), 1);
        } else {
            EXPECT_TRUE(s.calls.empty());
            if (c.size) {
                EXPECT_EQ(0, memcmp(before.data(), block.memory(), c.size));
            }
        }
    }
    EXPECT_EQ(KTRCloseDocument(nullptr), 0);
}

TEST(ReaderOpen, SmallestAreaReadsOneByteAtATime) {
    // maxDepth 1: no value can be read, but the open and close work.
    Reader one("[1]", {}, 0, kHeader + kState + 5, 1);
    ASSERT_NE(one.doc, nullptr);
    EXPECT_EQ(KTRNext(nullptr, 64, one.doc), nullptr);
    EXPECT_GT(one.doc->balance, 0);

    // maxDepth 2 with the smallest area: a top-level number fills it, and
    // with no room to see the byte after it, the walk stops rather than
    // guess that it ends there. One byte more and it is read.
    Reader two("7", {}, 0, kHeader + kState + 6, 2);
    ASSERT_NE(two.doc, nullptr);
    EXPECT_EQ(Walk(two.doc, ReadingValues()), "N=0 NULL");
    EXPECT_EQ(KTRVerdict(two.doc), KTR_NO_ROOM);
    EXPECT_EQ(KTRFault(two.doc), KTR_FAULT_ROOM_NUMBER);
    EXPECT_EQ(two.doc->balance, 2);
    Reader roomy("7", {}, 0, kHeader + kState + 7, 2);
    EXPECT_EQ(Walk(roomy.doc, ReadingValues()), "N=7 NULL");
    EXPECT_EQ(roomy.doc->balance, 0);
    EXPECT_EQ(KTRVerdict(roomy.doc), KTR_ENDED);
}

TEST(ReaderOpen, EmptySource) {
    // A callback may report the end with 0 or a failure with -1; the reader treats both as the end
    // of the input.
    for (int32_t endResult : {0, -1}) {
        Source source("");
        source.endResult = endResult;
        KTRDocument *doc = _KTROpenDocument(Source::Read, &source, nullptr, 0, 32);
        ASSERT_NE(doc, nullptr);
        // A null readCallback is the record's mark for exhausted input. It keeps KTRNext and the
        // close from calling the source again, which the call count of 1 below confirms.
        EXPECT_EQ(doc->readCallback, nullptr);
        EXPECT_EQ(doc->bytesRead, 0u);
        EXPECT_EQ(doc->end, doc->area + 34);
        EXPECT_EQ(KTRNext(nullptr, 64, doc), nullptr);
        EXPECT_EQ(doc->balance, 0);
        // A null top marks a finished walk, after which KTRNext has nothing more to return.
        EXPECT_EQ(doc->top, nullptr);
        KTRCloseDocument(doc);
        EXPECT_EQ(source.calls.size(), 1u);
        EXPECT_FALSE(source.calledAfterEnd);
    }
}

TEST(ReaderRefill, CompactsDownToTheFloorAndReadsBehind) {
    Reader r("12345", {2}, 0, RecordFor(64), 4);
    KTRDocument *doc = r.doc;
    EXPECT_STREQ(doc->cursor, ",12");
    // Everything buffered is consumed: the next refill starts at the floor.
    doc->cursor = doc->end;
    // The result is the number of bytes added. The first read took "12", so the remaining "345"
    // arrives at position 2, the count of bytes read so far.
    EXPECT_EQ(ktpull::RefillBuffer(doc), 3);
    EXPECT_EQ(doc->cursor, doc->area + 5);
    EXPECT_STREQ(doc->cursor, "345");
    ASSERT_EQ(r.source.calls.size(), 2u);
    EXPECT_EQ(r.source.calls[1].destination, doc->area + 5);
    EXPECT_EQ(r.source.calls[1].capacity, 64u - 5);
    EXPECT_EQ(r.source.calls[1].position, 2u);
    // Unread bytes move down whole; a cursor past the end counts as at it.
    doc->cursor = doc->area + 6;
    // Skipping the '3' leaves "45" to move from 6 down to the floor at 5. The callback then has
    // nothing to add, so the result is -1 although unread bytes remain in the buffer.
    EXPECT_EQ(ktpull::RefillBuffer(doc), -1);
    EXPECT_STREQ(doc->cursor, "45");
    EXPECT_EQ(doc->cursor, doc->area + 5);
    EXPECT_EQ(doc->readCallback, nullptr);
    EXPECT_EQ(doc->bytesRead, 5u);
    doc->cursor = doc->end + 1;
    EXPECT_EQ(ktpull::RefillBuffer(doc), -1);
    EXPECT_EQ(doc->cursor, doc->end);
    // The open, the read of "345" and the read that met the end make three calls; the last refill
    // found readCallback null and made none.
    EXPECT_EQ(r.source.calls.size(), 3u);
    EXPECT_FALSE(r.source.calledAfterEnd);
    EXPECT_TRUE(r.source.positionsRight);
    EXPECT_EQ(ktpull::RefillBuffer(nullptr), -1);
}

TEST(ReaderRefill, NoRoomReadsNothing) {
    Reader r(std::string(100, '7'), {}, 0, RecordFor(64), 8);
    KTRDocument *doc = r.doc;
    // Input starts at 8 + 2 = 10, so the first read takes 54 of the 100 digits and fills the area
    // to its limit.
    EXPECT_EQ(doc->end, doc->area + 64);
    size_t calls = r.source.calls.size();
    // The cursor is already at the floor, so compaction frees nothing. The result 0 means no room,
    // unlike -1 for the end, and the callback must stay set because the source still has data.
    EXPECT_EQ(ktpull::RefillBuffer(doc), 0);
    EXPECT_EQ(r.source.calls.size(), calls);
    EXPECT_NE(doc->readCallback, nullptr);
}

TEST(ReaderRefill, FailingCallbackEndsTheInput) {
    Reader r("[1", {2}, 0);
    // This is set after the open, so the first read of two bytes succeeds and only the refill
    // meets the failure.
    r.source.endResult = -1;
    KTRDocument *doc = r.doc;
    char *end = doc->end;
    doc->cursor = doc->end;
    EXPECT_EQ(ktpull::RefillBuffer(doc), -1);
    // The callback's -1 must not be added to the count, which would give 1 and a wrong position.
    EXPECT_EQ(doc->bytesRead, 2u);
    EXPECT_EQ(doc->readCallback, nullptr);
    EXPECT_EQ(*doc->end, '\0');
    // Compaction may move end down, so it is only required not to lie above its old place.
    EXPECT_LE(doc->end, end);
}

TEST(ReaderRefill, NulEndsTheBufferedInput) {
    // Bytes behind a NUL are dropped; reading goes on with the next bytes.
    struct Case {
        std::string text;
        std::vector<uint32_t> chunks;
        const char *walk;
        int32_t balance;
    } cases[] = {
        {std::string("[1,\0,2,3]", 9), {}, "A N=1 NULL NULL", 1},
        {std::string("[1,\0,2,3]", 9), {6}, "A N=1 N=3 NULL NULL", 0},
        {std::string("\0abc7", 5), {4}, "N=7 NULL", 0},
        {std::string("\0\0\0[2]", 6), {1, 1, 1}, "A N=2 NULL NULL", 0},
    };
    // The first case loses its closing bracket behind the NUL, so the array stays open and balance
    // is 1. With a first read of 6 bytes only ",2" is lost, and ",3]" from the next read still
    // closes the array. The lengths are given explicitly because a C string would stop at the NUL.
    for (const Case &c : cases) {
        Reader r(c.text, c.chunks, 0, RecordFor(64), 8);
        EXPECT_EQ(Walk(r.doc, ReadingValues()), c.walk) << Printable(c.text.data(), c.text.size());
        EXPECT_EQ(r.doc->balance, c.balance);
    }
}

TEST(ReaderRefill, CompactionStopsAtTheFirstNul) {
    // Long runs move down in one pass that also finds the NUL: wherever the
    // NUL lies (or none but the one at end), the same bytes arrive at the floor.
    for (size_t nulAt : {size_t(0), size_t(1), size_t(1023), size_t(1024), size_t(1025),
                         size_t(2500), size_t(4000)}) {
        std::string text;
        // The letters repeat every 26 bytes, so a run moved to a slightly wrong place no longer
        // compares equal.
        for (size_t i = 0; i < 4000; ++i) text += char('a' + i % 26);
        if (nulAt < text.size()) text[nulAt] = '\0';
        Reader r(text, {}, 0, RecordFor(8192), 8);
        KTRDocument *doc = r.doc;
        char *floor = doc->cursor;     // the comma of the open
        char *text0 = doc->cursor + 1;  // where the first read went
        // Three bytes count as consumed, so a NUL at 1024 leaves 1021 bytes and one at 4000, the
        // text's own end, leaves 3997. A NUL within the first three leaves none, and the cursor is
        // then set on it.
        size_t expected = nulAt < 3 ? 0 : std::min(nulAt, text.size()) - 3;
        doc->cursor = text0 + (nulAt < 3 ? nulAt : 3);
        // The first read had room for all 4000 bytes, so this refill only compacts and then learns
        // that the source is at its end.
        EXPECT_EQ(ktpull::RefillBuffer(doc), -1);
        EXPECT_EQ(doc->cursor, floor) << nulAt;
        EXPECT_EQ(static_cast<size_t>(doc->end - doc->cursor), expected) << nulAt;
        EXPECT_EQ(*doc->end, '\0');
        EXPECT_EQ(std::string(doc->cursor, expected), text.substr(3, expected)) << nulAt;
    }
}

TEST(ReaderRefill, OneBytePerCallKeepsTheInputContiguous) {
    Reader r("[1, 22, \"abc\", {\"k\": true}]", {}, 1, RecordFor(64), 8);
    KTRDocument *doc = r.doc;
    std::vector<std::string> seen;
    char *entry = KTRNext(nullptr, 64, doc);
    ASSERT_NE(entry, nullptr);
    while (char *child = KTRNext(entry, 64, doc)) {
        // After each step the buffered bytes must still end in a NUL and the cursor must not have
        // passed it, however often the input was moved.
        EXPECT_EQ(*doc->end, '\0');
        EXPECT_LE(doc->cursor, doc->end);
        seen.push_back(child);
    }
    // The object's own member does not appear: asking for the array's next child skips whatever is
    // left inside the object.
    EXPECT_EQ(Join(seen), "N N S O");
    EXPECT_TRUE(r.source.positionsRight);
    // The last call is left out because it may be the one that reports the end.
    for (size_t i = 1; i + 1 < r.source.calls.size(); ++i) EXPECT_EQ(r.source.calls[i].result, 1);
}

TEST(ReaderClose, DrainsTheSourceAndKeepsHostBlocks) {
    std::string text(10000, ' ');
    text[0] = '1';
    Source source(text, {}, 0);
    Block block(RecordFor(64));
    KTRDocument *doc = _KTROpenDocument(Source::Read, &source, block.memory(),
                                        static_cast<uint32_t>(block.size()), 8);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(KTRCloseDocument(doc), 1);
    // Nothing was walked, yet the close reads the source to its end, so a host's stream is left
    // behind the document and not in its middle.
    EXPECT_EQ(source.delivered, text.size());
    EXPECT_TRUE(source.positionsRight);
    EXPECT_FALSE(source.calledAfterEnd);
    for (const Source::Call &call : source.calls) {
        if (&call != &source.calls.front()) {
            // The stack is no longer needed while closing, so each of these reads may use the
            // whole area; the open's read had only 54 bytes.
            EXPECT_EQ(call.capacity, 64u);
        }
    }
}

TEST(ReaderCallbacks, FileRemovesByteOrderMarkAtTheStartOnly) {
    struct Case {
        std::string content;
        uint32_t capacity;
        uint32_t position;
        std::string delivered;
    } cases[] = {
        {"\xEF\xBB\xBF[1]", 100, 0, "[1]"},
        {"\xEF\xBB\xBF", 100, 0, ""},
        {"\xEF\xBB\xBF[1]", 100, 5, "\xEF\xBB\xBF[1]"},
        // A read that held only the mark is repeated; a second mark is text.
        {"\xEF\xBB\xBF\xEF\xBB\xBFx", 3, 0, "\xEF\xBB\xBF"},
        {"\xEF\xBB\xBF\xEF\xBB\xBFx", 100, 0, "\xEF\xBB\xBFx"},
        {"[1]", 2, 0, "[1"},
    };
    for (const Case &c : cases) {
        FILE *f = tmpfile();
        ASSERT_NE(f, nullptr);
        fwrite(c.content.data(), 1, c.content.size(), f);
        rewind(f);
        char buffer[128] = {0};
        int32_t n = KTRFileCallback(buffer, c.capacity, c.position, f);
        EXPECT_EQ(std::string(buffer, n > 0 ? n : 0), c.delivered);
        fclose(f);
    }
    char buffer[4];
    EXPECT_EQ(KTRFileCallback(buffer, 4, 0, nullptr), 0);
}

TEST(ReaderCallbacks, FileDocument) {
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    fputs("\xEF\xBB\xBF{\"a\": [1, 2]}", f);
    rewind(f);
    KTRDocument *doc = _KTROpenDocument(KTRFileCallback, f, nullptr, 0, 32);
    EXPECT_EQ(Walk(doc, ReadingValues()), "O Aa N=1 N=2 NULL NULL NULL");
    EXPECT_EQ(doc->balance, 0);
    // The file holds 16 bytes, but the mark's three are removed before the reader counts them.
    EXPECT_EQ(doc->bytesRead, 13u);
    // The close may still read from the file, so it has to come before fclose.
    KTRCloseDocument(doc);
    fclose(f);
}

// KTRFileCallback three bytes at a time.
int32_t ThreeBytesOfFile(void *destination, uint32_t capacity, uint32_t position, void *file) {
    return KTRFileCallback(destination, capacity < 3 ? capacity : 3, position, file);
}

TEST(ReaderCallbacks, PositionStopsAtTheLimitInsteadOfWrapping) {
    // A file read past 4 GiB: the position passed on stops at UINT32_MAX,
    // so a byte-order mark just past 4 GiB is text, and the 64-bit count
    // goes on. (The reader is placed 4 GiB on by hand: reading them is slow.)
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    fputs("[\"axyz\xEF\xBB\xBF" "b\"]", f);
    rewind(f);
    KTRDocument *doc = _KTROpenDocument(ThreeBytesOfFile, f, nullptr, 600, 32);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->bytesRead, 3u);
    const uint64_t skipped = (uint64_t(1) << 32) - 3;  // xyz then ends at 4 GiB
    doc->bytesRead = static_cast<uint32_t>(skipped);
    ktpull::StateOf(doc)->delivered = skipped;
    char *array = KTRNext(nullptr, 64, doc);
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(Entry(KTRNext(array, 64, doc)), "S");
    EXPECT_EQ(ReadString(doc), "axyz\xEF\xBB\xBF" "b");
    EXPECT_EQ(doc->bytesRead, UINT32_MAX);
    EXPECT_EQ(KTRNext(array, 64, doc), nullptr);
    EXPECT_EQ(KTRNext(nullptr, 64, doc), nullptr);
    EXPECT_EQ(KTRVerdict(doc), KTR_ENDED);
    EXPECT_EQ(KTRConsumed(doc), skipped + 9);
    KTRCloseDocument(doc);
    fclose(f);
}

TEST(ReaderCallbacks, Memory) {
    char buffer[8] = {0};
    char text[] = "abc";
    EXPECT_EQ(KTRMemCallback(buffer, 2, 0, text), 2);
    EXPECT_EQ(std::string(buffer, 2), "ab");
    // The position is an offset into the text: two bytes are asked for at 2, but only the c lies
    // before the NUL.
    EXPECT_EQ(KTRMemCallback(buffer, 2, 2, text), 1);
    EXPECT_EQ(buffer[0], 'c');
    EXPECT_EQ(KTRMemCallback(buffer, 2, 3, text), 0);
    EXPECT_EQ(KTRMemCallback(buffer, 2, 0, nullptr), 0);

    // A long text reads through a small area in one pass.
    std::string big = "[";
    for (int i = 0; i < 20000; ++i) big += "1,";
    big += "2]";
    // The text is 1 + 40000 + 2 = 40003 bytes, far more than the block holds, so the input is
    // compacted and refilled many times.
    KTRDocument *doc = _KTROpenDocument(KTRMemCallback, &big[0], nullptr, 600, 16);
    char *array = KTRNext(nullptr, 64, doc);
    ASSERT_NE(array, nullptr);
    int count = 0;
    while (KTRNext(array, 64, doc)) ++count;
    EXPECT_EQ(count, 20001);
    // The top level must be asked once more after the array's end before balance can be taken as
    // final.
    EXPECT_EQ(KTRNext(nullptr, 64, doc), nullptr);
    EXPECT_EQ(doc->balance, 0);
    EXPECT_EQ(doc->bytesRead, big.size());
    KTRCloseDocument(doc);
}

} // namespace
