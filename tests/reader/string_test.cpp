// String values: escapes, pieces, escapes and surrogate pairs cut by the
// end of the buffered input, and progress in the smallest areas.
#include <gtest/gtest.h>

#include "reader_support.h"

using namespace readertest;

namespace {

// Both sides of a comparison go through here, so a mismatch in control or UTF-8 bytes can be read
// in the failure message. The size goes along, so a NUL does not end the text.
std::string Hex(const std::string &bytes) { return Printable(bytes.data(), bytes.size()); }

// Opens '[' + quote + body ... and walks to the string.
struct AtString {
    Reader reader;
    // Stays null when either step of the walk yields no entry, so a test can assert on it first.
    char *entry = nullptr;
    AtString(const std::string &document, std::vector<uint32_t> chunks = {}, uint32_t rest = 0,
             uint32_t recordSize = 0, uint32_t maxDepth = 8)
        : reader(document, std::move(chunks), rest, recordSize, maxDepth) {
        // A null container asks for the top-level value. The array's entry it returns is the
        // container for the second call, which puts the string's entry on top.
        char *array = KTRNext(nullptr, 64, reader.doc);
        if (array) entry = KTRNext(array, 64, reader.doc);
    }
    KTRDocument *doc() const { return reader.doc; }
};

struct Piece {
    // Built from the reported length, because decoded text may itself hold NUL bytes.
    std::string bytes;
    // 0 while more of the string is to come, 1 with its last piece and also when no string is on
    // top.
    int32_t complete;
};

Piece NextPiece(KTRDocument *doc) {
    // -1 is neither expected result, so a call that leaves complete unwritten is noticed.
    int32_t complete = -1;
    uint32_t length = 0xFFFFFFFF;
    char *piece = KTRStringEx(&complete, &length, doc);
    // The length is not written when there is no string, so it must not be used on this path.
    if (!piece) return {"NULL", complete};
    return {std::string(piece, length), complete};
}

TEST(ReaderString, EscapesUnderEveryChunkingAndRecordSize) {
    struct Case {
        const char *text;
        std::string decoded;
    } cases[] = {
        {"ab\\ncd", "ab\ncd"},
        {"x\\u0041y", "xAy"},
        {"\\u00e9", "\xC3\xA9"},
        {"\\u20ac", "\xE2\x82\xAC"},
        {"\\uD83D\\uDE00", "\xF0\x9F\x98\x80"},
        {"\\ud83d\\ude00", "\xF0\x9F\x98\x80"},
        {"\\UD83D\\Ude00", "\xF0\x9F\x98\x80"},
        {"\\U00E9\\X41\\N\\T\\B\\F\\R", "\xC3\xA9\x41\x0A\x09\x08\x0C\x0D"},
        {"\\v\\V", "\x0B\x0B"},
        {"\\a\\q\\0", "aq0"},
        {"\\\"\\\\\\/", "\"\\/"},
        {"\\u0000z\\x00y", std::string("\0z\0y", 4)},
        {"\\u0022x", "\"x"},
        {"\\u005Cn", "\\n"},
        {"\\u00G0", "\xC4\x80"},
        {"\\uZZZZ", "\xEB\xAE\xBB"},
        {"\\xg1", "\x01"},
        {"\\x41\\X4a", "AJ"},
        {"\\u 123", "\xF0\x84\xA3"},
        {"\\u0080", "\xC2\x80"},
        {"\\u07FF", "\xDF\xBF"},
        {"\\u0800", "\xE0\xA0\x80"},
        {"\\uFFFF", "\xEF\xBF\xBF"},
        // A lone surrogate is kept as its code unit's three bytes.
        {"a\\uDE00b", "a\xED\xB8\x80" "b"},
        {"a\\uD83Db", "a\xED\xA0\xBD" "b"},
        {"a\\uD83D\\u0041b", "a\xED\xA0\xBD" "Ab"},
        {"\\uD83D\\uD83D\\uDE00", "\xED\xA0\xBD\xF0\x9F\x98\x80"},
        {"\\uD83D\\\"", "\xED\xA0\xBD\""},
        {"\\uDBFF\\uDFFF\\uDC00\\uD800", "\xF4\x8F\xBF\xBF\xED\xB0\x80\xED\xA0\x80"},
        {"", ""},
        {"tab\there \xC3\xA9", "tab\there \xC3\xA9"},
        {"\\\xC3\xA9", "\xC3\xA9"},
        {"ab\\u00e9cd\\uD83D\\uDE00ef\\n\\u0000\\uD800\\uDC00", "ab\xC3\xA9" "cd\xF0\x9F\x98\x80" "ef\n" + std::string(1, '\0') + "\xF0\x90\x80\x80"},
    };
    for (const Case &c : cases) {
        for (uint32_t record : {0u, RecordFor(64)}) {
            for (uint32_t chunk = 0; chunk <= 31; ++chunk) {
                SCOPED_TRACE(std::string(c.text) + " record " + std::to_string(record) +
                             " chunk " + std::to_string(chunk));
                AtString s(std::string("[\"") + c.text + "\", 7]", {}, chunk, record);
                ASSERT_NE(s.entry, nullptr);
                ASSERT_EQ(s.entry[0], 'S');
                EXPECT_EQ(Hex(ReadString(s.doc())), Hex(c.decoded));
                // The element after the string is read normally.
                EXPECT_STREQ(Entry(KTRNext(s.doc()->area + 2, 64, s.doc())).c_str(), "N");
            }
        }
    }
}

// The listed values fit one rule on the signed byte: up to '9' it is the byte minus '0', above
// that the low three bits plus 9. So 'G' (0x47) gives 7 + 9 = 16, 'H' (0x48) gives 0 + 9 = 9, and
// 0x80, read as -128, gives -128 - 48 = -176.
TEST(ReaderString, DigitRule) {
    // '\x0' + d decodes to the digit's value modulo 256.
    struct Case {
        unsigned char digit;
        int value;
    } cases[] = {
        {'0', 0},  {'9', 9},   {'A', 10},  {'a', 10},  {'F', 15},  {'f', 15},
        {'G', 16}, {'O', 16},  {'?', 16},  {'H', 9},   {'P', 9},   {'@', 9},
        {'Z', 11}, {':', 11},  {' ', -16}, {0x80, -176}, {0xFF, -49}, {'z', 11},
        {'g', 16}, {'/', -1},  {'!', -15},
    };
    for (const Case &c : cases) {
        // The leading 0 adds nothing, so the decoded byte is the tested digit's value alone.
        std::string document = std::string("[\"\\x0") + static_cast<char>(c.digit) + "\"]";
        AtString s(document);
        ASSERT_NE(s.entry, nullptr);
        std::string decoded = ReadString(s.doc());
        ASSERT_EQ(decoded.size(), 1u) << c.digit;
        EXPECT_EQ(static_cast<unsigned char>(decoded[0]), static_cast<unsigned char>(c.value & 0xFF))
            << c.digit;
    }
}

TEST(ReaderString, AfterTheClosingQuote) {
    AtString s("[\"ab\" junk ,1]");
    Piece p = NextPiece(s.doc());
    EXPECT_EQ(p.bytes, "ab");
    EXPECT_EQ(p.complete, 1);
    // Everything between the closing quote and the comma has been skipped, and the string's entry
    // is popped, leaving the array's entry on top.
    EXPECT_EQ(*s.doc()->cursor, ',');
    EXPECT_EQ(s.doc()->top, s.doc()->area + 2);

    // Called again: no string on top, length not written.
    int32_t complete = 7;
    // A marker value, to show that the call leaves length alone while it does set complete.
    uint32_t length = 99;
    EXPECT_EQ(KTRStringEx(&complete, &length, s.doc()), nullptr);
    EXPECT_EQ(complete, 1);
    EXPECT_EQ(length, 99u);
    EXPECT_EQ(Entry(KTRNext(s.doc()->area + 2, 64, s.doc())), "N");
    EXPECT_EQ(KTRStringEx(nullptr, nullptr, nullptr), nullptr);

    AtString empty("[\"\"]");
    int32_t done = 0;
    uint32_t n = 5;
    char *piece = KTRStringEx(&done, &n, empty.doc());
    // An empty string is a real piece of length 0; null is kept for having no string to read.
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(*piece, '\0');
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(done, 1);
}

TEST(ReaderString, PiecesOfAStringLongerThanTheArea) {
    // The repeating digits make a byte lost or doubled where two pieces meet visible.
    std::string digits;
    for (int i = 0; i < 80; ++i) digits += static_cast<char>('0' + i % 10);
    AtString s("[\"" + digits + "\"]", {}, 0, RecordFor(64), 8);
    Piece first = NextPiece(s.doc());
    // The area has room for 53 bytes of text at this depth, so the other 27 of the 80 come with
    // the second call.
    EXPECT_EQ(first.bytes, digits.substr(0, 53));
    EXPECT_EQ(first.complete, 0);
    EXPECT_EQ(s.doc()->cursor, s.doc()->end);
    Piece second = NextPiece(s.doc());
    EXPECT_EQ(second.bytes, digits.substr(53));
    EXPECT_EQ(second.complete, 1);
}

TEST(ReaderString, EscapeCutByTheEndOfTheArea) {
    // The 49 letters leave room for only 4 of the escape's 6 bytes, so the piece has to stop
    // before the backslash.
    AtString s("[\"" + std::string(49, 'a') + "\\u00e9" + std::string(60, 'b') + "\"]", {}, 0,
               RecordFor(64), 8);
    Piece first = NextPiece(s.doc());
    EXPECT_EQ(first.bytes, std::string(49, 'a'));
    EXPECT_EQ(first.complete, 0);
    EXPECT_EQ(*s.doc()->cursor, '\0');
    // The terminator overwrites the backslash, which is kept in savedChar until the next call puts
    // it back and clears the field.
    EXPECT_EQ(s.doc()->savedChar, '\\');
    Piece second = NextPiece(s.doc());
    // The 6 escape bytes and 47 letters fill the room of 53. Decoding shrinks the escape to 2
    // bytes, and the 4 freed take 4 more letters: 2 + 51 = 53, leaving 9 of the 60.
    EXPECT_EQ(Hex(second.bytes), Hex("\xC3\xA9" + std::string(51, 'b')));
    EXPECT_EQ(second.complete, 0);
    EXPECT_EQ(s.doc()->savedChar, 0);
    Piece third = NextPiece(s.doc());
    EXPECT_EQ(third.bytes, std::string(9, 'b'));
    EXPECT_EQ(third.complete, 1);
}

TEST(ReaderString, InputBehindAnEscapedStringStaysInPlace) {
    // The bytes escapes save are left dead behind the string's terminator;
    // the unread input behind it is not moved down for them (the plain
    // build moves it after every escape).
    const std::string text = "{\"k\\ney\": \"a\\nb\\u0041c\" , \"n\": 12, \"t\": \"\\t\\t\"}";
    Reader r(text);
    KTRDocument *doc = r.doc;
    char *object = KTRNext(nullptr, 64, doc);
    ASSERT_NE(object, nullptr);
    char *end = doc->end;
    char *value = strstr(doc->cursor, "\"a");
    char *comma = strstr(value, " ,") + 1;
    char *member = KTRNext(object, 64, doc);
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(Printable(member + 1, strlen(member + 1)), "k\\0Aey");
    EXPECT_EQ(KTRConsumed(doc), text.find('a') + 0u);
#if !defined(KTJSON_NO_FAST_PATHS)
    EXPECT_EQ(doc->end, end);
    EXPECT_EQ(doc->cursor, value + 1);
#endif
    int32_t complete = 0;
    uint32_t length = 0;
    char *piece = KTRStringEx(&complete, &length, doc);
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(std::string(piece, length), "a\nbAc");
    EXPECT_EQ(piece[length], '\0');
    EXPECT_EQ(complete, 1);
    EXPECT_EQ(*doc->cursor, ',');
    EXPECT_EQ(KTRConsumed(doc), text.find(" ,") + 1u);
#if !defined(KTJSON_NO_FAST_PATHS)
    EXPECT_EQ(doc->end, end);
    EXPECT_EQ(doc->cursor, comma);
#else
    (void)comma;
#endif
    char *n = KTRNext(object, 64, doc);
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n + 1, "n");
    EXPECT_EQ(KTRDouble(doc), 12.0);
    char *t = KTRNext(object, 64, doc);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(ReadString(doc), "\t\t");
    EXPECT_EQ(KTRNext(object, 64, doc), nullptr);
    EXPECT_EQ(KTRNext(nullptr, 64, doc), nullptr);
    EXPECT_EQ(doc->balance, 0);
    EXPECT_EQ(KTRConsumed(doc), text.size());
}

TEST(ReaderString, ShortDeliveries) {
    // Bytes read after an escape was decoded follow the decoded text directly.
    AtString s("[\"ab\\ncdefgh\"]", {2, 6, 5});
    // The second delivery ends after "cd" and the third brings the rest up to the quote, yet one
    // call returns it all.
    Piece whole = NextPiece(s.doc());
    EXPECT_EQ(whole.bytes, "ab\ncdefgh");
    EXPECT_EQ(whole.complete, 1);

    // An escape that still lacks a byte after both refills is cut.
    AtString cut("[\"ab\\u00e9cd\"]", {2, 5, 1, 1});
    Piece first = NextPiece(cut.doc());
    EXPECT_EQ(first.bytes, "ab");
    EXPECT_EQ(first.complete, 0);
    EXPECT_EQ(cut.doc()->savedChar, '\\');
    Piece second = NextPiece(cut.doc());
    EXPECT_EQ(Hex(second.bytes), Hex("\xC3\xA9" "cd"));
    EXPECT_EQ(second.complete, 1);
}

TEST(ReaderString, PairStraddlingTheDeliveredData) {
    for (uint32_t split : {8u, 9u, 10u, 13u}) {
        AtString s("[\"ab\\uD83D\\uDE00cd\"]", {2, split});
        EXPECT_EQ(Hex(ReadString(s.doc())), Hex("ab\xF0\x9F\x98\x80" "cd")) << split;
    }
    // Ruled out at once by the bytes after the high surrogate.
    AtString other("[\"ab\\uD83Dx\\uDE00\"]", {2, 9});
    EXPECT_EQ(Hex(ReadString(other.doc())), Hex("ab\xED\xA0\xBDx\xED\xB8\x80"));
}

TEST(ReaderString, InputEndingInsideTheString) {
    AtString s("[\"aaaaaaaaaa");
    Piece p = NextPiece(s.doc());
    EXPECT_EQ(p.bytes, "aaaaaaaaaa");
    EXPECT_EQ(p.complete, 1);
    EXPECT_EQ(s.doc()->top, s.doc()->area + 2);
    EXPECT_EQ(NextPiece(s.doc()).bytes, "NULL");

    AtString escape("[\"aaaaaaaaaa\\u00");
    int32_t complete = 0;
    uint32_t length = 0;
    char *piece = KTRStringEx(&complete, &length, escape.doc());
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(std::string(piece, length), "aaaaaaaaaa");
    EXPECT_EQ(complete, 1);
    EXPECT_EQ(std::string(piece + length), "\\u00");
    EXPECT_EQ(escape.doc()->cursor, piece + length);
    EXPECT_EQ(escape.doc()->top, escape.doc()->area + 2);
    Piece after = NextPiece(escape.doc());
    EXPECT_EQ(after.bytes, "NULL");
    EXPECT_EQ(after.complete, 1);

    // A pair cut by the end of the input: the high surrogate is unpaired.
    AtString pair("[\"ab\\uD83D\\uDE");
    EXPECT_EQ(Hex(ReadString(pair.doc())), Hex("ab\xED\xA0\xBD"));
    EXPECT_EQ(std::string(pair.doc()->cursor), "\\uDE");
}

TEST(ReaderString, EscapesThatCannotFitTheAreaStopTheWalk) {
    // A top-level string with maxDepth 2: the floor lies 4 bytes into the
    // area. An escape needs 6 bytes and a terminator from there, a pair 13.
    // Where they do not fit, the text read so far comes out and the walk
    // stops with no room, never a string without the escape.
    struct Case {
        uint32_t areaSize;
        const char *text;
        std::string decoded;
        int32_t verdict;
    } cases[] = {
        {9, "\"ab\\u0041cd\"", "ab", KTR_NO_ROOM},
        {10, "\"ab\\u0041cd\"", "abAcd", KTR_ENDED},
        {12, "\"x\\uD83D\\uDE00y\"", "x", KTR_NO_ROOM},
        {16, "\"x\\uD83D\\uDE00y\"", "x\xF0\x9F\x98\x80y", KTR_ENDED},
        {6, "\"ab\\ncd\"", "ab\ncd", KTR_ENDED},
        {5, "\"ab\\ncd\"", "ab", KTR_NO_ROOM},
    };
    for (const Case &c : cases) {
        for (uint32_t chunk : {0u, 1u, 2u, 3u}) {
            SCOPED_TRACE(std::string(c.text) + " area " + std::to_string(c.areaSize) + " chunk " +
                         std::to_string(chunk));
            Reader r(c.text, {}, chunk, RecordFor(c.areaSize), 2);
            ASSERT_NE(r.doc, nullptr);
            char *entry = KTRNext(nullptr, 64, r.doc);
            ASSERT_NE(entry, nullptr);
            ASSERT_EQ(entry[0], 'S');
            int pieces = 0;
            EXPECT_EQ(Hex(ReadString(r.doc, &pieces)), Hex(c.decoded));
            EXPECT_LT(pieces, 20);
            // The walk ends too, whatever the rest of the text is taken for.
            for (int i = 0; i < 20 && KTRNext(nullptr, 64, r.doc); ++i) {
            }
            EXPECT_EQ(KTRNext(nullptr, 64, r.doc), nullptr);
            EXPECT_EQ(KTRVerdict(r.doc), c.verdict);
            if (c.verdict == KTR_NO_ROOM) {
                EXPECT_EQ(KTRFault(r.doc), KTR_FAULT_ROOM_ESCAPE);
                EXPECT_NE(r.doc->balance, 0);
            }
        }
    }
}

TEST(ReaderString, StringsWhereTheStackLeavesNoRoom) {
    // A long key fills the stack; the member's array then holds a string
    // that may find no room to be read at all. Reading or skipping it must
    // end, and a walk cut short shows in balance.
    for (uint32_t keyLength = 1; keyLength < 70; ++keyLength) {
        for (bool read : {true, false}) {
            SCOPED_TRACE(std::to_string(keyLength) + (read ? " read" : " skip"));
            std::string document =
                "{\"" + std::string(keyLength, 'k') + "\":[\"abc\",\"de\"]}";
            // Object, array and string make three levels, below the limit of 4, so it is space and
            // not depth that runs out.
            Reader r(document, {}, 0, RecordFor(64), 4);
            WalkPolicy policy;
            // Far above the longest key tried, so that this limit never decides the outcome.
            policy.maxKeyLength = 1000;
            policy.readValues = read;
            std::string trace = Walk(r.doc, policy);
            EXPECT_EQ(KTRNext(nullptr, 64, r.doc), nullptr);
            EXPECT_EQ(r.doc->top, nullptr);
            // The first trace is a full walk that reads values, the second a full walk that skips
            // them. Without either, the walk was cut short and balance must not be 0.
            if (trace.find("S=abc S=de") == std::string::npos &&
                trace.find("S S NULL") == std::string::npos) {
                EXPECT_NE(r.doc->balance, 0) << trace;
            }
        }
    }
}

} // namespace
