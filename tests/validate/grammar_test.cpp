// Accept and reject cases for each production of RFC 8259's grammar (and
// RFC 3629's UTF-8), one JSON text per input. Each case runs whole and
// with the source cutting the text into chunks of 1 to 31 bytes, and with
// small consumer reads: verdict, position and message must not change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "validate_support.h"

using validate_test::Outcome;
using validate_test::Validate;
using validate_test::Show;

namespace {

// Offsets start at 0, so a negative number cannot be mistaken for the position of a fault.
constexpr int64_t kValid = -1;

// One text with the verdict it must get. The text is a std::string and not a character pointer
// because some cases contain NUL bytes.
struct Case {
    // Only labels the failure reports; no check depends on it.
    const char *production;
    std::string text;
    int64_t faultAt;     // kValid, or the offset of the fault
    // Empty for valid texts. Line and column have no field here: they are compared between runs of
    // the same text.
    const char *message; // a part of the fault's message
};

// Takes the length explicitly, since a string built from the pointer alone would stop at the first
// NUL.
std::string S(const char *bytes, size_t n) { return std::string(bytes, n); }

// Offsets count bytes from 0 and name the first byte that cannot continue a valid text; where the
// input just stops, the offset is its length. So "trux" fails at 3, on the x, and "tru" also at 3,
// at its end. In "nulll" the literal is complete after 4 bytes, so the fifth is a fault after the
// JSON text and not in the literal.
const std::vector<Case> &Cases()
{
    // A literal such as "\xEF" "1" is split because a hexadecimal escape takes every hex digit
    // that follows it. In UTF-8 the fault lies on the byte that rules out the character: C0 can
    // begin none and fails itself, while E0 can, so E0 80 80 fails on its second byte. Surrogates
    // are refused as raw bytes (ED A0 80) but accepted as escapes, even unpaired ones. Repeated
    // keys in an object are valid.
    static const std::vector<Case> cases = {
        // JSON-text = ws value ws
        {"JSON-text", "1", kValid, ""},
        {"JSON-text", " \t\r\n1\n\r\t ", kValid, ""},
        {"JSON-text", "", 0, "holds no JSON text"},
        {"JSON-text", " \t\r\n ", 5, "holds no JSON text"},
        {"JSON-text", "[1] [2]", 4, "expected the end of the input after the JSON text, found '['"},
        {"JSON-text", "1 2", 2, "after the JSON text"},
        {"JSON-text", "{}{}", 2, "after the JSON text"},
        {"JSON-text", "[1]x", 3, "after the JSON text"},
        // ws = *( %x20 / %x09 / %x0A / %x0D )
        {"ws", "[ \t\n\r1 \t\n\r]", kValid, ""},
        {"ws", "[\v1]", 1, "found byte 0x0B"},
        {"ws", "\f1", 0, "found byte 0x0C"},
        {"ws", "[1,\xC2\xA0" "2]", 3, "found byte 0xC2"},
        {"ws", "1\xA0", 1, "found byte 0xA0"},
        // begin-array, end-array, begin-object, end-object, name-separator, value-separator
        {"structural", " [ 1 , 2 ] ", kValid, ""},
        {"structural", "{ \"a\" : 1 , \"b\" : 2 }", kValid, ""},
        {"structural", "[1;2]", 2, "expected ',' or ']', found ';'"},
        {"structural", "{\"a\"=1}", 4, "expected ':' after the key, found '='"},
        // value = false / null / true / object / array / number / string
        {"value", "false", kValid, ""},
        {"value", "null", kValid, ""},
        {"value", "true", kValid, ""},
        {"value", "[false,null,true]", kValid, ""},
        {"value", "tru", 3, "ends inside 'true'"},
        {"value", "trux", 3, "expected 'true', found 'x'"},
        {"value", "True", 0, "expected a JSON value, found 'T'"},
        {"value", "nul", 3, "ends inside 'null'"},
        {"value", "nulll", 4, "after the JSON text"},
        {"value", "falsE", 4, "expected 'false'"},
        {"value", "[nil]", 2, "expected 'null'"},
        {"value", "truefalse", 4, "after the JSON text"},
        {"value", "x", 0, "expected a JSON value"},
        {"value", "'a'", 0, "expected a JSON value"},
        // object = begin-object [ member *( value-separator member ) ] end-object
        {"object", "{}", kValid, ""},
        {"object", "{\"a\":1}", kValid, ""},
        {"object", "{\"a\":1,\"b\":[],\"c\":{}}", kValid, ""},
        {"object", "{\"a\":1,\"a\":2}", kValid, ""},
        {"object", "{\"a\" b}", 5, "expected ':' after the key, found 'b'"},
        {"object", "{\"x\", null}", 4, "expected ':' after the key, found ','"},
        {"object", "{\"a\" \"b\"}", 5, "expected ':'"},
        {"object", "{\"a\":\"a\" 123}", 9, "expected ',' or '}', found '1'"},
        {"object", "{\"a\":1,}", 7, "expected a string key, found '}'"},
        {"object", "{,}", 1, "expected a string key or '}', found ','"},
        {"object", "{1:2}", 1, "expected a string key or '}'"},
        {"object", "{\"a\":}", 5, "expected a value, found '}'"},
        {"object", "{\"a\"}", 4, "expected ':'"},
        {"object", "{\"a\":1", 6, "ends inside an object"},
        {"object", "{", 1, "ends inside an object"},
        {"object", "{\"a\":1]", 6, "expected ',' or '}', found ']'"},
        {"object", "{'a':1}", 1, "expected a string key or '}'"},
        {"object", "{\"a\":1}}", 7, "after the JSON text"},
        {"object", "{\"a\":1,,\"b\":2}", 7, "expected a string key"},
        // member = string name-separator value
        {"member", "{\"\":0}", kValid, ""},
        {"member", "{\"a\\u0000b\":0}", kValid, ""},
        {"member", "{\"a\"::1}", 5, "expected a value, found ':'"},
        {"member", "{\"a\"", 4, "ends inside an object"},
        {"member", "{\"a", 3, "ends inside a string"},
        // array = begin-array [ value *( value-separator value ) ] end-array
        {"array", "[]", kValid, ""},
        {"array", "[1]", kValid, ""},
        {"array", "[1,\"a\",[],{}]", kValid, ""},
        {"array", "[[[]]]", kValid, ""},
        {"array", "[1,]", 3, "expected a value, found ']'"},
        {"array", "[,1]", 1, "expected a value or ']', found ','"},
        {"array", "[1 2]", 3, "expected ',' or ']', found '2'"},
        {"array", "[\"a\" \"b\", 1]", 5, "expected ',' or ']'"},
        {"array", "[1}", 2, "expected ',' or ']', found '}'"},
        {"array", "[", 1, "ends inside an array"},
        {"array", "[1", 2, "ends inside an array"},
        {"array", "[1,", 3, "ends inside an array"},
        {"array", "]", 0, "expected a JSON value, found ']'"},
        {"array", "[1,,2]", 3, "expected a value"},
        // number = [ minus ] int [ frac ] [ exp ]
        {"number", "0", kValid, ""},
        {"number", "-0", kValid, ""},
        {"number", "123", kValid, ""},
        {"number", "-123", kValid, ""},
        {"number", "[0,-0,1,-1,10,99]", kValid, ""},
        {"number", "-", 1, "ends inside a number"},
        {"number", "[-]", 2, "expected a digit after '-', found ']'"},
        {"number", "-a", 1, "expected a digit after '-'"},
        {"number", "--1", 1, "expected a digit after '-'"},
        {"number", "+1", 0, "expected a JSON value, found '+'"},
        {"number", "[+1]", 1, "expected a value or ']', found '+'"},
        {"number", "- 1", 1, "expected a digit after '-'"},
        // int = zero / ( digit1-9 *DIGIT )
        {"int", "01", 1, "leading zero"},
        {"int", "-01", 2, "leading zero"},
        {"int", "[00]", 2, "leading zero"},
        {"int", "0x1F", 1, "after the JSON text, found 'x'"},
        {"int", "1_000", 1, "after the JSON text"},
        {"int", "Infinity", 0, "expected a JSON value"},
        {"int", "-Infinity", 1, "expected a digit after '-'"},
        {"int", "NaN", 0, "expected a JSON value"},
        // frac = decimal-point 1*DIGIT
        {"frac", "0.5", kValid, ""},
        {"frac", "-0.0", kValid, ""},
        {"frac", "[1.25,0.000]", kValid, ""},
        {"frac", "1.", 2, "ends inside a number"},
        {"frac", "[1.]", 3, "expected a digit after '.', found ']'"},
        {"frac", "1.e1", 2, "expected a digit after '.'"},
        {"frac", "1.5.3", 3, "after the JSON text, found '.'"},
        {"frac", ".5", 0, "expected a JSON value, found '.'"},
        {"frac", "[.5]", 1, "expected a value or ']', found '.'"},
        {"frac", "[-.5]", 2, "expected a digit after '-', found '.'"},
        // exp = e [ minus / plus ] 1*DIGIT
        {"exp", "1e5", kValid, ""},
        {"exp", "1E+2", kValid, ""},
        {"exp", "1e-2", kValid, ""},
        {"exp", "-0.0e0", kValid, ""},
        {"exp", "1.5E+308", kValid, ""},
        {"exp", "1e", 2, "ends inside a number"},
        {"exp", "1e+", 3, "ends inside a number"},
        {"exp", "[1e]", 3, "expected a digit in the exponent, found ']'"},
        {"exp", "1e+a", 3, "expected a digit in the exponent"},
        {"exp", "1e1.5", 3, "after the JSON text"},
        {"exp", "1ee1", 2, "expected a digit in the exponent"},
        {"exp", "1e++1", 3, "expected a digit in the exponent"},
        // Huge numbers are text: accepted.
        {"number size", "1e999999999", kValid, ""},
        {"number size", "-" + std::string(200, '9') + "." + std::string(200, '1'), kValid, ""},
        // string = quotation-mark *char quotation-mark
        {"string", "\"\"", kValid, ""},
        {"string", "\"abc\"", kValid, ""},
        {"string", "\"", 1, "ends inside a string"},
        {"string", "\"abc", 4, "ends inside a string"},
        {"string", "\"a\" \"b\"", 4, "after the JSON text"},
        {"string", "'abc'", 0, "expected a JSON value"},
        {"string", std::string("\"") + std::string(100, 'x') + "\"", kValid, ""},
        // char = unescaped / escape ( ... )
        {"escape", "\"\\\" \\\\ \\/ \\b \\f \\n \\r \\t\"", kValid, ""},
        {"escape", "\"\\u0041\\u00e9\\u20AC\\uD83D\\uDE00\"", kValid, ""},
        {"escape", "\"\\uDEAD\\uD800\"", kValid, ""},
        {"escape", "\"\\u0000\"", kValid, ""},
        {"escape", "\"\\v\"", 2, "invalid escape in a string, found 'v'"},
        {"escape", "\"\\x41\"", 2, "invalid escape"},
        {"escape", "\"\\a\"", 2, "invalid escape"},
        {"escape", "\"\\U0041\"", 2, "invalid escape"},
        {"escape", "\"\\'\"", 2, "invalid escape"},
        {"escape", "\"\\\xC3\xA9\"", 2, "invalid escape in a string, found byte 0xC3"},
        {"escape", "\"\\u00g0\"", 5, "expected a hexadecimal digit in a \\u escape, found 'g'"},
        {"escape", "\"\\u12\"", 5, "expected a hexadecimal digit"},
        {"escape", "\"\\u", 3, "ends inside a string"},
        {"escape", "\"\\", 2, "ends inside a string"},
        // unescaped = %x20-21 / %x23-5B / %x5D-10FFFF
        {"unescaped", "\" !#[]~\x7F\"", kValid, ""},
        {"unescaped", "\"a\nb\"", 2, "unescaped control character in a string, found byte 0x0A"},
        {"unescaped", "\"\t\"", 1, "unescaped control character"},
        {"unescaped", "\"\x1F\"", 1, "unescaped control character"},
        {"unescaped", S("\"\0\"", 3), 1, "found byte 0x00"},
        {"unescaped", S("[1,\0" "2]", 6), 3, "found byte 0x00"},
        // UTF-8 (RFC 3629)
        {"UTF-8", "\"\xC3\xA9\"", kValid, ""},
        {"UTF-8", "\"\xC2\x80\xDF\xBF\"", kValid, ""},
        {"UTF-8", "\"\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBF\"", kValid, ""},
        {"UTF-8", "\"\xED\x9F\xBF\xEE\x80\x80\"", kValid, ""},
        {"UTF-8", "\"\xF0\x90\x80\x80\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\"", kValid, ""},
        {"UTF-8", "\"\xEF\xBB\xBF\"", kValid, ""},
        {"UTF-8", "\"\xC0\x80\"", 1, "overlong form"},
        {"UTF-8", "\"\xC1\xBF\"", 1, "overlong form"},
        {"UTF-8", "\"\xE0\x80\x80\"", 2, "overlong form"},
        {"UTF-8", "\"\xE0\x9F\xBF\"", 2, "overlong form"},
        {"UTF-8", "\"\xF0\x80\x80\x80\"", 2, "overlong form"},
        {"UTF-8", "\"\xF0\x8F\xBF\xBF\"", 2, "overlong form"},
        {"UTF-8", "\"\xED\xA0\x80\"", 2, "encoded surrogate"},
        {"UTF-8", "\"\xED\xBF\xBF\"", 2, "encoded surrogate"},
        {"UTF-8", "\"\xF4\x90\x80\x80\"", 2, "beyond U+10FFFF"},
        {"UTF-8", "\"\xF5\x80\x80\x80\"", 1, "beyond U+10FFFF"},
        {"UTF-8", "\"\xF8\x88\x80\x80\x80\"", 1, "no character begins"},
        {"UTF-8", "\"\xFF\"", 1, "no character begins"},
        {"UTF-8", "\"\x80\"", 1, "continuation byte without a lead byte"},
        {"UTF-8", "\"\xC3\"", 2, "expected a continuation byte, found '\"'"},
        {"UTF-8", "\"\xE2\x82\"", 3, "expected a continuation byte"},
        {"UTF-8", "\"\xF0\x9F\x98x\"", 4, "expected a continuation byte"},
        {"UTF-8", "\"\xC3", 2, "ends inside a string"},
        {"UTF-8", "\xC3\xA9", 0, "expected a JSON value, found byte 0xC3"},
        {"UTF-8", "[\"\xC3\xA9\"\xC3\xA9]", 5, "expected ',' or ']', found byte 0xC3"},
        // A byte-order mark only as the very first bytes.
        {"byte-order mark", "\xEF\xBB\xBF[1]", kValid, ""},
        {"byte-order mark", "\xEF\xBB\xBF", 3, "holds no JSON text"},
        {"byte-order mark", "\xEF\xBB", 2, "ends inside a byte-order mark"},
        {"byte-order mark", "\xEF" "1", 1, "expected a byte-order mark"},
        {"byte-order mark", " \xEF\xBB\xBF" "1", 1, "found byte 0xEF"},
        {"byte-order mark", "[\xEF\xBB\xBF]", 1, "found byte 0xEF"},
        {"byte-order mark", "\xEF\xBB\xBF\xEF\xBB\xBF" "1", 3, "found byte 0xEF"},
    };
    // The list is built on the first call and lives until the program ends, so callers may hold
    // references to its cases.
    return cases;
}

// Checks one run against its case; how says in which manner the text was fed, so that a failure in
// one chunk size can be told from the others.
void Expect(const Case &c, const Outcome &o, const std::string &how)
{
    SCOPED_TRACE(std::string(c.production) + ": " + Show(c.text) + " " + how);
    if (c.faultAt == kValid) {
        EXPECT_EQ(o.status, KTR_VALID_DONE) << o.message;
        EXPECT_EQ(o.message, "");
        // Each valid case holds exactly one JSON text, and a missing or a second one would show
        // here.
        EXPECT_EQ(o.values, 1u);
        // A leading byte-order mark is consumed and not passed on, so the consumer must receive
        // the text without its first 3 bytes. A text shorter than that simply compares unequal.
        std::string body = c.text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? c.text.substr(3) : c.text;
        EXPECT_EQ(o.delivered, body);
    } else {
        EXPECT_EQ(o.status, KTR_VALID_FAULT);
        EXPECT_EQ(o.offset, (uint64_t)c.faultAt);
        // A search and not an equality, because most cases give only the telling part of the
        // message.
        EXPECT_NE(o.message.find(c.message), std::string::npos) << o.message;
        // Only the bytes before the fault are passed on.
        std::string before = c.text.substr(0, (size_t)c.faultAt);
        // The mark is not passed on here either. When the fault comes inside it, the bytes before
        // the fault are a beginning of the mark and nothing at all is delivered: for EF followed
        // by "1" the fault is at 1, before holds EF and is cleared. An empty before also takes
        // that branch, without effect.
        if (before.compare(0, 3, "\xEF\xBB\xBF") == 0)
            before = before.substr(3);
        else if (std::string("\xEF\xBB\xBF").compare(0, before.size(), before) == 0)
            before.clear();
        EXPECT_EQ(o.delivered, before);
    }
    // Holds for valid and faulty texts alike: once the verdict is reached, the source must be left
    // alone.
    EXPECT_EQ(o.sourceCallsAfterStop, 0);
}

TEST(ValidatorGrammar, EveryCaseWholeAndInChunks)
{
    for (const Case &c : Cases()) {
        // The uncut run is the measure for the chunked ones below.
        const Outcome whole = Validate(c.text);
        Expect(c, whole, "whole");
        // A chunk size of 1 puts a border inside every literal, escape, number and multi-byte
        // character, so the validator has to carry its whole state from one source call to the
        // next.
        for (uint32_t chunk = 1; chunk <= 31; ++chunk) {
            const Outcome cut = Validate(c.text, 0, 0, chunk);
            Expect(c, cut, "in chunks of " + std::to_string(chunk));
            // Compares the full message, of which the case itself holds only a part, along with
            // the line and column that it does not hold at all.
            EXPECT_EQ(cut.message, whole.message);
            EXPECT_EQ(cut.line, whole.line);
            EXPECT_EQ(cut.column, whole.column);
        }
        // Here the consumer's side is cut: with 1 byte per read even a two-byte character is
        // handed out in two reads, and the joined output must still be the same.
        for (uint32_t capacity : {1u, 2u, 3u, 7u})
            Expect(c, Validate(c.text, 0, 0, 0, capacity), "read " + std::to_string(capacity) + " at a time");
    }
}

TEST(ValidatorGrammar, LinesAndColumnsOfTheFault)
{
    // Lines end at each line feed (a CR LF pair counts once); columns count bytes.
    Outcome o = Validate("{\n  \"a\" 1\n}");
    // The second line starts at offset 2 and the 1 stands at offset 8, so its column is 8 - 2 + 1
    // = 7.
    EXPECT_EQ(o.offset, 8u);
    EXPECT_EQ(o.line, 2u);
    EXPECT_EQ(o.column, 7u);
    o = Validate("[1,\r\n2,\r\n\"\xC3\xA9\" x]");
    // The third line starts at offset 9, which gives column 14 - 9 + 1 = 6. The accented letter is
    // two bytes; counted in characters the column would be 5.
    EXPECT_EQ(o.offset, 14u);
    EXPECT_EQ(o.line, 3u);
    EXPECT_EQ(o.column, 6u);
    o = Validate("[1,\n\n");
    // The input ends right after a line feed, so the fault lies at the first column of a line that
    // has no bytes yet.
    EXPECT_EQ(o.offset, 5u);
    EXPECT_EQ(o.line, 3u);
    EXPECT_EQ(o.column, 1u);
}

TEST(ValidatorGrammar, NestingUpToMaxDepth)
{
    // Wraps a 0 in the given number of arrays or objects: two levels of braces give {"k":{"k":0}}.
    auto nested = [](int levels, char open, char close) {
        std::string t;
        for (int i = 0; i < levels; ++i)
            t += open == '{' ? "{\"k\":" : "[";
        t += "0";
        for (int i = 0; i < levels; ++i)
            t += close;
        return t;
    };
    EXPECT_EQ(Validate(nested(3, '[', ']'), 0, 3).status, KTR_VALID_DONE);
    Outcome o = Validate(nested(4, '[', ']'), 0, 3);
    EXPECT_EQ(o.status, KTR_VALID_FAULT);
    // The fault is the bracket that opens the level too many, here the fourth, at offset 3, and
    // not the value inside.
    EXPECT_EQ(o.offset, 3u);
    EXPECT_EQ(o.message, "nested deeper than 3 levels");
    EXPECT_EQ(Validate(nested(5, '{', '}'), 0, 5).status, KTR_VALID_DONE);
    // Each opening {"k": takes 5 bytes, so the sixth brace stands at 5 * 5 = 25.
    EXPECT_EQ(Validate(nested(6, '{', '}'), 0, 5).offset, 25u);
    // 0 gives 1024 levels.
    EXPECT_EQ(Validate(nested(1024, '[', ']')).status, KTR_VALID_DONE);
    // Level 1025 is opened by the bracket at offset 1024.
    EXPECT_EQ(Validate(nested(1025, '[', ']')).offset, 1024u);
    // Closing brackets are matched level by level, beyond a byte of bits.
    std::string mixed;
    // Levels 0, 3, 6 and so on are objects, the others arrays, so neighbouring levels differ and a
    // mix-up between them would be noticed.
    for (int i = 0; i < 20; ++i)
        mixed += (i % 3) ? "[" : "{\"k\":";
    std::string closing;
    // Runs from the innermost level outwards, the reverse of the opening order.
    for (int i = 19; i >= 0; --i)
        closing += (i % 3) ? "]" : "}";
    EXPECT_EQ(Validate(mixed + "1" + closing, 0, 20).status, KTR_VALID_DONE);
    std::string wrong = closing;
    // Swaps one bracket for the other kind. Index 5 closes level 14, an array, so its ] becomes };
    // the five brackets before it still match.
    wrong[5] = wrong[5] == ']' ? '}' : ']';
    // The position is the length of the openings, plus 1 for the value, plus the 5 good brackets:
    // 48 + 1 + 5 = 54.
    EXPECT_EQ(Validate(mixed + "1" + wrong, 0, 20).offset, mixed.size() + 1 + 5);
}

TEST(ValidatorGrammar, OpenRefusesWhatItCannotHonour)
{
    // Reports the end of the input at its first call. It captures nothing, which is what lets it
    // convert to a plain C function pointer.
    auto source = [](void *, uint32_t, uint32_t, void *) -> int32_t { return 0; };
    EXPECT_EQ(KTROpenValidator(nullptr, nullptr, 0, 0), nullptr);
    EXPECT_EQ(KTROpenValidator(source, nullptr, 0, 4), nullptr);
    // The third argument may be at most 16777216, which the next call passes with success; one
    // more is refused.
    EXPECT_EQ(KTROpenValidator(source, nullptr, 16777217, 0), nullptr);
    KTRValidator *v = KTROpenValidator(source, nullptr, 16777216, KTR_VALID_STREAM);
    ASSERT_NE(v, nullptr);
    // Opening alone gives no verdict: the status is pending and the message an empty string, not a
    // null pointer.
    EXPECT_EQ(KTRValidatorStatus(v), KTR_VALID_PENDING);
    EXPECT_STREQ(KTRValidatorMessage(v), "");
    char byte;
    // Empty input is a fault at offset 0 among the cases above; opened with KTR_VALID_STREAM,
    // where no JSON text at all is acceptable, it ends as done.
    EXPECT_EQ(KTRValidatorRead(&byte, 1, 0, v), 0);
    EXPECT_EQ(KTRValidatorStatus(v), KTR_VALID_DONE);
    EXPECT_EQ(KTRCloseValidator(v), 1);
    // The calls below accept a null handle: closing reports 0 instead of 1, the status reads as a
    // fault, and a read delivers nothing.
    EXPECT_EQ(KTRCloseValidator(nullptr), 0);
    EXPECT_EQ(KTRValidatorStatus(nullptr), KTR_VALID_FAULT);
    EXPECT_EQ(KTRValidatorRead(&byte, 1, 0, nullptr), 0);
}

} // namespace
