// String escaping and UTF-8 classification, seen as the pieces that an
// unbuffered document hands to its sink.
#include <gtest/gtest.h>

#include <string>

#include "internal.h"
#include "recorder.h"

using ktemit::Utf8SequenceLength;
using ktemit::WriteEscaped;
using Calls = Recorder::Calls;

namespace {

int32_t Escape(const std::string &text, int32_t last, KTWDocument *doc)
{
    return WriteEscaped(text.data(), static_cast<uint32_t>(text.size()), last, doc);
}

TEST(WriterUtf8, SequenceLength)
{
    struct Case {
        std::string bytes;
        uint32_t available;
        int32_t expected;
    };
    const Case cases[] = {
        {"", 0, 0},
        {"A", 1, 1},
        {std::string(1, '\0'), 1, 1},
        {"\x7f", 1, 1},
        {"\x80", 1, -1},
        {"\xbf\x80", 2, -1},
        {"\xc0\x80", 2, -1},
        {"\xc1\xbf", 2, -1},
        {"\xc2\x80", 2, 2},
        {"\xdf\xbf", 2, 2},
        {"\xe2\x82\xac", 3, 3},
        {"\xe0\x80\x80", 3, 3},     // overlong: only the top bits count
        {"\xed\xa0\x80", 3, 3},     // encoded surrogate
        {"\xf0\x9f\x98\x80", 4, 4},
        {"\xf4\x90\x80\x80", 4, 4}, // above U+10FFFF
        {"\xf5\x80\x80\x80", 4, -1},
        {"\xff", 1, -1},
        {"\xe2\x41", 2, -1},
        {"\xe2\x82\x41", 3, -1},
        {"\xc2\xc2", 2, -1},
        // Cut short by the end of the text: not a character.
        {"\xe2", 1, -1},
        {"\xe2\x82", 2, -1},
        {"\xe2\x82\xac", 2, -1},
        {"\xf0\x9f\x98", 3, -1},
        {"\xc3", 1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(Utf8SequenceLength(reinterpret_cast<const unsigned char *>(c.bytes.data()),
                                     c.available),
                  c.expected);
    }
    EXPECT_EQ(Utf8SequenceLength(nullptr, 4), 0);
}

struct EscapeCase {
    const char *name;
    std::string text;
    Calls calls; // one complete piece in an unbuffered document
};

void PrintTo(const EscapeCase &c, std::ostream *os)
{
    *os << c.name;
}

class WriterEscape : public testing::TestWithParam<EscapeCase> {};

TEST_P(WriterEscape, Pieces)
{
    const EscapeCase &c = GetParam();
    Recorder sink;
    RecordedDocument doc(sink, 0, 0);
    EXPECT_EQ(Escape(c.text, 1, doc), 1);
    EXPECT_EQ(sink.calls, c.calls);
    EXPECT_EQ(doc->openString, 0);

    // Stored straight into a buffer with room: the same bytes.
    Recorder buffered;
    RecordedDocument bufferedDoc(buffered, 0, BufferOf(4096));
    EXPECT_EQ(KTWStringN(nullptr, c.text.data(), uint32_t(c.text.size()), 1, bufferedDoc), 1);
    EXPECT_EQ(bufferedDoc.Pending(), sink.TextSince(0));
}

const std::string kQ = "\"";

INSTANTIATE_TEST_SUITE_P(
    Writer, WriterEscape,
    testing::Values(
        EscapeCase{"Plain", "abc", {kQ, "abc", kQ}},
        EscapeCase{"Empty", "", {kQ, "", kQ}},
        EscapeCase{"TwoLetterEscapes",
                   "a\bb\tk\nd\ve\ff\rg",
                   {kQ, "a", "\\b", "b", "\\t", "k", "\\n", "d", "\\u000b", "e", "\\f", "f",
                    "\\r", "g", kQ}},
        EscapeCase{"QuoteBackslashSlash", "q\"b\\s/", {kQ, "q", "\\\"", "b", "\\\\", "s/", kQ}},
        EscapeCase{"TwoLineFeeds", "\n\n", {kQ, "", "\\n", "", "\\n", "", kQ}},
        EscapeCase{"OtherControls",
                   std::string("\x00\x01\x07\x0e\x1f\x20\x7f", 7),
                   {kQ, "", "\\u0000", "", "\\u0001", "", "\\u0007", "", "\\u000e", "",
                    "\\u001f", " \x7f", kQ}},
        EscapeCase{"NulInsideText", std::string("a\0b", 3), {kQ, "a", "\\u0000", "b", kQ}},
        EscapeCase{"Utf8CopiedThrough",
                   "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
                   {kQ, "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", kQ}},
        EscapeCase{"LaxSequencesCopiedThrough",
                   "\xe0\x80\x80\xf4\x90\x80\x80",
                   {kQ, "\xe0\x80\x80\xf4\x90\x80\x80", kQ}},
        // Encoded surrogates (ED A0..BF 80..BF) as their \u escapes; the
        // code points beside them (U+D7FF, U+E000) are copied.
        EscapeCase{"LoneHighSurrogate", "a\xed\xa0\x80" "b", {kQ, "a", "\\ud800", "b", kQ}},
        EscapeCase{"LoneLowSurrogate", "\xed\xbf\xbf", {kQ, "", "\\udfff", "", kQ}},
        EscapeCase{"EncodedPair",
                   "\xed\xa0\xbd\xed\xb8\x80",
                   {kQ, "", "\\ud83d", "", "\\ude00", "", kQ}},
        EscapeCase{"SurrogateBetweenFourByteSequences",
                   "\xf0\x9f\x98\x80\xed\xb0\x80\xf0\x9f\x98\x80",
                   {kQ, "\xf0\x9f\x98\x80", "\\udc00", "\xf0\x9f\x98\x80", kQ}},
        EscapeCase{"SurrogateAmongLongRunOfSequences",
                   "\xc3\xa9\xe2\x82\xac\xc3\xa9\xe2\x82\xac\xed\xaf\xbf\xc3\xa9\xe2\x82\xac\xc3\xa9",
                   {kQ, "\xc3\xa9\xe2\x82\xac\xc3\xa9\xe2\x82\xac", "\\udbff",
                    "\xc3\xa9\xe2\x82\xac\xc3\xa9", kQ}},
        EscapeCase{"SurrogateNeighboursCopied",
                   "\xed\x9f\xbf\xee\x80\x80",
                   {kQ, "\xed\x9f\xbf\xee\x80\x80", kQ}},
        EscapeCase{"CutSurrogateEndingTheText",
                   "x\xed\xa0",
                   {kQ, "x", "\\xed", "", "\\xa0", "", kQ}},
        EscapeCase{"MalformedBytes",
                   "\x80\xc0\xc1\xf5\xff",
                   {kQ, "", "\\x80", "", "\\xc0", "", "\\xc1", "", "\\xf5", "", "\\xff", "", kQ}},
        EscapeCase{"LeadWithoutContinuation", "x\xe2" "Ay", {kQ, "x", "\\xe2", "Ay", kQ}},
        EscapeCase{"LeadAndOneContinuation",
                   "x\xe2\x82" "Ay",
                   {kQ, "x", "\\xe2", "", "\\x82", "Ay", kQ}},
        // A character that the string leaves incomplete: byte by byte.
        EscapeCase{"LeadEndingTheText", "x\xe2", {kQ, "x", "\\xe2", "", kQ}},
        EscapeCase{"CutSequenceEndingTheText",
                   "x\xf0\x9f\x98",
                   {kQ, "x", "\\xf0", "", "\\x9f", "", "\\x98", "", kQ}},
        EscapeCase{"LongRuns",
                   std::string(40, 'a') + "\"" + std::string(40, 'b'),
                   {kQ, std::string(40, 'a'), "\\\"", std::string(40, 'b'), kQ}}),
    [](const testing::TestParamInfo<EscapeCase> &info) { return info.param.name; });

// What a single byte between plain ones becomes.
std::string EscapeOf(unsigned char b)
{
    const char *hex = "0123456789abcdef";
    if (b >= 0x08 && b <= 0x0d && b != 0x0b) return std::string("\\") + "btnvfr"[b - 0x08];
    if (b == '"' || b == '\\') return std::string("\\") + char(b);
    if (b < 0x20) return std::string("\\u00") + hex[b >> 4] + hex[b & 15];
    if (b < 0x80) return std::string(1, char(b));
    return std::string("\\x") + hex[b >> 4] + hex[b & 15];
}

// Every byte value at every position of texts short and long, for every
// path of the word-at-a-time scans: only that byte is replaced.
TEST(WriterEscape, EveryByteAtEveryPosition)
{
    const std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    for (int value = 0; value < 256; ++value) {
        unsigned char b = static_cast<unsigned char>(value);
        for (size_t size : {1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 40}) {
            const std::string plain = letters.substr(0, size);
            for (size_t at = 0; at < size; ++at) {
                std::string text = plain;
                text[at] = char(b);
                // A lead byte that ends the text is malformed like any other.
                std::string want = kQ + plain.substr(0, at) + EscapeOf(b) +
                                   plain.substr(at + 1) + kQ;
                // In pieces, and stored straight into a buffer with room.
                Recorder pieces, direct;
                RecordedDocument piecesDoc(pieces, 0, 0);
                RecordedDocument directDoc(direct, 0, BufferOf(256));
                Escape(text, 1, piecesDoc);
                KTWStringN(nullptr, text.data(), uint32_t(text.size()), 1, directDoc);
                ASSERT_EQ(pieces.TextSince(0), want) << value << " at " << at << " of " << size;
                ASSERT_EQ(directDoc.Pending(), want) << value << " at " << at << " of " << size;
            }
        }
    }
}

TEST(WriterEscape, StringInPieces)
{
    struct Piece {
        std::string text;
        int32_t last;
    };
    struct Case {
        const char *name;
        std::vector<Piece> pieces;
        Calls calls;
    };
    const Case cases[] = {
        {"ThreePieces", {{"ab", 0}, {"cd", 0}, {"ef", 1}}, {kQ, "ab", "cd", "ef", kQ}},
        // A character cut between pieces is held back and written whole.
        {"SequenceSplitAfterTwoBytes",
         {{"x\xe2\x82", 0}, {"\xacy", 1}},
         {kQ, "x", "\xe2\x82\xac", "y", kQ}},
        {"SequenceSplitAfterLead",
         {{"x\xe2", 0}, {"\x82\xac", 1}},
         {kQ, "x", "\xe2\x82\xac", "", kQ}},
        {"SequenceOverThreePieces",
         {{"\xf0", 0}, {"\x9f\x98", 0}, {"\x80!", 1}},
         {kQ, "", "", "\xf0\x9f\x98\x80", "!", kQ}},
        // Broken by the next piece: the held bytes in the x form, and the
        // piece judged afresh.
        {"SequenceBrokenByNextPiece",
         {{"x\xe2\x82", 0}, {"A", 1}},
         {kQ, "x", "\\xe2\\x82", "A", kQ}},
        {"SequenceBrokenByNewLead",
         {{"\xf0\x9f", 0}, {"\xc3\xa9", 1}},
         {kQ, "", "\\xf0\\x9f", "\xc3\xa9", kQ}},
        // The string ends inside it.
        {"StringEndsInsideSequence",
         {{"x\xe2", 0}, {"\x82", 1}},
         {kQ, "x", "\\xe2", "", "\\x82", "", kQ}},
        {"EmptyLastPieceEndsSequence",
         {{"\xc3", 0}, {"", 1}},
         {kQ, "", "\\xc3", "", kQ}},
        // An encoded surrogate completed by the next piece: its escape.
        {"SurrogateSplitAfterLead",
         {{"x\xed", 0}, {"\xa0\x80y", 1}},
         {kQ, "x", "\\ud800", "y", kQ}},
        {"SurrogateSplitAfterTwoBytes",
         {{"\xed\xbf", 0}, {"\xbf", 1}},
         {kQ, "", "\\udfff", "", kQ}},
        {"EncodedPairOverFourPieces",
         {{"\xed", 0}, {"\xa0", 0}, {"\xbd\xed\xb8", 0}, {"\x80\xf0\x9f\x98\x80", 1}},
         {kQ, "", "", "\\ud83d", "", "\\ude00", "\xf0\x9f\x98\x80", kQ}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Recorder sink;
        RecordedDocument doc(sink, 0, 0);
        for (const Piece &piece : c.pieces) {
            EXPECT_EQ(Escape(piece.text, piece.last, doc), 1);
            EXPECT_EQ(doc->openString, piece.last ? 0 : 1);
        }
        EXPECT_EQ(sink.calls, c.calls);
    }

    // A string already open gets no opening quote.
    Recorder sink;
    RecordedDocument doc(sink, 0, 0);
    doc->openString = 1;
    EXPECT_EQ(Escape("xyz", 1, doc), 1);
    EXPECT_EQ(sink.calls, (Calls{"xyz", kQ}));
}

// Keys take the same rule as values, on every path a key can take: pieces
// to an unbuffered sink, pieces through a small buffer, and the direct
// store into a buffer with room.
TEST(WriterEscape, SurrogatesInKeysAndValues)
{
    const std::string want =
        "{\"\\ud800\":\"\\ud83d\\ude00\",\"\\udfff\":null,\"k\\udc00\":1,\"\xed\x9f\xbf\":true}";
    for (uint32_t size : {0u, BufferOf(8), BufferOf(4096)}) {
        SCOPED_TRACE(size);
        Recorder sink;
        RecordedDocument doc(sink, 0, size);
        EXPECT_EQ(KTWOpenObject(nullptr, doc), 1);
        EXPECT_EQ(KTWString("\xed\xa0\x80", "\xed\xa0\xbd\xed\xb8\x80", 1, doc), 1);
        EXPECT_EQ(KTWNull("\xed\xbf\xbf", doc), 1);
        EXPECT_EQ(KTWInt32("k\xed\xb0\x80", 1, doc), 1);
        EXPECT_EQ(KTWBoolean("\xed\x9f\xbf", 1, doc), 1);
        EXPECT_EQ(KTWCloseObject(doc), 1);
        EXPECT_EQ(doc.Close(), 1);
        EXPECT_EQ(sink.received, want);
    }
}

TEST(WriterEscape, FailedDocument)
{
    EXPECT_EQ(Escape("abc", 1, nullptr), 0);

    Recorder sink;
    RecordedDocument doc(sink, 0, 0);
    doc->openString = 1;
    doc->writeCallback = nullptr;
    EXPECT_EQ(Escape("abc", 1, doc), 0);
    EXPECT_EQ(doc->openString, 1);
    EXPECT_TRUE(sink.calls.empty());
    doc->writeCallback = &Recorder::Write;

    // The sink refuses while the text drains the buffer: the call still
    // succeeds and leaves the string open; the document has failed.
    Recorder refusing;
    refusing.answer = Refuse();
    RecordedDocument small(refusing, 0, BufferOf(4));
    EXPECT_EQ(Escape("abcdefghij", 0, small), 1);
    EXPECT_EQ(small->openString, 1);
    EXPECT_EQ(small->writeCallback, nullptr);
    EXPECT_EQ(refusing.calls, (Calls{"\"abc"}));
}

} // namespace
