// The path expressions of `ktjson get`.
#include <gtest/gtest.h>

#include "path.hpp"

namespace {

using ktjson::tool::Path;
using ktjson::tool::PathStep;
using ktjson::tool::parsePath;

// Writes keys in braces and indexes in brackets, so that one string comparison checks the kind,
// order and content of the steps: a key "0" would show as {0}, the index 0 as [0].
std::string describe(const Path &path)
{
    std::string out;
    for (const PathStep &step : path.steps) {
        if (step.kind == PathStep::Key)
            out += "{" + step.key + "}";
        else if (step.kind == PathStep::Index)
            out += "[" + std::to_string(step.index) + "]";
        else
            out += "[]";
    }
    return out;
}

TEST(toolsPath, ParsesSteps)
{
    const std::pair<const char *, const char *> cases[] = {
        {".", ""},
        {".statuses[0].user.name", "{statuses}[0]{user}{name}"},
        {".statuses[].id", "{statuses}[]{id}"},
        {".[\"key with spaces\"]", "{key with spaces}"},
        {"[\"a.b\"][12]", "{a.b}[12]"},
        {".[\"q\\\"\\u00e9\\ud83d\\ude00\"]", "{q\"\xC3\xA9\xF0\x9F\x98\x80}"},
        {"[][]", "[][]"},
        {".a b", "{a b}"},
    };
    for (const auto &c : cases) {
        Path path;
        std::string error;
        ASSERT_TRUE(parsePath(c.first, path, error)) << c.first << ": " << error;
        EXPECT_EQ(describe(path), c.second) << c.first;
    }
    Path path;
    std::string error;
    ASSERT_TRUE(parsePath(".a[1]", path, error));
    // Keys and indexes lead to one value at most; a [] step anywhere in the path makes single()
    // false.
    EXPECT_TRUE(path.single());
    ASSERT_TRUE(parsePath(".a[].b", path, error));
    EXPECT_FALSE(path.single());
}

TEST(toolsPath, RejectsMalformedPaths)
{
    // The last text has an index of twenty nines, more than 64 bits can hold; it must be refused,
    // not wrapped to some smaller index.
    for (const char *text : {"", "a", ".", "..a", ".a.", "[", "[1", "[x]", "[-1]", "[\"open]",
                             "[\"a\"", ".[\"\\u12\"]", "[99999999999999999999]"}) {
        Path path;
        std::string error;
        if (std::string(text) == ".")
            continue; // the whole value
        EXPECT_FALSE(parsePath(text, path, error)) << text;
        // A refusal has to come with a message, since parsePath reports the reason only through
        // error.
        EXPECT_FALSE(error.empty()) << text;
    }
}

} // namespace
