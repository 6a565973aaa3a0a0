// The type stack: classifying a value by its first byte, white space and
// comments before it, pushing and popping entries.
#include <gtest/gtest.h>

#include "internal.h"
#include "reader_support.h"

using namespace readertest;

namespace {

// Opens text, consumes the comma laid down before the first value and
// pushes the first value's entry.
struct Pushed {
    Reader reader;
    int32_t result;
    Pushed(const std::string &text, std::vector<uint32_t> chunks = {}, uint32_t maxDepth = 8)
        : reader(text, std::move(chunks), 0, RecordFor(64), maxDepth) {
        reader.doc->cursor += 1;
        result = ktpull::PushValue(reader.doc);
    }
};

TEST(ReaderPush, ClassifiesByTheFirstByte) {
    struct Case {
        std::string text;
        std::vector<uint32_t> chunks;
        char code;
        std::string rest;  // the buffered input at the cursor afterwards
        int32_t negative;
    } cases[] = {
        {"  -12", {}, 'N', "12", 1},
        {"+5", {}, 'N', "+5", 0},
        {"7", {}, 'N', "7", 0},
        {"\"ab\"", {}, 'S', "ab\"", 0},
        {"Nope", {}, '0', "Nope", 0},
        {"nil", {}, '0', "nil", 0},
        {"truex", {}, 'T', "truex", 0},
        {"F", {}, 'F', "F", 0},
        {"f", {}, 'F', "f", 0},
        {".5", {}, '?', ".5", 0},
        {"]", {}, '?', "]", 0},
        {"[1]", {}, 'A', ",1]", 0},
        {"{}", {}, 'O', ",}", 0},
        {"\v\f\r\n\t7", {}, 'N', "7", 0},
        {"\xA0" "1", {}, '?', "\xA0" "1", 0},
        {"", {}, '?', "", 0},
        {"   ", {1}, '?', "", 0},
        {"# note\n1", {}, 'N', "1", 0},
        {"# note\n# more\n  \"x\"", {3}, 'S', "x\"", 0},
        {"#1\n# ab\n 2", {1}, 'N', "2", 0},
        {std::string("# a\0b\n3", 7), {}, 'N', "3", 0},  // a NUL inside a comment
        {"#", {}, '?', "", 0},
        {"# no end", {2}, '?', "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Printable(c.text.data(), c.text.size()));
        Pushed p(c.text, c.chunks);
        KTRDocument *doc = p.reader.doc;
        EXPECT_EQ(p.result, 0);
        EXPECT_EQ(doc->top, doc->area + 2);
        EXPECT_EQ(doc->top[0], c.code);
        EXPECT_EQ(doc->top[1], '\0');
        EXPECT_EQ(std::string(doc->cursor), c.rest);
        EXPECT_EQ(doc->negative, c.negative);
        EXPECT_EQ(doc->depth, 1u);
        EXPECT_EQ(doc->balance, 1);
        EXPECT_LT(doc->top + 1, doc->cursor);
    }
}

TEST(ReaderPush, LongWhiteSpaceRuns) {
    // Every run length across the widths a scan may take at once; the byte
    // that ends the run decides.
    const char spaces[] = " \t\n\v\f\r";
    for (uint32_t n = 0; n < 70; ++n) {
        std::string run;
        for (uint32_t i = 0; i < n; ++i) run += spaces[(i * 7 + n) % 6];
        for (const char *after : {"7", "\xA0", "\x08", "\x0E", "\x1F"}) {
            Pushed p(run + after);
            SCOPED_TRACE(std::to_string(n) + " " + Printable(after, 1));
            EXPECT_EQ(p.reader.doc->top[0], after[0] == '7' ? 'N' : '?');
            EXPECT_EQ(*p.reader.doc->cursor, after[0]);
        }
    }
}

TEST(ReaderPush, FailsAtTheDepthLimit) {
    Reader r("[[1]]", {}, 0, RecordFor(64), 3);
    KTRDocument *doc = r.doc;
    char *outer = KTRNext(nullptr, 64, doc);
    ASSERT_NE(outer, nullptr);
    char *inner = KTRNext(outer, 64, doc);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(doc->depth, 2u);
    doc->cursor += 1;  // the comma that stands for the inner bracket
    EXPECT_EQ(ktpull::PushValue(doc), -1);
    EXPECT_EQ(doc->depth, 3u);
    EXPECT_EQ(doc->balance, 3);
}

TEST(ReaderPop, ReturnsToThePreviousEntry) {
    Reader r("1", {}, 0, RecordFor(64), 8);
    KTRDocument *doc = r.doc;
    // Entries 'O', 'Akey' and 'N' above the base entry.
    memcpy(doc->area + 2, "O\0Akey\0N", 9);
    doc->top = doc->area + 9;
    doc->depth = 3;
    doc->balance = 3;
    ktpull::PopEntry(doc);
    EXPECT_EQ(doc->top, doc->area + 4);
    EXPECT_STREQ(doc->top, "Akey");
    ktpull::PopEntry(doc);
    EXPECT_EQ(doc->top, doc->area + 2);
    ktpull::PopEntry(doc);
    EXPECT_EQ(doc->top, doc->area);
    EXPECT_EQ(doc->depth, 0u);
    EXPECT_EQ(doc->balance, 0);
    ktpull::PopEntry(doc);  // the base entry: the document is finished
    EXPECT_EQ(doc->top, nullptr);
    EXPECT_EQ(doc->depth, 0u);
    EXPECT_EQ(doc->balance, 0);
    ktpull::PopEntry(doc);
    EXPECT_EQ(doc->top, nullptr);
}

TEST(ReaderWhitespace, SkipsAcrossRefillsAndStopsAtTheEnd) {
    Reader r("  \t\n  x", {}, 1, RecordFor(64), 8);
    KTRDocument *doc = r.doc;
    doc->cursor += 1;
    ktpull::SkipWhitespace(doc);
    EXPECT_EQ(*doc->cursor, 'x');
    doc->cursor += 1;
    ktpull::SkipWhitespace(doc);
    EXPECT_EQ(*doc->cursor, '\0');
    EXPECT_EQ(doc->readCallback, nullptr);
}

} // namespace
