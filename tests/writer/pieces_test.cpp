// A string written in pieces gives byte for byte what it gives as one
// piece, however the pieces cut its characters: a character that a piece
// ends inside is held back until the next piece continues it, and any
// other call first writes the held bytes in the x form.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "recorder.h"

using Calls = Recorder::Calls;

namespace {

// What a sink that takes everything holds once a document of one array
// holding the string, written in the given pieces, is closed.
std::string Written(const std::vector<std::string> &pieces, uint32_t size)
{
    Recorder sink;
    RecordedDocument doc(sink, 0, size);
    EXPECT_EQ(KTWOpenArray(nullptr, doc), 1);
    for (size_t i = 0; i < pieces.size(); ++i) {
        int32_t last = i + 1 == pieces.size();
        EXPECT_EQ(KTWStringN(nullptr, pieces[i].data(), uint32_t(pieces[i].size()), last, doc), 1);
        EXPECT_EQ(doc->openString != 0, !last);
    }
    EXPECT_EQ(KTWCloseArray(doc), 1);
    EXPECT_EQ(doc.Close(), 1);
    return sink.received;
}

const uint32_t kSizes[] = {0, BufferOf(1), BufferOf(7), BufferOf(4096)};

std::vector<std::string> Texts()
{
    std::vector<std::string> texts = {
        "caf\xc3\xa9!",
        "\xc3\xa9",
        "\xe2\x82\xac",
        "\xf0\x9f\x98\x80",
        "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z",
        // Beside escapes.
        "\xc3\xa9\"\xe2\x82\xac\n\xf0\x9f\x98\x80\x0b\\",
        // Sequences broken by the next byte, or by a new lead byte.
        "\xe2\x82" "A\xf0\x9f\xc3\xa9\xf0\xe2\x82\xac",
        // Ends inside a character.
        "x\xf0\x9f\x98",
        "\xc3",
        // Stray and never valid bytes, lax sequences.
        "\x80\xc3\xa9\xff\xe2\x82\xac\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80",
    };
    // Long enough for the vector and word-at-a-time scans.
    std::string longText;
    for (int i = 0; i < 6; ++i)
        longText += std::string(size_t(5 + 3 * i), char('a' + i)) + "\xe2\x82\xac\xf0\x9f\x98\x80\xc3\xa9";
    texts.push_back(longText);
    return texts;
}

TEST(WriterPieces, OnePieceOutput)
{
    // A character cut between pieces, and one the string leaves incomplete.
    EXPECT_EQ(Written({"caf\xc3\xa9!"}, 0), "[\"caf\xc3\xa9!\"]");
    EXPECT_EQ(Written({"caf\xc3", "\xa9!"}, 0), "[\"caf\xc3\xa9!\"]");
    EXPECT_EQ(Written({"x\xf0\x9f\x98"}, 0), "[\"x\\xf0\\x9f\\x98\"]");
    EXPECT_EQ(Written({"x\xf0\x9f\x98"}, BufferOf(4096)), "[\"x\\xf0\\x9f\\x98\"]");
}

TEST(WriterPieces, EveryCutGivesTheOnePieceOutput)
{
    for (const std::string &text : Texts()) {
        SCOPED_TRACE(testing::PrintToString(text));
        const std::string whole = Written({text}, 0);
        const size_t n = text.size();
        for (uint32_t size : kSizes) {
            SCOPED_TRACE(size);
            ASSERT_EQ(Written({text}, size), whole);
            for (size_t i = 0; i <= n; ++i) {
                ASSERT_EQ(Written({text.substr(0, i), text.substr(i)}, size), whole) << "cut " << i;
                // Three pieces; on the long text only near the characters.
                for (size_t j = i; j <= n && (n < 40 || j < i + 5); ++j)
                    ASSERT_EQ(Written({text.substr(0, i), text.substr(i, j - i), text.substr(j)}, size),
                              whole)
                        << "cuts " << i << " " << j;
            }
        }
        // A character given one byte per piece.
        std::vector<std::string> bytes;
        for (char c : text) bytes.push_back(std::string(1, c));
        for (uint32_t size : kSizes) EXPECT_EQ(Written(bytes, size), whole);
    }
}

// Each piece an unbuffered sink sees: the held bytes go out whole with the
// bytes that complete them, or in the x form as one piece.
TEST(WriterPieces, HeldBytesAsPieces)
{
    Recorder sink;
    RecordedDocument doc(sink, 0, 0);
    EXPECT_EQ(KTWStringN(nullptr, "caf\xc3", 4, 0, doc), 1);
    EXPECT_EQ(doc->openString, 1);
    EXPECT_EQ(sink.calls, (Calls{"\"", "caf"}));
    size_t mark = sink.Mark();
    EXPECT_EQ(KTWStringN(nullptr, "\xa9!", 2, 1, doc), 1);
    EXPECT_EQ(sink.CallsSince(mark), (Calls{"\xc3\xa9", "!", "\""}));
    EXPECT_EQ(doc->openString, 0);

    mark = sink.Mark();
    EXPECT_EQ(KTWStringN(nullptr, "\xf0\x9f", 2, 0, doc), 1);
    EXPECT_EQ(KTWInt32(nullptr, 5, doc), 1);
    EXPECT_EQ(sink.CallsSince(mark), (Calls{",", "\"", "", "\\xf0\\x9f", ",", "5"}));
}

struct FlushCase {
    const char *name;
    std::function<int32_t(KTWDocument *)> call;
    int32_t result;
    std::string text; // after "caf" and C3 left open at the top level, and the close
};

TEST(WriterPieces, OtherCallsWriteHeldBytesFirst)
{
    const FlushCase cases[] = {
        {"Int32", [](KTWDocument *d) { return KTWInt32(nullptr, 1, d); }, 1, "\"caf\\xc3,1"},
        {"Double", [](KTWDocument *d) { return KTWDouble(nullptr, 1.5, d); }, 1,
         "\"caf\\xc3,1.500000e+00"},
        {"Shortest", [](KTWDocument *d) { return KTWDoubleShortest(nullptr, 1.5, d); }, 1,
         "\"caf\\xc3,1.5"},
        {"Number", [](KTWDocument *d) { return KTWNumber(nullptr, "5", 1, d); }, 1, "\"caf\\xc3,5"},
        {"Boolean", [](KTWDocument *d) { return KTWBoolean(nullptr, 1, d); }, 1, "\"caf\\xc3,true"},
        {"NullWithKey", [](KTWDocument *d) { return KTWNull("k", d); }, 1, "\"caf\\xc3,k\":null"},
        {"KeyedValue", [](KTWDocument *d) { return KTWInt32("k", 2, d); }, 1, "\"caf\\xc3,k\":2"},
        {"Raw", [](KTWDocument *d) { return KTWRawValue(nullptr, "r", 1, d); }, 1, "\"caf\\xc3r"},
        {"OpenArray", [](KTWDocument *d) { return KTWOpenArray(nullptr, d); }, 1, "\"caf\\xc3,["},
        {"CloseObject", [](KTWDocument *d) { return KTWCloseObject(d); }, 1, "\"caf\\xc3}"},
        {"CloseDocument", [](KTWDocument *) { return 1; }, 1, "\"caf\\xc3"},
        // The next piece breaks the character.
        {"PieceBreaks", [](KTWDocument *d) { return KTWString("ignored", "x", 1, d); }, 1,
         "\"caf\\xc3x\""},
        // Calls that write nothing leave the bytes held.
        {"NullText",
         [](KTWDocument *d) {
             return KTWStringN(nullptr, nullptr, 1, 1, d) + KTWString(nullptr, "\xa9", 1, d);
         },
         1, "\"caf\xc3\xa9\""},
        {"NonFinite",
         [](KTWDocument *d) {
             return KTWDouble("k", std::nan(""), d) + KTWDoubleShortest(nullptr, INFINITY, d) +
                    KTWNumber(nullptr, nullptr, 1, d) + KTWString(nullptr, "\xa9", 1, d);
         },
         1, "\"caf\xc3\xa9\""},
    };
    for (const FlushCase &c : cases) {
        for (uint32_t size : kSizes) {
            SCOPED_TRACE(testing::Message() << c.name << " size " << size);
            Recorder sink;
            RecordedDocument doc(sink, 0, size);
            EXPECT_EQ(KTWStringN(nullptr, "caf\xc3", 4, 0, doc), 1);
            EXPECT_EQ(c.call(doc), c.result);
            EXPECT_EQ(doc.Close(), 1);
            EXPECT_EQ(sink.received, c.text);
        }
    }
}

} // namespace
