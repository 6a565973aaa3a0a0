// The tool on input that is not what it should be, table-driven: each case
// runs from a file and through a pipe fed in small writes, and must give the
// same status, output and message every way.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "run_tool.hpp"

namespace {

// Takes the length explicitly because a string built from a literal alone stops at the first NUL.
// S("[1,2,\0,3,4]", 11) keeps all eleven bytes, the NUL at index 5 among them.
std::string S(const char *bytes, size_t n) { return std::string(bytes, n); }

// A command line with its input and everything the run must produce. In the tables below the
// status is 0 for accepted input and 1 for a fault in it.
struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string out;  // standard output, exactly
    std::string err;  // standard error, exactly
};

// From a file, then through a pipe in writes of 1, 2 and 5 bytes.
void runEveryWay(const Case &c)
{
    // All cases fail on the same few lines of this function, so the arguments and input are put
    // into each message to tell them apart.
    std::string shown;
    for (const std::string &a : c.args)
        shown += a + " ";
    shown += "<<< " + c.input;
    ToolResult r = runTool(c.args, c.input);
    EXPECT_EQ(r.status, c.status) << shown << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << shown;
    EXPECT_EQ(r.err, c.err) << shown;
    // Small writes can split a word, an escape, a number or a multibyte character between two
    // reads. With piece 1 the text true arrives in four parts, and the line, column and byte
    // counts must carry on across them.
    for (std::size_t piece : {1, 2, 5}) {
        ToolResult p = runToolOnPipeInPieces(c.args, c.input, piece);
        EXPECT_EQ(p.status, c.status) << shown << " in writes of " << piece;
        EXPECT_EQ(p.out, c.out) << shown << " in writes of " << piece;
        EXPECT_EQ(p.err, c.err) << shown << " in writes of " << piece;
    }
}

// The check command gives its verdict as a result on standard output.
std::string report(const std::string &where) { return "stdin:" + where + "\n"; }
// The other commands keep standard output for JSON, so the same kind of message goes to standard
// error behind the tool's name.
std::string complaint(const std::string &where) { return "ktjson: stdin:" + where + "\n"; }

TEST(toolsFaults, CheckJudgesJsonTextsAtTheFirstFault)
{
    const std::vector<Case> cases = {
        {{"check"}, "{\"a\" b}", 1, report("1:6: expected ':' after the key, found 'b' (byte 5)"), ""},
        {{"check"}, "{\"x\", null}", 1, report("1:5: expected ':' after the key, found ',' (byte 4)"), ""},
        {{"check"}, "{\"a\" \"b\"}", 1, report("1:6: expected ':' after the key, found '\"' (byte 5)"), ""},
        {{"check"}, "{\"a\":\"a\" 123}", 1, report("1:10: expected ',' or '}', found '1' (byte 9)"), ""},
        {{"check"}, "\"abc", 1, report("1:5: the input ends inside a string (byte 4)"), ""},
        {{"check"}, "\"", 1, report("1:2: the input ends inside a string (byte 1)"), ""},
        {{"check"}, "[-]", 1, report("1:3: expected a digit after '-', found ']' (byte 2)"), ""},
        {{"check"}, "tru", 1, report("1:4: the input ends inside 'true' (byte 3)"), ""},
        {{"check"}, "1e", 1, report("1:3: the input ends inside a number (byte 2)"), ""},
        {{"check"}, "", 1, report("1:1: the input holds no JSON text (byte 0)"), ""},
        {{"check"}, " \n\t ", 1, report("2:3: the input holds no JSON text (byte 4)"), ""},
        {{"check"}, "[.5]", 1, report("1:2: expected a value or ']', found '.' (byte 1)"), ""},
        {{"check"}, "[-.5]", 1, report("1:3: expected a digit after '-', found '.' (byte 2)"), ""},
        {{"check"}, S("[1,2,\0,3,4]", 11), 1, report("1:6: expected a value, found byte 0x00 (byte 5)"), ""},
        {{"check"}, "[\"a\" \"b\", 1]", 1, report("1:6: expected ',' or ']', found '\"' (byte 5)"), ""},
        {{"check"}, "[1] [2]", 1,
         report("1:5: expected the end of the input after the JSON text, found '[' (byte 4)"), ""},
        {{"check"}, "{\n  \"a\": [1,\n    2\n    3]}", 1,
         report("4:5: expected ',' or ']', found '3' (byte 23)"), ""},
        {{"check"}, "[\"\xC3\x28\"]", 1,
         report("1:4: invalid UTF-8: expected a continuation byte, found '(' (byte 3)"), ""},
        {{"check"}, "[\"\xED\xA0\x80\"]", 1,
         report("1:4: invalid UTF-8: an encoded surrogate, found byte 0xA0 (byte 3)"), ""},
        {{"check"}, "\xEF\xBB\xBF[1]", 0, "stdin: well formed\n", ""},
        {{"check"}, " [1, {\"a\": null}] \n", 0, "stdin: well formed\n", ""},
        // --lines: a stream of texts.
        {{"check", "--lines"}, "{\"a\":1}\n{\"a\":2}\n", 0, "stdin: well formed\n", ""},
        {{"check", "--lines"}, "{}{}[1] 2", 0, "stdin: well formed\n", ""},
        {{"check", "--lines"}, "", 0, "stdin: well formed\n", ""},
        {{"check", "--lines"}, "{\"a\":1}\n{\"a\" 2}\n", 1,
         report("2:6: expected ':' after the key, found '2' (byte 13)"), ""},
        // --lenient: the reader's dialect, still to the first fault.
        {{"check", "--lenient"}, "[1,,2] # note\n{\"a\":+5}\n{}{}", 0, "stdin: well formed\n", ""},
        {{"check", "--lenient"}, "[1 2]", 1,
         report("1:4: expected ',' or a closing bracket, found '2' (byte 3)"), ""},
        {{"check", "--lenient"}, "{\"a\" b}", 1,
         report("1:6: expected ':' after the key, found 'b' (byte 5)"), ""},
        {{"check", "--lenient"}, "[\"a\" \"b\", 1]", 1,
         report("1:6: expected ',' or a closing bracket, found '\"' (byte 5)"), ""},
        {{"check", "--lenient"}, S("[1,2,\0,3]", 9), 1,
         report("1:6: a NUL byte in the input (byte 5)"), ""},
        {{"check", "--lenient"}, "[1,\n2", 1,
         report("2:2: the input ends inside an array or object (byte 5)"), ""},
        {{"check", "--lenient"}, "[.5]", 1, report("1:2: a value cannot begin here, found '.' (byte 1)"), ""},
        {{"check", "--lenient"}, "{\"a\":*}", 1, report("1:6: a value cannot begin here, found '*' (byte 5)"), ""},
        {{"check", "--lenient"}, "[1] x", 1, report("1:5: input after the top-level value, found 'x' (byte 4)"), ""},
        {{"--max-depth", "2", "check", "--lenient"}, "[[1]],[[[1]]]", 1,
         report("1:9: nested deeper than 2 levels (byte 8)"), ""},
        {{"--max-depth", "2", "check"}, "[[[1]]]", 1, report("1:3: nested deeper than 2 levels (byte 2)"), ""},
    };
    for (const Case &c : cases)
        runEveryWay(c);
}

TEST(toolsFaults, ReformatStopsAtTheFirstFaultWithItsPlace)
{
    const std::vector<Case> cases = {
        // A NUL byte is never dropped silently: here it would hide "3,4".
        {{"compact", "--lenient"}, S("[1,2,\0,3,4]", 11), 1, "[1,2",
         complaint("1:6: a NUL byte in the input (byte 5)")},
        {{"compact", "--lenient"}, S("{\"a\":1}\0{}", 10), 1, "{\"a\":1}\n",
         complaint("1:8: a NUL byte in the input (byte 7)")},
        {{"compact", "--lenient"}, "{\"a\":1} x", 1, "{\"a\":1}\n", complaint("1:9: input after the top-level value, found 'x' (byte 8)")},
        {{"compact", "--lenient"}, "{\"a\":[1 2]}", 1, "{\"a\":[1",
         complaint("1:9: expected ',' or a closing bracket, found '2' (byte 8)")},
        {{"compact", "--lenient"}, "{\"a\" 1, \"b\":2}", 1, "{",
         complaint("1:6: expected ':' after the key, found '1' (byte 5)")},
        {{"pretty", "--lenient"}, "[\n1,\n2", 1, "[\n\t1,\n\t2",
         complaint("3:2: the input ends inside an array or object (byte 6)")},
        {{"compact", "--lenient"}, "]", 1, "", complaint("1:1: input after the top-level value, found ']' (byte 0)")},
        // --strict: each value must be a JSON text.
        {{"compact", "--strict"}, "{\"a\":1}\n{\"a\":+2}\n", 1, "{\"a\":1}\n{",
         complaint("2:6: expected a value, found '+' (byte 13)")},
        {{"compact", "--strict"}, "[1,,2]", 1, "[1", complaint("1:4: expected a value, found ',' (byte 3)")},
        {{"get", "--strict", ".a"}, "{\"a\":1}\n{\"a\":\"\xFF\"}", 1, "1\n",
         complaint("2:7: invalid UTF-8: no character begins with this byte, found byte 0xFF (byte 14)")},
        {{"stats", "--strict"}, "[1] [tru]", 1, "", complaint("1:9: expected 'true', found ']' (byte 8)")},
        {{"get", "--lenient", ".b[]"}, "{\"b\":[1,2", 1, "1\n2\n",
         complaint("1:10: the input ends inside an array or object (byte 9)")},
        // Placed in the whole input: a later value, a byte-order mark.
        {{"compact", "--lenient"}, "[1] [2 3]", 1, "[1]\n[2",
         complaint("1:8: expected ',' or a closing bracket, found '3' (byte 7)")},
        {{"compact", "--lenient"}, "\xEF\xBB\xBF{\"a\":[1 2]}", 1, "{\"a\":[1",
         complaint("1:12: expected ',' or a closing bracket, found '2' (byte 11)")},
        // A number ends at the first byte that cannot continue it.
        {{"compact", "--lenient"}, "1x", 1, "1\n", complaint("1:2: input after the top-level value, found 'x' (byte 1)")},
    };
    for (const Case &c : cases)
        runEveryWay(c);
}

// Input that is not JSON is a fault in every command unless --lenient asks
// for the reader's dialect, which reads it as its JSON form.
TEST(toolsFaults, StrictUnlessAskedInEveryCommand)
{
    struct Input {
        std::string text, fault, lenient; // lenient: compact's output with --lenient
    };
    const std::vector<Input> inputs = {
        {"[1,,2,]", "1:4: expected a value, found ',' (byte 3)", "[1,2]\n"},
        {"{\"a\":tru3,\"b\":nil}", "1:9: expected 'true', found '3' (byte 8)", "{\"a\":true,\"b\":null}\n"},
        {"[0x1F,017,+5]", "1:3: expected ',' or ']', found 'x' (byte 2)", "[31,17,5]\n"},
        {"[1}", "1:3: expected ',' or ']', found '}' (byte 2)", "[1]\n"},
        {"[\"a\\q\"]", "1:5: invalid escape in a string, found 'q' (byte 4)", "[\"aq\"]\n"},
        {"[1] # note", "1:5: expected a JSON value, found '#' (byte 4)", "[1]\n"},
    };
    for (const Input &in : inputs) {
        for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
                 {"compact"}, {"pretty"}, {"get", ".[0]"}, {"stats"}, {"--strict", "compact"}}) {
            ToolResult r = runTool(args, in.text);
            EXPECT_EQ(r.status, 1) << args[0] << " <<< " << in.text;
            EXPECT_EQ(r.err, complaint(in.fault)) << args[0] << " <<< " << in.text;
            ToolResult p = runToolOnPipeInPieces(args, in.text, 2);
            EXPECT_EQ(p.status, r.status) << args[0] << " <<< " << in.text << " through a pipe";
            EXPECT_EQ(p.out, r.out) << args[0] << " <<< " << in.text << " through a pipe";
            EXPECT_EQ(p.err, r.err) << args[0] << " <<< " << in.text << " through a pipe";
        }
        // The judgement of check on a stream of texts, word for word.
        ToolResult r = runTool({"check", "--lines"}, in.text);
        EXPECT_EQ(r.out, report(in.fault)) << in.text;
        r = runTool({"compact", "--lenient"}, in.text);
        EXPECT_EQ(r.status, 0) << in.text << r.err;
        EXPECT_EQ(r.out, in.lenient) << in.text;
    }
    EXPECT_EQ(runTool({"--lenient", "--strict", "compact"}, "1").status, 2);
}

TEST(toolsFaults, StreamsOfValuesOnePerLine)
{
    const std::vector<Case> cases = {
        {{"compact", "--lenient"}, "{\"a\":1}\n{\"a\":2}\n", 0, "{\"a\":1}\n{\"a\":2}\n", ""},
        {{"compact", "--lenient"}, "{}{}", 0, "{}\n{}\n", ""},
        {{"compact", "--lenient"}, "1 2\n\"x\"\"y\" true null", 0, "1\n2\n\"x\"\n\"y\"\ntrue\nnull\n", ""},
        {{"compact", "--lenient"}, "[1],[2], 3", 0, "[1]\n[2]\n3\n", ""},
        // \x takes two bytes and \u four, a quote among them too: the value
        // ends where the reader ends it.
        {{"compact", "--lenient"}, "\"\\x4\"\" 5", 0, "\"2\"\n5\n", ""},
        {{"compact", "--strict"}, "{\"a\":1}\n{\"a\":2}", 0, "{\"a\":1}\n{\"a\":2}\n", ""},
        {{"pretty", "--lenient"}, "{\"a\":1} 2", 0, "{\n\t\"a\":1\n}\n2\n", ""},
        {{"get", "--lenient", ".id"}, "{\"id\":1}\n{\"x\":0}\n{\"id\":[2]}\n", 0, "1\nnull\n[2]\n", ""},
        {{"get", "--lenient", "-r", ".[]"}, "[\"a\\tb\",\"\xC3\xA9\",1,\"q\\\"\"]", 0, "a\tb\n\xC3\xA9\n1\nq\"\n", ""},
        {{"get", "--first", ".id"}, "{\"id\":1}\n{\"id\":2}\n", 0, "1\n", ""},
        {{"stats", "--lenient"}, "[1] {\"k\":\"v\"}", 0,
         "objects: 1\narrays: 1\nstrings: 1\nnumbers: 1\nbooleans: 0\nnulls: 0\n"
         "deepest nesting: 1\nlongest string: 1 bytes\nlongest key: 1 bytes\nbytes: 13\n", ""},
    };
    for (const Case &c : cases)
        runEveryWay(c);
}

TEST(toolsFaults, KeysAreWholeAndLoneSurrogatesKept)
{
    const std::string nulKey = "{\"a\\u0000b\":1,\"a\":2}";
    const std::vector<Case> cases = {
        // A key holding a NUL is not the key up to it.
        {{"get", "--lenient", ".a"}, nulKey, 0, "2\n", ""},
        {{"get", "--lenient", ".[\"a\\u0000b\"]"}, nulKey, 0, "1\n", ""},
        {{"compact", "--lenient"}, nulKey, 0, nulKey + "\n", ""},
        {{"compact", "--lenient"}, "{\"x\\u0000\":{\"y\\u0000z\":[1]},\"b\":\"c\"}", 0,
         "{\"x\\u0000\":{\"y\\u0000z\":[1]},\"b\":\"c\"}\n", ""},
        {{"pretty", "--lenient"}, "{\"a\\u0000b\":{\"\\u0000\":[1]},\"c\":true}", 0,
         "{\n\t\"a\\u0000b\":{\n\t\t\"\\u0000\":[\n\t\t\t1\n\t\t]\n\t},\n\t\"c\":true\n}\n", ""},
        {{"--keep-bytes", "compact", "--lenient"}, "{\"k\\u0000\":\"v\\xff\"}", 0, "{\"k\\u0000\":\"v\\xff\"}\n", ""},
        {{"stats", "--lenient"}, "{\"a\\u0000b\":1}", 0,
         "objects: 1\narrays: 0\nstrings: 0\nnumbers: 1\nbooleans: 0\nnulls: 0\n"
         "deepest nesting: 1\nlongest string: 0 bytes\nlongest key: 3 bytes\nbytes: 14\n", ""},
        // A lone surrogate's escape comes back as it was; text printed raw
        // stays UTF-8.
        {{"compact", "--lenient"}, "[\"a\\uD800b\",{\"\\udc00\":1}]", 0, "[\"a\\ud800b\",{\"\\udc00\":1}]\n", ""},
        {{"get", "--lenient", "-r", ".[0]"}, "[\"a\\uD800b\"]", 0, "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "b\n", ""},
    };
    for (const Case &c : cases)
        runEveryWay(c);
}

// A valid input that the reader's area cannot hold: it comes out whole, or
// the tool stops with status 2 and the --area hint, having written nothing
// of what it could not hold. Whole once the area has room.
TEST(toolsFaults, WhatTheAreaCannotHoldIsAnError)
{
    std::string deep;
    for (int i = 0; i < 80; ++i)
        deep += "{\"" + std::string(198, 'k') + (i < 10 ? "0" : "") + std::to_string(i) + "\":";
    deep += "[1,2,\"end\"]" + std::string(80, '}');
    const std::string digits(20000, '1');
    const std::string deepStats = "objects: 80\narrays: 1\nstrings: 1\nnumbers: 2\nbooleans: 0\n"
                                  "nulls: 0\ndeepest nesting: 81\nlongest string: 3 bytes\n"
                                  "longest key: 200 bytes\nbytes: " + std::to_string(deep.size()) + "\n";
    struct Limit {
        std::vector<std::string> args;
        std::string input, whole, hint, lost; // lost: never in the output of a stop
    };
    const std::vector<Limit> cases = {
        {{"--strict", "compact"}, deep, deep + "\n", "a larger --area keeps longer keys", "[1,2,\"end\"]"},
        {{"stats"}, deep, deepStats, "a larger --area keeps longer keys", "objects"},
        {{"compact"}, digits + "e5", digits + "e5\n", "a larger --area keeps longer numbers", "1"},
        {{"--strict", "compact"}, "[" + digits + "e5]", "[" + digits + "e5]\n",
         "a larger --area keeps longer numbers", "1"},
    };
    for (const Limit &c : cases) {
        std::vector<std::string> roomy = {"--area", "64K"};
        roomy.insert(roomy.end(), c.args.begin(), c.args.end());
        ToolResult r = runTool(roomy, c.input);
        EXPECT_EQ(r.status, 0) << c.args.back() << r.err;
        EXPECT_TRUE(r.out == c.whole) << c.args.back() << ": " << r.out.size() << " bytes";

        ToolResult file = runTool(c.args, c.input);
        if (file.status == 0) {
            EXPECT_TRUE(file.out == c.whole) << c.args.back() << ": " << file.out.size() << " bytes";
        } else {
            EXPECT_EQ(file.status, 2) << c.args.back() << file.err;
            EXPECT_EQ(file.out.find(c.lost), std::string::npos) << c.args.back() << ": " << file.out;
            EXPECT_EQ(file.err.rfind("ktjson: stdin:1:", 0), 0u) << file.err;
            const std::string end = "; " + c.hint + ")\n";
            EXPECT_TRUE(file.err.size() > end.size() &&
                        file.err.compare(file.err.size() - end.size(), end.size(), end) == 0)
                << file.err;
        }
        // However the input arrives.
        for (std::size_t piece : {61, 4096}) {
            ToolResult p = runToolOnPipeInPieces(c.args, c.input, piece);
            EXPECT_EQ(p.status, file.status) << c.args.back() << " in writes of " << piece;
            EXPECT_TRUE(p.out == file.out) << c.args.back() << " in writes of " << piece;
            EXPECT_EQ(p.err, file.err) << c.args.back() << " in writes of " << piece;
        }
    }
}

TEST(toolsFaults, OutputIsJsonInValidUtf8WhateverTheInput)
{
    // Each output must be a JSON text: check judges it.
    std::string cut = "[\"";
    for (int i = 0; i < 3000; ++i)
        cut += "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    cut += "\"]";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[\"\\u000b\"]", "[\"\\u000b\"]\n"},
        {"[\"\xFF\"]", "[\"\xEF\xBF\xBD\"]\n"},
        {"[\"a\xC0\xAFz\"]", "[\"a\xEF\xBF\xBD\xEF\xBF\xBDz\"]\n"},
        // The reader's value of an escaped lone surrogate: written as that escape.
        {"[\"\xED\xA0\x80\"]", "[\"\\ud800\"]\n"},
        {"[\"\xF4\x90\x80\x80\"]", "[\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"]\n"},
        {"[\"\xE2\x82\"]", "[\"\xEF\xBF\xBD\"]\n"},
        {"[\"\\xff\\x41\"]", "[\"\xEF\xBF\xBD" "A\"]\n"},
        {"{\"k\xFF\":1}", "{\"k\xEF\xBF\xBD\":1}\n"},
    };
    for (const auto &c : cases) {
        ToolResult r = runTool({"compact", "--lenient"}, c.first);
        EXPECT_EQ(r.status, 0) << c.first << r.err;
        EXPECT_EQ(r.out, c.second) << c.first;
        EXPECT_EQ(runTool({"check"}, r.out).status, 0) << r.out;
    }
    // Characters cut between the reader's string pieces stay whole.
    ToolResult r = runTool({"--area", "1K", "--max-depth", "8", "compact"}, cut);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == cut + "\n") << r.out.size();
    // --keep-bytes keeps them in the reader's \x form, for a lossless round trip.
    r = runTool({"--keep-bytes", "--lenient", "compact"}, "[\"\xFF" "a\"]");
    EXPECT_EQ(r.out, "[\"\\xff" "a\"]\n");
    EXPECT_EQ(runTool({"--keep-bytes", "--lenient", "compact"}, r.out).out, r.out);
}

// Lines and columns are counted whatever the area holds.
TEST(toolsFaults, LineAndColumnAtAnyArea)
{
    const std::string text = std::string(100000, '\n') + "[1 2]";
    for (const char *area : {"16K", "1M", "8M"}) {
        for (const char *mode : {"--strict", "--lenient"}) {
            ToolResult r = runTool({"--area", area, mode, "compact"}, text);
            EXPECT_EQ(r.status, 1) << area << mode;
            EXPECT_EQ(r.err.rfind("ktjson: stdin:100001:4: expected ',' or ", 0), 0u) << area << mode << r.err;
            EXPECT_NE(r.err.find("found '2' (byte 100003)"), std::string::npos) << r.err;
        }
    }
}

TEST(toolsFaults, AnEndlessInputWithAFaultEndsAtOnce)
{
    std::string endless = "@@" + std::string(100000, 'y');
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{"check"}, {"check", "--lenient"}, {"compact"}, {"get", ".a"}}) {
        // The pipe stays open: the tool must not wait for its end.
        ToolResult r = runToolOnPipeInPieces(args, endless, 4096, true);
        EXPECT_EQ(r.status, 1) << args[0];
    }
    ToolResult r = runToolOnPipeInPieces({"compact", "--lenient"}, "[1,2] [3 4]" + std::string(100000, ' '), 4096, true);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "[1,2]\n[3");
}

// A program that feeds the tool one value at a time must get each answer before it sends the next,
// so output may not wait in a buffer for more input.
TEST(toolsFaults, ValuesOnAPipeAppearAsSoonAsTheyAreComplete)
{
    const std::vector<std::vector<std::string>> commands = {
        {"compact"}, {"pretty"}, {"compact", "--strict"}, {"get", "."}};
    for (const auto &args : commands) {
        // The number comes with a newline because 17 could still go on as 170; the byte after it
        // shows that it has ended. Objects, arrays and strings end with their own closing
        // character and need nothing more.
        for (const char *value : {"{\"a\":1}", "[1,[2]]", "\"s\"", "17\n", "true\n"}) {
            std::string seen;
            // A run on the value alone gives the text that has to appear before the second value
            // is of any use.
            std::string expected = runTool(args, value).out;
            ToolResult r = runToolAwaiting(args, value, expected, "{\"b\":2}\n", seen);
            EXPECT_EQ(r.status, 0) << value << r.err;
            // Holds the output seen for the first value, final newline included; a line end kept
            // back until the next value would fail here.
            EXPECT_EQ(seen, expected) << args[0] << " " << value;
        }
    }
}

// On a terminal that shows both output and errors, an error after output
// cut in the middle of a line starts a line of its own; elsewhere the
// streams stay as they are (the error output holds only the error).
TEST(toolsFaults, AnErrorOnTheOutputsTerminalStartsALine)
{
    ToolResult r = runTool({"compact"}, "[1,,2]", Stdout::Terminal);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "[1\r\nktjson: stdin:1:4: expected a value, found ',' (byte 3)\r\n");
    r = runTool({"compact"}, "[1] [2,,3]", Stdout::Terminal);
    EXPECT_EQ(r.out, "[1]\r\n[2\r\nktjson: stdin:1:8: expected a value, found ',' (byte 7)\r\n");
    // After a whole line nothing is added.
    r = runTool({"compact"}, "[1] ]", Stdout::Terminal);
    EXPECT_EQ(r.out, "[1]\r\nktjson: stdin:1:5: expected a JSON value, found ']' (byte 4)\r\n");
}

TEST(toolsFaults, AClosedOutputPipeEndsQuietly)
{
    std::string big = "[";
    for (int i = 0; i < 100000; ++i)
        big += "\"some text\",";
    big += "0]";
    for (const char *command : {"pretty", "compact", "check", "stats"}) {
        ToolResult r = runTool({command}, big, Stdout::BrokenPipe);
        // The tool must leave SIGPIPE at its default action: the signal ends it, as it does other
        // filters in a pipeline, and so there is no message. A standard output that is closed from
        // the start is the other case, with a message and status 2.
        EXPECT_EQ(r.signal, SIGPIPE) << command;
        EXPECT_EQ(r.err, "") << command;
    }
}

TEST(toolsFaults, GetNeverMatchesACutKey)
{
    // Keys are read whole as far as the area holds them: a 300-byte key is
    // passed over, the 280-byte one asked for answers. (Once keys were cut
    // at an eighth of the area and a cut key could pass for the one asked for.)
    std::string key(300, 'k');
    std::string doc = "{\"" + key + "\":1,\"" + std::string(280, 'k') + "\":2}";
    ToolResult r = runTool({"--area", "2K", "--max-depth", "1", "get", "." + std::string(280, 'k')}, doc);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "2\n");
    // A key the area cannot hold is an error, whatever the path.
    doc = "{\"" + std::string(3000, 'k') + "\":1,\"b\":2}";
    r = runTool({"--area", "2K", "--max-depth", "1", "get", ".b"}, doc);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("a larger --area keeps longer keys"), std::string::npos) << r.err;
}

} // namespace
