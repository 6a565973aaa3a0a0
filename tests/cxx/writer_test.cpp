// The checked writer: JSON out or an error, sinks that fail loudly.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ktjson.hpp"

namespace {

using namespace ktjson;

// Drives the checked writer through its public calls and compares what reaches the sink, byte for
// byte, with the expected JSON. The refusal tests work from tables: each row runs the calls that
// must work, then the one that must fail, and checks the error code and the bytes already written.
// Sinks are declared before their writers, because a writer still flushes and reports to its sink
// while it is destroyed. Other tests feed the writer from a reader through copy(), or replace the
// string sink with one that runs out of room, throws or only counts bytes.
struct Steps {
    const char *name;
    std::function<void(Writer &)> before; // calls that must work
    std::function<void(Writer &)> wrong;  // the call that must be refused
    errc code;
    const char *text; // what the sink holds after the refused call (writer unbuffered)
};

// Each row gets a fresh sink and writer, so a refusal in one row cannot affect the next. The row's
// name reaches failure messages through SCOPED_TRACE.
TEST(cxxWriter, RefusesWhatIsNotJson)
{
    const std::vector<Steps> cases = {
        {"{1}", [](Writer &w) { w.openObject(); }, [](Writer &w) { w.value(1); }, errc::missing_key, "{"},
        {"[\"k\":1]", [](Writer &w) { w.openArray(); }, [](Writer &w) { w.value("k", 1); }, errc::key_in_array, "["},
        {"{\"a\":1]", [](Writer &w) { w.openObject(); w.value("a", 1); }, [](Writer &w) { w.closeArray(); },
         errc::bad_close, "{\"a\":1"},
        {"}}", [](Writer &) {}, [](Writer &w) { w.closeObject(); }, errc::bad_close, ""},
        {"[] []", [](Writer &w) { w.openArray(); w.closeArray(); }, [](Writer &w) { w.openArray(); },
         errc::too_many_values, "[]"},
        {"1 2", [](Writer &w) { w.value(1); }, [](Writer &w) { w.value(2); }, errc::too_many_values, "1"},
        {"a keyed top-level value", [](Writer &) {}, [](Writer &w) { w.value("k", true); }, errc::key_in_array, ""},
        {"a value inside an open string", [](Writer &w) { w.openArray(); w.stringPiece("ab", false); },
         [](Writer &w) { w.value(1); }, errc::string_open, "[\"ab"},
        {"a close inside an open string", [](Writer &w) { w.openArray(); w.stringPiece("ab", false); },
         [](Writer &w) { w.closeArray(); }, errc::string_open, "[\"ab"},
        {"infinity", [](Writer &w) { w.openArray(); }, [](Writer &w) { w.value(HUGE_VAL); }, errc::bad_value, "["},
        {"not-a-number float", [](Writer &w) { w.openArray(); }, [](Writer &w) { w.value(std::nanf("")); },
         errc::bad_value, "["},
        {"number text that is not JSON", [](Writer &w) { w.openArray(); },
         [](Writer &w) { w.value(NumberText{"0x1F"}); }, errc::bad_value, "["},
        {"nesting beyond the limit", [](Writer &w) { w.openArray(); w.openArray(); },
         [](Writer &w) { w.openArray(); }, errc::too_deep_output, "[["},
    };
    for (const Steps &c : cases) {
        SCOPED_TRACE(c.name);
        StringSink sink;
        WriterOptions options;
        // Without a buffer the sink shows the output as soon as a call returns, so it can be
        // compared while the writer is still alive.
        options.bufferSize = 0;
        // Two levels are just enough for the last row: its two arrays fit and the third is
        // refused, leaving "[[". No other row has more than one container open at a time.
        options.maxDepth = 2;
        Writer writer(sink, options);
        // Runs outside the try block, so an Error from the preparing calls fails the test instead
        // of passing for the expected refusal.
        c.before(writer);
        try {
            c.wrong(writer);
            ADD_FAILURE() << "not refused";
        } catch (const Error &error) {
            EXPECT_EQ(error.code(), c.code) << error.what();
        }
        // A refused call must leave no trace, not even a separator: after value(1), the refused
        // value(2) leaves "1".
        EXPECT_EQ(sink.str(), c.text);
    }
}

// An empty document counts as incomplete too: with nothing written, close() gives the same
// errc::unclosed as an open array, object or string.
TEST(cxxWriter, CloseRefusesAnIncompleteDocument)
{
    const std::vector<std::pair<const char *, std::function<void(Writer &)>>> cases = {
        {"nothing written", [](Writer &) {}},
        {"an open array", [](Writer &w) { w.openArray(); }},
        {"an open object", [](Writer &w) { w.openObject(); w.value("a", 1); }},
        {"an open string", [](Writer &w) { w.stringPiece("abc", false); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        StringSink sink;
        Writer writer(sink);
        c.second(writer);
        try {
            (void)writer.close();
            ADD_FAILURE() << "close() accepted it";
        } catch (const Error &error) {
            EXPECT_EQ(error.code(), errc::unclosed);
        }
    }
}

TEST(cxxWriter, WritesJson)
{
    StringSink sink;
    {
        // The inner block ends the writer's life before the sink is compared, so nothing can still
        // be waiting in its buffer.
        Writer writer(sink);
        writer.openObject();
        writer.value("s", "text");
        writer.value("str", std::string("x"));
        writer.value(std::string("view"), std::string_view("y"));
        writer.value("b", true);
        writer.value("n", nullptr);
        writer.openArray("numbers");
        // The character-sized integer types must come out as the numbers -5 and 200, not as
        // characters.
        writer.value(static_cast<signed char>(-5));
        writer.value(static_cast<unsigned char>(200));
        writer.value(static_cast<short>(-300));
        // The two ends of the 64-bit ranges: a detour through double, or through the other
        // signedness, would change their digits.
        writer.value(INT64_MIN);
        writer.value(UINT64_MAX);
        writer.value(0.1);
        // The float is written with the digits a float needs. Widened to double first, it would
        // appear as 0.10000000149011612.
        writer.value(0.1f);
        writer.value(NumberText{"-1.5e300"});
        writer.closeArray();
        // Only the first piece of a member's string carries the key. The flag says whether the
        // piece is the last, so "ab" and "cd" become the one string "abcd".
        writer.stringPiece("pieces", "ab", false);
        writer.stringPiece("cd", true);
        writer.closeObject();
        EXPECT_TRUE(writer.close().ok());
    }
    EXPECT_EQ(sink.str(), R"({"s":"text","str":"x","view":"y","b":true,"n":null,"numbers":[-5,200,-300,)"
                          R"(-9223372036854775808,18446744073709551615,0.1,0.1,-1.5e300],"pieces":"abcd"})");
    EXPECT_FALSE(sink.lastError());
}

TEST(cxxWriter, DestroyedOpenReportsThroughTheSink)
{
    StringSink sink;
    {
        // No close() here: the destructor has no caller to give an error to, so the open array is
        // reported through the sink's lastError().
        Writer writer(sink);
        writer.openArray();
        writer.value(1);
    }
    EXPECT_EQ(sink.str(), "[1"); // flushed, and said to be incomplete
    EXPECT_EQ(sink.lastError().code(), errc::unclosed);
}

// Takes room_ bytes in total and then no more. A refusal shows as a count below the length
// offered: with 10 bytes of room, a 16-byte write returns 10 and the next one returns 0. With
// throws_ set, a write that finds no room left throws instead.
class Refusing : public Sink {
public:
    explicit Refusing(std::size_t room, bool throws = false) : room_(room), throws_(throws) {}

protected:
    std::size_t write(const char *, std::size_t length) override
    {
        if (room_ == 0 && throws_)
            throw std::runtime_error("sink on fire");
        std::size_t n = length < room_ ? length : room_;
        room_ -= n;
        return n;
    }
    std::size_t room_;
    bool throws_;
};

TEST(cxxWriter, ARefusedOrThrowingSinkIsAnError)
{
    for (bool throws : {false, true}) {
        for (std::uint32_t buffer : {0u, 16u}) {
            SCOPED_TRACE(std::string(throws ? "throwing" : "refusing") + " buffer " + std::to_string(buffer));
            // The throwing sink starts with no room, so its first write throws. The refusing one
            // takes 10 bytes first and fails in the middle of the document.
            Refusing sink(throws ? 0 : 10, throws);
            WriterOptions options;
            options.bufferSize = buffer;
            Writer writer(sink, options);
            bool failed = false;
            try {
                writer.openArray();
                // The whole array would take 141 bytes (20 numbers of 6 digits, 19 commas, 2
                // brackets), more than the sink's room and the 16-byte buffer together. Which call
                // meets the failure depends on the buffer, so the try block spans them all.
                for (int i = 0; i < 20; ++i)
                    writer.value(123456);
                writer.closeArray();
                (void)writer.close();
            } catch (const Error &error) {
                failed = true;
                EXPECT_EQ(error.code(), errc::sink_failed) << error.what();
                // An exception thrown by the sink is kept as the error's cause; a short count has
                // no exception behind it, so the cause is null.
                EXPECT_EQ(error.cause() != nullptr, throws);
            }
            EXPECT_TRUE(failed);
            // The failure can also be read from the writer after the throw.
            EXPECT_EQ(writer.error().code(), errc::sink_failed);
        }
    }
}

TEST(cxxWriter, WithoutExceptionsCallsReturnFalse)
{
    StringSink sink;
    WriterOptions options;
    options.exceptions = false;
    Writer writer(sink, options);
    EXPECT_TRUE(writer.openArray());
    EXPECT_FALSE(writer.value("k", 1));
    EXPECT_EQ(writer.error().code(), errc::key_in_array);
    // A misplaced key is refused without disabling the writer: the next valid call succeeds. Text
    // that is not UTF-8 is different and leaves the writer failed for good.
    EXPECT_TRUE(writer.value(1));
    Status closed = writer.close();
    // The array is still open, so the status reports that and not the earlier key_in_array.
    EXPECT_EQ(closed.error().code(), errc::unclosed);
}

// A lone surrogate reads as its code unit's three bytes (ED A0 80 for
// \uD800) and the writer writes it back as its escape; a pair is one
// character, written as UTF-8.
TEST(cxxWriter, LoneSurrogatesAndNulKeysCopyBackExactly)
{
    const std::string filler(1000, 'x');
    const std::vector<std::pair<std::string, std::string>> cases = {
        // Keys holding NUL bytes are copied whole, with every kind of value.
        {R"({"a\u0000b":1,"a\u0000c":{"\u0000":[2,"s",true,null]},"\u0000":"v"})",
         R"({"a\u0000b":1,"a\u0000c":{"\u0000":[2,"s",true,null]},"\u0000":"v"})"},
        {R"(["a\uD800b"])", R"(["a\ud800b"])"},
        {R"(["\uD83D\uDE00","\uDFFF\uD800"])", "[\"\xF0\x9F\x98\x80\",\"\\udfff\\ud800\"]"},
        {R"({"k\uDBFF":"\udc00"})", R"({"k\udbff":"\udc00"})"},
        // Read in pieces of the area's size, written in the same pieces.
        {"[\"" + filler + "\\uD800" + filler + "\"]", "[\"" + filler + "\\ud800" + filler + "\"]"},
    };
    for (bool strict : {true, false}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.first.substr(0, 40) + (strict ? " strict" : " dialect"));
            StringSource source(c.first);
            ReaderOptions options;
            options.strict = strict;
            // Smaller than the 1000-byte filler, so the last case cannot be handed over in one
            // piece.
            options.blockSize = 600;
            Reader reader(source, options);
            StringSink sink;
            {
                Writer writer(sink);
                EXPECT_TRUE(copy(reader, reader.next(), writer));
                EXPECT_TRUE(writer.close().ok());
            }
            EXPECT_NO_THROW(reader.finish());
            EXPECT_EQ(sink.str(), c.second);
        }
    }
}

// Text that is not UTF-8 (RFC 3629) is refused as errc::bad_value at the
// output position where it would go, with a buffer or without; the
// writer stays failed and close() repeats the error.
TEST(cxxWriter, RefusesTextThatIsNotUtf8)
{
    struct Case {
        const char *name;
        std::function<void(Writer &)> before;
        std::function<void(Writer &)> wrong;
        const char *text; // the sink's bytes, writer unbuffered
    };
    // The overlong rows encode values that fit a shorter form: C0 AF and E0 80 AF are both 0x2F,
    // F0 8F BF BF is 0xFFFF. F4 90 80 80 would be 0x110000, one past the last code point. A whole
    // value is refused before its opening quote or comma, hence "[" and "[1". In the piece rows
    // "a" is already out, but the bytes of the unfinished character are held back. The key with
    // NUL needs an explicit length, or it would end at the NUL.
    const std::vector<Case> cases = {
        {"a byte that begins nothing", [](Writer &w) { w.openArray(); }, [](Writer &w) { w.value("\xff"); }, "["},
        {"a code point above U+10FFFF", [](Writer &w) { w.openArray(); },
         [](Writer &w) { w.value("ok\xf4\x90\x80\x80"); }, "["},
        {"a lead byte beyond U+10FFFF", [](Writer &w) { w.openArray(); },
         [](Writer &w) { w.value(std::string("\xf5\x80\x80\x80")); }, "["},
        {"an overlong two-byte form", [](Writer &w) { w.openArray(); }, [](Writer &w) { w.value("\xc0\xaf"); }, "["},
        {"an overlong three-byte form", [](Writer &w) { w.openArray(); },
         [](Writer &w) { w.value(std::string_view("\xe0\x80\xaf")); }, "["},
        {"an overlong four-byte form", [](Writer &w) { w.openArray(); },
         [](Writer &w) { w.value("\xf0\x8f\xbf\xbf"); }, "["},
        {"a lone continuation byte", [](Writer &w) { w.openArray(); w.value(1); },
         [](Writer &w) { w.value("a\x80"); }, "[1"},
        {"a key k\\xff", [](Writer &w) { w.openObject(); }, [](Writer &w) { w.value("k\xff", 1); }, "{"},
        {"a key k\\xff of a container", [](Writer &w) { w.openObject(); },
         [](Writer &w) { w.openArray("k\xff"); }, "{"},
        {"a key with NUL and \\xff", [](Writer &w) { w.openObject(); },
         [](Writer &w) { w.value(std::string("k\0\xff", 3), true); }, "{"},
        {"a piece that breaks a character", [](Writer &w) { w.openArray(); w.stringPiece("a\xe2\x82", false); },
         [](Writer &w) { w.stringPiece("b", true); }, "[\"a"},
        {"a string that ends inside a character", [](Writer &w) { w.openArray(); w.stringPiece("a\xe2", false); },
         [](Writer &w) { w.stringPiece("\x82", true); }, "[\"a"},
    };
    for (const Case &c : cases) {
        for (std::uint32_t buffer : {0u, 64u * 1024}) {
            SCOPED_TRACE(std::string(c.name) + " buffer " + std::to_string(buffer));
            StringSink sink;
            WriterOptions options;
            options.bufferSize = buffer;
            Writer writer(sink, options);
            c.before(writer);
            try {
                c.wrong(writer);
                ADD_FAILURE() << "not refused";
            } catch (const Error &error) {
                EXPECT_EQ(error.code(), errc::bad_value) << error.what();
                // Infinity and malformed number text also give bad_value, so the message is
                // checked to tell this cause apart.
                EXPECT_NE(std::string(error.what()).find("not UTF-8"), std::string::npos) << error.what();
                // The offset counts output bytes whether or not they have left the buffer: for
                // "[\"a" it is 3 at both buffer sizes.
                EXPECT_EQ(error.where().offset, std::strlen(c.text));
            }
            // With the 64 KiB buffer these few bytes may not have reached the sink yet, so only
            // the unbuffered run compares them.
            if (buffer == 0) {
                EXPECT_EQ(sink.str(), c.text);
            }
            EXPECT_FALSE(writer);
            EXPECT_EQ(writer.error().code(), errc::bad_value);
            // The container is still open as well, but the first error wins: close() gives
            // bad_value, not unclosed.
            try {
                (void)writer.close();
                ADD_FAILURE() << "close() accepted it";
            } catch (const Error &error) {
                EXPECT_EQ(error.code(), errc::bad_value);
            }
        }
    }
}

// UTF-8 is accepted however pieces cut its characters, and an encoded
// surrogate (what the reader makes of an escaped lone one) is written as
// its escape, whole or cut.
TEST(cxxWriter, AcceptsUtf8CutBetweenPiecesAndEncodedSurrogates)
{
    // Characters of one to four bytes, including two at the edges of what is allowed: F4 8F BF BF
    // is U+10FFFF, the last code point, and ED 9F BF is U+D7FF, the last before the surrogates.
    const std::string text = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf\xed\x9f\xbfz";
    for (std::uint32_t buffer : {0u, 64u * 1024}) {
        // The bound is inclusive, so the 18 bytes give 19 cuts, with an empty first piece at 0 and
        // an empty last piece at 18.
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            SCOPED_TRACE(std::to_string(cut) + " buffer " + std::to_string(buffer));
            StringSink sink;
            WriterOptions options;
            options.bufferSize = buffer;
            Writer writer(sink, options);
            EXPECT_TRUE(writer.openArray());
            EXPECT_TRUE(writer.stringPiece(std::string_view(text).substr(0, cut), false));
            EXPECT_TRUE(writer.stringPiece(std::string_view(text).substr(cut), true));
            EXPECT_TRUE(writer.closeArray());
            EXPECT_TRUE(writer.close().ok());
            EXPECT_EQ(sink.str(), "[\"" + text + "\"]");
        }
    }
    // ED A0 80 is U+D800 and ED BF BF is U+DFFF, the first and last surrogates. The cuts also fall
    // inside them, so the writer must recognise one from bytes spread over two pieces.
    const std::string surrogate = "x\xed\xa0\x80y\xed\xbf\xbf";
    for (std::size_t cut = 0; cut <= surrogate.size(); ++cut) {
        SCOPED_TRACE(cut);
        StringSink sink;
        Writer writer(sink);
        EXPECT_TRUE(writer.openObject());
        EXPECT_TRUE(writer.value("k\xed\xb0\x81", "v"));
        EXPECT_TRUE(writer.stringPiece("s", std::string_view(surrogate).substr(0, cut), false));
        EXPECT_TRUE(writer.stringPiece(std::string_view(surrogate).substr(cut), true));
        EXPECT_TRUE(writer.closeObject());
        EXPECT_TRUE(writer.close().ok());
        EXPECT_EQ(sink.str(), R"({"k\udc01":"v","s":"x\ud800y\udfff"})");
    }
}

// keepBytes: the bytes in ktemit's \x form, as before the check.
TEST(cxxWriter, KeepBytesWritesTheXForm)
{
    StringSink sink;
    WriterOptions options;
    options.keepBytes = true;
    {
        Writer writer(sink, options);
        writer.openObject();
        writer.value("k\xff", "\xc0\xaf");
        writer.stringPiece("s", "a\xe2\x82", false);
        writer.stringPiece("b\xed\xa0\x80", true);
        writer.closeObject();
        EXPECT_TRUE(writer.close().ok());
    }
    EXPECT_EQ(sink.str(), R"({"k\xff":"\xc0\xaf","s":"a\xe2\x82b\ud800"})");
}

// A close with a string left open inside a character: the open string is
// the error, and what came before it reaches the sink.
TEST(cxxWriter, CloseInsideACutCharacterIsUnclosed)
{
    StringSink sink;
    {
        Writer writer(sink);
        writer.openArray();
        writer.stringPiece("ab\xe2\x82", false);
        try {
            (void)writer.close();
            ADD_FAILURE() << "close() accepted it";
        } catch (const Error &error) {
            EXPECT_EQ(error.code(), errc::unclosed) << error.what();
        }
    }
    // Neither the two bytes of the cut character nor a closing quote is written. The comparison
    // waits until the writer is gone, so its buffer has been flushed.
    EXPECT_EQ(sink.str(), "[\"ab");
}

// A sink that counts letters 'a', quotes and any other byte, a block at a
// time (the test hands it 4 GiB).
class Counting : public Sink {
public:
    // The counters have 64 bits because the letters alone exceed what 32 bits can hold.
    std::uint64_t letters = 0, quotes = 0, other = 0;

protected:
    std::size_t write(const char *data, std::size_t length) override
    {
        static const std::string block(4096, 'a');
        std::size_t at = 0;
        while (at < length) {
            std::size_t n = length - at < block.size() ? length - at : block.size();
            // Comparing whole blocks keeps 4 GiB quick: a block of nothing but 'a' is counted at
            // once, and only one with another byte in it is looked at byte by byte.
            if (std::memcmp(data + at, block.data(), n) == 0) {
                letters += n;
            } else {
                for (std::size_t i = 0; i < n; ++i) {
                    char c = data[at + i];
                    ++(c == 'a' ? letters : c == '"' ? quotes : other);
                }
            }
            at += n;
        }
        // Reports everything as taken; a smaller count would mean a refusal to the writer.
        return length;
    }
};

TEST(cxxWriter, StringsAbove4GiBAreWrittenWhole)
{
    // 4 GiB + 3 bytes of 'a' made of one small page mapped again and again.
    if (sizeof(std::size_t) < 8)
        GTEST_SKIP() << "a 32-bit address space holds no 4 GiB text";
    const std::size_t page = 1 << 21;
    // 4294967299 bytes. A length cut to 32 bits would become 3, so the letter count would expose
    // it.
    const std::size_t size = static_cast<std::size_t>((std::uint64_t(1) << 32) + 3);
    // Rounded up to whole pages, since the mapping is built page by page: 2049 pages of 2 MiB, the
    // last one for the 3 extra bytes.
    const std::size_t mapped = (size + page - 1) / page * page;
    int fd = memfd_create("letters", 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, page), 0);
    char *letters = static_cast<char *>(mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    ASSERT_NE(letters, MAP_FAILED);
    std::memset(letters, 'a', page);
    // The letters stay in the memory file behind fd; this view was needed only to write them.
    munmap(letters, page);
    // Reserves one continuous range of addresses first. MAP_FIXED replaces whatever is mapped at
    // its target, so the loop below must stay inside a range this test owns.
    char *base = static_cast<char *>(mmap(nullptr, mapped, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
    ASSERT_NE(base, MAP_FAILED);
    for (std::size_t at = 0; at < mapped; at += page)
        ASSERT_NE(mmap(base + at, page, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0), MAP_FAILED);
    Counting sink;
    {
        Writer writer(sink);
        writer.value(std::string_view(base, size));
        EXPECT_TRUE(writer.close().ok());
    }
    munmap(base, mapped);
    close(fd);
    EXPECT_EQ(sink.letters, size);
    // The opening and the closing quote. The string is the top-level value, so no bracket or comma
    // adds to the other bytes.
    EXPECT_EQ(sink.quotes, 2u);
    EXPECT_EQ(sink.other, 0u);
}

} // namespace

// Containers of values and optionals in one call, and scoped containers.
TEST(cxxWriter, ContainersOptionalsAndScopes)
{
    StringSink sink;
    {
        Writer writer(sink);
        // The scope object closes its container when it is destroyed. Declared after the writer,
        // it goes first, so the final brace is written while the writer still exists.
        auto root = writer.object();
        writer.value("list", std::vector<int>{1, 2, 3});
        writer.value("none", std::optional<double>());
        writer.value("some", std::optional<std::string>("x"));
        writer.value("map", std::map<std::string, std::vector<bool>>{{"a", {true}}, {"b", {}}});
        {
            // Needs its own block: the array has to close before "text" is written, or that keyed
            // value would land inside an array and be refused.
            auto inner = writer.array("nested");
            // The vector brings its own brackets inside the open array, hence [[4,null]].
            writer.value(std::vector<std::optional<int>>{4, std::nullopt});
        }
        // A std::string is a container of characters too, but must be written as text.
        writer.value("text", std::string("not a sequence"));
    }
    EXPECT_EQ(sink.str(), R"({"list":[1,2,3],"none":null,"some":"x","map":{"a":[true],"b":[]},)"
                          R"("nested":[[4,null]],"text":"not a sequence"})");
}

// A value copied in one call: keys whole, numbers as their text, strings of
// any length, nesting deeper than any recursion would take.
TEST(cxxWriter, CopyAValueInOneCall)
{
    // With the object around it this nests 5001 levels. Reader and writer each have their own
    // limit, so both are raised to 6000.
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    // These numbers show that text is copied, not values: 1.50 would lose its zero as a double,
    // and 1e400 is beyond a double's range.
    const std::string doc = "{\"a\\u0000b\":[1.50,-0.0,1e400,\"" + std::string(10000, 's') +
                            "\"],\"t\":true,\"n\":null,\"d\":" + deep + "}";
    StringSource source(doc);
    ReaderOptions options;
    options.maxDepth = 6000;
    options.blockSize = 16384;
    Reader reader(source, options);
    StringSink sink;
    WriterOptions settings;
    settings.maxDepth = 6000;
    Writer writer(sink, settings);
    EXPECT_TRUE(copy(reader, reader.next(), writer));
    EXPECT_TRUE(writer.close());
    reader.finish();
    EXPECT_EQ(sink.str(), doc);
    // A fault stops the copy with the reader's error.
    StringSource bad("[1,2,,3]");
    Reader broken(bad);
    StringSink partial;
    Writer out(partial);
    EXPECT_THROW(copy(broken, broken.next(), out), Error);
}
