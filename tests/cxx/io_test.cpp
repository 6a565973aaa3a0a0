// Sources and sinks: what the type system refuses, and the byte-order mark.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>

#include "ktjson.hpp"

namespace {

using namespace ktjson;

// A reader or writer keeps its source's or sink's address: none of them
// may be copied or moved.
static_assert(!std::is_copy_constructible_v<StringSource> && !std::is_move_constructible_v<StringSource>);
static_assert(!std::is_copy_constructible_v<MemorySource> && !std::is_move_constructible_v<MemorySource>);
static_assert(!std::is_copy_constructible_v<FileSource> && !std::is_move_constructible_v<FileSource>);
static_assert(!std::is_copy_constructible_v<StringSink> && !std::is_move_constructible_v<StringSink>);
static_assert(!std::is_copy_assignable_v<StringSource> && !std::is_move_assignable_v<StringSink>);
// Views of temporaries, and temporaries as sources or sinks, are refused.
static_assert(!std::is_constructible_v<MemorySource, std::string &&>);
static_assert(std::is_constructible_v<MemorySource, const std::string &>);
static_assert(!std::is_constructible_v<StringSink, std::string &&>);
static_assert(!std::is_constructible_v<Reader, StringSource &&>);
static_assert(!std::is_constructible_v<Writer, StringSink &&>);
// Readers and writers move; entries are plain values.
static_assert(std::is_nothrow_move_constructible_v<Reader> && std::is_nothrow_move_constructible_v<Writer>);
static_assert(std::is_trivially_copyable_v<Entry>);

TEST(cxxIo, FileSourceDropsAByteOrderMarkAtTheStartOnly)
{
    std::FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fputs("\xEF\xBB\xBF[\"\xEF\xBB\xBF\"]", file);
    std::rewind(file);
    FileSource source(file);
    Reader reader(source);
    Entry array = reader.next();
    EXPECT_EQ(reader.string(reader.next(array)), "\xEF\xBB\xBF");
    EXPECT_FALSE(reader.next(array));
    EXPECT_NO_THROW(reader.finish());
    std::fclose(file);
}

TEST(cxxIo, OneWriterPerSinkAndASinkDestroyedFirst)
{
    StringSink sink;
    {
        Writer first(sink);
        EXPECT_THROW(Writer{sink}, Error);
        first.value(1);
        EXPECT_TRUE(first.close().ok());
    }
    Writer again(sink); // free once the first writer has ended
    again.value(2);
    EXPECT_TRUE(again.close().ok());
    EXPECT_EQ(sink.str(), "12");

    auto owned = std::make_unique<StringSink>();
    WriterOptions options;
    options.bufferSize = 0;
    Writer writer(*owned, options);
    writer.openArray();
    owned.reset();
    EXPECT_THROW(writer.value(1), Error);
    EXPECT_EQ(writer.error().code(), errc::sink_failed);
}

} // namespace

#if KTJSON_HAVE_UNISTD
// On a pipe that stays open, each value arrives from what is there: the
// source does not wait to fill the reader's block.
void readsWhatAPipeHas(bool file)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const char part[] = "[{\"id\":1},{\"id\":2},";
    ASSERT_EQ(write(ends[1], part, sizeof part - 1), static_cast<ssize_t>(sizeof part - 1));
    std::FILE *stream = file ? fdopen(ends[0], "rb") : nullptr;
    std::unique_ptr<Source> source;
    if (file)
        source.reset(new FileSource(stream));
    else
        source.reset(new DescriptorSource(ends[0]));
    Reader reader(*source);
    Entry array = reader.next();
    for (int id = 1; id <= 2; ++id) {
        Entry record = reader.next(array);
        EXPECT_EQ(reader.integer<int>(reader.find(record, "id")), id);
        EXPECT_FALSE(reader.next(record));
    }
    ASSERT_EQ(write(ends[1], "3]", 2), 2);
    close(ends[1]);
    EXPECT_EQ(reader.integer<int>(reader.next(array)), 3);
    EXPECT_FALSE(reader.next(array));
    EXPECT_NO_THROW(reader.finish());
    if (file)
        std::fclose(stream);
    else
        close(ends[0]);
}

TEST(cxxIo, DescriptorSourceGivesWhatAPipeHas)
{
    readsWhatAPipeHas(false);
}

#ifdef __GLIBC__
TEST(cxxIo, FileSourceGivesWhatAPipeHas)
{
    readsWhatAPipeHas(true);
}
#endif
#endif
