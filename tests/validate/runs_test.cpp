// Long runs of white space, digits and string bytes, which the judge takes
// many bytes at a time: a fault or the end placed at every point of a run,
// the text whole, cut into chunks of every size up to past a vector block,
// and read a few bytes at a time, must give the same verdict, offset, line,
// column and message as the byte-wise steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "validate_support.h"

using validate_test::Outcome;
using validate_test::Show;
using validate_test::Validate;

namespace {

// Builds texts around runs of 0 to 50 bytes, or 0 to 30 characters, and works out by arithmetic
// where the validator must stop. Space, Digits, Plain and Utf8 produce the runs deterministically,
// and each test glues them to a fixed prefix and a bad byte, so the expected offset is the prefix
// length plus the run length. Check takes the text and that offset, derives line and column
// through Position, and holds each Validate result against them. No state is shared between cases.
constexpr int64_t kValid = -1;

// Line and column of offset at: lines end at each line feed.
void Position(const std::string &text, size_t at, uint64_t *line, uint64_t *column)
{
    *line = 1;
    size_t start = 0;
    for (size_t i = 0; i < at; ++i)
        if (text[i] == '\n')
            ++*line, start = i + 1;
    *column = at - start + 1;
}

// faultAt is a byte offset, or kValid for a text that must pass, in which case message is not
// looked at. One call makes 45 runs: whole, 40 chunk sizes and 4 read capacities.
void Check(const std::string &text, int64_t faultAt, const char *message)
{
    SCOPED_TRACE(Show(text));
    uint64_t line = 0, column = 0;
    Position(text, faultAt == kValid ? text.size() : (size_t)faultAt, &line, &column);
    auto expect = [&](const Outcome &o, const std::string &how) {
        SCOPED_TRACE(how);
        if (faultAt == kValid) {
            EXPECT_EQ(o.status, KTR_VALID_DONE) << o.message;
            EXPECT_EQ(o.offset, text.size());
            EXPECT_EQ(o.delivered, text);
            // Counts complete top-level values, so a text passed with kValid must hold exactly
            // one.
            EXPECT_EQ(o.values, 1u);
        } else {
            EXPECT_EQ(o.status, KTR_VALID_FAULT);
            EXPECT_EQ(o.offset, (uint64_t)faultAt);
            EXPECT_NE(o.message.find(message), std::string::npos) << o.message;
            // The bytes before the fault must still reach the consumer, but neither the faulty
            // byte nor what follows it.
            EXPECT_EQ(o.delivered, text.substr(0, (size_t)faultAt));
        }
        EXPECT_EQ(o.line, line);
        EXPECT_EQ(o.column, column);
        EXPECT_EQ(o.sourceCallsAfterStop, 0);
    };
    const Outcome whole = Validate(text);
    expect(whole, "whole");
    for (uint32_t chunk = 1; chunk <= 40; ++chunk) {
        const Outcome cut = Validate(text, 0, 0, chunk);
        expect(cut, "in chunks of " + std::to_string(chunk));
        // expect looks only for a fragment of the message; this holds the full wording equal to
        // that of the whole run.
        EXPECT_EQ(cut.message, whole.message);
    }
    // Chunk 0 leaves the source unrestricted, so here the consumer's capacity alone limits each
    // read.
    for (uint32_t capacity : {1u, 3u, 16u, 17u})
        expect(Validate(text, 0, 0, 0, capacity), "read " + std::to_string(capacity) + " at a time");
}

// n bytes of white space of every kind, line feeds and CR LF pairs among them.
std::string Space(size_t n)
{
    static const char kPattern[] = "  \n\t \r\n    \t\t\n\n \r";
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += kPattern[i % (sizeof kPattern - 1)];
    return s;
}

std::string Digits(size_t n)
{
    std::string s;
    // 7 and 10 share no factor, so the digits go 3, 0, 7, 4, 1, 8, 5, 2, 9, 6 and repeat, covering
    // all ten.
    for (size_t i = 0; i < n; ++i)
        s += char('0' + (i * 7 + 3) % 10);
    return s;
}

// n plain string bytes: printable ASCII but '"' and '\'.
std::string Plain(size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        // Steps through 0x20 to 0x7F. At i = 12 it gives 0x20 + 156 % 96 = 0x5C, the backslash,
        // which would start an escape and so becomes 'a'.
        char c = char(0x20 + (i * 13) % 0x60);
        s += (c == '"' || c == '\\') ? 'a' : c;
    }
    return s;
}

// Characters of one to four bytes, mixed, k of them.
std::string Utf8(size_t k)
{
    static const char *const kCharacters[] = {"\xC3\xA9", "a", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                              "\xDF\xBF", "\xED\x9F\xBF", "\xF4\x8F\xBF\xBF",
                                              "\xE0\xA0\x80", "\xF0\x90\x80\x80", "\x7F"};
    std::string s;
    for (size_t i = 0; i < k; ++i)
        s += kCharacters[i % (sizeof kCharacters / sizeof *kCharacters)];
    return s;
}

TEST(ValidatorRuns, WhiteSpaceEndedAtEveryPoint)
{
    for (size_t n = 0; n <= 50; ++n) {
        const std::string ws = Space(n);
        Check("[" + ws + "1" + ws + "]" + ws, kValid, "");
        Check(ws + "{" + ws + "\"k\"" + ws + ":" + ws + "[]" + ws + "}", kValid, "");
        Check("[" + ws + "\v]", (int64_t)(1 + n), "found byte 0x0B");
        Check("[1," + ws + "\xC2\xA0]", (int64_t)(3 + n), "found byte 0xC2");
        // The NUL needs a counted std::string, since appending a literal would stop at it.
        Check("{\"k\"" + ws + std::string(1, '\0') + "1}", (int64_t)(4 + n), "found byte 0x00");
        Check("[1]" + ws + "x", (int64_t)(3 + n), "after the JSON text");
        Check("[" + ws, (int64_t)(1 + n), "ends inside an array");
    }
}

TEST(ValidatorRuns, DigitsEndedAtEveryPoint)
{
    for (size_t n = 0; n <= 50; ++n) {
        const std::string d = Digits(n);
        Check("[1" + d + "," + "-0." + "5" + d + "e+1" + d + "]", kValid, "");
        // Nothing follows the number, so only the end of the input completes it.
        Check("9" + d, kValid, "");
        Check("1.0" + d + "E9" + d, kValid, "");
        Check("[1" + d + "x]", (int64_t)(2 + n), "expected ',' or ']'");
        Check("[0.1" + d + "-]", (int64_t)(4 + n), "expected ',' or ']'");
        Check("1e9" + d + "e", (int64_t)(3 + n), "after the JSON text");
        Check("{\"k\":2" + d + ":", (int64_t)(6 + n), "expected ',' or '}'");
        Check("[7" + d, (int64_t)(2 + n), "ends inside an array");
    }
}

TEST(ValidatorRuns, StringBytesEndedAtEveryPoint)
{
    for (size_t n = 0; n <= 50; ++n) {
        const std::string plain = Plain(n);
        Check("\"" + plain + "\"", kValid, "");
        Check("{\"" + plain + "\":\"" + plain + "\\n" + plain + "\"}", kValid, "");
        Check("\"" + plain + "\x1F\"", (int64_t)(1 + n), "unescaped control character");
        // The backslash at 1 + n is legal so far; the fault is the byte after it.
        Check("\"" + plain + "\\x\"", (int64_t)(2 + n), "invalid escape");
        Check("\"" + plain, (int64_t)(1 + n), "ends inside a string");
    }
}

TEST(ValidatorRuns, Utf8SequencesEndedAtEveryPoint)
{
    for (size_t k = 0; k <= 30; ++k) {
        const std::string u = Utf8(k);
        // Utf8 counts characters, so the offset needs the byte length: k = 2 gives 3 bytes and at
        // = 4.
        const int64_t at = (int64_t)(1 + u.size());
        Check("\"" + u + "\"", kValid, "");
        Check("[\"" + u + Plain(k) + u + "\"," + "\"" + u + "\"]", kValid, "");
        Check("\"" + u + "\x80\"", at, "continuation byte without a lead byte");
        Check("\"" + u + "\xC1\xBF\"", at, "overlong form");
        // A lead byte that can never be legal is faulted at at. Here the lead is acceptable and
        // the second byte rules the sequence out, hence at + 1.
        Check("\"" + u + "\xE0\x9F\xBF\"", at + 1, "overlong form");
        Check("\"" + u + "\xF0\x8F\xBF\xBF\"", at + 1, "overlong form");
        Check("\"" + u + "\xED\xA0\x80\"", at + 1, "encoded surrogate");
        Check("\"" + u + "\xF4\x90\x80\x80\"", at + 1, "beyond U+10FFFF");
        Check("\"" + u + "\xF5\x80\x80\x80\"", at, "beyond U+10FFFF");
        Check("\"" + u + "\xFE\"", at, "no character begins");
        Check("\"" + u + "\xE2\x82\"", at + 2, "expected a continuation byte");
        // The literal is split because "\x98a" would read the 'a' as another hex digit.
        Check("\"" + u + "\xF0\x9F\x98" "a\"", at + 3, "expected a continuation byte");
        Check("\"" + u + "\xF0\x9F\x98", at + 3, "ends inside a string");
        Check("\"" + u + "\xC3", at + 1, "ends inside a string");
    }
}

} // namespace
