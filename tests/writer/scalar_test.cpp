// Scalar values: integer texts in each base, the "%e" and shortest double
// texts, host-supplied number texts, booleans and null.
#include <gtest/gtest.h>

#include <cfloat>
#include <cinttypes>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "recorder.h"

using Calls = Recorder::Calls;

namespace {

// The text one call writes into a compact, unbuffered document at the
// top level (where the prefix is empty), and the call's result.
template <typename Call>
std::string TextOf(Call call, int32_t base = 10, int32_t *result = nullptr)
{
    // The unbuffered document hands its bytes to the sink during the call, so the text is complete
    // before the document closes. The returned string is built before the destructors run, so
    // nothing written while closing could get into it.
    Recorder sink;
    RecordedDocument doc(sink, 0, 0);
    // Set on the open document before the call, so the same helper serves the tests of octal,
    // hexadecimal and unsupported bases.
    doc->base = base;
    int32_t r = call(doc.get());
    if (result != nullptr) *result = r;
    return sink.TextSince(0);
}

// Selects which of the four integer writers WriteNumber calls, so a table row can name the
// function as data.
enum class Kind { Int32, UInt32, Int64, UInt64 };

// One row of the integer table: the writer, the document's base, the argument as 64 raw bits and
// the expected text. A single unsigned field can carry the arguments of all four writers.
struct NumberCase {
    Kind kind;
    int32_t base;
    uint64_t bits; // the value, cast to the function's type
    const char *text;
};

// Narrows the bits to the parameter type of the chosen writer. The 32-bit kinds keep the low half:
// Bits(-1) is sixty-four one bits, which becomes -1 for Int32 and 4294967295 for UInt32.
int32_t WriteNumber(Kind kind, uint64_t bits, KTWDocument *doc)
{
    switch (kind) {
    case Kind::Int32: return KTWInt32(nullptr, static_cast<int32_t>(bits), doc);
    case Kind::UInt32: return KTWUInt32(nullptr, static_cast<uint32_t>(bits), doc);
    case Kind::Int64: return KTWInt64(nullptr, static_cast<int64_t>(bits), doc);
    case Kind::UInt64: return KTWUInt64(nullptr, bits, doc);
    }
    // Reached only with a value outside the enumerators; the 0 then fails a caller that expects 1.
    return 0;
}

// Sign-extends to 64 bits, so INT32_MIN becomes 0xffffffff80000000 and its low half is still
// INT32_MIN. The explicit cast is needed because a negative constant inside a braced initializer
// of a uint64_t field is a narrowing error.
constexpr uint64_t Bits(int64_t value)
{
    return static_cast<uint64_t>(value);
}

TEST(WriterScalar, DecimalIntegersMatchPrintf)
{
    // Random values of every magnitude, each digit count and its edges,
    // written into an array of a buffered and of an unbuffered document.
    std::mt19937_64 random(20261224);
    std::vector<uint64_t> values;
    // Runs p from 1 to 10^19, the largest power of ten that fits in 64 bits, and adds both
    // neighbours, where the digit count changes: 99, 100, 101. The multiplication after the last
    // round wraps, which is defined for unsigned values, and its result is not used.
    for (uint64_t p = 1, k = 0; k < 20; ++k, p *= 10) {
        for (uint64_t v : {p - 1, p, p + 1}) values.push_back(v);
    }
    // Unshifted random values would nearly all have 19 or 20 digits. Dropping 0 to 63 low-order
    // bits spreads them over the shorter lengths too. The fixed seed gives the same values on each
    // run.
    for (int i = 0; i < 20000; ++i) values.push_back(random() >> (random() % 64));
    // The 4096 is a whole record size, header included, so the buffer is somewhat smaller. The
    // output is far longer than that, so numbers meet the end of the buffer at many different
    // offsets.
    for (uint32_t size : {0u, 4096u}) {
        Recorder sink;
        RecordedDocument doc(sink, 0, size);
        std::string expected = "[";
        KTWOpenArray(nullptr, doc);
        // The longest entry is a comma, 20 characters of number and the terminator, 22 bytes in
        // all.
        char text[32];
        for (size_t i = 0; i < values.size(); ++i) {
            uint64_t v = values[i];
            const char *comma = i == 0 ? "" : ",";
            // The index picks the writer, so each value goes through one of the four. The 32-bit
            // writers get the value cut to its low half: 10^10 sits at index 31, goes to KTWInt32
            // and is expected as 1410065408.
            switch (i % 4) {
            case 0:
                KTWUInt64(nullptr, v, doc);
                snprintf(text, sizeof text, "%s%" PRIu64, comma, v);
                break;
            case 1:
                KTWInt64(nullptr, static_cast<int64_t>(v), doc);
                snprintf(text, sizeof text, "%s%" PRId64, comma, static_cast<int64_t>(v));
                break;
            case 2:
                KTWUInt32(nullptr, static_cast<uint32_t>(v), doc);
                snprintf(text, sizeof text, "%s%" PRIu32, comma, static_cast<uint32_t>(v));
                break;
            default:
                KTWInt32(nullptr, static_cast<int32_t>(v), doc);
                snprintf(text, sizeof text, "%s%" PRId32, comma, static_cast<int32_t>(v));
                break;
            }
            expected += text;
        }
        KTWCloseArray(doc);
        expected += "]";
        // The close has to come before the comparison, because a buffered document may still hold
        // the end of the text.
        ASSERT_EQ(doc.Close(), 1);
        // Compares inside EXPECT_TRUE so that a mismatch reports the size without printing two
        // very long strings.
        EXPECT_TRUE(sink.TextSince(0) == expected) << "size " << size;
    }
}

TEST(WriterScalar, IntegerFormats)
{
    // Octal puts a 0 before the digits even for zero, giving "00". Hexadecimal is padded to the
    // width of the type, 8 or 16 digits. Both show a negative value as its unsigned bit pattern.
    // The rows with base 2, 0 and -16 expect plain signed or unsigned decimal.
    const NumberCase cases[] = {
        {Kind::Int32, 10, Bits(-1), "-1"},
        {Kind::Int32, 10, Bits(INT32_MIN), "-2147483648"},
        {Kind::Int32, 10, Bits(INT32_MAX), "2147483647"},
        {Kind::UInt32, 10, 4294967295u, "4294967295"},
        {Kind::UInt32, 10, 0, "0"},
        {Kind::Int64, 10, Bits(-2), "-2"},
        {Kind::Int64, 10, Bits(INT64_MIN), "-9223372036854775808"},
        {Kind::UInt64, 10, UINT64_MAX, "18446744073709551615"},
        {Kind::Int32, 8, 255, "0377"},
        {Kind::Int32, 8, 0, "00"},
        {Kind::UInt32, 8, 8, "010"},
        {Kind::Int32, 8, Bits(-1), "037777777777"},
        {Kind::UInt32, 8, UINT32_MAX, "037777777777"},
        {Kind::Int64, 8, Bits(-2), "01777777777777777777776"},
        {Kind::UInt64, 8, UINT64_MAX, "01777777777777777777777"},
        {Kind::Int64, 8, 0, "00"},
        {Kind::Int32, 16, 255, "0x000000ff"},
        {Kind::Int32, 16, 0, "0x00000000"},
        {Kind::Int32, 16, Bits(-1), "0xffffffff"},
        {Kind::UInt32, 16, 0xdeadbeef, "0xdeadbeef"},
        {Kind::UInt64, 16, 8, "0x0000000000000008"},
        {Kind::Int64, 16, Bits(-2), "0xfffffffffffffffe"},
        {Kind::Int64, 16, Bits(INT64_MIN), "0x8000000000000000"},
        {Kind::Int32, 2, 255, "255"},
        {Kind::Int32, 0, Bits(-255), "-255"},
        {Kind::UInt64, -16, 8, "8"},
        {Kind::Int64, 10, 1234567, "1234567"},
        // Decimal digits past 32 bits come in parts of eight: every boundary.
        {Kind::UInt64, 10, 4294967296u, "4294967296"},
        {Kind::UInt64, 10, 9999999999999999u, "9999999999999999"},
        {Kind::UInt64, 10, 10000000000000000u, "10000000000000000"},
        {Kind::UInt64, 10, 10000000000000001u, "10000000000000001"},
        {Kind::UInt64, 10, 1000000000000000000u, "1000000000000000000"},
        {Kind::UInt64, 10, 10000000000000000000u, "10000000000000000000"},
        {Kind::Int64, 10, Bits(-100000000000), "-100000000000"},
        {Kind::Int64, 10, Bits(INT64_MAX), "9223372036854775807"},
    };
    for (const NumberCase &c : cases) {
        SCOPED_TRACE(c.text);
        int32_t result = 0;
        // The base goes to TextOf, which stores it in the document; the writers themselves take no
        // base argument.
        EXPECT_EQ(TextOf([&](KTWDocument *d) { return WriteNumber(c.kind, c.bits, d); }, c.base,
                         &result),
                  c.text);
        EXPECT_EQ(result, 1);
    }
}

// The same texts as the formatted-printing conversions of the right width.
TEST(WriterScalar, IntegersMatchPrintf)
{
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        uint64_t bits = random() >> (random() % 64);
        char want[64];
        // Each kind appears twice, in decimal and in one other base. The switch below tells just
        // these two apart, so a new pair such as Int64 with base 8 also needs its own format
        // there, or the expected text would be decimal.
        struct {
            Kind kind;
            int32_t base;
        } combos[] = {{Kind::Int32, 10}, {Kind::UInt32, 10}, {Kind::Int64, 10},
                      {Kind::UInt64, 10}, {Kind::Int32, 8},   {Kind::UInt64, 8},
                      {Kind::UInt32, 16}, {Kind::Int64, 16}};
        for (auto combo : combos) {
            switch (combo.kind) {
            case Kind::Int32:
                // The leading 0 is literal text and not the # flag, because "%#o" prints zero as
                // "0" while the writer gives "00".
                std::snprintf(want, sizeof want,
                              combo.base == 8 ? "0%" PRIo32 : "%" PRId32,
                              static_cast<int32_t>(bits));
                break;
            case Kind::UInt32:
                // Here too the prefix is literal: with the # flag printf leaves out the 0x for
                // zero, but the writer keeps it.
                std::snprintf(want, sizeof want, combo.base == 16 ? "0x%08" PRIx32 : "%" PRIu32,
                              static_cast<uint32_t>(bits));
                break;
            case Kind::Int64:
                std::snprintf(want, sizeof want, combo.base == 16 ? "0x%016" PRIx64 : "%" PRId64,
                              static_cast<int64_t>(bits));
                break;
            case Kind::UInt64:
                std::snprintf(want, sizeof want, combo.base == 8 ? "0%" PRIo64 : "%" PRIu64,
                              bits);
                break;
            }
            // An assertion that ends the test, since one wrong conversion could otherwise report
            // up to 160000 failures.
            ASSERT_EQ(TextOf([&](KTWDocument *d) { return WriteNumber(combo.kind, bits, d); },
                             combo.base),
                      want);
        }
    }
}

TEST(WriterScalar, DoubleExponentForm)
{
    struct Case {
        double value;
        const char *text;
    };
    // The rows cover a carry in rounding (9.9999996 to six decimals becomes 10.000000, hence
    // 1.000000e+01), the sign of negative zero, three-digit exponents, and the largest and the
    // smallest positive double.
    const Case cases[] = {
        {1.5, "1.500000e+00"},
        {-0.000123, "-1.230000e-04"},
        {1e300, "1.000000e+300"},
        {0.0, "0.000000e+00"},
        {-0.0, "-0.000000e+00"},
        {9.9999996, "1.000000e+01"},
        {DBL_MAX, "1.797693e+308"},
        {5e-324, "4.940656e-324"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The document's base applies to integers; the expected text of a double is the same under
        // all three.
        for (int32_t base : {10, 8, 16}) {
            int32_t result = 0;
            EXPECT_EQ(TextOf([&](KTWDocument *d) { return KTWDouble(nullptr, c.value, d); }, base,
                             &result),
                      c.text);
            EXPECT_EQ(result, 1);
        }
    }
}

// "%e" as the C locale writes it, over random bit patterns (subnormals,
// large exponents, both zeros among them); infinities and NaNs are refused.
TEST(WriterScalar, DoubleMatchesPrintfInTheCLocale)
{
    // The expected texts come from snprintf, which follows the process-wide locale. Under a locale
    // with a decimal comma the comparison would fail for the wrong reason, so this stops the test
    // first.
    ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    std::mt19937_64 random(11);
    for (int i = 0; i < 100000; ++i) {
        uint64_t bits = random();
        // Clears the eleven exponent bits and keeps the sign and fraction. Purely random bits
        // would give a zero exponent only about once in 2048 values.
        if (i % 4 == 1) bits &= 0x800fffffffffffffu; // subnormal or zero
        // Sets all the exponent bits; the fraction is random, so in practice these are NaNs of
        // either sign.
        if (i % 4 == 2) bits |= 0x7ff0000000000000u; // infinity or NaN
        double value;
        // Copying the bytes reinterprets the bits as a double without breaking the aliasing rules.
        std::memcpy(&value, &bits, sizeof value);
        char want[64];
        std::snprintf(want, sizeof want, "%e", value);
        // snprintf has printed a word such as "inf" or "nan" here. The writer is expected to write
        // nothing, so the expected text is made empty.
        if (!std::isfinite(value)) want[0] = '\0';
        int32_t result = 0;
        ASSERT_EQ(TextOf([&](KTWDocument *d) { return KTWDouble(nullptr, value, d); }, 10, &result),
                  want)
            << std::hex << bits;
        ASSERT_EQ(result, std::isfinite(value) ? 1 : 0);
    }
}

TEST(WriterScalar, DoubleShortest)
{
    struct Case {
        double value;
        const char *text;
    };
    // Whole numbers carry no decimal point (5.0 gives "5"), negative zero keeps its sign, and
    // digits stop as soon as they identify the double: one for 0.1, seventeen for DBL_MAX.
    const Case cases[] = {
        {0.1, "0.1"},         {1e300, "1e+300"},        {5.0, "5"},
        {-0.0, "-0"},         {0.0, "0"},               {100.0, "100"},
        {1e16, "1e+16"},      {-1.5, "-1.5"},           {5e-324, "5e-324"},
        {DBL_MAX, "1.7976931348623157e+308"},           {1.0 / 3, "0.3333333333333333"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        int32_t result = 0;
        // Base 16 is passed on purpose: it must leave the text in decimal.
        EXPECT_EQ(TextOf([&](KTWDocument *d) { return KTWDoubleShortest(nullptr, c.value, d); },
                         16, &result),
                  c.text);
        EXPECT_EQ(result, 1);
    }

    // Reads back as exactly the same double.
    std::mt19937_64 random(13);
    for (int i = 0; i < 20000; ++i) {
        uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value)) continue;
        std::string text =
            TextOf([&](KTWDocument *d) { return KTWDoubleShortest(nullptr, value, d); });
        double back = std::strtod(text.c_str(), nullptr);
        // Compares bytes because == treats 0.0 and -0.0 as equal and would miss a lost sign.
        ASSERT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text;
    }

}

// No JSON text for infinities and NaNs: both double writers refuse them
// with nothing written, not even the prefix, and the document goes on as
// if the call had not been made.
TEST(WriterScalar, NonFiniteDoublesRefused)
{
    using Writer = int32_t (*)(const char *, double, KTWDocument *);
    for (Writer write : {&KTWDouble, &KTWDoubleShortest}) {
        for (double value : {std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), std::nan(""),
                             -std::nan("")}) {
            // Both sizes are needed: stray output shows up as a sink call without a buffer, and as
            // pending bytes with one.
            for (uint32_t size : {0u, BufferOf(64)}) {
                Recorder sink;
                RecordedDocument doc(sink, 1, size);
                EXPECT_EQ(KTWOpenArray(nullptr, doc), 1);
                EXPECT_EQ(write(nullptr, 1.0, doc), 1);
                size_t mark = sink.Mark();
                std::string pending = doc.Pending();
                // Tried with and without a key, since a key written ahead of the check on the
                // value would leave half a member behind.
                EXPECT_EQ(write("k", value, doc), 0);
                EXPECT_EQ(write(nullptr, value, doc), 0);
                EXPECT_TRUE(sink.CallsSince(mark).empty());
                EXPECT_EQ(doc.Pending(), pending);
                // The refused calls leave the array's state as the 1.0 left it, so the string that
                // follows still gets its comma.
                EXPECT_EQ(doc->first, 0);
                // The callback is cleared when a sink failure ends the document, so a non-null
                // pointer shows that a refused value is not such a failure.
                EXPECT_NE(doc->writeCallback, nullptr);
                // A character held by an open string stays held.
                EXPECT_EQ(KTWStringN(nullptr, "\xc3", 1, 0, doc), 1);
                // Had this call written the held C3 first, the closing text would contain \xc3 in
                // the x form instead of the whole character.
                EXPECT_EQ(write(nullptr, value, doc), 0);
                EXPECT_EQ(KTWStringN(nullptr, "\xa9", 1, 1, doc), 1);
                EXPECT_EQ(KTWCloseArray(doc), 1);
                EXPECT_EQ(doc.Close(), 1);
                EXPECT_EQ(sink.received, write == &KTWDouble
                                             ? "[\n\t1.000000e+00,\n\t\"\xc3\xa9\"\n]"
                                             : "[\n\t1,\n\t\"\xc3\xa9\"\n]");
            }
        }
    }
}

TEST(WriterScalar, NumberText)
{
    for (int pretty : {0, 1}) {
        Recorder sink;
        RecordedDocument doc(sink, pretty, 0);
        EXPECT_EQ(KTWOpenArray(nullptr, doc), 1);
        // Thirty digits exceed any 64-bit integer and the precision of a double, so the text has
        // to pass through unconverted.
        EXPECT_EQ(KTWNumber(nullptr, "123456789012345678901234567890", 30, doc), 1);
        // The length decides where the text ends: 4 takes "1E+2" and leaves "xyz". The capital E
        // is kept, and the key is written although the container is an array.
        EXPECT_EQ(KTWNumber("k", "1E+2xyz", 4, doc), 1);
        size_t mark = sink.Mark();
        // Null text and zero length both return 0, and the empty call list below shows that the
        // key was not written either.
        EXPECT_EQ(KTWNumber("k", nullptr, 4, doc), 0);
        EXPECT_EQ(KTWNumber("k", "1", 0, doc), 0);
        EXPECT_TRUE(sink.CallsSince(mark).empty());
        EXPECT_EQ(KTWCloseArray(doc), 1);
        EXPECT_EQ(sink.TextSince(0), pretty ? "[\n\t123456789012345678901234567890,\n\t\"k\":1E+2\n]"
                                            : "[123456789012345678901234567890,\"k\":1E+2]");
    }
}

TEST(WriterScalar, BooleansAndNull)
{
    Recorder sink;
    RecordedDocument doc(sink, 0, 0);
    EXPECT_EQ(KTWOpenArray(nullptr, doc), 1);
    // 5 stands for a true value other than 1.
    EXPECT_EQ(KTWBoolean(nullptr, 5, doc), 1);
    EXPECT_EQ(KTWBoolean(nullptr, 0, doc), 1);
    EXPECT_EQ(KTWNull(nullptr, doc), 1);
    size_t mark = sink.Mark();
    EXPECT_EQ(KTWNull("k", doc), 1);
    // Pins the grouping as well as the text: the closing quote is a piece of its own and the colon
    // travels with the value. Regrouping the writes would fail here even with equal output.
    EXPECT_EQ(sink.CallsSince(mark), (Calls{",", "\"", "k", "\"", ":null"}));
    EXPECT_EQ(KTWCloseArray(doc), 1);
    EXPECT_EQ(sink.TextSince(0), "[true,false,null,\"k\":null]");
}

// The value's own text decides; booleans succeed regardless. An unbuffered
// sink that refuses fails the document, and partial takes are completed.
TEST(WriterScalar, Results)
{
    Recorder refusing;
    refusing.answer = Refuse();
    RecordedDocument doc(refusing, 0, 0);
    // Returns 1 although the sink took nothing. The failure shows in the cleared callback, and the
    // next two calls return 0 without reaching the sink, so "true" stays the only call.
    EXPECT_EQ(KTWBoolean(nullptr, 1, doc), 1);
    EXPECT_EQ(doc->writeCallback, nullptr);
    EXPECT_EQ(KTWNull(nullptr, doc), 0);
    EXPECT_EQ(KTWInt32(nullptr, 1, doc), 0);
    EXPECT_EQ(refusing.calls, (Calls{"true"}));

    // Refused at the key: the number's text is never offered.
    Recorder refusingKey;
    // Takes the opening quote and refuses the next piece, the key. Neither the closing quote nor
    // the number may be offered after that.
    refusingKey.answer = [](size_t index, uint32_t length) { return index == 0 ? int32_t(length) : 0; };
    RecordedDocument keyDoc(refusingKey, 0, 0);
    EXPECT_EQ(KTWInt32("key", 12, keyDoc), 0);
    EXPECT_EQ(refusingKey.calls, (Calls{"\"", "key"}));

    Recorder refusingNull;
    // Lets the quote, the key and the second quote through and refuses ":null". Unlike a boolean,
    // null reports the refusal of its own text.
    refusingNull.answer = [](size_t index, uint32_t length) { return index < 3 ? int32_t(length) : 0; };
    RecordedDocument nullDoc(refusingNull, 0, 0);
    EXPECT_EQ(KTWNull("k", nullDoc), 0);
    EXPECT_EQ(refusingNull.calls, (Calls{"\"", "k", "\"", ":null"}));

    Recorder partial;
    // At two bytes per call, "key" needs a second call for its "y". The check below reads
    // received, because calls logs the bytes as offered and so would show the untaken ones again.
    partial.answer = TakeAtMost(2);
    RecordedDocument partialDoc(partial, 0, 0);
    EXPECT_EQ(KTWInt32("key", 12, partialDoc), 1);
    EXPECT_EQ(KTWInt32(nullptr, 123, partialDoc), 1);
    EXPECT_EQ(KTWNumber(nullptr, "1.5", 3, partialDoc), 1);
    EXPECT_EQ(KTWNull("n", partialDoc), 1);
    EXPECT_EQ(partialDoc.Close(), 1);
    EXPECT_EQ(partial.received, "\"key\":12,123,1.5,\"n\":null");

    // A null document makes all nine scalar writers return 0, KTWBoolean included. The plus sign
    // turns each lambda into a plain function pointer; without it the lambdas have different types
    // and cannot share one list.
    for (auto call : {+[](KTWDocument *d) { return KTWInt32(nullptr, 1, d); },
                      +[](KTWDocument *d) { return KTWUInt32(nullptr, 1, d); },
                      +[](KTWDocument *d) { return KTWInt64(nullptr, 1, d); },
                      +[](KTWDocument *d) { return KTWUInt64(nullptr, 1, d); },
                      +[](KTWDocument *d) { return KTWDouble(nullptr, 1, d); },
                      +[](KTWDocument *d) { return KTWDoubleShortest(nullptr, 1, d); },
                      +[](KTWDocument *d) { return KTWNumber(nullptr, "1", 1, d); },
                      +[](KTWDocument *d) { return KTWBoolean(nullptr, 1, d); },
                      +[](KTWDocument *d) { return KTWNull(nullptr, d); }})
        EXPECT_EQ(call(nullptr), 0);
}

// A host locale whose decimal point is ',' changes no number text.
TEST(WriterScalar, LocaleChangesNoNumber)
{
    // The locale belongs to the whole process, so a destructor resets it on each way out,
    // including the skip and a failed assertion. Left in place, it would upset the tests that
    // compare with snprintf or read back with strtod.
    struct Restore {
        ~Restore() { std::setlocale(LC_ALL, "C"); }
    } restore;
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE.UTF-8 locale: build it with "
                                                                    "'localedef -i de_DE -f UTF-8 de_DE.UTF-8' (as .ci/run does)";
    char local[32];
    // Shows that printf itself now writes a comma; otherwise the test could pass without having
    // tried anything.
    std::snprintf(local, sizeof local, "%e", 1.5);
    ASSERT_STREQ(local, "1,500000e+00"); // the locale is in force

    Recorder sink;
    RecordedDocument doc(sink, 0, 0);
    EXPECT_EQ(KTWOpenArray(nullptr, doc), 1);
    EXPECT_EQ(KTWDouble(nullptr, 1.5, doc), 1);
    EXPECT_EQ(KTWDoubleShortest(nullptr, 0.25, doc), 1);
    EXPECT_EQ(KTWInt64(nullptr, 1234567, doc), 1);
    EXPECT_EQ(KTWCloseArray(doc), 1);
    // The doubles keep their point, and the integer has seven digits so that a thousands separator
    // would show as well.
    EXPECT_EQ(sink.TextSince(0), "[1.500000e+00,0.25,1234567]");
}

} // namespace
