// The path expressions of `ktjson get`: jq's syntax, the subset.
#include <gtest/gtest.h>

#include "path.hpp"

namespace {

using ktjson::tool::Path;
using ktjson::tool::PathStep;
using ktjson::tool::parsePath;

// Writes a parsed path as one line, so that a single string comparison checks its whole structure.
// Each alternative opens with a bar, a key stands in braces, an index in brackets, and an optional
// step ends in a question mark. For example .a,.b[0] ,. becomes |{a} , |{b}[0] , | where the last
// bar alone is a path without steps.
std::string describe(const Path &path)
{
    std::string out;
    for (const auto &steps : path.alternatives) {
        // Testing for text already written is enough to place the separator, because even an
        // alternative without steps leaves its bar.
        if (!out.empty())
            out += " , ";
        out += "|";
        for (const PathStep &step : steps) {
            if (step.kind == PathStep::Key)
                out += "{" + step.key + "}";
            else if (step.kind == PathStep::Index)
                out += "[" + std::to_string(step.index) + "]";
            else
                out += "[]";
            if (step.optional)
                out += "?";
        }
    }
    return out;
}

TEST(toolsPath, ParsesSteps)
{
    // The pairs hold std::string because one expected key contains a zero byte, where a plain C
    // string would end. Its length of 6 counts the bar, two braces, a, the zero byte and b.
    const std::pair<std::string, std::string> cases[] = {
        {".", "|"},
        {"", "|"},
        {" . ", "|"},
        {".statuses[0].user.name", "|{statuses}[0]{user}{name}"},
        {".statuses[].id", "|{statuses}[]{id}"},
        {".[\"key with spaces\"]", "|{key with spaces}"},
        {".\"key with spaces\"", "|{key with spaces}"},
        {".a.\"b c\"", "|{a}{b c}"},
        {". \"a\"", "|{a}"},
        {".[\"a\"][\"b\"]", "|{a}{b}"},
        {".[\"q\\\"\\u00e9\\ud83d\\ude00\\/\"]", "|{q\"\xC3\xA9\xF0\x9F\x98\x80/}"},
        {".[\"\\ud800\"]", "|{\xEF\xBF\xBD}"},
        {".[\"a\\u0000b\"]", std::string("|{a\0b}", 6)},
        {".[][]", "|[][]"},
        {".[-1]", "|[-1]"},
        {".[-0]", "|[0]"},
        {".[ 007 ]", "|[7]"},
        {".a?", "|{a}?"},
        {".a??.b", "|{a}?{b}"},
        {".[]?", "|[]?"},
        {".?", "|"},
        {".a [0] ?", "|{a}[0]?"},
        {". .a", "|{a}"},
        {".a .b", "|{a}{b}"},
        {"._x1.B_2", "|{_x1}{B_2}"},
        {".a, .b", "|{a} , |{b}"},
        {".a,.b[0] ,.", "|{a} , |{b}[0] , |"},
    };
    for (const auto &c : cases) {
        Path path;
        std::size_t column = 0;
        // A failed parse ends the test here, as there would be no path worth describing.
        ASSERT_TRUE(parsePath(c.first, path, column)) << c.first << ": column " << column;
        EXPECT_EQ(describe(path), c.second) << c.first;
    }
}

TEST(toolsPath, RefusesWhatIsBeyondTheSubset)
{
    // Columns count from 1. A bad escape is reported at its backslash, a number too large at its
    // first digit, and an unclosed string or bracket one past the end: .["open] has eight
    // characters and gives 9.
    const std::pair<const char *, std::size_t> cases[] = {
        {"a", 1},
        {"[0]", 1},           // an array in jq
        {"[\"a\"][1]", 1},
        {"..", 1},
        {"..a", 1},
        {".a..b", 3},
        {".a.", 3},
        {". a", 3},
        {".x y", 4},
        {".a.[0]", 3},
        {".a | .b", 4},
        {".a|length", 3},
        {"length", 1},
        {"select(.a)", 1},
        {".[1:2]", 4},
        {".[1.5]", 4},
        {".[1e0]", 4},
        {".[- 1]", 4},
        {".[x]", 3},
        {".[", 3},
        {".[1", 4},
        {".[\"a\"", 6},
        {".[\"open]", 9},
        {".[\"\\u12\"]", 4},
        {".[\"\\q\"]", 4},
        {".[\"\\(1)\"]", 4},
        {".[99999999999999999999]", 3},
        {".a,", 4},
        {",.a", 1},
        {".a,,.b", 4},
        {".\xC3\xA9", 2},
        {".1", 2},
        {".a[0]x", 6},
    };
    for (const auto &c : cases) {
        Path path;
        std::size_t column = 0;
        EXPECT_FALSE(parsePath(c.first, path, column)) << c.first;
        EXPECT_EQ(column, c.second) << c.first;
    }
}

} // namespace
