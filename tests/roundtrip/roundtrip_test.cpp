// Documents written by ktemit read back through ktpull to the same values:
// random nesting, keys and strings with any bytes (control characters,
// malformed UTF-8, NUL in values) in several pieces, integers of every
// writer in base 10, doubles to the precision "%e" keeps, booleans, null and
// number texts, written compact or pretty, buffered or not, through a sink
// that takes partial amounts, and read with random record sizes, key limits
// and chunking. balance must be 0 at the end, and every call of the write
// callback must be the one the layout, escaping, number and buffering rules
// give.
#include <gtest/gtest.h>

#include <random>

#include "roundtrip_model.h"

namespace {

class SeededChooser : public roundtrip::Chooser {
public:
    explicit SeededChooser(uint64_t seed) : engine_(seed) {}
    uint32_t below(uint32_t bound) override
    {
        return bound ? uint32_t(engine_() % bound) : 0;
    }
    uint64_t bits64() override { return engine_(); }

private:
    std::mt19937_64 engine_;
};

struct Shape {
    const char *name;
    roundtrip::Limits limits;
    uint32_t documents;
};

void PrintTo(const Shape &shape, std::ostream *out) { *out << shape.name; }

class RoundTrip : public ::testing::TestWithParam<Shape> {};

TEST_P(RoundTrip, ReadsBackWhatWasWritten)
{
    const Shape &shape = GetParam();
    for (uint32_t i = 0; i < shape.documents; ++i) {
        uint64_t seed = 0x6b746a736f6eull * 31 + i;
        SeededChooser choose(seed);
        roundtrip::Document doc = roundtrip::generate(choose, shape.limits);
        roundtrip::WriteSettings write;
        roundtrip::ReadSettings read;
        roundtrip::chooseSettings(choose, doc, &write, &read);
        std::string text;
        std::string error = roundtrip::write(doc, write, &text);
        ASSERT_EQ(error, "") << "document " << i << ": " << roundtrip::describe(write, read);
        error = roundtrip::readBack(doc, text, read);
        ASSERT_EQ(error, "") << "document " << i << ": " << roundtrip::describe(write, read)
                             << "\ntext (" << text.size() << " bytes): " << text.substr(0, 2000);
    }
}

roundtrip::Limits limits(uint32_t nesting, uint32_t nodes, uint32_t children, uint32_t piece,
                         uint32_t key, uint32_t containerPercent = 15)
{
    roundtrip::Limits l;
    l.containerPercent = containerPercent;
    l.maxNesting = nesting;
    l.maxNodes = nodes;
    l.maxChildren = children;
    l.maxPieceLength = piece;
    l.maxKeyBytes = key;
    return l;
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, RoundTrip,
    ::testing::Values(Shape{"Scalars", limits(0, 4, 0, 16, 8), 3000},
                      Shape{"Flat", limits(2, 80, 12, 40, 24, 20), 1500},
                      Shape{"Deep", limits(30, 150, 3, 12, 12, 50), 800},
                      Shape{"LongStrings", limits(3, 30, 4, 2000, 60), 300}),
    [](const ::testing::TestParamInfo<Shape> &info) { return std::string(info.param.name); });

} // namespace
