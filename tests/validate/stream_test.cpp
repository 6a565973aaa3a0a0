// Streams of JSON texts, the count of complete values, the validator under
// the reader, and whole against cut delivery on random texts.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ktpull.h"
#include "validate_support.h"

using validate_test::Outcome;
using validate_test::Validate;
using validate_test::Show;

namespace {

struct StreamCase {
    std::string text;
    int64_t faultAt; // -1: valid
    uint64_t values; // complete values (before the fault)
    uint64_t valueEnd;
};

TEST(ValidatorStream, TextsSeparatedByWhiteSpace)
{
    const std::vector<StreamCase> cases = {
        {"", -1, 0, 0},
        {" \n ", -1, 0, 0},
        {"1", -1, 1, 1},
        {"1 2", -1, 2, 3},
        {"1\n2\n", -1, 2, 3},
        {"{\"a\":1}\n{\"a\":2}\n", -1, 2, 15},
        {"{}{}", -1, 2, 4},
        {"[1][2]", -1, 2, 6},
        {"\"a\"\"b\"", -1, 2, 6},
        {"true false null", -1, 3, 15},
        {"\xEF\xBB\xBF" "1 2", -1, 2, 6},
        {"1[2]", 1, 1, 1},
        {"truefalse", 4, 1, 4},
        {"\"a\"1", -1, 2, 4},
        {"[1]x", 3, 1, 3},
        {"1 2 [", 5, 2, 3},
        {"{\"a\":1}\n{\"a\" 2}\n", 13, 1, 7},
        {"1 -", 3, 1, 1},
    };
    for (const StreamCase &c : cases) {
        for (uint32_t chunk = 0; chunk <= 31; ++chunk) {
            SCOPED_TRACE(Show(c.text) + " chunk " + std::to_string(chunk));
            Outcome o = Validate(c.text, KTR_VALID_STREAM, 0, chunk);
            EXPECT_EQ(o.status, c.faultAt < 0 ? KTR_VALID_DONE : KTR_VALID_FAULT) << o.message;
            if (c.faultAt >= 0) {
                EXPECT_EQ(o.offset, (uint64_t)c.faultAt) << o.message;
            }
            EXPECT_EQ(o.values, c.values);
            EXPECT_EQ(o.valueEnd, c.valueEnd);
            EXPECT_EQ(o.sourceCallsAfterStop, 0);
        }
    }
}

// A source that hands over a text and records what the validator saw.
struct Feed {
    std::string text;
    size_t at = 0;
    size_t chunk = 0;
    int calls = 0;
};

int32_t FeedRead(void *destination, uint32_t capacity, uint32_t, void *data)
{
    auto *f = static_cast<Feed *>(data);
    ++f->calls;
    size_t n = std::min<size_t>(capacity, f->text.size() - f->at);
    if (f->chunk)
        n = std::min(n, f->chunk);
    std::memcpy(destination, f->text.data() + f->at, n);
    f->at += n;
    return (int32_t)n;
}

TEST(ValidatorStream, ValueEndsAreKnownWithoutReadingAhead)
{
    // Each read hands over one line: after it the value on it is complete
    // (a number once the line feed has been judged).
    Feed feed{"{\"a\":[1,2]}\n\"x\"\n17\n[]\n", 0, 0};
    KTRValidator *v = KTROpenValidator(FeedRead, &feed, 0, KTR_VALID_STREAM);
    const size_t lines[] = {12, 4, 3, 3};
    char buffer[64];
    uint64_t end = 0;
    for (size_t i = 0; i < 4; ++i) {
        feed.chunk = lines[i];
        ASSERT_EQ(KTRValidatorRead(buffer, sizeof buffer, 0, v), (int32_t)lines[i]);
        end += lines[i];
        EXPECT_EQ(KTRValidatorValues(v), i + 1);
        EXPECT_EQ(KTRValidatorValueEnd(v), end - 1);
    }
    EXPECT_EQ(KTRValidatorRead(buffer, sizeof buffer, 0, v), 0);
    EXPECT_EQ(KTRValidatorStatus(v), KTR_VALID_DONE);
    KTRCloseValidator(v);
}

TEST(ValidatorStream, UnderTheReaderAFaultEndsTheInputWithoutDraining)
{
    // An endless source: '@' and then 'y' forever. The fault is the first
    // byte; the reader sees an empty input and its close reads nothing more.
    struct Endless {
        int calls = 0;
    } endless;
    auto read = [](void *destination, uint32_t capacity, uint32_t position, void *data) -> int32_t {
        auto *e = static_cast<Endless *>(data);
        ++e->calls;
        std::memset(destination, 'y', capacity);
        if (position == 0)
            static_cast<char *>(destination)[0] = '@';
        return (int32_t)capacity;
    };
    KTRValidator *v = KTROpenValidator(read, &endless, 0, 0);
    KTRDocument *doc = _KTROpenDocument(KTRValidatorRead, v, nullptr, 0, 32);
    EXPECT_EQ(KTRNext(nullptr, 64, doc), nullptr);
    KTRCloseDocument(doc);
    EXPECT_EQ(endless.calls, 1);
    EXPECT_EQ(KTRValidatorStatus(v), KTR_VALID_FAULT);
    EXPECT_EQ(KTRValidatorOffset(v), 0u);
    KTRCloseValidator(v);
}

TEST(ValidatorStream, UnderTheReaderAValidDocumentReadsAsBefore)
{
    Feed feed{"\xEF\xBB\xBF{\"a\": [1, \"\xC3\xA9\", true], \"b\": null}", 0, 3};
    KTRValidator *v = KTROpenValidator(FeedRead, &feed, 8, 0);
    KTRDocument *doc = _KTROpenDocument(KTRValidatorRead, v, nullptr, 0, 32);
    char *object = KTRNext(nullptr, 64, doc);
    ASSERT_NE(object, nullptr);
    int members = 0;
    while (KTRNext(object, 64, doc))
        ++members;
    EXPECT_EQ(KTRNext(nullptr, 64, doc), nullptr);
    EXPECT_EQ(members, 2);
    EXPECT_EQ(doc->balance, 0);
    KTRCloseDocument(doc);
    EXPECT_EQ(KTRValidatorStatus(v), KTR_VALID_DONE);
    KTRCloseValidator(v);
}

// Random texts made from JSON's pieces and some bad bytes: the outcome
// must be the same whole, byte by byte and in random cuts.
TEST(ValidatorStream, RandomTextsWholeAndCut)
{
    const std::vector<std::string> pieces = {
        "[", "]", "{", "}", ",", ":", " ", "\n", "\"", "\"k\"", "\"\\u00e9\"", "\\", "u", "0",
        "1", "-", ".", "e", "+", "12", "true", "fals", "null", "\xC3\xA9", "\xE2\x82", "\xAC",
        "\xF0\x9F\x98\x80", "\xED\xA0\x80", "\x01", "x", "\xEF\xBB\xBF", "\"a\":", "[1,2]"};
    std::mt19937 random(12);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int count = 1 + (int)(random() % 12);
        for (int i = 0; i < count; ++i)
            text += pieces[random() % pieces.size()];
        const uint32_t flags = (round & 1) ? KTR_VALID_STREAM : 0;
        const Outcome whole = Validate(text, flags, 4);
        for (uint32_t chunk : {1u, 2u, 5u, (uint32_t)(1 + random() % 9)}) {
            const Outcome cut = Validate(text, flags, 4, chunk, 1 + (uint32_t)(random() % 8));
            SCOPED_TRACE(Show(text) + " chunk " + std::to_string(chunk));
            ASSERT_EQ(cut.status, whole.status);
            ASSERT_EQ(cut.offset, whole.offset);
            ASSERT_EQ(cut.line, whole.line);
            ASSERT_EQ(cut.column, whole.column);
            ASSERT_EQ(cut.message, whole.message);
            ASSERT_EQ(cut.values, whole.values);
            ASSERT_EQ(cut.valueEnd, whole.valueEnd);
            ASSERT_EQ(cut.delivered, whole.delivered);
        }
    }
}

} // namespace
