// A buffered document may store a call's bytes straight into its buffer
// when they all fit. The sink must not be able to tell: random documents
// written through a buffered document give the same sink calls, buffer
// states and close result as their unbuffered pieces (recorded one by one)
// fed to WriteBytes of an equal document.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "internal.h"
#include "recorder.h"

using Calls = Recorder::Calls;
using Op = std::function<void(KTWDocument *)>;

namespace {

// The drawn length is a lower limit for the result: the last addition may overshoot it by up to 22
// bytes. No piece holds a NUL, so a key made here passes whole through c_str().
std::string RandomText(std::mt19937 &random, size_t most)
{
    // Mostly plain, with escapes, UTF-8 (whole, cut and malformed) mixed in.
    static const char *const kBits[] = {"a",  "bc", "\"", "\\", "\n", "\x01", "\x7f",
                                        "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80",
                                        "\xe2\x82", "\x80", "\xff", "/", " "};
    std::string text;
    size_t length = random() % (most + 1);
    while (text.size() < length) {
        if (random() % 3 == 0)
            text += kBits[random() % (sizeof kBits / sizeof kBits[0])];
        else
            text += std::string(random() % 24, char('d' + random() % 20));
    }
    return text;
}

std::vector<Op> RandomScript(std::mt19937 &random)
{
    std::vector<Op> ops;
    int count = 5 + random() % 40;
    for (int i = 0; i < count; ++i) {
        bool withKey = random() % 2 == 0;
        std::string key = withKey ? RandomText(random, 12) : "";
        auto k = [key, withKey]() { return withKey ? key.c_str() : nullptr; };
        switch (random() % 13) {
        case 0: ops.push_back([k](KTWDocument *d) { KTWOpenArray(k(), d); }); break;
        case 1: ops.push_back([k](KTWDocument *d) { KTWOpenObject(k(), d); }); break;
        case 2: ops.push_back([](KTWDocument *d) { KTWCloseArray(d); }); break;
        case 3: ops.push_back([](KTWDocument *d) { KTWCloseObject(d); }); break;
        case 4:
        case 5: {
            std::string text = RandomText(random, random() % 4 == 0 ? 300 : 30);
            int32_t last = random() % 3 != 0;
            ops.push_back([k, text, last](KTWDocument *d) {
                KTWStringN(k(), text.data(), uint32_t(text.size()), last, d);
            });
            break;
        }
        case 6: {
            std::string text = std::to_string(random());
            int32_t last = random() % 3 != 0;
            ops.push_back([k, text, last](KTWDocument *d) { KTWRawValue(k(), text.c_str(), last, d); });
            break;
        }
        case 7: {
            int64_t value = int64_t(random());
            value <<= random() % 32;
            static const int32_t kBases[] = {8, 10, 16};
            int32_t base = kBases[random() % 3];
            ops.push_back([k, value, base](KTWDocument *d) {
                d->base = base;
                KTWInt64(k(), value, d);
                KTWUInt32(nullptr, uint32_t(value), d);
            });
            break;
        }
        case 8: {
            double value = double(random()) / 7.0;
            ops.push_back([k, value](KTWDocument *d) {
                KTWDouble(k(), value, d);
                KTWDoubleShortest(nullptr, value, d);
            });
            break;
        }
        case 9: ops.push_back([k](KTWDocument *d) { KTWBoolean(k(), 1, d); }); break;
        case 10: ops.push_back([k](KTWDocument *d) { KTWNull(k(), d); }); break;
        case 11: ops.push_back([k](KTWDocument *d) { KTWNumber(k(), "-12.5e3", 7, d); }); break;
        case 12: {
            // A key with NULs; mostly its value follows, else any call.
            // One draw a statement: the order of a sum's operands is the
            // compiler's, and the script must not depend on it.
            std::string keyN = RandomText(random, 12);
            keyN += std::string(random() % 2, '\0');
            keyN += key;
            bool value = random() % 16 != 0;
            ops.push_back([keyN, value](KTWDocument *d) {
                KTWKeyN(keyN.data(), uint32_t(keyN.size()), d);
                if (value) KTWInt32(nullptr, 5, d);
            });
            break;
        }
        }
    }
    return ops;
}

TEST(WriterEquivalence, DirectStoresMatchPieces)
{
    std::mt19937 random(2024);
    const std::function<int32_t(size_t, uint32_t)> answers[] = {
        nullptr, TakeAtMost(5),
        [](size_t index, uint32_t length) { return index == 9 ? 0 : int32_t(length); }};
    for (int round = 0; round < 150; ++round) {
        std::vector<Op> script = RandomScript(random);
        for (int pretty : {0, 1}) {
            // The pieces of each call, as an unbuffered sink sees them.
            // A sink that takes everything fails no document: a failure
            // there is a call out of order after a key, which writes
            // nothing and fails the replay too.
            Recorder pieces;
            std::vector<size_t> marks;
            std::vector<bool> misused;
            {
                RecordedDocument doc(pieces, pretty, 0);
                for (const Op &op : script) {
                    marks.push_back(pieces.Mark());
                    op(doc);
                    misused.push_back(doc->writeCallback == nullptr);
                }
                marks.push_back(pieces.Mark());
            }
            // What the close wrote (held bytes of a string left open).
            size_t closed = pieces.Mark();
            for (uint32_t capacity : {1u, 7u, 64u, 100000u}) {
                for (size_t a = 0; a < 3; ++a) {
                    SCOPED_TRACE(testing::Message() << "round " << round << " pretty " << pretty
                                                    << " capacity " << capacity << " answer " << a);
                    Recorder real, replay;
                    real.answer = replay.answer = answers[a];
                    RecordedDocument written(real, pretty, BufferOf(capacity));
                    RecordedDocument replayed(replay, pretty, BufferOf(capacity));
                    for (size_t i = 0; i < script.size(); ++i) {
                        script[i](written);
                        for (size_t p = marks[i]; p < marks[i + 1]; ++p)
                            ktemit::WriteBytes(replayed, pieces.calls[p].data(),
                                               uint32_t(pieces.calls[p].size()));
                        if (misused[i]) replayed->writeCallback = nullptr;
                        ASSERT_EQ(real.calls, replay.calls) << "after call " << i;
                        ASSERT_EQ(written->writeCallback == nullptr,
                                  replayed->writeCallback == nullptr);
                        if (written->writeCallback != nullptr) {
                            ASSERT_EQ(written.Pending(), replayed.Pending());
                            ASSERT_EQ(written->buffer[written->buffered], '\0');
                        }
                    }
                    if (replayed->writeCallback != nullptr) {
                        for (size_t p = marks.back(); p < closed; ++p)
                            ktemit::WriteBytes(replayed, pieces.calls[p].data(),
                                               uint32_t(pieces.calls[p].size()));
                    }
                    EXPECT_EQ(written.Close(), replayed.Close());
                    EXPECT_EQ(real.calls, replay.calls);
                    // A failed document never drains what it buffered.
                    if (a == 0 && !misused.back()) {
                        EXPECT_EQ(real.received, pieces.received);
                    } else if (a == 0) {
                        EXPECT_EQ(pieces.received.compare(0, real.received.size(), real.received), 0);
                    }
                }
            }
        }
    }
}

} // namespace
