// `ktjson get` paths against jq: one table of paths and documents, with
// the output written down, and compared with `jq -c` where jq is on PATH.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/wait.h>

#include "run_tool.hpp"

namespace {

// One row serves two tests: the first compares the tool with out and status, the second runs the
// same path and document through jq and ignores both fields. A new row must therefore hold for jq
// as well, with out written as jq -c prints it, one answer and a newline at a time.
struct PathCase {
    const char *path;
    // May hold several JSON values in a row, such as {"a":1} 5. The path is applied to each in
    // turn, so an error in the second leaves the first one's answer in out.
    const char *doc;
    const char *out;
    // Also decides what is asked of standard error: 5 requires a message containing ": cannot ",
    // while any other value requires that nothing was written there.
    int status;
};

// Numbers jq prints as they are written, strings it escapes as ktjson does;
// a type error only in the last value (jq's status is the last value's).
const PathCase kCases[] = {
    {".", R"({"a":[1,"x"],"b":true})", "{\"a\":[1,\"x\"],\"b\":true}\n", 0},
    {"", "[1]", "[1]\n", 0},
    {".a", R"({"a":1})", "1\n", 0},
    {".a", R"({"a":1} {"b":2} {"a":[3]})", "1\nnull\n[3]\n", 0},
    {".a.b", R"({"a":{"b":"x y"}})", "\"x y\"\n", 0},
    {".a_1.B2", R"({"a_1":{"B2":0.5}})", "0.5\n", 0},
    {".missing", R"({"a":1})", "null\n", 0},
    {".missing.deeper[3]", R"({"a":1})", "null\n", 0},
    {".a.b", "null", "null\n", 0},
    {".[0]", "null", "null\n", 0},
    {".\"key with spaces\"", R"({"key with spaces":[true,null]})", "[true,null]\n", 0},
    {".[\"key with spaces\"][1]", R"({"key with spaces":[true,null]})", "null\n", 0},
    {".a.\"b.c\"", R"({"a":{"b.c":2}})", "2\n", 0},
    {".[\"a\"][\"b\"]", R"({"a":{"b":false}})", "false\n", 0},
    {".[\"q\\\"\\u00e9\"]", "{\"q\\\"\xC3\xA9\":1}", "1\n", 0},
    {".[\"a\\u0000b\"], .a", R"({"a\u0000b":1,"a":2,"a\u0000":3})", "1\n2\n", 0},
    {".[\"a\\u0000\"]", R"({"a\u0000b":1,"a":2})", "null\n", 0},
    {".a[0]", R"({"a":[7,8]})", "7\n", 0},
    {".a [1]", R"({"a":[7,8]})", "8\n", 0},
    {".[ 1 ]", "[7,8]", "8\n", 0},
    {".[2]", "[7,8]", "null\n", 0},
    {".[-1]", "[7,8,9]", "9\n", 0},
    {".[-3]", "[7,8,9]", "7\n", 0},
    {".[-4]", "[7,8,9]", "null\n", 0},
    {".[-1]", "[]", "null\n", 0},
    {".[-1].a", R"([{"a":1},{"a":2}])", "2\n", 0},
    {".[-1].a", R"([5,{"a":2}])", "2\n", 0},
    {".[-2][-1]", "[[1,2],[3,4],[5]]", "4\n", 0},
    {".[][-1]", "[[1,2],[3,4]]", "2\n4\n", 0},
    {".[]", "[1,[2],{\"a\":3}]", "1\n[2]\n{\"a\":3}\n", 0},
    {".[]", R"({"a":1,"b":[2]})", "1\n[2]\n", 0},
    {".[]", "[]", "", 0},
    {".[][]", "[[1,2],[],[3]]", "1\n2\n3\n", 0},
    {".a[].b", R"({"a":[{"b":1},{"x":2},{"b":[3]}]})", "1\nnull\n[3]\n", 0},
    {".a, .b", R"({"b":1,"a":2})", "2\n1\n", 0},
    {".b , .a", R"({"b":1,"a":2})", "1\n2\n", 0},
    {".a,.a", R"({"a":2})", "2\n2\n", 0},
    {"., .a", R"({"a":[1,{"b":2}]})", "{\"a\":[1,{\"b\":2}]}\n[1,{\"b\":2}]\n", 0},
    {".a.b, .a, .", R"({"a":{"b":true}})", "true\n{\"b\":true}\n{\"a\":{\"b\":true}}\n", 0},
    {".[1], .[0]", "[1,2] [3,4]", "2\n1\n4\n3\n", 0},
    {".[].a, .[0]", R"([{"a":1},{"a":2}])", "1\n2\n{\"a\":1}\n", 0},
    {".[-1], .[]", "[1,2]", "2\n1\n2\n", 0},
    {".x, .[]", R"({"a":"s","b":[1],"x":null})", "null\n\"s\"\n[1]\nnull\n", 0},
    {".a?", R"({"a":1})", "1\n", 0},
    {".a?", "5", "", 0},
    {".a??", "[1]", "", 0},
    {".[0]?", R"({"a":1})", "", 0},
    {".[]?", "5", "", 0},
    {".[]?", "null", "", 0},
    {".a[]?", R"({"a":"s"})", "", 0},
    {".[].a?", R"([{"a":1},2,{"a":3}])", "1\n3\n", 0},
    {".a?.b", "5", "", 0},
    {".a?, .b?, .[0]", "[4]", "4\n", 0},
    {".x[]?", R"({"a":1})", "", 0},
    // Errors: what came before stays, nothing comes after.
    {".a", "5", "", 5},
    {".a", "\"s\"", "", 5},
    {".a", "true", "", 5},
    {".a", "[1]", "", 5},
    {".[0]", R"({"a":1})", "", 5},
    {".[0]", "\"s\"", "", 5},
    {".[]", "null", "", 5},
    {".[]", "5", "", 5},
    {".x[]", R"({"a":1})", "", 5},
    {".a.b?", "5", "", 5},
    {".[].a", R"([{"a":1},2,{"a":3}])", "1\n", 5},
    {".a, .b.c", R"({"b":5,"a":1})", "1\n", 5},
    {".b.c, .a", R"({"b":5,"a":1})", "", 5},
    {".a?, .b", "5", "", 5},
    {".[-1].a", R"([{"a":1},5])", "", 5},
    {".a", R"({"a":1} 5)", "1\n", 5},
};

// Makes one shell word of any text. Within single quotes the shell expands nothing, so only the
// single quote itself needs care: it closes the word, adds an escaped quote and opens the word
// again, turning a'b into 'a'\''b'.
std::string shellQuoted(const std::string &text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool haveJq()
{
    // The shell's own lookup decides, and its status is 0 only when it finds jq.
    return std::system("command -v jq >/dev/null 2>&1") == 0;
}

// jq FLAGS PATH on doc: its output and status.
ToolResult runJq(const std::string &flags, const std::string &path, const std::string &doc, const std::string &name)
{
    // The document goes in by a file and a redirect, because popen with "r" gives one pipe only,
    // and that one carries jq's output back.
    std::string file = scratchFile(name, doc);
    ToolResult result;
    // The flags are left unquoted so that the shell splits "-c -e" into two arguments. The path
    // and the file name are quoted, since paths hold brackets, quotes and spaces.
    std::FILE *pipe = popen(("jq " + flags + " " + shellQuoted(path) + " < " + shellQuoted(file) + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    std::size_t n;
    // Read to the end before pclose, which waits for the child: closing early could break the pipe
    // under jq and change its status. Appending by length keeps zero bytes too.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.out.append(buffer, n);
    // pclose gives a wait status, not an exit code, so it has to be taken apart. A shell ended by
    // a signal shows as -1, which matches no status in the table.
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TEST(toolsGetPaths, AnswersAsWrittenDown)
{
    for (const PathCase &c : kCases) {
        // The arguments reach the tool as a vector without a shell between, so the path needs no
        // quoting here, unlike in runJq.
        ToolResult r = runTool({"get", c.path}, c.doc);
        std::string shown = std::string(c.path) + " on " + c.doc;
        EXPECT_EQ(r.out, c.out) << shown;
        EXPECT_EQ(r.status, c.status) << shown << ": " << r.err;
        // The full wording and the position are checked in ErrorsArePlacedAtTheValue. Here the
        // common part of the message is enough to tell a path error from other failures.
        if (c.status == 5)
            EXPECT_NE(r.err.find(": cannot "), std::string::npos) << shown << ": " << r.err;
        else
            EXPECT_EQ(r.err, "") << shown;
    }
}

TEST(toolsGetPaths, AnswersAsJqGivesThem)
{
    if (!haveJq())
        GTEST_SKIP() << "jq is not on PATH: the comparison with it is skipped (the table still runs alone)";
    // Gives each row a scratch file name of its own. Both jq runs of a row use the same number, so
    // the second writes the same text to the same file, and only then does the number move on.
    int index = 0;
    for (const PathCase &c : kCases) {
        std::string shown = std::string(c.path) + " on " + c.doc;
        ToolResult jq = runJq("-c", c.path, c.doc, "doc" + std::to_string(index));
        ToolResult r = runTool({"get", c.path}, c.doc);
        EXPECT_EQ(r.out, jq.out) << shown;
        EXPECT_EQ(r.status, jq.status) << shown;
        // The second round checks the status that -e derives from the last answer. For .missing on
        // {"a":1} the output is null both times, but the status is 0 without the flag and 1 with
        // it.
        jq = runJq("-c -e", c.path, c.doc, "doc" + std::to_string(index++));
        r = runTool({"get", "-e", c.path}, c.doc);
        EXPECT_EQ(r.out, jq.out) << "-e " << shown;
        EXPECT_EQ(r.status, jq.status) << "-e " << shown;
    }
}

// The place and the words of each error.
TEST(toolsGetPaths, ErrorsArePlacedAtTheValue)
{
    // Each path comes with the whole text expected on standard error. An empty text marks a path
    // that is refused before it is applied, as .c.[ is, where a dot stands between a key and a
    // bracket.
    const std::pair<const char *, const char *> cases[] = {
        {".a.x", "ktjson: stdin:2:8: cannot index a number with \"x\" (byte 15)\n"},
        {".b[0]", "ktjson: stdin:1:6: cannot index a number with 0 (byte 5)\n"},
        {".c[]", "ktjson: stdin:3:8: cannot iterate over a string (byte 25)\n"},
        {".d.e", "ktjson: stdin:3:18: cannot index an array with \"e\" (byte 35)\n"},
        {".[0]", "ktjson: stdin:1:1: cannot index an object with 0 (byte 0)\n"},
        {".x[]", "ktjson: stdin:1:1: cannot iterate over null (byte 0)\n"},
        {".c.[\"q\\\"\\u0001\"]", ""},
        {".c[\"q\\\"\\u0001\"]", "ktjson: stdin:3:8: cannot index a string with \"q\\\"\\u0001\" (byte 25)\n"},
        {".b[-1]", "ktjson: stdin:1:6: cannot index a number with -1 (byte 5)\n"},
        {".f", "ktjson: stdin:3:26: cannot index a boolean with \"f\" (byte 29)\n"},
    };
    // Lines and columns count from 1, bytes from 0. The first line takes bytes 0 to 7 with its
    // newline, so the second starts at byte 8. The 7 stands at byte 15, which is column 15 - 8 + 1
    // = 8. Changing any spacing here moves the expected places above.
    const char doc[] = "{\"b\":1,\n  \"a\": 7,\n  \"c\": \"s\", \"d\": [1], \"e\": true}";
    for (const auto &c : cases) {
        std::string path = c.first;
        ToolResult r = runTool({"get", path}, path == ".f" ? "  \n\n                         true" : doc);
        // A refused path gives status 2, not 5. Its message is left to
        // RefusesSyntaxBeyondTheSubset, so the remaining checks are passed over.
        if (*c.second == '\0') {
            EXPECT_EQ(r.status, 2) << path;
            continue;
        }
        EXPECT_EQ(r.status, 5) << path;
        EXPECT_EQ(r.out, "") << path;
        EXPECT_EQ(r.err, c.second) << path;
    }
    // A fault later in the value comes first: the value is read whole
    // before the error has its turn.
    ToolResult r = runTool({"get", ".[0]"}, R"({"a":tru3})");
    // Indexing this object with 0 would be a path error with status 5. The broken literal at byte
    // 8 wins and gives status 1, the status of malformed input.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ktjson: stdin:1:9: expected 'true', found '3' (byte 8)\n");
    // Answers before it are out already.
    r = runTool({"get", ".[].a"}, R"([{"a":1},2,{"a":3}])");
    EXPECT_EQ(r.out, "1\n");
    // The 2 is at byte 9, so column 10. The third element would have an answer, but the error ends
    // the run before it.
    EXPECT_EQ(r.err, "ktjson: stdin:1:10: cannot index a number with \"a\" (byte 9)\n");
}

TEST(toolsGetPaths, RefusesSyntaxBeyondTheSubset)
{
    // The number is the column, counted from 1, at which the path stops being acceptable. It is 4
    // for the bar in .a | .b, and one past the end when something is still awaited, as in .a, with
    // its three characters.
    const std::pair<const char *, int> cases[] = {
        {".a | .b", 4}, {".a|length", 3}, {"length", 1}, {"select(.a)", 1}, {"..", 1},
        {".a..b", 3},   {".[1:2]", 4},    {".x y", 4},   {"[0]", 1},        {".[\"a\"", 6},
        {". a", 3},     {".a,", 4},       {".[1.5]", 4}, {"..a", 1},        {".a[]|.b", 5},
    };
    for (const auto &c : cases) {
        ToolResult r = runTool({"get", c.first}, R"({"a":1})");
        EXPECT_EQ(r.status, 2) << c.first;
        EXPECT_EQ(r.out, "") << c.first;
        // The message repeats the path as it was given and names the column, and the comparison is
        // exact, so a change of wording in the tool must be made here too.
        EXPECT_EQ(r.err, "ktjson: unsupported path syntax at column " + std::to_string(c.second) + ": " + c.first +
                             "\n")
            << c.first;
    }
}

TEST(toolsGetPaths, ExitStatusByTheLastAnswer)
{
    // The status expected under -e: 0 when the last answer is neither false nor null, 1 when it is
    // one of them, 4 when there was no answer, and 5 for a path error. The number 0 counts as
    // true. Malformed input gives 1 as well, even after a good answer.
    struct Case {
        const char *path;
        const char *doc;
        int status;
    };
    const Case cases[] = {
        {".a", R"({"a":1})", 0},
        {".a", R"({"a":false})", 1},
        {".a", R"({"a":null})", 1},
        {".a", R"({"b":1})", 1}, // the missing member's null
        {".a", R"({"a":false} {"a":0})", 0},
        {".a", R"({"a":0} {"a":false})", 1},
        {".a, .b", R"({"a":null,"b":"x"})", 0},
        {".b, .a", R"({"a":null,"b":"x"})", 1},
        {".[]", "[]", 4},
        {".a?", "5", 4},
        {".[]", "", 4},
        {".a", "5", 5},
        {".a", R"({"a":1} [)", 1},
    };
    for (const Case &c : cases) {
        // The short and the long spelling have to behave alike, so each row is run with both.
        for (const char *flag : {"-e", "--exit-status"}) {
            ToolResult r = runTool({"get", flag, c.path}, c.doc);
            EXPECT_EQ(r.status, c.status) << flag << " " << c.path << " on " << c.doc << ": " << r.err;
        }
        // jq agrees where the input is whole.
        if (haveJq() && c.status != 1 && *c.doc != '\0') {
            // Rows expecting 1 are passed over as a group, which leaves out the false and null
            // rows along with the broken input. The rows compared with jq are those expecting 0, 4
            // or 5 on a document that is not empty.
            ToolResult jq = runJq("-c -e", c.path, c.doc, "e");
            EXPECT_EQ(jq.status, c.status) << "jq -e " << c.path << " on " << c.doc;
        }
    }
    // Without it the status does not tell.
    EXPECT_EQ(runTool({"get", ".a"}, R"({"a":false})").status, 0);
    // The same run gives 4 under -e, as the table above has it.
    EXPECT_EQ(runTool({"get", ".[]"}, "[]").status, 0);
}

TEST(toolsGetPaths, FirstAnswerOfEveryPath)
{
    // An endless input: the answer comes from what is there.
    ToolResult r = runToolOnOpenPipe({"get", "--first", ".[]"}, "[1,2]\n[1,2]\n[1,");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1\n");
    // Pieces of three bytes split the values, and the first piece, "[1,", already settles the
    // answer. The last argument keeps the pipe open after the final piece.
    r = runToolOnPipeInPieces({"get", "--first", ".[]"}, "[1,2]\n[1,2]\n[1,2]\n", 3, true);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1\n");
    // Each alternative gives its own first answer: "x" for .a, and 3 but not 4 for .b[]. The 3 is
    // read before the "x" and has to wait, since output follows the order of the path.
    r = runToolOnOpenPipe({"get", "--first", ".a, .b[]"}, R"({"b":[3,4],"a":"x","c":[)");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\"x\"\n3\n");
    // A path without an answer in the first value gives its first in a later one.
    r = runTool({"get", "--first", ".[], .a?"}, "[] [5] [6]");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "5\n");
    // The first array settles the path with 2, so the 3 of the second array is not printed.
    r = runTool({"get", "--first", ".[-1]"}, "[1,2] [3]");
    EXPECT_EQ(r.out, "2\n");
    // With --first the last answer is also the first one: null gives status 1, although a 1
    // follows it in the array.
    r = runTool({"get", "--first", "-e", ".[]"}, "[null,1]");
    EXPECT_EQ(r.out, "null\n");
    EXPECT_EQ(r.status, 1);
}

TEST(toolsGetPaths, HeldAnswersGoOutWhenTheirTurnComes)
{
    // .b waits for .a only: both are out before the object ends.
    std::string seen;
    // The rest of the document is sent only after the expected output has appeared or the wait has
    // run out. Whatever is in seen was therefore written while the object was still open.
    ToolResult r = runToolAwaiting({"get", ".a, .b"}, R"({"b":[2],"a":1,)", "1\n[2]\n", R"("c":3})", seen);
    EXPECT_EQ(seen, "1\n[2]\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1\n[2]\n");
    // A missing member is known at its object's end, not later.
    r = runToolAwaiting({"get", ".x.y, .z"}, R"({"x":{"a":1},"z":2,)", "null\n2\n", R"("w":3})", seen);
    EXPECT_EQ(seen, "null\n2\n");
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(toolsGetPaths, RawAnswersAreHeldAsTheirText)
{
    // The document has the members in the reverse of the path's order, so .c and .b are both held
    // until .a has come. Strings come out without quotes and with their escapes decoded, while the
    // array keeps its JSON form.
    ToolResult r = runTool({"get", "-r", ".a, .b, .c"}, "{\"c\":[\"x\"],\"b\":\"y\\u00e9\\t\",\"a\":\"z\"}");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "z\ny\xC3\xA9\t\n[\"x\"]\n");
    // Counting from the end needs the array's end, so q can be picked only after r has been read
    // and nothing has followed it.
    r = runTool({"get", "-r", ".[-2]"}, "[\"p\",\"q\",\"r\"]");
    EXPECT_EQ(r.out, "q\n");
}

TEST(toolsGetPaths, HeldAnswersAreBoundedByTheArea)
{
    std::string list = "[";
    // Makes an array of 3491 bytes: 200 strings with 14 fixed characters each, 490 digits, 199
    // commas and two brackets. That is well above the 1K area and well below the 16K one used
    // further down.
    for (int i = 0; i < 200; ++i)
        list += std::string(i ? "," : "") + "\"item number " + std::to_string(i) + "\"";
    list += "]";
    // .a comes after .b in the document: .b's answer waits for it.
    std::string doc = "{\"b\":" + list + ",\"a\":1}";
    ToolResult r = runTool({"--max-depth", "16", "--area", "1K", "get", ".a, .b"}, doc);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // The message is matched in two parts, so the byte position between them is left open.
    EXPECT_NE(r.err.find(": answers held out of order exceed --area (byte "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("; a larger --area holds more)\n"), std::string::npos) << r.err;
    r = runTool({"--area", "16K", "get", ".a, .b"}, doc);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1\n" + list + "\n");
    // In path order the same answer goes straight out, whatever its size.
    r = runTool({"--max-depth", "16", "--area", "1K", "get", ".b, .a"}, doc);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, list + "\n1\n");
    // The last N elements are held within the same bound.
    r = runTool({"--max-depth", "16", "--area", "1K", "get", ".b[-150]"}, doc);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("answers held out of order exceed --area"), std::string::npos) << r.err;
    r = runTool({"--max-depth", "16", "--area", "1K", "get", ".b[-3]"}, doc);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\"item number 197\"\n");
}

} // namespace
