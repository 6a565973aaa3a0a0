// What the reader tells the host: its verdict, the first fault and where it
// was found, the bytes consumed and the top-level values completed, and
// whole keys. Every case is read whole, in reads of 1 to 31 bytes and cut
// at random, and gives the same answer each way.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "reader_support.h"

using namespace readertest;

namespace {

// Delivers the text in reads of random size up to most (0: whole), or of
// exactly chunk bytes.
struct CutSource {
    std::string text;
    uint32_t chunk = 0;
    bool random = false;
    std::mt19937 rng{7};
    size_t at = 0;
    int32_t endResult = 0;

    static int32_t Read(void *destination, uint32_t capacity, uint32_t, void *self) {
        CutSource *s = static_cast<CutSource *>(self);
        size_t n = s->text.size() - s->at;
        if (n == 0) return s->endResult;
        if (n > capacity) n = capacity;
        if (s->random) {
            n = std::min<size_t>(n, 1 + s->rng() % 17);
        } else if (s->chunk && n > s->chunk) {
            n = s->chunk;
        }
        memcpy(destination, s->text.data() + s->at, n);
        s->at += n;
        return static_cast<int32_t>(n);
    }
};

struct Outcome {
    std::string trace;
    int32_t verdict;
    int32_t fault;
    uint64_t offset;
    uint64_t consumed;
    uint64_t values;
    int32_t balance;
    uint32_t depth;
    std::string description;
};

// Walks everything, reading every value; keys are shown whole.
void WalkAll(KTRDocument *doc, char *container, std::vector<std::string> &trace, uint32_t maxKey) {
    for (;;) {
        char *entry = KTRNext(container, maxKey, doc);
        if (!entry) {
            trace.push_back(")");
            return;
        }
        std::string item(1, entry[0]);
        uint32_t keyLength = KTRKeyLength(entry, doc);
        if (keyLength || (container && container[0] == 'O'))
            item += "[" + Printable(entry + 1, keyLength) + "]";
        if (entry[0] == 'A' || entry[0] == 'O') {
            trace.push_back(item);
            WalkAll(doc, entry, trace, maxKey);
            if (!doc->top) return;
            continue;
        }
        if (entry[0] == 'S') {
            std::string s = ReadString(doc);
            item += "=" + Printable(s.data(), s.size());
        } else if (entry[0] == 'N') {
            char text[64];
            uint32_t length = KTRNumberText(text, sizeof text, doc);
            item += "=" + std::string(KTRNegative(doc) ? "-" : "") + text;
            if (length >= sizeof text) item += "...";
        } else if (entry[0] != '?') {
            item += KTRBoolean(doc) ? "=1" : "=0";
        }
        trace.push_back(item);
        if (!container) continue;
    }
}

Outcome Read(const std::string &text, int how, uint32_t record, uint32_t maxDepth, uint32_t flags = 0,
             uint32_t maxKey = 100000, int32_t endResult = 0) {
    CutSource source;
    source.text = text;
    source.endResult = endResult;
    if (how < 0) {
        source.random = true;
        source.rng.seed(static_cast<uint32_t>(-how));
    } else {
        source.chunk = static_cast<uint32_t>(how);
    }
    std::unique_ptr<Block> block;
    if (record) block.reset(new Block(record));
    KTRDocument *doc = _KTROpenDocumentEx(CutSource::Read, &source, block ? block->memory() : nullptr,
                                          record, maxDepth, flags);
    Outcome o{};
    if (!doc) {
        o.trace = "no open";
        return o;
    }
    std::vector<std::string> trace;
    WalkAll(doc, nullptr, trace, maxKey);
    o.trace = Join(trace);
    o.verdict = KTRVerdict(doc);
    o.fault = KTRFault(doc);
    o.offset = KTRFaultOffset(doc);
    o.consumed = KTRConsumed(doc);
    o.values = KTRValues(doc);
    o.balance = doc->balance;
    o.depth = doc->depth;
    char words[160];
    uint32_t length = KTRFaultDescription(doc, words, sizeof words);
    o.description = std::string(words, std::min<size_t>(length, sizeof words - 1));
    KTRCloseDocument(doc);
    return o;
}

// The ways a source may cut a text: whole, reads of 1 to 31 bytes, random.
std::vector<int> Cuts() {
    std::vector<int> cuts;
    for (int chunk = 0; chunk <= 31; ++chunk) cuts.push_back(chunk);
    for (int seed = 1; seed <= 8; ++seed) cuts.push_back(-seed);
    return cuts;
}

std::string Nested(int levels, size_t keyLength, const std::string &inner) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "{\"" + std::string(keyLength, 'a' + i % 26) + "\":";
    text += inner;
    for (int i = 0; i < levels; ++i) text += "}";
    return text;
}

// Lost data reported as success, each from a first try: where the area can
// hold the text the values are read whole; where it cannot, the walk stops
// with no room, balance above depth, and every value before the stop is
// the one the text holds.
TEST(ReaderVerdict, NothingLostAtTheAreaEdge) {
    struct Case {
        const char *name;
        std::string text;
        uint32_t maxDepth;
        std::vector<uint32_t> areas;  // host areas; 0: the default allocated block
    } cases[] = {
        {"open containers' keys fill the area", Nested(80, 200, "[1,2,\"end\"]"), 100, {0, 20000}},
        {"nine nested keys of 330 bytes", Nested(9, 330, "[1]"), 64, {0, 4000}},
        {"a number longer than the room", "12345", 8, {12, 13, 14, 15, 16, 20}},
        {"a long number with an exponent", std::string(3000, '7') + "e5", 8, {0, 4000}},
        {"a surrogate pair near the end of the room", "[\"\\ud83d\\ude00\"]", 8,
         {16, 17, 18, 19, 20, 21, 22, 23, 24}},
        {"a key cut by the area", "{\"" + std::string(600, 'k') + "\":1}", 4, {300, 700}},
        {"an escape the area cannot hold", "\"ab\\u0041cd\"", 2, {8, 9, 10, 11}},
    };
    for (const Case &c : cases) {
        // The answer with room to spare.
        Outcome full = Read(c.text, 0, RecordFor(static_cast<uint32_t>(c.text.size()) * 4 + 4096), c.maxDepth);
        ASSERT_EQ(full.verdict, KTR_ENDED) << c.name << ": " << full.trace;
        std::vector<std::string> want;
        for (size_t p = 0, q; p < full.trace.size(); p = q + 1) {
            q = full.trace.find(' ', p);
            if (q == std::string::npos) q = full.trace.size();
            want.push_back(full.trace.substr(p, q - p));
        }
        for (uint32_t area : c.areas) {
            uint32_t record = area ? RecordFor(area) : 0;
            for (int how : Cuts()) {
                SCOPED_TRACE(std::string(c.name) + ", area " + std::to_string(area) + ", cut " +
                             std::to_string(how));
                Outcome o = Read(c.text, how, record, c.maxDepth);
                if (o.verdict == KTR_ENDED) {
                    EXPECT_EQ(o.trace, full.trace);
                    EXPECT_EQ(o.balance, 0);
                    continue;
                }
                ASSERT_EQ(o.verdict, KTR_NO_ROOM) << o.trace;
                EXPECT_GT(o.balance, static_cast<int32_t>(o.depth));
                // Each value before the stop is whole; the one it stopped in
                // may be a prefix (string pieces) or its failure value.
                std::vector<std::string> got;
                for (size_t p = 0, q; p < o.trace.size(); p = q + 1) {
                    q = o.trace.find(' ', p);
                    if (q == std::string::npos) q = o.trace.size();
                    got.push_back(o.trace.substr(p, q - p));
                }
                // The trace ends in the ')' of every open level.
                while (!got.empty() && got.back() == ")") got.pop_back();
                for (size_t i = 0; i + 1 < got.size(); ++i) {
                    ASSERT_LT(i, want.size());
                    EXPECT_EQ(got[i], want[i]) << i;
                }
            }
        }
    }
}

TEST(ReaderVerdict, TheReproductionsNowReadSoundly) {
    // The nested keys and the long number fit a larger area whole.
    EXPECT_EQ(Read(Nested(80, 200, "[1,2,\"end\"]"), 1, RecordFor(20000), 100).verdict, KTR_ENDED);
    // With maxDepth 8 the number begins 10 bytes into the area, and one
    // byte after it must be seen to know that it ends.
    Outcome number = Read("12345", 0, RecordFor(15), 8);
    EXPECT_EQ(number.trace, "N= )");
    EXPECT_EQ(number.fault, KTR_FAULT_ROOM_NUMBER);
    EXPECT_EQ(number.offset, 0u);
    EXPECT_EQ(Read("12345", 0, RecordFor(16), 8).trace, "N=12345 )");
    // A surrogate pair the area holds is decoded whole; a smaller area
    // stops before it rather than drop it.
    for (uint32_t area = 16; area <= 24; ++area) {
        Outcome o = Read("[\"\\ud83d\\ude00\"]", 1, RecordFor(area), 8);
        if (o.verdict == KTR_ENDED) {
            EXPECT_EQ(o.trace, "A S=\\F0\\9F\\98\\80 ) )") << area;
        } else {
            EXPECT_EQ(o.fault, KTR_FAULT_ROOM_ESCAPE) << area;
            EXPECT_EQ(o.offset, 2u) << area;
        }
    }
    // Keys are whole, NULs included.
    EXPECT_EQ(Read("{\"a\\u0000b\":1,\"a\\u0000c\":2}", 1, 0, 8).trace,
              "O N[a\\00b]=1 N[a\\00c]=2 ) )");
    // Lone surrogates keep their code units.
    EXPECT_EQ(Read("[\"a\\uD800b\",{\"\\udc00\":1}]", 1, 0, 8).trace,
              "A S=a\\ED\\A0\\80b O N[\\ED\\B0\\80]=1 ) ) )");
    // Reading and skipping agree on where a string ends.
    // (the escape takes '" ,"' as its digits).
    for (int how : Cuts()) {
        Outcome read = Read("[\"\\u\" ,\"abc\"]", how, 0, 8);
        EXPECT_EQ(read.trace.substr(read.trace.size() - 7), "abc ) )");
        EXPECT_EQ(std::count(read.trace.begin(), read.trace.end(), 'S'), 1) << read.trace;
    }
    Reader skip("[\"\\u\" ,\"abc\"]");
    char *array = KTRNext(nullptr, 64, skip.doc);
    EXPECT_EQ(Entry(KTRNext(array, 64, skip.doc)), "S");
    EXPECT_EQ(KTRNext(array, 64, skip.doc), nullptr);
}

// Every fault: its verdict, code and offset, the same however the source
// cuts the text; the walk goes on past what the dialect reads past.
TEST(ReaderVerdict, EveryFaultWithItsOffset) {
    struct Case {
        std::string text;
        int32_t verdict;
        int32_t fault;
        uint64_t offset;
        uint32_t maxDepth;
        int32_t endResult;
    } cases[] = {
        {"[1,,2]", KTR_ENDED, KTR_FAULT_NONE, 6, 8, 0},
        {"[1,] {\"a\":1,}", KTR_MALFORMED, KTR_FAULT_TRAILING, 5, 8, 0},
        {"# note\n[1, 2]", KTR_ENDED, KTR_FAULT_NONE, 13, 8, 0},
        {"1, 2", KTR_ENDED, KTR_FAULT_NONE, 4, 8, 0},
        {"", KTR_ENDED, KTR_FAULT_NONE, 0, 8, 0},
        {" \n ", KTR_ENDED, KTR_FAULT_NONE, 3, 8, 0},
        {"[1 2]", KTR_MALFORMED, KTR_FAULT_SEPARATOR, 3, 8, 0},
        {"[\"a\" \"b\"]", KTR_MALFORMED, KTR_FAULT_SEPARATOR, 5, 8, 0},
        {"{\"a\" 1}", KTR_MALFORMED, KTR_FAULT_COLON, 5, 8, 0},
        {"{\"a\" x:1}", KTR_MALFORMED, KTR_FAULT_COLON, 5, 8, 0},
        {"{\"a\":*}", KTR_MALFORMED, KTR_FAULT_VALUE, 5, 8, 0},
        {"[1,*]", KTR_MALFORMED, KTR_FAULT_VALUE, 3, 8, 0},
        {"{1:2}", KTR_MALFORMED, KTR_FAULT_KEY, 1, 8, 0},
        {"1 2", KTR_MALFORMED, KTR_FAULT_TRAILING, 2, 8, 0},
        {"{} {}", KTR_MALFORMED, KTR_FAULT_TRAILING, 3, 8, 0},
        {"[1]x", KTR_MALFORMED, KTR_FAULT_TRAILING, 3, 8, 0},
        {"\"a\" x", KTR_MALFORMED, KTR_FAULT_TRAILING, 4, 8, 0},
        {std::string("[1,\0 2]", 7), KTR_MALFORMED, KTR_FAULT_NUL, 3, 8, 0},
        {std::string("{\"a\":\"x\0y\"}", 11), KTR_MALFORMED, KTR_FAULT_NUL, 7, 8, 0},
        {"\"abc", KTR_MALFORMED, KTR_FAULT_END_IN_STRING, 4, 8, 0},
        {"[\"ab\\u12", KTR_MALFORMED, KTR_FAULT_END_IN_STRING, 8, 8, 0},
        {"[1,", KTR_MALFORMED, KTR_FAULT_END_IN_CONTAINER, 3, 8, 0},
        {"{\"a\":", KTR_MALFORMED, KTR_FAULT_END_IN_CONTAINER, 5, 8, 0},
        {"{\"a\"", KTR_MALFORMED, KTR_FAULT_END_IN_CONTAINER, 4, 8, 0},
        {"[[[1]]]", KTR_TOO_DEEP, KTR_FAULT_DEPTH, 2, 3, 0},
        {"[[ \t\n [1]]]", KTR_TOO_DEEP, KTR_FAULT_DEPTH, 2, 3, 0},
        {"[1", KTR_SOURCE_FAILED, KTR_FAULT_SOURCE, 2, 8, -1},
        {"[1]", KTR_SOURCE_FAILED, KTR_FAULT_SOURCE, 3, 8, -1},
    };
    for (const Case &c : cases) {
        for (int how : Cuts()) {
            SCOPED_TRACE("'" + Printable(c.text.data(), c.text.size()) + "' cut " + std::to_string(how));
            Outcome o = Read(c.text, how, 0, c.maxDepth, 0, 64, c.endResult);
            EXPECT_EQ(o.verdict, c.verdict) << o.trace;
            EXPECT_EQ(o.fault, c.fault);
            EXPECT_EQ(o.offset, c.offset);
            // The walk reads to the end past these faults.
            if (c.verdict == KTR_ENDED || c.fault == KTR_FAULT_NUL) {
                EXPECT_EQ(o.consumed, c.text.size());
            }
        }
    }
}

TEST(ReaderVerdict, AStreamOfTexts) {
    struct Case {
        std::string text;
        std::string trace;
        uint64_t values;
        int32_t verdict;
        uint64_t offset;
    } cases[] = {
        {"{\"a\":1}\n{\"a\":2}\n", "O N[a]=1 ) O N[a]=2 ) )", 2, KTR_ENDED, 16},
        {"{}{}", "O ) O ) )", 2, KTR_ENDED, 4},
        {"1 2 3", "N=1 N=2 N=3 )", 3, KTR_ENDED, 5},
        {"\"a\"\"b\" [] # c\n7", "S=a S=b A ) N=7 )", 4, KTR_ENDED, 15},
        {"1, 2", "N=1 N=2 )", 2, KTR_ENDED, 4},
        {"1 2 [x]", "N=1 N=2 A ) )", 3, KTR_MALFORMED, 5},
        {"  \n\t ", ")", 0, KTR_ENDED, 5},
        {"", ")", 0, KTR_ENDED, 0},
        {"[1] ]", "A N=1 ) )", 1, KTR_MALFORMED, 4},
        {"{\"a\":", "O N[a]", 0, KTR_MALFORMED, 5},
    };
    for (const Case &c : cases) {
        for (int how : Cuts()) {
            SCOPED_TRACE("'" + c.text + "' cut " + std::to_string(how));
            Outcome o = Read(c.text, how, 0, 8, KTR_STREAM);
            if (c.verdict == KTR_ENDED) {
                EXPECT_EQ(o.trace, c.trace);
            }
            EXPECT_EQ(o.values, c.values);
            EXPECT_EQ(o.verdict, c.verdict);
            EXPECT_EQ(o.offset, c.offset);
        }
    }
    // Each value is complete at its own last byte: the count moves as the
    // walk takes each one, before the next is asked for.
    Reader lines("", {}, 0, 0, 8);
    CutSource source;
    source.text = "{\"n\":1}\n{\"n\":2}\n";
    KTRDocument *doc = _KTROpenDocumentEx(CutSource::Read, &source, nullptr, 0, 8, KTR_STREAM);
    ASSERT_NE(doc, nullptr);
    for (uint64_t n = 1; n <= 2; ++n) {
        char *object = KTRNext(nullptr, 64, doc);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(KTRValues(doc), n - 1);
        while (KTRNext(object, 64, doc)) {
        }
        EXPECT_EQ(KTRValues(doc), n);
    }
    EXPECT_EQ(KTRNext(nullptr, 64, doc), nullptr);
    EXPECT_EQ(KTRVerdict(doc), KTR_ENDED);
    KTRCloseDocument(doc);
    // Unknown flags are refused.
    EXPECT_EQ(_KTROpenDocumentEx(CutSource::Read, &source, nullptr, 0, 8, 2), nullptr);
}

// Texts where the verdict once depended on the cut, or the walk did not
// end: the same answer whole and in every cut.
TEST(ReaderVerdict, TheSameVerdictInEveryCut) {
    struct Case {
        std::string text;
        uint32_t area;  // 0: the default block
        uint32_t maxDepth;
        uint32_t flags;
        int32_t verdict;
        uint64_t values;
    } cases[] = {
        {"+", 0, 3, KTR_STREAM, KTR_MALFORMED, 1},
        {"1 +", 0, 3, KTR_STREAM, KTR_MALFORMED, 2},
        {"\"a\"+", 0, 3, KTR_STREAM, KTR_MALFORMED, 2},
        {"\"\\uD83D\\r\"", 12, 2, 0, KTR_ENDED, 1},
        {"{\"\\u0000\":\"abc\"}", 14, 3, 0, -1, 0},
        {"{\"\\u0000\":[]}", 14, 3, 0, -1, 0},
        {"{\"a\\u0000\":1}", 15, 3, 0, -1, 0},
        {"[]{}", 0, 3, KTR_STREAM, KTR_ENDED, 2},
        {"[][]", 0, 3, KTR_STREAM, KTR_ENDED, 2},
        {"[][[]]", 0, 3, KTR_STREAM, KTR_TOO_DEEP, 1},
        {"[][[[[[[[]]]]]]]", 0, 8, KTR_STREAM, KTR_TOO_DEEP, 1},
        {"\"s\"\n2\n", 31, 28, KTR_STREAM, -1, 0},
        {"\"s\",2\n", 31, 28, KTR_STREAM, -1, 0},
    };
    for (const Case &c : cases) {
        uint32_t record = c.area ? RecordFor(c.area) : 0;
        Outcome whole = Read(c.text, 0, record, c.maxDepth, c.flags);
        if (c.verdict >= 0) {
            EXPECT_EQ(whole.verdict, c.verdict) << c.text << ": " << whole.trace;
            EXPECT_EQ(whole.values, c.values) << c.text;
        }
        for (int how : Cuts()) {
            SCOPED_TRACE("'" + c.text + "' cut " + std::to_string(how));
            Outcome o = Read(c.text, how, record, c.maxDepth, c.flags);
            EXPECT_EQ(o.verdict, whole.verdict) << o.trace << " / " << whole.trace;
            EXPECT_EQ(o.fault, whole.fault);
            EXPECT_EQ(o.offset, whole.offset);
            EXPECT_EQ(o.values, whole.values);
            EXPECT_EQ(o.description, whole.description);
        }
    }
}

// The fault in words names the byte that stands where something else
// belongs, however the source cut the input; what has no byte names none.
TEST(ReaderVerdict, TheFaultInWordsNamesItsByte) {
    const std::pair<std::string, std::string> cases[] = {
        {"[1 2]", "expected ',' or a closing bracket, found '2'"},
        {"[\"a\" \"b\"]", "expected ',' or a closing bracket, found '\"'"},
        {"{\"a\" 1}", "expected ':' after the key, found '1'"},
        {"{1:2}", "a key must be a string, found '1'"},
        {"[1,*]", "a value cannot begin here, found '*'"},
        {"[\xff]", "a value cannot begin here, found byte 0xFF"},
        {"]", "input after the top-level value, found ']'"},
        {"[1]x", "input after the top-level value, found 'x'"},
        {"\"a\"\tx", "input after the top-level value, found 'x'"},
        {"[\"ab\\q\" 3]", "expected ',' or a closing bracket, found '3'"},
        {std::string("[1,\0 2]", 7), "a NUL byte in the input"},
        {"[1,", "the input ends inside an array or object"},
        {"\"abc", "the input ends inside a string"},
        {"[1]", ""},
    };
    for (const auto &c : cases) {
        for (int how : Cuts()) {
            SCOPED_TRACE("'" + Printable(c.first.data(), c.first.size()) + "' cut " + std::to_string(how));
            EXPECT_EQ(Read(c.first, how, 0, 8).description, c.second);
        }
    }
    // The length of the whole text, whatever fits.
    std::string text = "[1 2]";
    CutSource source;
    source.text = text;
    KTRDocument *doc = _KTROpenDocument(CutSource::Read, &source, nullptr, 0, 8);
    std::vector<std::string> trace;
    WalkAll(doc, nullptr, trace, 64);
    char small[8];
    EXPECT_EQ(KTRFaultDescription(doc, small, sizeof small), 44u);
    EXPECT_STREQ(small, "expecte");
    EXPECT_EQ(KTRFaultDescription(doc, nullptr, 0), 44u);
    KTRCloseDocument(doc);
    EXPECT_EQ(KTRFaultDescription(nullptr, small, sizeof small), 0u);
}

TEST(ReaderVerdict, KeysHoldingNulsOnADeepStack) {
    // Keys with NULs at every level, walked and skipped, in small areas.
    std::string text = "{\"\\u0000\":{\"a\\u0000\":{\"k\":[1,{\"\\u0000\\u0000x\":2}],\"z\\u0000\":3},\"q\":4}}";
    Outcome full = Read(text, 0, 0, 16);
    EXPECT_EQ(full.trace,
              "O O[\\00] O[a\\00] A[k] N=1 O N[\\00\\00x]=2 ) ) N[z\\00]=3 ) N[q]=4 ) ) )");
    for (uint32_t area : {60u, 64u, 80u, 120u}) {
        for (int how : Cuts()) {
            SCOPED_TRACE(std::to_string(area) + " cut " + std::to_string(how));
            Outcome o = Read(text, how, RecordFor(area), 16);
            if (o.verdict == KTR_ENDED) {
                EXPECT_EQ(o.trace, full.trace);
            } else {
                EXPECT_EQ(o.verdict, KTR_NO_ROOM);
            }
        }
    }
    // Four keys holding a NUL may be open at once; a fifth nested one stops
    // the walk at its opening quote.
    std::string four, five;
    for (int i = 0; i < 4; ++i) four += "{\"\\u0000" + std::to_string(i) + "\":";
    five = four + "{\"\\u0000x\":1}}}}}";
    four += "1}}}}";
    EXPECT_EQ(Read(four, 0, 0, 16).verdict, KTR_ENDED);
    for (int how : {0, 1, -1}) {
        Outcome o = Read(five, how, 0, 16);
        EXPECT_EQ(o.verdict, KTR_NO_ROOM) << o.trace;
        EXPECT_EQ(o.fault, KTR_FAULT_ROOM_KEY);
        EXPECT_EQ(o.offset, 4u * 11 + 1);
    }
    // The length of a container's key is known while the container is walked.
    Reader r("{\"a\\u0000b\":{\"c\":1}}");
    char *top = KTRNext(nullptr, 64, r.doc);
    char *inner = KTRNext(top, 64, r.doc);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(KTRKeyLength(inner, r.doc), 3u);
    char *child = KTRNext(inner, 64, r.doc);
    EXPECT_EQ(Entry(child), "Nc");
    EXPECT_EQ(KTRKeyLength(child, r.doc), 1u);
    EXPECT_EQ(KTRKeyLength(inner, r.doc), 3u);
    EXPECT_EQ(KTRInt32(r.doc), 1);
    EXPECT_EQ(KTRNext(inner, 64, r.doc), nullptr);
    EXPECT_EQ(KTRNext(top, 64, r.doc), nullptr);
    EXPECT_EQ(KTRKeyLength(nullptr, r.doc), 0u);
}

} // namespace
