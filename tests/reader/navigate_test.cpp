// Walking documents with KTRNext: what each call returns and what balance
// says afterwards, under several record sizes and every read size.
#include <gtest/gtest.h>

#include "internal.h"
#include "reader_support.h"

using namespace readertest;

namespace {

struct WalkCase {
    std::string document;
    std::string expected;
    int32_t balance;
    int walkLevels = 1000;
    std::vector<int> childLimit = {};
    uint32_t maxKeyLength = 64;
    bool readValues = false;
    uint32_t maxDepth = 8;
};

std::vector<WalkCase> WalkCases() {
    const std::string doc = "{\"a\":[1,\"x\"],\"b\":true}";
    std::string longKey = "{\"" + std::string(4000, 'k') + "\":5}";
    std::string longString = "[\"" + std::string(5000, 's') + "\", 1]";
    return {
        {doc, "O Aa N S NULL Tb NULL NULL", 0},
        {doc, "O Aa N=1 S=x NULL Tb=1 NULL NULL", 0, 1000, {}, 64, true},
        {doc, "O Aa Tb NULL NULL", 0, 1},
        {doc, "O NULL", 0, 0},
        {"[[1,2],3]", "A A N N NULL NULL", 0, 1000, {-1, -1, 1}},
        {"1, 2", "N N NULL", 0},
        {"[1],[2]", "A A NULL", 0, 0},
        {"1 2", "N NULL", 0},
        {"1 23", "N NULL", -1},
        {"{} {}", "O NULL NULL", -1},
        {"[1,2]x", "A NULL", 0, 0},
        {"", "NULL", 0},
        {" \n\t ", "NULL", 0},
        {"{\"abcdef\":1}", "O Nab NULL NULL", 0, 1000, {}, 2},
        {"{\"k\":{\"m\":1}}", "O Ok Nm NULL NULL NULL", 0},
        {longKey, "O Nkkkkkkkkkk NULL NULL", 0, 1000, {}, 10},
        {longKey, "O Nkkkkkkkkkk=5 NULL NULL", 0, 1000, {}, 10, true},
        {"{\"a\",\"b\":1}", "O Nb NULL NULL", 0},
        {"{\"a\":*}", "O ?a NULL NULL", 2},
        {"{1:2}", "O NULL NULL", -1},
        {"[1 2]", "A N NULL NULL", 1},
        {"[1,2", "A N N NULL NULL", 1},
        {"[1}", "A N NULL NULL", 0},
        {"[]", "A NULL NULL", 0},
        {"{}", "O NULL NULL", 0},
        {"[1,]", "A N NULL NULL", 0},
        {"[,1]", "A N NULL NULL", 0},
        {"{,\"a\":1}", "O Na NULL NULL", 0},
        {"{\"a\":1,,\"b\":2}", "O Na Nb NULL NULL", 0},
        {"5", "N NULL", 0, 1000, {}, 64, false, 2},
        {"[]", "A NULL NULL", 2, 1000, {}, 64, false, 2},
        {longString, "A S N NULL NULL", 0},
        {"[\"a\\\"b\\\\\", \"\\\\\", 2]", "A S S N NULL NULL", 0},
        {"[1 # c\n, 2]", "A N NULL NULL", -1},
        {"[ # c\n 1, # d\n 2]", "A N N NULL NULL", 0},
        {"{\"a\":{\"b\":[1,{\"c\":2}]},\"d\":3}", "O Oa Nd NULL NULL", 0, 1},
        {"[tru3, nil, -7]", "A T=1 0=1 N=-7 NULL NULL", 0, 1000, {}, 64, true},
        // Keys decode like strings, whatever the read size; a decoded NUL ends one.
        {"{\"a\\u00e9b\":1,\"\\uD83D\\uDE00\":2}", "O Na\\C3\\A9b N\\F0\\9F\\98\\80 NULL NULL", 0},
        {"{\"\\u00e9\\u00e9\\u00e9\":1}", "O N\\C3\\A9\\C3 NULL NULL", 0, 1000, {}, 3},
        {"{\"ab\\u0000cd\":1}", "O Nab NULL NULL", 0},
        {"{\"\\n\\t\":[]}", "O A\\0A\\09 NULL NULL NULL", 0},
        {"[[[[[[1]]]]]]", "A A A A A A N NULL NULL NULL NULL NULL NULL NULL", 0},
        {"[[[[[[[1]]]]]]]", "A A A A A A A NULL NULL NULL NULL NULL NULL NULL NULL", 8},
    };
}

// Bytes between a string's closing quote and the next delimiter are dropped
// only as far as they are buffered, so these read as shown when the source
// delivers them whole.
std::vector<WalkCase> WholeOnlyCases() {
    return {
        {"{\"a\" 1}", "O NULL NULL", 0},
        {"{\"k\":\"v\" x, \"m\":1}", "O Sk Nm NULL NULL", 0},
        {"[\"x\" junk, 2]", "A S=x N=2 NULL NULL", 0, 1000, {}, 64, true},
    };
}

void CheckWalks(const std::vector<WalkCase> &cases, uint32_t lastChunk) {
    for (const WalkCase &c : cases) {
        for (uint32_t record : {0u, RecordFor(64), RecordFor(200)}) {
            for (uint32_t chunk = 0; chunk <= lastChunk; ++chunk) {
                SCOPED_TRACE(Printable(c.document.data(), std::min<size_t>(c.document.size(), 60)) +
                             " record " + std::to_string(record) + " chunk " +
                             std::to_string(chunk));
                Reader r(c.document, {}, chunk, record, c.maxDepth);
                ASSERT_NE(r.doc, nullptr);
                WalkPolicy policy;
                policy.maxKeyLength = c.maxKeyLength;
                policy.readValues = c.readValues;
                policy.walkLevels = c.walkLevels;
                policy.childLimit = c.childLimit;
                EXPECT_EQ(Walk(r.doc, policy), c.expected);
                EXPECT_EQ(r.doc->balance, c.balance);
                EXPECT_EQ(r.doc->top, nullptr);
                EXPECT_EQ(KTRNext(nullptr, 64, r.doc), nullptr);
                EXPECT_TRUE(r.source.positionsRight);
                EXPECT_FALSE(r.source.calledAfterEnd);
            }
        }
    }
}

TEST(ReaderNavigate, WalksUnderEveryChunkingAndRecordSize) { CheckWalks(WalkCases(), 31); }

TEST(ReaderNavigate, MalformedWalksDeliveredWhole) { CheckWalks(WholeOnlyCases(), 0); }

TEST(ReaderNavigate, AbandonedContainersAndUnreadPieces) {
    // The host stops reading a string after its first piece and walks on.
    std::string text = "[\"" + std::string(100, 'a') + "\\n" + std::string(100, 'b') + "\", [1, 2], 3]";
    Reader r(text, {}, 7, RecordFor(64), 8);
    char *array = KTRNext(nullptr, 64, r.doc);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(Entry(KTRNext(array, 64, r.doc)), "S");
    int32_t complete = 1;
    KTRStringEx(&complete, nullptr, r.doc);
    EXPECT_EQ(complete, 0);
    char *inner = KTRNext(array, 64, r.doc);
    EXPECT_EQ(Entry(inner), "A");
    EXPECT_EQ(Entry(KTRNext(inner, 64, r.doc)), "N");
    // Leave the inner array for the outer one: its rest is skipped.
    EXPECT_EQ(Entry(KTRNext(array, 64, r.doc)), "N");
    EXPECT_EQ(KTRInt32(r.doc), 3);
    EXPECT_EQ(KTRNext(array, 64, r.doc), nullptr);
    EXPECT_EQ(KTRNext(nullptr, 64, r.doc), nullptr);
    EXPECT_EQ(r.doc->balance, 0);

    // A piece ended by a cut escape, then abandoned: the saved backslash
    // is put back and the rest of the string skipped.
    Reader cut("[\"ab\\u00e9cd\", 4]", {2, 5, 1, 1});
    array = KTRNext(nullptr, 64, cut.doc);
    EXPECT_EQ(Entry(KTRNext(array, 64, cut.doc)), "S");
    KTRStringEx(&complete, nullptr, cut.doc);
    EXPECT_EQ(complete, 0);
    EXPECT_EQ(cut.doc->savedChar, '\\');
    EXPECT_EQ(Entry(KTRNext(array, 64, cut.doc)), "N");
    EXPECT_EQ(cut.doc->savedChar, 0);
    EXPECT_EQ(KTRInt32(cut.doc), 4);
    EXPECT_EQ(KTRNext(array, 64, cut.doc), nullptr);
    EXPECT_EQ(cut.doc->balance, 0);
}

TEST(ReaderNavigate, KeyCaptureIsProtectedWhileItsValueIsPushed) {
    // With a key waiting, the value's entry takes over the key's bytes.
    Reader r("{\"ab\" :  \n 12}", {}, 1, RecordFor(64), 8);
    char *object = KTRNext(nullptr, 64, r.doc);
    char *member = KTRNext(object, 64, r.doc);
    EXPECT_EQ(Entry(member), "Nab");
    EXPECT_EQ(member, object + 2);
    EXPECT_EQ(r.doc->keyEnd, nullptr);
    EXPECT_EQ(KTRInt32(r.doc), 12);
    EXPECT_EQ(KTRNext(object, 64, r.doc), nullptr);
    EXPECT_EQ(r.doc->balance, 0);
}

TEST(ReaderNavigate, SkippingWithoutRoomFinishesTheWalk) {
    // The stack leaves no room to read the string being skipped: the walk
    // ends instead of looping, and balance shows it was cut short.
    Reader r("[\"abcdef\", 1]", {}, 0, RecordFor(64), 8);
    char *array = KTRNext(nullptr, 64, r.doc);
    ASSERT_EQ(Entry(KTRNext(array, 64, r.doc)), "S");
    // A waiting key up to the limit, and all buffered input consumed.
    r.doc->keyEnd = r.doc->area + r.doc->areaSize;
    r.doc->cursor = r.doc->end = r.doc->keyEnd;
    *r.doc->end = '\0';
    EXPECT_EQ(KTRNext(array, 64, r.doc), nullptr);
    EXPECT_EQ(r.doc->top, nullptr);
    EXPECT_GT(r.doc->balance, 0);
}

TEST(ReaderNavigate, ReadingWithoutRoomStopsTheWalk) {
    Reader r("[\"abcdef\", 1]", {}, 0, RecordFor(64), 8);
    char *array = KTRNext(nullptr, 64, r.doc);
    ASSERT_EQ(Entry(KTRNext(array, 64, r.doc)), "S");
    r.doc->keyEnd = r.doc->area + r.doc->areaSize;
    r.doc->cursor = r.doc->end = r.doc->keyEnd;
    *r.doc->end = '\0';
    int32_t complete = 0;
    uint32_t length = 9;
    // No piece at all rather than an empty string taken for the whole.
    char *piece = KTRStringEx(&complete, &length, r.doc);
    EXPECT_EQ(piece, nullptr);
    EXPECT_EQ(complete, 1);
    EXPECT_EQ(r.doc->top, nullptr);
    EXPECT_GT(r.doc->balance, static_cast<int32_t>(r.doc->depth));
    EXPECT_EQ(KTRVerdict(r.doc), KTR_NO_ROOM);
    EXPECT_EQ(KTRFault(r.doc), KTR_FAULT_ROOM_STRING);
}

// The entries lie back to back from the area's start up to top, and below
// the cursor.
void ExpectStackSound(const KTRDocument *doc) {
    if (!doc->top) return;
    const char *p = doc->area;
    uint32_t entries = 0;
    while (p < doc->top) {
        p += strlen(p) + 1;
        ++entries;
    }
    EXPECT_EQ(p, doc->top) << "a gap or overlap in the stack";
    EXPECT_EQ(entries, doc->depth);
    EXPECT_LE(doc->top + strlen(doc->top) + 1, doc->cursor);
}

// A container handle the host walks after a value function closed it: every
// push still lands at the stack end, so nothing overwrites unread input.
TEST(ReaderNavigate, StaleContainerHandlesPushAtTheStackEnd) {
    struct Case {
        std::string document;
        uint32_t maxDepth;
        std::vector<uint32_t> chunks;
        std::string expected;
        int32_t balance;
    } cases[] = {
        // The stale handle's call pushes the inner array at the stack end
        // and its 5 behind it, skips them and ends at the inner ']'; the
        // outer ']' then closes the object.
        {"{\"ab\":[1,[5]]}", 8, {}, "O Aab N 1 0 NULL NULL NULL", 0},
        {"{\"kkkkkkkkkk\":[1,[5,6,7,8,9]],\"x\":7}", 4, {17},
         "O Akkkkkkkkkk N 1 0 NULL NULL S NULL", -1},
    };
    for (const Case &c : cases) {
        for (uint32_t rest = 0; rest <= 31; ++rest) {
            SCOPED_TRACE(c.document + " rest " + std::to_string(rest));
            // An area of 119 bytes whatever the header's size on this target.
            Reader r(c.document, c.chunks, rest, static_cast<uint32_t>(KTR_HEADER_SIZE) + 120 + KTR_STATE_SIZE, c.maxDepth);
            ASSERT_EQ(r.doc->areaSize, 119u);
            std::vector<std::string> trace;
            auto next = [&](char *container) {
                char *entry = KTRNext(container, 64, r.doc);
                trace.push_back(Entry(entry));
                ExpectStackSound(r.doc);
                return entry;
            };
            auto int32 = [&]() {
                trace.push_back(std::to_string(KTRInt32(r.doc)));
                ExpectStackSound(r.doc);
            };
            char *object = next(nullptr);
            char *array = next(object);
            next(array);
            int32();
            int32();  // the array's entry is on top: popped, nothing read
            next(array);
            next(object);
            while (next(nullptr)) {
            }
            EXPECT_EQ(Join(trace), c.expected);
            EXPECT_EQ(r.doc->balance, c.balance);
        }
    }
}

TEST(ReaderNavigate, NullAndFinished) {
    EXPECT_EQ(KTRNext(nullptr, 64, nullptr), nullptr);
    EXPECT_EQ(ktpull::SkipString(nullptr), 1);
    Reader r("[1]");
    EXPECT_EQ(Walk(r.doc), "A N NULL NULL");
    KTRDocument before = *r.doc;
    EXPECT_EQ(KTRNext(nullptr, 64, r.doc), nullptr);
    EXPECT_EQ(memcmp(&before, r.doc, sizeof before), 0);
}

} // namespace
