// Layout: separators, line breaks, tabs, keys, containers, strings, raw
// values and the scalars' prefixes, compact and pretty, piece by piece.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "internal.h"
#include "recorder.h"

using Calls = Recorder::Calls;
using Script = std::function<void(KTWDocument *)>;

namespace {

// One call in a document script, with the text that this call alone must add. The texts are
// increments, so a comma stands at the front of the value that needs it and not at the end of the
// value before it.
struct Step {
    const char *call;
    std::function<int32_t(KTWDocument *)> run;
    std::string compact;
    std::string pretty;
};

// Steps run in order against one document, since a step's expected text depends on the state left
// by those before it. The two lengths check the sum of the pieces separately from the piece texts.
struct LayoutDocument {
    const char *name;
    std::vector<Step> steps;
    size_t compactLength;
    size_t prettyLength;
};

// The lengths count bytes of the joined pieces. For Strings, compact gives 47; pretty adds one
// line break to nine steps and eleven tabs (one at depth one, two at depth two), so 47 + 9 + 11 =
// 67.
const LayoutDocument kLayoutDocuments[] = {
    {"Strings",
     {
         {"OpenObject", [](KTWDocument *d) { return KTWOpenObject(nullptr, d); }, "{", "{"},
         {"String name x", [](KTWDocument *d) { return KTWString("name", "x", 1, d); },
          "\"name\":\"x\"", "\n\t\"name\":\"x\""},
         {"OpenArray list", [](KTWDocument *d) { return KTWOpenArray("list", d); },
          ",\"list\":[", ",\n\t\"list\":["},
         {"String a", [](KTWDocument *d) { return KTWString(nullptr, "a", 1, d); }, "\"a\"",
          "\n\t\t\"a\""},
         {"String b", [](KTWDocument *d) { return KTWString(nullptr, "b", 1, d); }, ",\"b\"",
          ",\n\t\t\"b\""},
         {"CloseArray", [](KTWDocument *d) { return KTWCloseArray(d); }, "]", "\n\t]"},
         {"OpenObject inner", [](KTWDocument *d) { return KTWOpenObject("inner", d); },
          ",\"inner\":{", ",\n\t\"inner\":{"},
         {"String k v", [](KTWDocument *d) { return KTWString("k", "v", 1, d); }, "\"k\":\"v\"",
          "\n\t\t\"k\":\"v\""},
         {"CloseObject", [](KTWDocument *d) { return KTWCloseObject(d); }, "}", "\n\t}"},
         {"CloseObject", [](KTWDocument *d) { return KTWCloseObject(d); }, "}", "\n}"},
     },
     47, 67},
    {"Scalars",
     {
         {"OpenObject", [](KTWDocument *d) { return KTWOpenObject(nullptr, d); }, "{", "{"},
         {"String name x", [](KTWDocument *d) { return KTWString("name", "x", 1, d); },
          "\"name\":\"x\"", "\n\t\"name\":\"x\""},
         {"OpenArray list", [](KTWDocument *d) { return KTWOpenArray("list", d); },
          ",\"list\":[", ",\n\t\"list\":["},
         {"Int32 1", [](KTWDocument *d) { return KTWInt32(nullptr, 1, d); }, "1", "\n\t\t1"},
         {"Int32 2", [](KTWDocument *d) { return KTWInt32(nullptr, 2, d); }, ",2", ",\n\t\t2"},
         {"CloseArray", [](KTWDocument *d) { return KTWCloseArray(d); }, "]", "\n\t]"},
         {"OpenObject inner", [](KTWDocument *d) { return KTWOpenObject("inner", d); },
          ",\"inner\":{", ",\n\t\"inner\":{"},
         {"Boolean ok 1", [](KTWDocument *d) { return KTWBoolean("ok", 1, d); }, "\"ok\":true",
          "\n\t\t\"ok\":true"},
         {"Null none", [](KTWDocument *d) { return KTWNull("none", d); }, ",\"none\":null",
          ",\n\t\t\"none\":null"},
         {"CloseObject", [](KTWDocument *d) { return KTWCloseObject(d); }, "}", "\n\t}"},
         {"CloseObject", [](KTWDocument *d) { return KTWCloseObject(d); }, "}", "\n}"},
     },
     57, 80},
};

// Each call's pieces, unbuffered (the sink's calls during it) and buffered
// (what it added to the buffer).
TEST(WriterLayout, DocumentsPieceByPiece)
{
    for (const LayoutDocument &document : kLayoutDocuments) {
        for (int pretty : {0, 1}) {
            // Size 0 sends pieces straight to the sink. The 4096 buffer must stay larger than the
            // longest document here, 80 bytes: a drain between steps would make the saved offset
            // point past the text still pending.
            for (uint32_t size : {0u, BufferOf(4096)}) {
                SCOPED_TRACE(std::string(document.name) + (pretty ? " pretty" : " compact") +
                             (size ? " buffered" : " unbuffered"));
                Recorder sink;
                RecordedDocument doc(sink, pretty, size);
                std::string whole;
                for (const Step &step : document.steps) {
                    SCOPED_TRACE(step.call);
                    // Both positions are taken before the step runs, because the step's piece is
                    // found as whatever lies beyond them: in the sink when unbuffered, in the
                    // pending buffer otherwise.
                    size_t mark = sink.Mark();
                    size_t before = doc->buffered;
                    EXPECT_EQ(step.run(doc), 1);
                    std::string piece =
                        size ? doc.Pending().substr(before) : sink.TextSince(mark);
                    EXPECT_EQ(piece, pretty ? step.pretty : step.compact);
                    whole += piece;
                }
                EXPECT_EQ(whole.size(), pretty ? document.prettyLength : document.compactLength);
                EXPECT_EQ(doc->depth, 0);
                // Closing has to come before the comparison with the sink, because a buffered
                // document may still hold all its text until then.
                EXPECT_EQ(doc.Close(), 1);
                EXPECT_EQ(sink.received, whole);
            }
        }
    }
}

// Every single-byte layout text and tab is its own piece; ":null" is one.
TEST(WriterLayout, UnbufferedCallSequence)
{
    Recorder sink;
    RecordedDocument doc(sink, 1, 0);
    KTWOpenObject(nullptr, doc);
    KTWString("name", "x", 1, doc);
    size_t mark = sink.Mark();
    KTWOpenArray("list", doc);
    // The array is the second member of the object, so its prefix is comma, line break and one tab
    // for depth one. The key takes three calls, and the colon and bracket stay separate.
    EXPECT_EQ(sink.CallsSince(mark), (Calls{",", "\n", "\t", "\"", "list", "\"", ":", "["}));
    mark = sink.Mark();
    KTWInt32(nullptr, 7, doc);
    // The first value in a container gets no comma. Two tabs match the depth of two, and they
    // arrive as two calls, not as one string of tabs.
    EXPECT_EQ(sink.CallsSince(mark), (Calls{"\n", "\t", "\t", "7"}));
    mark = sink.Mark();
    KTWNull("k", doc);
    // A key is written although the value sits in an array. The colon travels with the null text
    // here, unlike the separate colon before the bracket above.
    EXPECT_EQ(sink.CallsSince(mark), (Calls{",", "\n", "\t", "\t", "\"", "k", "\"", ":null"}));
    mark = sink.Mark();
    KTWCloseArray(doc);
    // The depth drops before the indent is written, so the closing bracket gets one tab and lines
    // up with the line that opened the array.
    EXPECT_EQ(sink.CallsSince(mark), (Calls{"\n", "\t", "]"}));
    mark = sink.Mark();
    KTWRawValue(nullptr, "", 1, doc);
    // A raw value gets the comma and line break but no tab, even at depth one. Its empty text
    // still reaches the sink as a call of length zero.
    EXPECT_EQ(sink.CallsSince(mark), (Calls{",", "\n", ""}));
}

// A script with the complete text it must produce in both modes. Unlike a step, a script can make
// several calls, change fields of the document and check them midway.
struct LayoutCase {
    const char *name;
    Script script;
    std::string compact;
    std::string pretty;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// LayoutCase. Failures then show the case name instead of a dump of the struct's bytes.
void PrintTo(const LayoutCase &c, std::ostream *os)
{
    *os << c.name;
}

class WriterLayoutCase : public testing::TestWithParam<LayoutCase> {};

TEST_P(WriterLayoutCase, Text)
{
    const LayoutCase &c = GetParam();
    for (int pretty : {0, 1}) {
        SCOPED_TRACE(pretty ? "pretty" : "compact");
        Recorder sink;
        RecordedDocument doc(sink, pretty, 0);
        c.script(doc);
        // The text is read while the document is still open. That works because the document is
        // unbuffered, and it keeps anything that closing might do out of the expectation.
        EXPECT_EQ(sink.TextSince(0), pretty ? c.pretty : c.compact);
    }
}

// Demands exactly 1, so another nonzero result would fail too. Calls meant to fail are compared
// with 0 directly in the scripts.
void Ok(int32_t result)
{
    EXPECT_EQ(result, 1);
}

// The generator at the end turns the case name into the test name, so names must be unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Writer, WriterLayoutCase,
    testing::Values(
        LayoutCase{"EmptyContainers",
                   [](KTWDocument *d) {
                       // The first container starts without a line break, while closing writes one
                       // even when nothing was inside. An empty object at depth one therefore
                       // spans two lines in pretty mode.
                       Ok(KTWOpenArray(nullptr, d));
                       Ok(KTWOpenObject(nullptr, d));
                       Ok(KTWCloseObject(d));
                       Ok(KTWCloseArray(d));
                   },
                   "[{}]", "[\n\t{\n\t}\n]"},
        LayoutCase{"TwoTopLevelStrings",
                   [](KTWDocument *d) {
                       // A string at the top level starts with a line break even when it is the
                       // first thing written, unlike a first container. Depth zero adds no tabs.
                       Ok(KTWString(nullptr, "a", 1, d));
                       Ok(KTWString(nullptr, "b", 1, d));
                   },
                   "\"a\",\"b\"", "\n\"a\",\n\"b\""},
        LayoutCase{"TwoTopLevelContainers",
                   [](KTWDocument *d) {
                       Ok(KTWOpenArray(nullptr, d));
                       Ok(KTWCloseArray(d));
                       Ok(KTWOpenObject(nullptr, d));
                       Ok(KTWCloseObject(d));
                   },
                   "[],{}", "[\n],\n{\n}"},
        LayoutCase{"StringThenFirstContainer",
                   [](KTWDocument *d) {
                       // The string does not count as the first container, so the array after it
                       // gets a comma but still no line break.
                       Ok(KTWString(nullptr, "x", 1, d));
                       Ok(KTWOpenArray(nullptr, d));
                       Ok(KTWCloseArray(d));
                   },
                   "\"x\",[]", "\n\"x\",[\n]"},
        LayoutCase{"CloseOnFreshDocument",
                   [](KTWDocument *d) {
                       // Closing at depth zero writes its bracket and succeeds, and the depth
                       // stays at zero instead of going negative.
                       Ok(KTWCloseArray(d));
                       EXPECT_EQ(d->depth, 0);
                   },
                   "]", "\n]"},
        LayoutCase{"BracketsAreNotMatched",
                   [](KTWDocument *d) {
                       // The caller chooses the closing bracket; the document does not check it
                       // against the one that was opened.
                       Ok(KTWOpenArray(nullptr, d));
                       Ok(KTWCloseObject(d));
                   },
                   "[}", "[\n}"},
        LayoutCase{"StringInPieces",
                   [](KTWDocument *d) {
                       Ok(KTWOpenArray(nullptr, d));
                       // A last flag of 0 keeps the string open, so later pieces add no comma,
                       // quote or key. The length of 2 takes only "ef" from "efgh", and the flag
                       // of 1 there writes the closing quote.
                       Ok(KTWString(nullptr, "ab", 0, d));
                       Ok(KTWString("ignored", "cd", 0, d));
                       Ok(KTWStringN(nullptr, "efgh", 2, 1, d));
                       Ok(KTWString(nullptr, "z", 1, d));
                       Ok(KTWCloseArray(d));
                   },
                   "[\"abcdef\",\"z\"]", "[\n\t\"abcdef\",\n\t\"z\"\n]"},
        LayoutCase{"StringLeftOpen",
                   [](KTWDocument *d) {
                       Ok(KTWOpenArray(nullptr, d));
                       // Closing the array does not finish the open string: no closing quote is
                       // added before the line break and bracket.
                       Ok(KTWString(nullptr, "ab", 0, d));
                       Ok(KTWCloseArray(d));
                   },
                   "[\"ab]", "[\n\t\"ab\n]"},
        LayoutCase{"NullTexts",
                   [](KTWDocument *d) {
                       Ok(KTWOpenArray(nullptr, d));
                       // Null text counts as an empty string here, but the counted and raw calls
                       // return 0 for it. Those two write nothing, not even their comma or key.
                       Ok(KTWString(nullptr, nullptr, 1, d));
                       EXPECT_EQ(KTWStringN("k", nullptr, 3, 1, d), 0);
                       EXPECT_EQ(KTWRawValue("k", nullptr, 1, d), 0);
                       Ok(KTWCloseArray(d));
                   },
                   "[\"\"]", "[\n\t\"\"\n]"},
        LayoutCase{"RawValuesInObject",
                   [](KTWDocument *d) {
                       Ok(KTWOpenObject(nullptr, d));
                       Ok(KTWString("a", "b", 1, d));
                       // The raw text is copied with its inner space intact. In pretty mode the
                       // line break comes before the key but the tab does not, while the strings
                       // around it are indented.
                       Ok(KTWRawValue("r", "[1, 2]", 1, d));
                       Ok(KTWString("c", "d", 1, d));
                       Ok(KTWCloseObject(d));
                   },
                   "{\"a\":\"b\",\"r\":[1, 2],\"c\":\"d\"}",
                   "{\n\t\"a\":\"b\",\n\"r\":[1, 2],\n\t\"c\":\"d\"\n}"},
        LayoutCase{"RawInPieces",
                   [](KTWDocument *d) {
                       Ok(KTWOpenArray(nullptr, d));
                       Ok(KTWRawValue(nullptr, "12", 0, d));
                       Ok(KTWRawValue("ignored", "3", 1, d));
                       Ok(KTWRawValue(nullptr, "4", 1, d));
                       Ok(KTWCloseArray(d));
                   },
                   "[123,4]", "[\n123,\n4\n]"},
        LayoutCase{"EmptyRawIsAValue",
                   [](KTWDocument *d) {
                       Ok(KTWOpenArray(nullptr, d));
                       // Although it adds no visible text, the empty raw value counts as an
                       // element, so the string after it starts with a comma.
                       Ok(KTWRawValue(nullptr, "", 1, d));
                       Ok(KTWString(nullptr, "x", 1, d));
                       Ok(KTWCloseArray(d));
                   },
                   "[,\"x\"]", "[\n,\n\t\"x\"\n]"},
        LayoutCase{"KeysAsAsked",
                   [](KTWDocument *d) {
                       Ok(KTWOpenArray(nullptr, d));
                       // Keys follow the argument, not the container: one is written inside an
                       // array when given, and may be left out inside an object.
                       Ok(KTWString("k", "v", 1, d));
                       Ok(KTWCloseArray(d));
                       Ok(KTWOpenObject(nullptr, d));
                       Ok(KTWString(nullptr, "v", 1, d));
                       Ok(KTWCloseObject(d));
                   },
                   "[\"k\":\"v\"],{\"v\"}", "[\n\t\"k\":\"v\"\n],\n{\n\t\"v\"\n}"},
        // One open flag for strings and raw values alike.
        LayoutCase{"RawContinuesOpenString",
                   [](KTWDocument *d) {
                       Ok(KTWString(nullptr, "ab", 0, d));
                       // The raw piece goes out unescaped and its key is dropped. Being the last
                       // piece, it clears the open flag without writing a closing quote, so the
                       // next string starts as a new value with a comma.
                       Ok(KTWRawValue("ignored", "c\"d", 1, d));
                       EXPECT_EQ(d->openString, 0);
                       Ok(KTWString(nullptr, "x", 1, d));
                   },
                   "\"abc\"d,\"x\"", "\n\"abc\"d,\n\"x\""},
        LayoutCase{"StringContinuesOpenRaw",
                   [](KTWDocument *d) {
                       Ok(KTWRawValue(nullptr, "1", 0, d));
                       // The continuing piece is escaped and closed as a string, but gets no
                       // opening quote because the value is already open. One quote character thus
                       // gives a backslash, a quote and the closing quote.
                       Ok(KTWString("ignored", "\"", 1, d));
                   },
                   "1\\\"\"", "\n1\\\"\""},
        LayoutCase{"KeyWhileStringOpenLosesItsQuote",
                   [](KTWDocument *d) {
                       Ok(KTWString(nullptr, "ab", 0, d));
                       // A scalar does not continue the open string; it writes its own comma and
                       // key. With the string open, the key goes out without its opening quote but
                       // keeps the one after it.
                       Ok(KTWInt32("k", 1, d));
                   },
                   "\"ab,k\":1", "\n\"ab,\nk\":1"},
        LayoutCase{"FormattedWithoutText",
                   [](KTWDocument *d) {
                       Ok(KTWOpenArray(nullptr, d));
                       // Empty formatted text fails, but only after the prefix has gone out. The
                       // comma state has already moved on, as the cleared first flag shows.
                       EXPECT_EQ(ktemit::WriteFormatted("k", "", 0, d), 0);
                       EXPECT_EQ(d->first, 0);
                   },
                   "[\"k\":", "[\n\t\"k\":"},
        LayoutCase{"NegativeDepthIndentsNothing",
                   [](KTWDocument *d) {
                       // Opening still adds one, from -3 to -2, but closing leaves a depth below
                       // zero alone. Pretty mode keeps its line breaks and writes no tabs.
                       d->depth = -3;
                       Ok(KTWOpenArray(nullptr, d));
                       Ok(KTWInt32(nullptr, 1, d));
                       EXPECT_EQ(d->depth, -2);
                       Ok(KTWCloseArray(d));
                       EXPECT_EQ(d->depth, -2);
                   },
                   "[1]", "[\n1\n]"}),
    [](const testing::TestParamInfo<LayoutCase> &info) { return info.param.name; });

// The string leaves atStart set in both modes; opening a container clears it in pretty mode, where
// it decides whether that container gets a line break. Opening also sets first again, so the next
// value has no comma.
TEST(WriterLayout, AtStartClearsOnlyInPrettyMode)
{
    for (int pretty : {0, 1}) {
        Recorder sink;
        RecordedDocument doc(sink, pretty, 0);
        KTWString(nullptr, "x", 1, doc);
        EXPECT_EQ(doc->atStart, 1);
        KTWOpenArray(nullptr, doc);
        EXPECT_EQ(doc->atStart, pretty ? 0 : 1);
        EXPECT_EQ(doc->first, 1);
        EXPECT_EQ(doc->depth, 1);
    }
}

TEST(WriterLayout, DepthSaturatesInsteadOfOverflowing)
{
    Recorder sink;
    RecordedDocument doc(sink, 0, 0);
    // Setting the field directly reaches the limit without two billion opens. The open at the
    // limit is not counted but the close is, so the depth ends one below where it began.
    doc->depth = INT32_MAX;
    EXPECT_EQ(KTWOpenArray(nullptr, doc), 1);
    EXPECT_EQ(doc->depth, INT32_MAX);
    EXPECT_EQ(KTWCloseArray(doc), 1);
    EXPECT_EQ(doc->depth, INT32_MAX - 1);
}

// Only the last piece of a call decides its result; a buffered sink's
// refusal shows at the drain and in every call after it.
TEST(WriterLayout, Results)
{
    Recorder refusing;
    refusing.answer = Refuse();
    RecordedDocument buffered(refusing, 0, BufferOf(8));
    EXPECT_EQ(KTWOpenArray(nullptr, buffered), 1);
    EXPECT_EQ(KTWString(nullptr, "abc", 1, buffered), 1);
    // The array and first string take 6 bytes and the comma and quote bring it to 8, so the text
    // forces a drain. The prefix was accepted before that, and the string still returns 1.
    EXPECT_EQ(KTWString(nullptr, "defghijk", 1, buffered), 1); // the refusal happens here
    EXPECT_EQ(buffered->writeCallback, nullptr);
    // The count is saved to show that the calls below fail without reaching the sink again, since
    // the refusal has cleared the callback.
    size_t calls = refusing.calls.size();
    EXPECT_EQ(KTWOpenObject(nullptr, buffered), 0);
    EXPECT_EQ(KTWCloseArray(buffered), 0);
    EXPECT_EQ(KTWString(nullptr, "x", 1, buffered), 0);
    EXPECT_EQ(KTWRawValue(nullptr, "1", 1, buffered), 0);
    EXPECT_EQ(KTWInt32(nullptr, 1, buffered), 0);
    EXPECT_EQ(refusing.calls.size(), calls);
    EXPECT_EQ(buffered.Close(), 0);

    // A refusal while the prefix is written: the string itself fails.
    Recorder refusingEarly;
    refusingEarly.answer = Refuse();
    RecordedDocument small(refusingEarly, 0, BufferOf(4));
    EXPECT_EQ(KTWOpenArray(nullptr, small), 1);
    // As first element the string needs no comma. Its key fills the four bytes after "ab", so the
    // drain is refused inside the prefix and the result is 0, unlike the refusal in the text
    // above.
    EXPECT_EQ(KTWString("abcdef", "x", 1, small), 0);
    EXPECT_EQ(refusingEarly.calls, (Calls{"[\"ab"}));

    // Unbuffered: a refusal fails the document; the call in which it
    // happens gets the result of the piece that it decides by.
    struct Refusal {
        const char *name;
        std::function<int32_t(KTWDocument *)> call;
        size_t refusedPiece; // counted from the call's first
        int32_t result;
    };
    // Pieces count from 0 and a comma comes first, as the array already holds 7. Opening with a
    // key sends comma, quote, key, quote, colon, bracket, so 5 is the bracket. Refusal at the key
    // also gives 0, because the later bracket finds no callback. A string is judged by its prefix,
    // here the comma, so later refusals leave 1.
    const Refusal refusals[] = {
        {"OpenAtKey", [](KTWDocument *d) { return KTWOpenArray("key", d); }, 1, 0},
        {"OpenAtBracket", [](KTWDocument *d) { return KTWOpenArray("key", d); }, 5, 0},
        {"CloseAtBracket", [](KTWDocument *d) { return KTWCloseArray(d); }, 0, 0},
        {"RawAtComma", [](KTWDocument *d) { return KTWRawValue(nullptr, "12", 1, d); }, 0, 0},
        {"RawAtText", [](KTWDocument *d) { return KTWRawValue(nullptr, "12", 1, d); }, 1, 0},
        {"StringAtComma", [](KTWDocument *d) { return KTWString(nullptr, "s", 1, d); }, 0, 0},
        {"StringAtQuote", [](KTWDocument *d) { return KTWString(nullptr, "s", 1, d); }, 1, 1},
        {"StringAtText", [](KTWDocument *d) { return KTWString(nullptr, "s", 1, d); }, 2, 1},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.name);
        Recorder sink;
        size_t refuseAt = 0;
        // The lambda captures refuseAt by reference, so the target can be moved after the document
        // has been set up. Returning the full length accepts a piece and returning 0 refuses it.
        sink.answer = [&](size_t index, uint32_t length) {
            return index == refuseAt ? 0 : int32_t(length);
        };
        RecordedDocument doc(sink, 0, 0);
        // No call reaches this index, so the setup below goes through. It makes two sink calls,
        // and the bracket case then refuses index 2 + 5 = 7.
        refuseAt = SIZE_MAX;
        EXPECT_EQ(KTWOpenArray(nullptr, doc), 1);
        EXPECT_EQ(KTWInt32(nullptr, 7, doc), 1);
        refuseAt = sink.calls.size() + r.refusedPiece;
        EXPECT_EQ(r.call(doc), r.result);
        EXPECT_EQ(doc->writeCallback, nullptr);
        // The refused call is recorded too, hence the one added. An unchanged count after the
        // later calls shows that nothing follows a refusal.
        EXPECT_EQ(sink.calls.size(), refuseAt + 1);
        EXPECT_EQ(KTWInt32(nullptr, 1, doc), 0);
        EXPECT_EQ(KTWCloseArray(doc), 0);
        EXPECT_EQ(sink.calls.size(), refuseAt + 1);
        EXPECT_EQ(doc.Close(), 0);
    }

    // The unary plus turns the lambdas into plain function pointers, giving the braced list the
    // single element type it needs. A null document must make these calls return 0 rather than be
    // dereferenced.
    for (auto call : {+[](KTWDocument *d) { return KTWOpenArray(nullptr, d); },
                      +[](KTWDocument *d) { return KTWOpenObject(nullptr, d); },
                      +[](KTWDocument *d) { return KTWCloseArray(d); },
                      +[](KTWDocument *d) { return KTWCloseObject(d); },
                      +[](KTWDocument *d) { return KTWString(nullptr, "x", 1, d); },
                      +[](KTWDocument *d) { return KTWStringN(nullptr, "x", 1, 1, d); },
                      +[](KTWDocument *d) { return KTWRawValue(nullptr, "x", 1, d); }})
        EXPECT_EQ(call(nullptr), 0);
}

} // namespace
