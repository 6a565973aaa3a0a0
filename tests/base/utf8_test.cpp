// The UTF-8 rule that the validator, the writer, the tool and the Python
// package share (support/utf8.h): every lead byte under each form, the
// edges of the first continuation byte's range, and the bytes of the edge
// code points.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utf8.h"

namespace {

using ktbase::Utf8Flaw;
using ktbase::Utf8Form;

// The lead bytes in runs, written out here apart from the header's rule.
struct LeadRow {
    unsigned first, last;
    unsigned follow;
    unsigned low, high;          // strict
    unsigned surrogateHigh;      // the high end with encoded surrogates kept
    Utf8Flaw flaw;
};

const LeadRow kLeadRows[] = {
    {0x00, 0x7F, 0, 0x80, 0xBF, 0xBF, Utf8Flaw::kNone},
    {0x80, 0xBF, 0, 0x80, 0xBF, 0xBF, Utf8Flaw::kLoneContinuation},
    {0xC0, 0xC1, 0, 0x80, 0xBF, 0xBF, Utf8Flaw::kOverlong},
    {0xC2, 0xDF, 1, 0x80, 0xBF, 0xBF, Utf8Flaw::kNone},
    {0xE0, 0xE0, 2, 0xA0, 0xBF, 0xBF, Utf8Flaw::kNone},
    {0xE1, 0xEC, 2, 0x80, 0xBF, 0xBF, Utf8Flaw::kNone},
    {0xED, 0xED, 2, 0x80, 0x9F, 0xBF, Utf8Flaw::kNone},
    {0xEE, 0xEF, 2, 0x80, 0xBF, 0xBF, Utf8Flaw::kNone},
    {0xF0, 0xF0, 3, 0x90, 0xBF, 0xBF, Utf8Flaw::kNone},
    {0xF1, 0xF3, 3, 0x80, 0xBF, 0xBF, Utf8Flaw::kNone},
    {0xF4, 0xF4, 3, 0x80, 0x8F, 0x8F, Utf8Flaw::kNone},
    {0xF5, 0xF7, 0, 0x80, 0xBF, 0xBF, Utf8Flaw::kBeyondMax},
    {0xF8, 0xFF, 0, 0x80, 0xBF, 0xBF, Utf8Flaw::kNoCharacter},
};

TEST(Utf8, EveryLeadByteUnderEachForm) {
    unsigned seen = 0;
    for (const LeadRow &row : kLeadRows) {
        for (unsigned b = row.first; b <= row.last; ++b, ++seen) {
            const unsigned char byte = static_cast<unsigned char>(b);
            SCOPED_TRACE(testing::Message() << "lead 0x" << std::hex << b);
            ktbase::Utf8Lead strict = ktbase::Utf8LeadOf(byte, Utf8Form::kStrict);
            EXPECT_EQ(strict.follow, row.follow);
            EXPECT_EQ(strict.low, row.low);
            EXPECT_EQ(strict.high, row.high);
            EXPECT_EQ(strict.flaw, row.flaw);

            ktbase::Utf8Lead kept = ktbase::Utf8LeadOf(byte, Utf8Form::kSurrogates);
            EXPECT_EQ(kept.follow, row.follow);
            EXPECT_EQ(kept.low, row.low);
            EXPECT_EQ(kept.high, row.surrogateHigh);
            EXPECT_EQ(kept.flaw, row.flaw);

            // The shape: the same lead bytes and counts, any continuation.
            ktbase::Utf8Lead shape = ktbase::Utf8LeadOf(byte, Utf8Form::kShape);
            EXPECT_EQ(shape.follow, row.follow);
            EXPECT_EQ(shape.low, 0x80);
            EXPECT_EQ(shape.high, 0xBF);
            EXPECT_EQ(shape.flaw, row.flaw);

            EXPECT_EQ(ktbase::IsUtf8Continuation(byte), b >= 0x80 && b <= 0xBF);
        }
    }
    EXPECT_EQ(seen, 256u);
}

std::string Bytes(std::initializer_list<unsigned> list) {
    std::string s;
    for (unsigned b : list) s += static_cast<char>(b);
    return s;
}

size_t SequenceAt(const std::string &s, Utf8Form form) {
    return ktbase::Utf8SequenceAt(reinterpret_cast<const unsigned char *>(s.data()), s.size(), form);
}

// Sequences at the range edges: the length each form takes (0: refused).
struct EdgeRow {
    std::string bytes;
    size_t strict, surrogates, shape;
    bool surrogate;  // an encoded surrogate
};

const std::vector<EdgeRow> &EdgeRows() {
    static const std::vector<EdgeRow> rows = {
        {Bytes({0xC1, 0xBF}), 0, 0, 0, false},                // overlong U+007F
        {Bytes({0xC2, 0x80}), 2, 2, 2, false},                // U+0080
        {Bytes({0xC2, 0x7F}), 0, 0, 0, false},                // no continuation
        {Bytes({0xC2, 0xC0}), 0, 0, 0, false},
        {Bytes({0xDF, 0xBF}), 2, 2, 2, false},                // U+07FF
        {Bytes({0xE0, 0x9F, 0xBF}), 0, 0, 3, false},          // overlong U+07FF
        {Bytes({0xE0, 0xA0, 0x80}), 3, 3, 3, false},          // U+0800
        {Bytes({0xED, 0x9F, 0xBF}), 3, 3, 3, false},          // U+D7FF
        {Bytes({0xED, 0xA0, 0x80}), 0, 3, 3, true},           // U+D800 encoded
        {Bytes({0xED, 0xBF, 0xBF}), 0, 3, 3, true},           // U+DFFF encoded
        {Bytes({0xEF, 0xBF, 0xBF}), 3, 3, 3, false},          // U+FFFF
        {Bytes({0xEF, 0xBF, 0x7F}), 0, 0, 0, false},          // second continuation missing
        {Bytes({0xF0, 0x8F, 0xBF, 0xBF}), 0, 0, 4, false},    // overlong U+FFFF
        {Bytes({0xF0, 0x90, 0x80, 0x80}), 4, 4, 4, false},    // U+10000
        {Bytes({0xF4, 0x8F, 0xBF, 0xBF}), 4, 4, 4, false},    // U+10FFFF
        {Bytes({0xF4, 0x90, 0x80, 0x80}), 0, 0, 4, false},    // U+110000
        {Bytes({0xF4, 0x8F, 0xBF, 0xC0}), 0, 0, 0, false},    // third continuation missing
        {Bytes({0xF5, 0x80, 0x80, 0x80}), 0, 0, 0, false},
        {Bytes({0xFF, 0x80, 0x80, 0x80}), 0, 0, 0, false},
        {Bytes({0xE0, 0xA0}), 0, 0, 0, false},                // cut by the end
        {Bytes({0xF0, 0x90, 0x80}), 0, 0, 0, false},
        {Bytes({0x41}), 0, 0, 0, false},                      // ASCII: no multi-byte sequence
    };
    return rows;
}

TEST(Utf8, SequencesAtTheRangeEdges) {
    for (const EdgeRow &row : EdgeRows()) {
        SCOPED_TRACE(testing::PrintToString(row.bytes));
        EXPECT_EQ(SequenceAt(row.bytes, Utf8Form::kStrict), row.strict);
        EXPECT_EQ(SequenceAt(row.bytes, Utf8Form::kSurrogates), row.surrogates);
        EXPECT_EQ(SequenceAt(row.bytes, Utf8Form::kShape), row.shape);
        if (row.bytes.size() >= 3) {
            EXPECT_EQ(ktbase::IsUtf8Surrogate(reinterpret_cast<const unsigned char *>(row.bytes.data())),
                      row.surrogate);
        }
    }
}

TEST(Utf8, WhyAFirstContinuationIsRefused) {
    struct Row {
        unsigned lead, byte;
        Utf8Flaw flaw;
    } rows[] = {
        {0xE0, 0x9F, Utf8Flaw::kOverlong},      {0xE0, 0xA0, Utf8Flaw::kNone},
        {0xED, 0x9F, Utf8Flaw::kNone},          {0xED, 0xA0, Utf8Flaw::kSurrogate},
        {0xF0, 0x8F, Utf8Flaw::kOverlong},      {0xF0, 0x90, Utf8Flaw::kNone},
        {0xF4, 0x8F, Utf8Flaw::kNone},          {0xF4, 0x90, Utf8Flaw::kBeyondMax},
        {0xC2, 0x7F, Utf8Flaw::kNotContinuation}, {0xE0, 0xC0, Utf8Flaw::kNotContinuation},
        {0xC2, 0xBF, Utf8Flaw::kNone},
    };
    for (const Row &row : rows) {
        ktbase::Utf8Lead lead = ktbase::Utf8LeadOf(static_cast<unsigned char>(row.lead), Utf8Form::kStrict);
        EXPECT_EQ(ktbase::Utf8FirstFlaw(static_cast<unsigned char>(row.byte), lead.low, lead.high), row.flaw)
            << std::hex << row.lead << " " << row.byte;
    }
}

// The word test agrees with the byte-wise rule wherever it passes, and
// wherever the first continuation byte's range is an aligned block.
TEST(Utf8, WordTestAgreesWithTheByteWiseRule) {
    const unsigned samples[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xAF, 0xBF, 0xC0, 0xED, 0xFF};
    for (Utf8Form form : {Utf8Form::kStrict, Utf8Form::kSurrogates, Utf8Form::kShape}) {
        for (unsigned b = 0; b < 256; ++b) {
            const ktbase::Utf8Lead lead = ktbase::Utf8LeadOf(static_cast<unsigned char>(b), form);
            const ktbase::Utf8WordTest test = ktbase::Utf8WordTestOf(lead);
            const bool exact = lead.follow != 0 && !(form != Utf8Form::kShape && b == 0xF0);
            for (unsigned b1 : samples)
                for (unsigned b2 : samples)
                    for (unsigned b3 : samples) {
                        const unsigned char bytes[4] = {static_cast<unsigned char>(b), static_cast<unsigned char>(b1),
                                                        static_cast<unsigned char>(b2), static_cast<unsigned char>(b3)};
                        const uint32_t word = b | b1 << 8 | b2 << 16 | uint32_t{b3} << 24;
                        const bool passes = (word & test.mask) == test.want;
                        const size_t length = ktbase::Utf8SequenceAt(bytes, 4, form);
                        if (passes) {
                            ASSERT_EQ(length, lead.follow + 1u) << std::hex << word;
                        } else if (exact) {
                            ASSERT_EQ(length, 0u) << std::hex << word;
                        }
                    }
        }
    }
}

TEST(Utf8, EncodeTheEdgeCodePoints) {
    struct Row {
        uint32_t code;
        std::string bytes;
    } rows[] = {
        {0x00, Bytes({0x00})},
        {0x7F, Bytes({0x7F})},
        {0x80, Bytes({0xC2, 0x80})},
        {0x7FF, Bytes({0xDF, 0xBF})},
        {0x800, Bytes({0xE0, 0xA0, 0x80})},
        {0xD7FF, Bytes({0xED, 0x9F, 0xBF})},
        {0xD800, Bytes({0xED, 0xA0, 0x80})},  // the generalized form
        {0xDFFF, Bytes({0xED, 0xBF, 0xBF})},
        {0xFFFF, Bytes({0xEF, 0xBF, 0xBF})},
        {0x10000, Bytes({0xF0, 0x90, 0x80, 0x80})},
        {0x10FFFF, Bytes({0xF4, 0x8F, 0xBF, 0xBF})},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << row.code);
        char out[4] = {};
        size_t n = ktbase::EncodeUtf8(row.code, out);
        EXPECT_EQ(std::string(out, n), row.bytes);
        const unsigned char *u = reinterpret_cast<const unsigned char *>(out);
        EXPECT_EQ(ktbase::DecodeUtf8(u, n), row.code);
        if (row.code < 0x10000) {
            char unit[3] = {};
            size_t m = ktbase::EncodeUtf8Unit(row.code, unit);
            EXPECT_EQ(std::string(unit, m), row.bytes);
        }
        // What each form makes of the bytes: all are the shape of a
        // sequence; the strict rule refuses only the surrogates.
        if (n > 1) {
            const bool surrogate = row.code >= 0xD800 && row.code <= 0xDFFF;
            EXPECT_EQ(ktbase::Utf8SequenceAt(u, n, Utf8Form::kStrict), surrogate ? 0 : n);
            EXPECT_EQ(ktbase::Utf8SequenceAt(u, n, Utf8Form::kSurrogates), n);
            EXPECT_EQ(ktbase::Utf8SequenceAt(u, n, Utf8Form::kShape), n);
        }
    }
}

TEST(Utf8, EncodeAUnitBeyondSixteenBitsKeepsTheThreeBytePattern) {
    // What the reader's dialect makes of \u with digits that are not hex.
    char out[3];
    ASSERT_EQ(ktbase::EncodeUtf8Unit(0x11110, out), 3u);
    EXPECT_EQ(std::string(out, 3), Bytes({0xF1, 0x84, 0x90}));
}

// The tables are constant expressions: the writer builds its own from them.
static_assert(ktbase::Utf8LeadOf(0xE0, Utf8Form::kStrict).low == 0xA0, "");
static_assert(ktbase::Utf8LeadOf(0xED, Utf8Form::kShape).high == 0xBF, "");

} // namespace
