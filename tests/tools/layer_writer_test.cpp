// The C++ layer: the writer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "ktjson.hpp"

namespace {

using namespace ktjson;

TEST(toolsLayerWriter, OneOverloadPerValueType)
{
    // The sink is declared outside the writer's block so that it outlives the writer that writes
    // into it.
    StringSink sink;
    {
        Writer writer(sink);
        ASSERT_TRUE(writer);
        EXPECT_TRUE(writer.openObject());
        EXPECT_TRUE(writer.value("s", "text"));
        EXPECT_TRUE(writer.value("v", std::string_view("view")));
        EXPECT_TRUE(writer.value("t", true));
        EXPECT_TRUE(writer.value("n", nullptr));
        EXPECT_TRUE(writer.value("i", -7));
        EXPECT_TRUE(writer.value("u", 7u));
        EXPECT_TRUE(writer.value("l", INT64_MIN));
        // The largest unsigned value has to come out digit for digit; passed through a double it
        // would round to 18446744073709551616.
        EXPECT_TRUE(writer.value("ul", UINT64_MAX));
        EXPECT_TRUE(writer.value("d", 0.1));
        // NumberText goes out as spelled, so the result holds 1E+2 and not 100.
        EXPECT_TRUE(writer.value("x", NumberText{"1E+2"}));
        EXPECT_TRUE(writer.openArray("a"));
        // Elements of an array take a null key. The last argument tells whether the string is
        // complete: false leaves it open, so "ab" and "cd" become the single element "abcd".
        EXPECT_TRUE(writer.stringPiece(nullptr, "ab", false));
        EXPECT_TRUE(writer.stringPiece(nullptr, "cd", true));
        EXPECT_TRUE(writer.value(5));
        // A refused value leaves nothing behind, not even a comma: the array ends right after 5,
        // and the closing calls below still succeed.
        EXPECT_FALSE(writer.value(std::nan(""))); // JSON has no text for it
        EXPECT_TRUE(writer.closeArray());
        EXPECT_TRUE(writer.closeObject());
        EXPECT_TRUE(writer.close());
    }
    EXPECT_EQ(sink.str(), R"({"s":"text","v":"view","t":true,"n":null,"i":-7,"u":7,)"
                          R"("l":-9223372036854775808,"ul":18446744073709551615,"d":0.1,"x":1E+2,)"
                          R"("a":["abcd",5]})");
}

TEST(toolsLayerWriter, PrettyLayout)
{
    StringSink sink;
    Writer writer(sink, true);
    writer.openObject();
    writer.value("a", 1);
    writer.openArray("b");
    writer.closeArray();
    writer.closeObject();
    EXPECT_TRUE(writer.close());
    // Each level indents by one tab, no space follows the colon, and an empty array still puts its
    // closing bracket on a line of its own.
    EXPECT_EQ(sink.str(), "{\n\t\"a\":1,\n\t\"b\":[\n\t]\n}");
}

TEST(toolsLayerWriter, RefusedOutputShowsInTheClose)
{
    char buffer[8];
    MemorySink small(buffer, sizeof buffer);
    {
        // With its quotes the text takes 25 bytes and the sink holds 8. The small buffer has to
        // drain during the call, so the failure is visible before close, and close reports it
        // again.
        Writer writer(small, false, 4); // a 4-byte buffer drains often
        writer.value("a longer text than fits");
        EXPECT_TRUE(writer.failed());
        EXPECT_FALSE(writer.close());
    }
    MemorySink unbuffered(buffer, sizeof buffer);
    // With a buffer size of 0 the failure must likewise show right after the value: 15 bytes with
    // the quotes, for 8 bytes of room.
    Writer writer(unbuffered, false, 0);
    writer.value("also too long");
    EXPECT_TRUE(writer.failed());
    EXPECT_FALSE(writer.close());
}

} // namespace
