// End-to-end tests of the ktjson tool on small documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include <sys/wait.h>

#include "run_tool.hpp"

namespace {

// Already in compact form, so compact must return it with nothing but a newline added; several
// tests below rely on that.
const char kDoc[] = R"({"a":[1,"x"],"b":true})";
const char kDocPretty[] = "{\n\t\"a\":[\n\t\t1,\n\t\t\"x\"\n\t],\n\t\"b\":true\n}\n";

// Hands back standard output alone. Status and error text are dropped, so a test that cares about
// them makes its own run.
std::string compact(const std::string &doc)
{
    return runTool({"compact"}, doc).out;
}

// One input with the exact bytes expected from each of the two commands, final newline included.
struct Reformat {
    std::string input, compact, pretty;
};

TEST(toolsCli, ReformatsByteForByte)
{
    const Reformat cases[] = {
        {kDoc, std::string(kDoc) + "\n", kDocPretty},
        {" [ {} , [ ] ] ", "[{},[]]\n", "[\n\t{\n\t},\n\t[\n\t]\n]\n"},
        // Several top-level texts, one per line.
        {"1 2", "1\n2\n", "1\n2\n"},
        {R"(["tab\there","q\"\\\/","\u00e9\u20ac","\u0001"])",
         "[\"tab\\there\",\"q\\\"\\\\/\",\"\xC3\xA9\xE2\x82\xAC\",\"\\u0001\"]\n",
         "[\n\t\"tab\\there\",\n\t\"q\\\"\\\\/\",\n\t\"\xC3\xA9\xE2\x82\xAC\",\n\t\"\\u0001\"\n]\n"},
        {"\xEF\xBB\xBF{\"k\":null}", "{\"k\":null}\n", "{\n\t\"k\":null\n}\n"},
        {"", "", ""},
    };
    for (const Reformat &c : cases) {
        ToolResult r = runTool({"compact"}, c.input);
        EXPECT_EQ(r.status, 0) << c.input;
        EXPECT_EQ(r.out, c.compact) << c.input;
        EXPECT_EQ(r.err, "");
        r = runTool({"pretty", "-"}, c.input);
        EXPECT_EQ(r.status, 0) << c.input;
        EXPECT_EQ(r.out, c.pretty) << c.input;
    }
}

TEST(toolsCli, NumbersKeepTheirDigits)
{
    const char doc[] = "[0.1,123456789012345678901234567890,-0.0,1E+2,-5,0,2.5e-308]";
    EXPECT_EQ(compact(doc), std::string(doc) + "\n");
    // With --lenient the forms of the reader's dialect come out as JSON, digits kept.
    EXPECT_EQ(runTool({"compact", "--lenient"}, "[+5, 017, -.5, 5., 0x10, 00, - 3]").out,
              "[5,17,-0.5,5.0,16,0,-3]\n");
}

// With --lenient each number of the dialect comes out as its JSON form, or
// the tool says that it has none (status 1) instead of writing another
// value; check --lenient gives the reader's verdict alone.
TEST(toolsCli, DialectNumbersAsJsonOrRefused)
{
    struct Case {
        const char *input;
        int status;
        const char *out;
        const char *err;
    };
    const Case cases[] = {
        {"[+5]", 0, "[5]\n", ""},
        {"[0x1A]", 0, "[26]\n", ""},
        {"[5.]", 0, "[5.0]\n", ""},
        {"[-0x1p3, 0x1.8p-1, 0x10000000000000001]", 0, "[-8,0.75,18446744073709551617]\n", ""},
        {"[1e999, -1e-400]", 0, "[1e999,-1e-400]\n", ""},
        {"[--5]", 1, "[", "ktjson: stdin:1:2: --5 has no JSON form (byte 1)\n"},
        {"[-inf]", 1, "[", "ktjson: stdin:1:2: -inf has no JSON form (byte 1)\n"},
        {"[0x1p1024]", 1, "[", "ktjson: stdin:1:2: 0x1p1024 has no JSON form (byte 1)\n"},
        {"[1, -nan]", 1, "[1", "ktjson: stdin:1:5: -nan has no JSON form (byte 4)\n"},
        {"[-\n-5]", 1, "[", "ktjson: stdin:1:2: - -5 has no JSON form (byte 1)\n"},
        {"{\"a\": -+5}", 1, "{", "ktjson: stdin:1:7: -+5 has no JSON form (byte 6)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        ToolResult r = runTool({"compact", "--lenient"}, c.input);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        // The reader's verdict alone: every one of them is well formed.
        r = runTool({"check", "--lenient"}, c.input);
        EXPECT_EQ(r.status, 0) << r.err;
    }
    // Without --lenient (or with --strict) only standard JSON is read.
    for (const char *mode : {"--strict", "--max-depth=1024"}) {
        ToolResult r = runTool({"compact", mode}, "[+5]");
        EXPECT_EQ(r.status, 1) << mode;
        EXPECT_EQ(r.err, "ktjson: stdin:1:2: expected a value or ']', found '+' (byte 1)\n") << mode;
    }
    EXPECT_EQ(runTool({"get", "--lenient", ".a"}, "{\"b\":-inf,\"a\":5.}").out, "5.0\n");
    EXPECT_EQ(runTool({"get", "--lenient", ".b"}, "{\"b\":-inf,\"a\":5.}").status, 1);
}

TEST(toolsCli, PrettyRoundTrip)
{
    std::ifstream in(KTJSON_SAMPLE, std::ios::binary);
    std::string sample((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(sample.empty());
    for (const std::string &doc : {sample, std::string(kDoc), std::string("[[],{},\"\",{\"\":[0]}] 7")}) {
        ToolResult pretty = runTool({"pretty"}, doc);
        ASSERT_EQ(pretty.status, 0) << doc;
        EXPECT_EQ(compact(pretty.out), compact(doc)) << doc;
    }
}

TEST(toolsCli, LongStringsAndDeepNestingStream)
{
    // A string far longer than the reader's area passes in pieces.
    std::string text;
    // 20 rounds add the 8-character escape pair and 19980 add five letters, 100060 bytes in all,
    // against an area of 1K.
    for (int i = 0; i < 20000; ++i)
        text += i % 1000 == 0 ? "\\n\\u00e9" : "abcde";
    ToolResult r = runTool({"--max-depth", "16", "--area", "1K", "compact"}, "[\"" + text + "\"]");
    EXPECT_EQ(r.status, 0) << r.err;
    std::string expected = text;
    for (std::size_t at; (at = expected.find("\\u00e9")) != std::string::npos;)
        expected.replace(at, 6, "\xC3\xA9");
    // Compared inside EXPECT_TRUE so that a mismatch prints the size instead of two strings of
    // about 100000 bytes.
    EXPECT_TRUE(r.out == "[\"" + expected + "\"]\n") << r.out.size() << " bytes";

    // Nesting far deeper than any recursion could take.
    const int depth = 100000;
    // The limit passed below equals this depth, so the test also fixes that the limit is
    // inclusive.
    std::string deep = std::string(depth, '[') + std::string(depth, ']');
    r = runTool({"--max-depth", std::to_string(depth), "--area", "1M", "compact"}, deep);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == deep + "\n");
}

TEST(toolsCli, ReformatRefusesToCutAKey)
{
    // Keys are whole as far as the area holds them. A longer key would come
    // out different, so the copy stops with status 2 instead.
    std::string key(1000, 'k');
    std::string doc = "{\"a\":1,\"" + key + "\":2}";
    for (const char *command : {"compact", "pretty"}) {
        ToolResult r = runTool({"--max-depth", "8", "--area", "1K", command}, doc);
        EXPECT_EQ(r.status, 2) << command;
        EXPECT_NE(r.err.find("(byte 7; a larger --area keeps longer keys)"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find(key.substr(0, 100)), std::string::npos) << r.out;
    }
    // With room for the key, and with a shorter one, the document is copied unchanged.
    ToolResult r = runTool({"--area", "8K", "compact"}, doc);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, doc + "\n");
    doc = "{\"a\":1,\"" + std::string(400, 'k') + "\":2}";
    r = runTool({"--max-depth", "8", "--area", "1K", "compact"}, doc);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, doc + "\n");
}

TEST(toolsCli, CheckReportsEachFile)
{
    std::string good = scratchFile("good.json", kDoc);
    std::string bad = scratchFile("bad.json", "[1,2");
    ToolResult r = runTool({"check", good, bad, "-"}, "{} {}");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, good + ": well formed\n" + bad + ":1:5: the input ends inside an array (byte 4)\n" +
                         "stdin:1:4: expected the end of the input after the JSON text, found '{' (byte 3)\n");
    EXPECT_EQ(r.err, "");

    r = runTool({"check"}, kDoc);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "stdin: well formed\n");
    // -q: the status alone.
    r = runTool({"check", "-q", good, bad});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(runTool({"check", "--quiet"}, kDoc).out, "");

    // A missing file is an error (status 2); the others are still checked.
    r = runTool({"check", "/nonexistent/x.json", good});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, good + ": well formed\n");
    EXPECT_EQ(r.err, "ktjson: cannot open /nonexistent/x.json: No such file or directory\n");
}

// Several FILE operands are read in turn as one stream of values, "-" for
// standard input; the first fault names its file and ends the reading.
TEST(toolsCli, SeveralFilesAreOneStream)
{
    std::string a = scratchFile("a.json", "{\"id\":1}\n");
    std::string b = scratchFile("b.json", "{\"id\":2} {\"id\":3}");
    std::string bad = scratchFile("bad.json", "{\"id\":4,}");
    ToolResult r = runTool({"compact", a, "-", b}, "[0]");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"id\":1}\n[0]\n{\"id\":2}\n{\"id\":3}\n");
    r = runTool({"get", ".id", a, bad, b});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "1\n4\n");
    EXPECT_EQ(r.err, "ktjson: " + bad + ":1:9: expected a string key, found '}' (byte 8)\n");
    r = runTool({"stats", a, b});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("objects: 3\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("bytes: 26\n"), std::string::npos) << r.out;
}

TEST(toolsCli, GetFollowsPaths)
{
    const char doc[] = R"({"statuses":[{"id":1,"user":{"name":"a b"}},{"id":2,"user":{"name":"c"}}],)"
                       R"("key with spaces":[true,null],"n":-0.0})";
    const std::pair<const char *, const char *> cases[] = {
        {".statuses[0].user.name", "\"a b\"\n"},
        {".statuses[].id", "1\n2\n"},
        {".statuses[1]", "{\"id\":2,\"user\":{\"name\":\"c\"}}\n"},
        {".[\"key with spaces\"]", "[true,null]\n"},
        {".[\"key with spaces\"][1]", "null\n"},
        {".n", "-0.0\n"},
        {".", "{\"statuses\":[{\"id\":1,\"user\":{\"name\":\"a b\"}},{\"id\":2,\"user\":{\"name\":\"c\"}}],"
              "\"key with spaces\":[true,null],\"n\":-0.0}\n"},
        {".statuses[].user.name", "\"a b\"\n\"c\"\n"},
        {".missing", "null\n"},
        {".statuses[5]", "null\n"},
        {".n.x?", ""},
        {".[0]?", ""},
    };
    for (const auto &c : cases) {
        ToolResult r = runTool({"get", c.first}, doc);
        EXPECT_EQ(r.status, 0) << c.first << ": " << r.err;
        EXPECT_EQ(r.out, c.second) << c.first;
    }
}

TEST(toolsCli, GetAnswersWithoutReadingOn)
{
    // With --first the input may never end: the answer comes from what is there.
    ToolResult r = runToolOnOpenPipe({"get", "--first", ".a"}, R"({"a":"x","b":[)");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\"x\"\n");
    // Past that answer the input may be anything.
    r = runTool({"get", "--first", ".b[1]"}, R"({"a":0,"b":[true,{"c":1},3 4 5)");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "{\"c\":1}\n");
    // Without it the rest of each value is read and judged too.
    r = runTool({"get", ".b[1]"}, R"({"a":0,"b":[true,{"c":1},3 4 5)");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "{\"c\":1}\n");
    EXPECT_EQ(r.err, "ktjson: stdin:1:28: expected ',' or ']', found '4' (byte 27)\n");
}

TEST(toolsCli, StatsCountsValues)
{
    // Keys are not counted as strings: "xyz" and "hello" make two, while a, bb and c count toward
    // the longest key alone.
    const char doc[] = R"({"a":[1,"xyz",true,false,null],"bb":{"c":"hello"}})";
    ToolResult r = runTool({"stats"}, doc);
    EXPECT_EQ(r.status, 0);
    // The byte count leaves out the literal's terminating NUL, hence sizeof less one.
    EXPECT_EQ(r.out, "objects: 2\narrays: 1\nstrings: 2\nnumbers: 1\nbooleans: 2\nnulls: 1\n"
                     "deepest nesting: 2\nlongest string: 5 bytes\nlongest key: 2 bytes\nbytes: " +
                         std::to_string(sizeof doc - 1) + "\n");
}

TEST(toolsCli, ErrorsGiveOneLineAndStatusTwo)
{
    // The document given to these runs is valid, so the failure has to come from the arguments.
    // The oversized area is 2^34 + 1 units of 2^30 bytes: the product is 2^64 + 2^30, which would
    // wrap to a plausible 1G.
    const std::vector<std::string> cases[] = {
        {},
        {"--bogus", "pretty"},
        {"frobnicate"},
        {"get"},
        {"get", "a"},
        {"get", ".a["},
        {"get", ".a..b"},
        {"pretty", "/nonexistent/x.json"},
        {"--max-depth", "0", "pretty"},
        {"--area", "12", "pretty"},
        {"--area", "17179869185G", "pretty"}, // wraps past 64 bits if shifted blindly
        {"--area"},
        {"pretty", "a.json", "b.json"},
    };
    for (const auto &args : cases) {
        ToolResult r = runTool(args, kDoc);
        // Names the case in failure messages by its first two arguments; the empty list needs its
        // own text because it has no args[0].
        std::string shown = args.empty() ? "(none)" : args[0] + (args.size() > 1 ? " " + args[1] : "");
        EXPECT_EQ(r.status, 2) << shown;
        EXPECT_EQ(r.out, "") << shown;
        // A search backwards from position 0 can match at the very start alone, so this is a test
        // for the prefix.
        EXPECT_EQ(r.err.rfind("ktjson: ", 0), 0u) << shown << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << shown << ": " << r.err;
    }
    // On Linux a directory can be opened for reading and fails at the first read, so the message
    // speaks of a read error and not of opening.
    ToolResult r = runTool({"pretty", "."});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "ktjson: .: read error: Is a directory\n");
}

TEST(toolsCli, FailedOutputGivesStatusTwo)
{
    // No standard output at all: a failed write, never a silent one. (A
    // closed pipe ends the tool by SIGPIPE: see toolsFaults.)
    std::string big = "[";
    // 100000 elements of 12 bytes make about 1.2 MB, more than an output buffer is likely to hold,
    // so writes can fail midway. The short document covers failures that may not show until the
    // final flush.
    for (int i = 0; i < 100000; ++i)
        big += "\"some text\",";
    // The closing 0 follows the last comma, which keeps the document valid.
    big += "0]";
    for (const char *command : {"pretty", "compact", "check", "stats"}) {
        ToolResult r = runTool({command}, kDoc, Stdout::Closed);
        EXPECT_EQ(r.status, 2) << command;
        EXPECT_EQ(r.err.rfind("ktjson: cannot write to standard output: ", 0), 0u) << command << r.err;
    }
    ToolResult r = runTool({"get", ".b"}, kDoc, Stdout::Closed);
    EXPECT_EQ(r.status, 2);
    r = runTool({"compact"}, big, Stdout::Closed);
    EXPECT_EQ(r.status, 2);
    // However many writes the large document takes, the failure is reported once.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// Runs the reformat example on a file holding doc; its status and output.
int runExample(const std::string &doc, std::string &out)
{
    std::string file = scratchFile("numbers.json", doc);
    std::string command = std::string(KTJSON_EXAMPLE) + " " + file + " 2>/dev/null";
#ifdef KTJSON_TOOL_LAUNCHER
    std::string launcher = KTJSON_TOOL_LAUNCHER;
    std::replace(launcher.begin(), launcher.end(), '|', ' ');
    command = launcher + " " + command;
#endif
    std::FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    out.clear();
    char buffer[256];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(toolsCli, TheReformatExampleCopiesNumbersWithoutLoss)
{
    const std::string doc = "[123456789,-0.1,1E+400,-12345678901234567890123,0.30000000000000004]";
    std::string out;
    EXPECT_EQ(runExample(doc, out), 0);
    EXPECT_EQ(runTool({"compact"}, out).out, doc + "\n") << out;
    // The dialect's forms in their JSON form; none for -inf.
    EXPECT_EQ(runExample("[+5, 0x1A, 5., - 3]", out), 0);
    EXPECT_EQ(runTool({"compact"}, out).out, "[5,26,5.0,-3]\n") << out;
    EXPECT_EQ(runExample("[1, -inf]", out), 1);
}

TEST(toolsCli, HelpVersionAndProgress)
{
    ToolResult r = runTool({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: ktjson", 0), 0u);
    r = runTool({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("ktjson ") + KTJSON_VERSION + "\n");

    std::string file = scratchFile("doc.json", kDoc);
    r = runTool({"--progress", "compact", file});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(kDoc) + "\n");
    EXPECT_NE(r.err.find("100.0%"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.back(), '\n');
    // The manual page tells every command and option that --help tells.
    std::ifstream page(KTJSON_MANUAL, std::ios::binary);
    std::string manual((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(manual.empty()) << KTJSON_MANUAL;
    auto asRoff = [](std::string word) {
        for (std::size_t at = 0; (at = word.find('-', at)) != std::string::npos; at += 2)
            word.insert(at, "\\");
        return word;
    };
    std::string help = runTool({"--help"}).out;
    int named = 0;
    for (std::size_t at = 0; (at = help.find("\n  ", at)) != std::string::npos; ++at) {
        std::size_t start = at + 3, end = help.find_first_of(" ,\n", start);
        std::string word = help.substr(start, end - start);
        if (word.empty() || word[0] == '.')
            continue;
        ++named;
        EXPECT_NE(manual.find(asRoff(word)), std::string::npos) << word;
    }
    EXPECT_GT(named, 15);
    // Not asked and not a terminal: no bar.
    r = runTool({"compact", file});
    EXPECT_EQ(r.err, "");
    // Asked on a pipe: why there is none.
    r = runToolOnOpenPipe({"--progress", "get", "--first", "."}, "[1]");
    EXPECT_EQ(r.out, "[1]\n");
    EXPECT_EQ(r.err, "ktjson: no progress bar for stdin: not a regular file, its size is unknown\n");
    // Unasked, never into the output's own terminal.
    r = runTool({"compact", file}, "", Stdout::Terminal);
    EXPECT_EQ(r.out, std::string(kDoc) + "\r\n");
}

} // namespace
