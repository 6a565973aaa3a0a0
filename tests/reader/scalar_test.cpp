// Numbers, booleans and null, and the number text extension.
#include <gtest/gtest.h>

#include <charconv>
#include <clocale>

#include "reader_support.h"

using namespace readertest;

namespace {

// %.17g, whatever the locale.
std::string G17(double value) {
    // 17 significant digits tell any two doubles apart, so 0.1 prints as 0.10000000000000001.
    char text[64];
    std::to_chars_result r = std::to_chars(text, text + sizeof text, value,
                                           std::chars_format::general, 17);
    // to_chars writes no terminating NUL, so the length comes from r.ptr.
    return std::string(text, r.ptr);
}

// Applies one value function, chosen by letter, to the entry on top.
std::string Apply(char op, KTRDocument *doc) {
    char text[128];
    switch (op) {
    case 'i':
        snprintf(text, sizeof text, "%d", KTRInt32(doc));
        break;
    case 'u':
        snprintf(text, sizeof text, "%u", KTRUInt32(doc));
        break;
    case 'l':
        snprintf(text, sizeof text, "%lld", static_cast<long long>(KTRInt64(doc)));
        break;
    case 'U':
        snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(KTRUInt64(doc)));
        break;
    case 'd':
        snprintf(text, sizeof text, "%s", G17(KTRDouble(doc)).c_str());
        break;
    case 'm': {
        // The presets show up as 99 in the result if the call fails to write its outputs.
        uint64_t integer = 99;
        double value = 99;
        int32_t r = KTRIntOrDouble(doc, &integer, &value);
        snprintf(text, sizeof text, "(%d,%llu,%s)", r, static_cast<unsigned long long>(integer),
                 G17(value).c_str());
        break;
    }
    case 'b':
        snprintf(text, sizeof text, "%d", KTRBoolean(doc));
        break;
    case 't': {
        char buffer[8];
        memset(buffer, 'X', sizeof buffer);
        // The length returned is that of the whole number even when the copy is cut: a 30-digit
        // number gives "30:1234567", seven characters and the NUL filling the buffer.
        uint32_t length = KTRNumberText(buffer, sizeof buffer, doc);
        // With length 0 the buffer may still hold only 'X' and no NUL, so it must not be printed
        // as a string.
        snprintf(text, sizeof text, "%u:%s", length, length ? buffer : "");
        if (!length) snprintf(text, sizeof text, "0:");
        break;
    }
    default:
        // Reached for the terminator of ops and for letters with no function; the entry then stays
        // unread, and its result has no colon.
        return "";
    }
    std::string out = std::string(":") + text;
    // The sign is kept apart from the value: -5 reads as 5 with the negative mark, giving ":5-".
    if (KTRNegative(doc)) out += "-";
    return out;
}

// Walks the top-level array, applying ops to its children in turn (children
// past the ops are left unread), and records the results and balance.
std::string RunOps(KTRDocument *doc, const char *ops) {
    std::vector<std::string> out;
    char *array = KTRNext(nullptr, 64, doc);
    if (!array || array[0] != 'A') return "no array";
    const char *op = ops;
    for (;;) {
        // Also passes over whatever Apply left unread of the child before.
        char *entry = KTRNext(array, 64, doc);
        if (!entry) break;
        out.push_back(std::string(entry) + Apply(*op, doc));
        // Stays on the terminator once the letters run out, so "[2.5, 3]" with "d" gives "N:2.5
        // N": the second child is listed but not read.
        if (*op) ++op;
    }
    out.push_back("NULL");
    // Runs the document to its end first, so the balance recorded covers the closing brackets and
    // anything after the array.
    while (KTRNext(nullptr, 64, doc)) {
    }
    return Join(out) + " b" + std::to_string(doc->balance);
}

struct NumberCase {
    const char *document;
    // One letter for Apply per child of the array, in order.
    const char *ops;
    // Each entry's type code and result, then "NULL" for the end of the array and "b" with the
    // final balance.
    const char *expected;
};

// Magnitudes are clamped before the sign is considered, so -2147483648 read as int32 gives
// 2147483647 and the mark. Integer readers take C prefixes, 017 being 15 and 0x1A being 26, while
// the double reader takes 017 as 17. They stop at a point or exponent, so 1e5 gives 1. After a
// second minus the conversion sees a negative number: --5 gives -5 as int32 and 2^32 - 5 =
// 4294967291 as uint32, both marked negative. For 'm' the first number is 1 when the value was
// read as a double, as for 1.5 or 4294967296.0.
const NumberCase kNumberCases[] = {
    {"[-5]", "i", "N:5- NULL b0"},
    {"[-2147483648]", "i", "N:2147483647- NULL b0"},
    {"[-2147483648]", "u", "N:2147483648- NULL b0"},
    {"[017, 0x1A]", "ii", "N:15 N:26 NULL b0"},
    {"[017]", "d", "N:17 NULL b0"},
    {"[2.5, 3]", "d", "N:2.5 N NULL b0"},
    {"[2.5, 3]", "i", "N:2 N NULL b0"},
    {"[1.5, 7, 1e5]", "mmm", "N:(1,1,1.5) N:(0,7,7) N:(1,100000,100000) NULL b0"},
    {"[4294967296]", "u", "N:4294967295 NULL b0"},
    {"[4294967296]", "m", "N:(0,4294967295,4294967295) NULL b0"},
    {"[4294967296.0]", "m", "N:(1,4294967296,4294967296) NULL b0"},
    {"[2147483648]", "i", "N:2147483647 NULL b0"},
    {"[true, false, null, nil, tru3, TRUE ,Fx]", "bbbbbbb", "T:1 F:0 0:1 0:1 T:1 T:1 F:0 NULL b0"},
    {"[true, 5]", "i", "T:0 NULL b-1"},
    {"[\"abc\", 5]", "i", "S:0 NULL b-1"},
    {"[12345678]", "i", "N:12345678 NULL b0"},
    {"[1 , 2]", "ii", "N:1 N:2 NULL b0"},
    {"[- 5, +6]", "ii", "N:5- N:6 NULL b0"},
    {"[12.5e-3, 0x1A, 0X1a, 1e5]", "diid", "N:0.012500000000000001 N:26 N:26 N:100000 NULL b0"},
    {"[9223372036854775807, 9223372036854775808, 18446744073709551615, 18446744073709551616]",
     "llUU",
     "N:9223372036854775807 N:9223372036854775807 N:18446744073709551615 "
     "N:18446744073709551615 NULL b0"},
    {"[-9223372036854775808]", "l", "N:9223372036854775807- NULL b0"},
    {"[--5, --5, --1.5]", "ium", "N:-5- N:4294967291- N:(1,0,-1.5)- NULL b0"},
    {"[1.5e30]", "m", "N:(1,18446744073709551615,1.4999999999999999e+30) NULL b0"},
    {"[0x1p3, 0x1.8p1, -inf, -Infinity, +inf, 1e400, 1e-400, 4.9e-324]", "dddddddd",
     "N:8 N:3 N:inf- N:inf- N:inf N:inf N:0 N:4.9406564584124654e-324 NULL b0"},
    {"[0.1, 0.30000000000000004440892098500626161694526672363281250001, "
     "2.2250738585072011e-308]",
     "ddd", "N:0.10000000000000001 N:0.30000000000000004 N:2.2250738585072009e-308 NULL b0"},
    {"[08]", "i", "N:0 NULL b0"},
    {"[0x]", "i", "N:0 NULL b1"},
    {"[1e5, 1.5]", "ii", "N:1 N:1 NULL b0"},
    {"[123456789012345678901234567890, -0.0, 1E+2, 12, 0x1p-2]", "ttttt",
     "N:30:1234567 N:3:0.0- N:4:1E+2 N:2:12 N:6:0x1p-2 NULL b0"},
    {"[\"x\", 1]", "t", "S:0: NULL b-1"},
    {"[+]", "i", "N:0 NULL b1"},
    // Integer readers take whole numbers: what their conversion gives, and
    // the rest of the number as the double conversion reaches.
    {"[1e2, 5, 6]", "lll", "N:1 N:5 N:6 NULL b0"},
    {"[1e2, 5, 6]", "iuU", "N:1 N:5 N:6 NULL b0"},
    {"[1.5,2]", "ii", "N:1 N:2 NULL b0"},
    {"[0x1p3, 0x1A, +inf, -nan, 1.]", "iiuiU", "N:1 N:26 N:0 N:0- N:1 NULL b0"},
    {"[1e2, 08, 0x1A, 017, 1.5e300, -nan, 4294967296]", "mmmmmmm",
     "N:(1,100,100) N:(1,8,8) N:(0,26,26) N:(0,15,15) "
     "N:(1,18446744073709551615,1.5000000000000001e+300) N:(1,0,nan)- "
     "N:(0,4294967295,4294967295) NULL b0"},
};

TEST(ReaderNumber, ExamplesUnderEveryChunkingAndRecordSize) {
    for (const NumberCase &c : kNumberCases) {
        for (uint32_t record : {0u, RecordFor(128)}) {
            // Chunk 0 is whole delivery and 31 is longer than many of the documents, so with both
            // records each case runs 64 times and must give the same result every time.
            for (uint32_t chunk = 0; chunk <= 31; ++chunk) {
                SCOPED_TRACE(std::string(c.document) + " " + c.ops + " record " +
                             std::to_string(record) + " chunk " + std::to_string(chunk));
                Reader r(c.document, {}, chunk, record, 8);
                EXPECT_EQ(RunOps(r.doc, c.ops), c.expected);
            }
        }
    }
}

TEST(ReaderNumber, NumbersCutByTheSource) {
    // The source cuts inside an exponent, after 0x, and after a sign.
    struct Case {
        const char *document;
        // Sizes of the first reads: 6 cuts "[12.5e-3]" after the 'e', 7 after the '-', and {3, 1}
        // cuts "[-0x1A]" on both sides of the 'x'.
        std::vector<uint32_t> chunks;
        const char *ops;
        const char *expected;
    } cases[] = {
        {"[12.5e-3]", {6}, "d", "N:0.012500000000000001 NULL b0"},
        {"[12.5e-3]", {7}, "d", "N:0.012500000000000001 NULL b0"},
        {"[0x1A]", {3}, "i", "N:26 NULL b0"},
        {"[-0x1A]", {3, 1}, "l", "N:26- NULL b0"},
        {"[12345678]", {3}, "i", "N:12345678 NULL b0"},
        {"[1.5]", {3}, "m", "N:(1,1,1.5) NULL b0"},
    };
    for (const auto &c : cases) {
        Reader r(c.document, c.chunks, 1);
        EXPECT_EQ(RunOps(r.doc, c.ops), c.expected) << c.document;
    }
}

TEST(ReaderNumber, IntegerReadersLeaveNoMemberBehind) {
    // KTRInt32 returns 1 for 1.5 but must also consume the ".5"; left at the cursor, it would keep
    // the next call from finding "b".
    for (uint32_t chunk = 0; chunk <= 31; ++chunk) {
        Reader r("{\"a\":1.5,\"b\":2}", {}, chunk);
        char *object = KTRNext(nullptr, 64, r.doc);
        EXPECT_EQ(Entry(KTRNext(object, 64, r.doc)), "Na");
        EXPECT_EQ(KTRInt32(r.doc), 1);
        EXPECT_EQ(Entry(KTRNext(object, 64, r.doc)), "Nb");
        EXPECT_EQ(KTRInt32(r.doc), 2);
        EXPECT_EQ(KTRNext(object, 64, r.doc), nullptr);
        EXPECT_EQ(KTRNext(nullptr, 64, r.doc), nullptr);
        EXPECT_EQ(r.doc->balance, 0);
    }
}

TEST(ReaderNumber, TopLevelNumberAndWrongEntries) {
    Reader r("42");
    EXPECT_EQ(Entry(KTRNext(nullptr, 64, r.doc)), "N");
    EXPECT_EQ(KTRInt32(r.doc), 42);
    // Reading the number popped its entry, which leaves the base entry at the start of the area.
    EXPECT_EQ(r.doc->top, r.doc->area);
    EXPECT_EQ(KTRNext(nullptr, 64, r.doc), nullptr);
    EXPECT_EQ(r.doc->balance, 0);

    // The base entry is popped like any other: the document is finished.
    Reader early("42");
    // No KTRNext came first, so the base entry itself is on top; the reader returns 0 and still
    // pops it.
    EXPECT_EQ(KTRInt32(early.doc), 0);
    EXPECT_EQ(early.doc->top, nullptr);
    EXPECT_EQ(KTRNext(nullptr, 64, early.doc), nullptr);
    // From here on the document is finished. The value functions must return zeros, clear their
    // outputs and leave every byte of the record as it was, which the memcmp at the end verifies.
    KTRDocument before = *early.doc;
    uint64_t integer = 5;
    double value = 5;
    EXPECT_EQ(KTRIntOrDouble(early.doc, &integer, &value), 0);
    EXPECT_EQ(integer, 0u);
    EXPECT_EQ(value, 0.0);
    EXPECT_EQ(KTRBoolean(early.doc), 0);
    EXPECT_EQ(KTRDouble(early.doc), 0.0);
    EXPECT_EQ(KTRNumberText(nullptr, 0, early.doc), 0u);
    EXPECT_EQ(memcmp(&before, early.doc, sizeof before), 0);
}

TEST(ReaderNumber, NullDocument) {
    EXPECT_EQ(KTRInt32(nullptr), 0);
    EXPECT_EQ(KTRUInt32(nullptr), 0u);
    EXPECT_EQ(KTRInt64(nullptr), 0);
    EXPECT_EQ(KTRUInt64(nullptr), 0u);
    EXPECT_EQ(KTRDouble(nullptr), 0.0);
    EXPECT_EQ(KTRNegative(nullptr), 0);
    EXPECT_EQ(KTRBoolean(nullptr), 0);
    // Both outputs start at 5 to show that they are set to 0 even without a document; the call
    // after that passes null outputs as well.
    uint64_t integer = 5;
    double value = 5;
    EXPECT_EQ(KTRIntOrDouble(nullptr, &integer, &value), 0);
    EXPECT_EQ(integer, 0u);
    EXPECT_EQ(value, 0.0);
    EXPECT_EQ(KTRIntOrDouble(nullptr, nullptr, nullptr), 0);
    // Unlike the outputs above, the text buffer has to stay untouched when there is no number.
    char buffer[4] = "abc";
    EXPECT_EQ(KTRNumberText(buffer, sizeof buffer, nullptr), 0u);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(KTRNext(nullptr, 64, nullptr), nullptr);
}

TEST(ReaderNumber, NumberTextBufferSizes) {
    struct Case {
        uint32_t size;
        // A size of n copies at most n - 1 characters and a NUL: 5 gives "1.25", and 7 is the
        // first to hold all of "1.25e3". Size 0 writes nothing, so the "XXXX" stays.
        const char *copied;
    } cases[] = {{0, "XXXX"}, {1, ""}, {2, "1"}, {5, "1.25"}, {6, "1.25e"}, {7, "1.25e3"}, {9, "1.25e3"}};
    for (const Case &c : cases) {
        Reader r("[1.25e3 ,2]");
        char *array = KTRNext(nullptr, 64, r.doc);
        ASSERT_NE(KTRNext(array, 64, r.doc), nullptr);
        char buffer[10] = "XXXX";
        // The full length comes back whatever the size, so a caller can tell that the copy was
        // cut.
        EXPECT_EQ(KTRNumberText(buffer, c.size, r.doc), 6u);
        EXPECT_STREQ(buffer, c.copied);
        EXPECT_EQ(*r.doc->cursor, ',');  // the white space after it is consumed
        EXPECT_EQ(Entry(KTRNext(array, 64, r.doc)), "N");
    }
    Reader none("[1]");
    char *array = KTRNext(nullptr, 64, none.doc);
    ASSERT_NE(KTRNext(array, 64, none.doc), nullptr);
    // With a null buffer the size is ignored and only the length is returned.
    EXPECT_EQ(KTRNumberText(nullptr, 100, none.doc), 1u);
}

TEST(ReaderNumber, LocaleWithCommaDecimalPoint) {
    const char *name = nullptr;
    // The name of the same locale differs between systems; setlocale returns null and changes
    // nothing for one it does not have.
    for (const char *candidate : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
        if (setlocale(LC_ALL, candidate)) {
            name = candidate;
            break;
        }
    }
    if (!name)
        GTEST_SKIP() << "no locale with ',' as the decimal point can be set: build one with "
                        "'localedef -i de_DE -f UTF-8 de_DE.UTF-8' (as .ci/run does)";
    EXPECT_STREQ(localeconv()->decimal_point, ",");
    // The 0xA0 bytes after the array are not white space to the reader, and the balance expected
    // is -1 and not 0.
    Reader r("[2.5, 0x1.8p1, 1e3, 2.5, -0.125, \"\\u00e9\", TRUE]\xA0 \xA0");
    // Runs under the comma locale. G17 does not depend on it, so "2.5" in the result shows that
    // the reader itself took '.' as the decimal point. The letter 's' names no function and leaves
    // the string unread.
    std::string result = RunOps(r.doc, "dddmtsb");
    // Restored before the check, because the locale is shared by the whole process and would carry
    // over into later tests.
    setlocale(LC_ALL, "C");
    EXPECT_EQ(result, "N:2.5 N:3 N:1000 N:(1,2,2.5) N:5:0.125- S T:1 NULL b-1");
}

} // namespace
