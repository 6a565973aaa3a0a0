// The C++ layer: the reader.
#include <gtest/gtest.h>

#include <vector>

#include "ktjson.hpp"

namespace {

using namespace ktjson;

// A call of next without an argument steps through the top-level values, and with a container it
// steps through that container's children. An entry that tests false marks the end of that level,
// after which the walk goes on with the parent.
TEST(toolsLayerReader, NextYieldsTypesAndKeys)
{
    StringSource source(R"({"a":[1,"x"],"b":true,"":null})");
    Reader reader(source);
    ASSERT_TRUE(reader);
    Entry object = reader.next();
    ASSERT_TRUE(object.isObject());
    // A top-level value has an empty key, and so has the member named "" further down, so the key
    // alone does not tell the two apart.
    EXPECT_EQ(object.key(), "");
    Entry array = reader.next(object);
    EXPECT_TRUE(array.isArray());
    EXPECT_EQ(array.key(), "a");
    EXPECT_EQ(reader.next(array).type(), 'N');
    EXPECT_TRUE(reader.next(array).isString());
    EXPECT_FALSE(reader.next(array));
    Entry flag = reader.next(object);
    EXPECT_TRUE(flag.isBoolean());
    EXPECT_EQ(flag.key(), "b");
    // Values are asked of the reader, not of the entry, and belong to the item that next returned
    // last; they have to be fetched before the next step.
    EXPECT_TRUE(reader.boolean());
    Entry none = reader.next(object);
    EXPECT_TRUE(none.isNull());
    EXPECT_EQ(none.key(), "");
    EXPECT_FALSE(reader.next(object));
    EXPECT_FALSE(reader.next());
    // Zero means that each opened bracket has been closed.
    EXPECT_EQ(reader.balance(), 0);
    EXPECT_FALSE(reader.tooDeep());
}

TEST(toolsLayerReader, LongKeysAreCutAndTheWalkGoesOn)
{
    std::string key(5000, 'k');
    StringSource source("{\"" + key + "\":1,\"b\":2}");
    ReaderOptions options;
    // The limit on keys comes out of this block, so a key of 5000 bytes cannot fit whatever the
    // exact share is.
    options.blockSize = 1024;
    options.maxDepth = 8;
    Reader reader(source, options);
    ASSERT_GT(reader.maxKeyLength(), 0u);
    ASSERT_LT(reader.maxKeyLength(), 1024u);
    Entry object = reader.next();
    Entry first = reader.next(object);
    EXPECT_TRUE(first.isNumber());
    // The kept part is the start of the key and fills the limit exactly. A caller that sees a key
    // of this length cannot assume that it is complete.
    EXPECT_EQ(first.key(), key.substr(0, reader.maxKeyLength()));
    // The rest of the long key and its value must have been skipped properly, or the second member
    // would not be found.
    Entry second = reader.next(object);
    EXPECT_EQ(second.key(), "b");
    EXPECT_EQ(reader.int64(), 2);
    EXPECT_FALSE(reader.next(object));
    EXPECT_FALSE(reader.next());
    EXPECT_EQ(reader.balance(), 0);
}

TEST(toolsLayerReader, StringsWholeOrInPieces)
{
    std::string long_text(5000, 'q');
    StringSource source("[\"a\\u00e9\\n\",\"" + long_text + "\"]");
    ReaderOptions options;
    options.blockSize = 1024; // smaller than the second string
    Reader reader(source, options);
    Entry array = reader.next();
    ASSERT_TRUE(reader.next(array).isString());
    EXPECT_EQ(reader.string(), "a\xC3\xA9\n");
    ASSERT_TRUE(reader.next(array).isString());
    std::vector<std::size_t> pieces;
    std::string joined;
    bool lastSeen = false;
    reader.string([&](std::string_view piece, bool last) {
        // Fails if another piece arrives after the one marked last; together with the check after
        // the call, this fixes that the mark comes once, at the end.
        EXPECT_FALSE(lastSeen);
        pieces.push_back(piece.size());
        joined.append(piece);
        lastSeen = last;
    });
    EXPECT_TRUE(lastSeen);
    // 5000 bytes through a block of 1024 need at least five pieces.
    EXPECT_GT(pieces.size(), 1u);
    EXPECT_EQ(joined, long_text);
    EXPECT_FALSE(reader.next(array));
}

TEST(toolsLayerReader, NumbersAsTextAndValues)
{
    StringSource source("[-0.0, 123456789012345678901234567890, -42, 2.5, -9223372036854775809]");
    Reader reader(source);
    Entry array = reader.next();
    reader.next(array);
    // The text leaves out the minus sign, which negative() reports separately. Whoever copies a
    // number needs both, or -0.0 would turn into 0.0.
    EXPECT_EQ(reader.numberText(), "0.0");
    EXPECT_TRUE(reader.negative());
    reader.next(array);
    EXPECT_EQ(reader.numberText(), "123456789012345678901234567890");
    EXPECT_FALSE(reader.negative());
    reader.next(array);
    EXPECT_EQ(reader.int64(), -42);
    reader.next(array);
    EXPECT_EQ(reader.number(), 2.5);
    reader.next(array);
    // The input is one below the smallest 64-bit value and stops there instead of wrapping round
    // to a large positive number.
    EXPECT_EQ(reader.int64(), INT64_MIN); // clamped
    EXPECT_FALSE(reader.next(array));
}

TEST(toolsLayerReader, DepthLimitBalanceAndPosition)
{
    ReaderOptions options;
    options.maxDepth = 2;
    StringSource ok("[[1]]");
    Reader fine(ok, options);
    Entry outer = fine.next();
    Entry inner = fine.next(outer);
    EXPECT_TRUE(inner.isArray());
    // The limit counts containers: a number inside two arrays is still within a depth of 2.
    EXPECT_TRUE(fine.next(inner).isNumber());
    EXPECT_FALSE(fine.next(inner));
    EXPECT_FALSE(fine.next(outer));
    EXPECT_FALSE(fine.next());
    EXPECT_EQ(fine.balance(), 0);

    StringSource deep("[[[1]]]");
    Reader limited(deep, options);
    Entry a = limited.next();
    Entry b = limited.next(a);
    Entry c = limited.next(b);
    EXPECT_TRUE(c.isArray());
    EXPECT_FALSE(limited.next(c)); // its child would be too deep
    // A refused child and an empty array both make next return false, so tooDeep() is what tells
    // them apart.
    EXPECT_TRUE(limited.tooDeep());
    // The walk stopped inside open arrays, so the balance stays above zero.
    EXPECT_GT(limited.balance(), 0);

    StringSource truncated("[1,2");
    Reader reader(truncated);
    Entry array = reader.next();
    // The truncated array ends this loop just as a closed one would; the balance below is what
    // shows the difference.
    while (reader.next(array)) {
    }
    EXPECT_FALSE(reader.next());
    // One bracket is still open at the end of the input, and the position equals the four bytes
    // read.
    EXPECT_EQ(reader.balance(), 1);
    EXPECT_EQ(reader.position(), 4u);
}

TEST(toolsLayerReader, StoppedSourceIsNotDrainedByTheClose)
{
    // Supplies one byte per call and has no end, so a reader that went on to look for one would
    // not return.
    struct Counting : Source {
        int calls = 0;
        std::size_t read(char *destination, std::size_t) override
        {
            ++calls;
            destination[0] = calls == 1 ? '[' : '1';
            return 1; // an endless array of 1s
        }
    } source;
    {
        Reader reader(source);
        Entry array = reader.next();
        ASSERT_TRUE(array.isArray());
        // Stops the source while the array is still open; the reader is then destroyed at the end
        // of this block, before the calls are counted.
        source.stop();
    }
    // A loose bound: it leaves room for some reading ahead but not for a close that reads on.
    EXPECT_LT(source.calls, 100);
}

} // namespace
