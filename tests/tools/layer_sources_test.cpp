// The C++ layer: sources and sinks.
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

#include "ktjson.hpp"

namespace {

using namespace ktjson;

// Drains a source through its C callback in chunks of capacity bytes.
std::string drain(Source &source, std::uint32_t capacity)
{
    // Each pass overwrites buffer, so the chunks are gathered here. capacity must not exceed the
    // 64 bytes of buffer, because the callback is told capacity and not the array's real size.
    std::string all;
    char buffer[64];
    for (;;) {
        std::int32_t n = Source::callback(buffer, capacity, 0, &source);
        // Zero and a negative result both end the loop, so a failed source looks like a finished
        // one here; tests that care ask the source itself afterwards.
        if (n <= 0)
            return all;
        all.append(buffer, static_cast<std::size_t>(n));
    }
}

TEST(toolsLayerSources, MemoryAndStringSourcesDeliverAndCount)
{
    MemorySource memory(std::string_view("abcdefg"));
    EXPECT_EQ(drain(memory, 3), "abcdefg");
    EXPECT_EQ(memory.delivered(), 7u);

    // The explicit length keeps the NUL inside the text. Built from the literal alone, the string
    // would end after "xyz" and hold 3 bytes instead of 5.
    StringSource text(std::string("xyz\0w", 5));
    EXPECT_EQ(drain(text, 2), std::string("xyz\0w", 5));
    EXPECT_EQ(text.delivered(), 5u);

    StringSource stopped("abc");
    stopped.stop();
    EXPECT_EQ(drain(stopped, 8), "");
}

TEST(toolsLayerSources, FileSourceRemovesAMarkOnlyAtTheStart)
{
    std::FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    // The file holds 12 bytes: a 3-byte mark, then 9 bytes of JSON that contain the same three
    // bytes inside a string. Only the leading mark may go, hence delivered() is 9. Chunks of 2 are
    // smaller than the mark, so it cannot be dropped by looking at one full chunk.
    std::fputs("\xEF\xBB\xBF[1,\"\xEF\xBB\xBF\"]", file);
    // A stream that was just written must be repositioned before it is read, and reading has to
    // begin at the mark.
    std::rewind(file);
    FileSource source(file);
    EXPECT_EQ(drain(source, 2), "[1,\"\xEF\xBB\xBF\"]");
    EXPECT_EQ(source.delivered(), 9u);
    EXPECT_FALSE(source.failed());
    std::fclose(file);
}

TEST(toolsLayerSources, ThrowingSourceEndsTheInput)
{
    struct Throwing : Source {
        std::size_t read(char *, std::size_t) override { throw std::runtime_error("gone"); }
    } source;
    char buffer[4];
    // The exception must not pass through the C callback: the first call turns it into -1 and
    // keeps it for error(), and later calls report a plain end with 0.
    EXPECT_EQ(Source::callback(buffer, 4, 0, &source), -1);
    EXPECT_TRUE(source.error() != nullptr);
    EXPECT_EQ(Source::callback(buffer, 4, 0, &source), 0);
}

TEST(toolsLayerSources, SinksTakeWhatFitsAndRememberFailures)
{
    StringSink text;
    EXPECT_TRUE(text.put("ab"));
    EXPECT_TRUE(text.put("cd"));
    EXPECT_EQ(text.str(), "abcd");
    EXPECT_EQ(text.written(), 4u);
    EXPECT_FALSE(text.failed());

    // Given a string, the sink appends to the caller's own object, so the "x" already there stays
    // in front.
    std::string target = "x";
    StringSink appending(target);
    appending.put("y");
    EXPECT_EQ(target, "xy");

    char buffer[4];
    MemorySink memory(buffer, sizeof buffer);
    EXPECT_TRUE(memory.put("abc"));
    // After "abc" one of the 4 bytes is left: the "d" is stored, the "e" is lost, and put reports
    // false although part of the text was taken.
    EXPECT_FALSE(memory.put("de")); // one byte fits
    EXPECT_EQ(memory.view(), "abcd");
    EXPECT_TRUE(memory.failed());

    std::FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    FileSink sink(file);
    EXPECT_TRUE(sink.put("hello"));
    EXPECT_TRUE(sink.flush());
    std::rewind(file);
    // The zero fill ends the 5 bytes read with a NUL, which the string comparison below needs.
    char back[8] = {};
    EXPECT_EQ(std::fread(back, 1, sizeof back, file), 5u);
    EXPECT_STREQ(back, "hello");
    std::fclose(file);

    struct Throwing : Sink {
        std::size_t write(const char *, std::size_t) override { throw std::runtime_error("full"); }
    } throwing;
    EXPECT_FALSE(throwing.put("a"));
    EXPECT_TRUE(throwing.failed());
    EXPECT_TRUE(throwing.error() != nullptr);
}

} // namespace
