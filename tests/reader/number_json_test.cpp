// KTRNumberJson: every decided case of a number text's JSON form, its
// kind and its double, alone and through the reader.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "ktpull.h"

namespace {

// One conversion's full answer, filled by JsonOf so that a test can compare kind, text and double
// separately.
struct Form {
    int32_t kind;
    // Also holds "inf", "-inf", "nan" or "-nan" for the two kinds that are not JSON, and stays
    // empty when the text is no number.
    std::string json;
    double value;
};

// Runs KTRNumberJson on text and checks what must hold for each input before the caller looks at
// the answer. The buffer has 256 bytes, so by the bound of 2 * size + 25 a text may have up to 115
// bytes; longer ones need their own buffer, as in LongTextsAndHexadecimalIntegers.
Form JsonOf(const std::string &text, bool negative) {
    Form form;
    // 12345 is larger than the buffer, so a length that was never written fails the first check.
    // The double starts at the same number, which no row of kCases expects, even where the text is
    // no number and 0 is due.
    uint32_t length = 12345;
    char out[256];
    // With no zero bytes in the buffer beforehand, strlen equals length only if the routine wrote
    // its terminator right behind the form and no NUL before it.
    memset(out, 'X', sizeof out);
    form.value = 12345;
    form.kind = KTRNumberJson(text.data(), static_cast<uint32_t>(text.size()), negative, out,
                              sizeof out, &length, &form.value);
    EXPECT_LT(length, sizeof out) << text;
    EXPECT_EQ(strlen(out), length) << text;
    // The constant covers short texts whose double is long: "0x1p53" has 6 bytes and gives the 21
    // of "9.007199254740992e+15", within 2 * 6 + 25 = 37.
    EXPECT_LE(length, 2 * text.size() + 25) << text;
    form.json.assign(out, length);
    // Without the double asked for: the same kind and form.
    char again[256];
    uint32_t againLength = 0;
    EXPECT_EQ(KTRNumberJson(text.data(), static_cast<uint32_t>(text.size()), negative, again,
                            sizeof again, &againLength, nullptr), form.kind) << text;
    EXPECT_EQ(std::string(again, againLength), form.json) << text;
    return form;
}

// One row of kCases: the arguments of a call, then the kind, form and double it must give. The
// sign of json and value already includes negative.
struct Case {
    const char *text;
    bool negative;  // the reader took a '-' before the text
    int32_t kind;
    const char *json;
    double value;
};

const int32_t kJson = KTR_NUMBER_JSON;
const int32_t kNonFinite = KTR_NUMBER_NON_FINITE;
const int32_t kNan = KTR_NUMBER_NOT_A_NUMBER;
const int32_t kNone = KTR_NUMBER_NONE;

// Two rules are easy to miss when adding rows. A decimal text keeps its JSON kind even when its
// double overflows ("1e999"), while a hexadecimal one with an exponent is written from its double
// and so becomes non-finite ("0x1p1024"). A hexadecimal integer is exact in json though value
// rounds: 0x10000000000000001 ends in 617 as text and in 616 as a double.
const Case kCases[] = {
    // JSON already: byte for byte, the sign restored.
    {"0", false, kJson, "0", 0.0},
    {"0", true, kJson, "-0", -0.0},
    {"0.1", false, kJson, "0.1", 0.1},
    {"0.0", true, kJson, "-0.0", -0.0},
    {"1E+2", false, kJson, "1E+2", 100.0},
    {"1e007", false, kJson, "1e007", 1e7},
    {"2.5e-308", true, kJson, "-2.5e-308", -2.5e-308},
    {"123456789012345678901234567890", false, kJson, "123456789012345678901234567890", 1.2345678901234568e29},
    {"1e999", false, kJson, "1e999", HUGE_VAL},
    {"1e999", true, kJson, "-1e999", -HUGE_VAL},
    {"1e-400", false, kJson, "1e-400", 0.0},
    {"-5", false, kJson, "-5", -5.0},  // a text with its own sign
    // The dialect's decimal forms: the same digits spelled as JSON.
    {"+5", false, kJson, "5", 5.0},
    {" 5", true, kJson, "-5", -5.0},  // "- 5": white space after the reader's '-'
    {" \t\n\v\f\r5", false, kJson, "5", 5.0},
    {"017", false, kJson, "17", 17.0},
    {"08", false, kJson, "8", 8.0},
    {"00", false, kJson, "0", 0.0},
    {"000.5", true, kJson, "-0.5", -0.5},
    {".5", true, kJson, "-0.5", -0.5},
    {"+.5", false, kJson, "0.5", 0.5},
    {"5.", false, kJson, "5.0", 5.0},
    {"5.", true, kJson, "-5.0", -5.0},
    {"5.e3", false, kJson, "5.0e3", 5000.0},
    {".5E-1", false, kJson, "0.5E-1", 0.05},
    {"+1e999", false, kJson, "1e999", HUGE_VAL},
    {"+0", false, kJson, "0", 0.0},
    // Hexadecimal integers: the exact decimal integer.
    {"0x1A", false, kJson, "26", 26.0},
    {"0X1a", true, kJson, "-26", -26.0},
    {"+0x10", false, kJson, "16", 16.0},
    {"0x0", true, kJson, "-0", -0.0},
    {"0x00000000000000000000001F", false, kJson, "31", 31.0},
    {"0xFFFFFFFFFFFFFFFF", false, kJson, "18446744073709551615", 18446744073709551615.0},
    {"0x10000000000000001", false, kJson, "18446744073709551617", 18446744073709551616.0},
    {"0xFFFFFFFFFFFFFFFFFFFFFFFF", false, kJson, "79228162514264337593543950335", 7.922816251426434e28},
    // Hexadecimal fractions and exponents: the double, shortest.
    {"0x1p3", false, kJson, "8", 8.0},
    {"0x1.8p1", false, kJson, "3", 3.0},
    {"0x1.4p1", false, kJson, "2.5", 2.5},
    {"0x1.8p-1", true, kJson, "-0.75", -0.75},
    {"0x.8", false, kJson, "0.5", 0.5},
    {"0x1.", false, kJson, "1", 1.0},
    {"0x1.999999999999ap-4", false, kJson, "0.1", 0.1},
    {"0x1p-1074", false, kJson, "5e-324", 5e-324},
    {"0x1p-1080", false, kJson, "0", 0.0},  // below the doubles: the conversion's 0
    {"0x1p52", false, kJson, "4503599627370496", 4503599627370496.0},
    {"0x1p53", false, kJson, "9.007199254740992e+15", 9007199254740992.0},
    {"0x1p60", false, kJson, "1.152921504606847e+18", 1152921504606846976.0},
    {"0x1.fffffffffffffp1023", false, kJson, "1.7976931348623157e+308", 1.7976931348623157e308},
    // Beyond the double range, infinities, not-a-number.
    {"0x1p1024", false, kNonFinite, "inf", HUGE_VAL},
    {"0x1p1024", true, kNonFinite, "-inf", -HUGE_VAL},
    {"0x1.fffffffffffff8p1023", false, kNonFinite, "inf", HUGE_VAL},
    {"inf", true, kNonFinite, "-inf", -HUGE_VAL},
    {"+inf", false, kNonFinite, "inf", HUGE_VAL},
    {"+Infinity", false, kNonFinite, "inf", HUGE_VAL},
    {"-INF", false, kNonFinite, "-inf", -HUGE_VAL},
    {"nan", true, kNan, "-nan", NAN},
    {"+NaN", false, kNan, "nan", NAN},
    {"nan(123)", false, kNan, "nan", NAN},
    // No number.
    {"", false, kNone, "", 0.0},
    {"", true, kNone, "", 0.0},
    {"-5", true, kNone, "", 0.0},   // --5
    {"+5", true, kNone, "", 0.0},   // -+5
    {" -5", true, kNone, "", 0.0},  // - -5
    {"-inf", true, kNone, "", 0.0},
    {"+-5", false, kNone, "", 0.0},
    {"+ 5", false, kNone, "", 0.0},
    {"5x", false, kNone, "", 0.0},
    {"1e", false, kNone, "", 0.0},
    {"5 ", false, kNone, "", 0.0},
    {".", false, kNone, "", 0.0},
    {"0x", false, kNone, "", 0.0},
    {"0x1p", false, kNone, "", 0.0},
    {"infinit", false, kNone, "", 0.0},
    {"nan(", false, kNone, "", 0.0},
    {"x", false, kNone, "", 0.0},
};

TEST(ReaderNumberJson, EveryDecidedCase) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(std::string(c.negative ? "-" : "") + "'" + c.text + "'");
        Form form = JsonOf(c.text, c.negative);
        EXPECT_EQ(form.kind, c.kind);
        EXPECT_EQ(form.json, c.json);
        // NaN is unequal to itself, so it needs isnan. Its sign is checked against the expected
        // text, "-nan" or "nan", because the table's NAN carries no sign of its own to compare.
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(form.value));
            EXPECT_EQ(std::signbit(form.value), c.json[0] == '-');
        } else {
            EXPECT_EQ(form.value, c.value);
            // 0.0 == -0.0 holds, so the comparison above cannot tell "0" from "-0"; the sign bit
            // does.
            EXPECT_EQ(std::signbit(form.value), std::signbit(c.value));
        }
    }
}

// The same texts as the reader hands them over: KTRNumberText's text and
// KTRNegative give the table's answer, and KTRDouble the same double.
TEST(ReaderNumberJson, AgreesWithTheReader) {
    for (const Case &c : kCases) {
        // The row {"5.", true} becomes "[-5.]". Inside the array the closing bracket marks where
        // the number ends.
        std::string input = std::string("[") + (c.negative ? "-" : "") + c.text + "]";
        SCOPED_TRACE(input);
        KTRDocument *doc = _KTROpenDocument(KTRMemCallback, const_cast<char *>(input.c_str()), nullptr, 0, 8);
        ASSERT_NE(doc, nullptr);
        char *array = KTRNext(nullptr, 64, doc);
        ASSERT_NE(array, nullptr);
        char *entry = KTRNext(array, 64, doc);
        // The null test comes first because an empty text makes "[]", where the array has no entry
        // to look at.
        if (!entry || entry[0] != 'N') {
            // ".5", "inf" and such cannot begin a value: no text to judge.
            KTRCloseDocument(doc);
            continue;
        }
        char text[256];
        // The text is copied into a local array and the sign taken before the document is closed,
        // since both come from it.
        uint32_t length = KTRNumberText(text, sizeof text, doc);
        bool negative = KTRNegative(doc) != 0;
        KTRCloseDocument(doc);
        Form read = JsonOf(std::string(text, length), negative);
        // The row's answer applies only if the reader split the input as the row does. For {"-5",
        // false} the reader takes the '-' itself and hands over "5" with the sign set, so that row
        // is checked here only through KTRDouble.
        if (std::string(text, length) == c.text && negative == c.negative) {
            EXPECT_EQ(read.kind, c.kind);
            EXPECT_EQ(read.json, c.json);
        }
        // Without a number there is no double to compare.
        if (read.kind == kNone) continue;
        // KTRDouble of the same number.
        doc = _KTROpenDocument(KTRMemCallback, const_cast<char *>(input.c_str()), nullptr, 0, 8);
        // The inner call runs first and returns the array; the outer one then moves to its number,
        // which KTRDouble reads.
        KTRNext(KTRNext(nullptr, 64, doc), 64, doc);
        double magnitude = KTRDouble(doc);
        // KTRDouble leaves the sign out. Negating the magnitude, rather than subtracting it from
        // 0, turns 0.0 into -0.0, as the rows with "-0" need.
        double value = KTRNegative(doc) ? -magnitude : magnitude;
        KTRCloseDocument(doc);
        if (std::isnan(value)) {
            EXPECT_TRUE(std::isnan(read.value));
        } else {
            EXPECT_EQ(read.value, value);
            EXPECT_EQ(std::signbit(read.value), std::signbit(value));
        }
        // A text that begins with a digit has a JSON form or is beyond the
        // double range.
        if (length > 0 && text[0] >= '0' && text[0] <= '9') {
            EXPECT_TRUE(read.kind == kJson || read.kind == kNonFinite);
        }
    }
}

// The length reported is that of the whole form, however little fits, so a caller can measure with
// a null buffer of size 0 and then allocate length + 1 bytes.
TEST(ReaderNumberJson, CutsToTheBufferAndMeasures) {
    const std::string text = "5.";
    uint32_t length = 0;
    EXPECT_EQ(KTRNumberJson(text.data(), 2, 1, nullptr, 0, &length, nullptr), kJson);
    EXPECT_EQ(length, 4u);  // -5.0
    // Three bytes hold two characters and the terminator, so "-5.0" is cut to "-5" while length
    // stays 4.
    char out[3] = {'X', 'X', 'X'};
    EXPECT_EQ(KTRNumberJson(text.data(), 2, 1, out, sizeof out, &length, nullptr), kJson);
    EXPECT_EQ(length, 4u);
    EXPECT_STREQ(out, "-5");
    // A single byte has room for the terminator alone. The null length pointer shows that the
    // measure is optional too.
    char one[1] = {'X'};
    EXPECT_EQ(KTRNumberJson(text.data(), 2, 0, one, 1, nullptr, nullptr), kJson);
    EXPECT_EQ(one[0], '\0');
    // The text ends at its length, whatever follows it.
    EXPECT_EQ(JsonOf(std::string("12345", 5).substr(0, 2), false).json, "12");
    // Here the '5' lies directly behind the two bytes passed, so reading one byte too many would
    // give "125".
    const char longer[] = "125";
    EXPECT_EQ(KTRNumberJson(longer, 2, 0, out, sizeof out, &length, nullptr), kJson);
    EXPECT_STREQ(out, "12");
    // A NUL inside the text: the conversion does not read it whole.
    EXPECT_EQ(KTRNumberJson("1\0" "2", 3, 0, out, sizeof out, &length, nullptr), kNone);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(KTRNumberJson(nullptr, 1, 0, out, sizeof out, &length, nullptr), kNone);
    EXPECT_EQ(KTRNumberJson(nullptr, 0, 0, out, sizeof out, &length, nullptr), kNone);
}

// The exact decimal of a hexadecimal integer, worked out digit by digit.
std::string HexToDecimal(const std::string &hex) {
    std::string digits = "0";  // most significant first
    for (char h : hex) {
        // Setting bit 0x20 folds 'A' to 'a', so both cases give 10 to 15.
        int carry = h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10;
        // Multiplies the decimal number by 16 and adds the new digit, from the last place up. For
        // "1A" the first digit leaves "1"; then v = 1 * 16 + 10 = 26 writes '6' and carries 2,
        // which the loop below puts in front: "26". v is at most 9 * 16 + 15 = 159, so the carry
        // never exceeds 15.
        for (size_t i = digits.size(); i-- > 0;) {
            int v = (digits[i] - '0') * 16 + carry;
            digits[i] = static_cast<char>('0' + v % 10);
            carry = v / 10;
        }
        // A carry of 10 to 15 needs two new places, hence a loop; the lower digit goes in first
        // and the higher one before it.
        while (carry) {
            digits.insert(digits.begin(), static_cast<char>('0' + carry % 10));
            carry /= 10;
        }
    }
    size_t nonzero = digits.find_first_not_of('0');
    return nonzero == std::string::npos ? "0" : digits.substr(nonzero);
}

TEST(ReaderNumberJson, LongTextsAndHexadecimalIntegers) {
    // A fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 random(7);
    const char hexDigits[] = "0123456789abcdefABCDEF";
    for (int round = 0; round < 300; ++round) {
        // The first 200 rounds use 1 to 40 digits, the last 100 up to 400. Beyond 16 significant
        // digits the value no longer fits 64 bits.
        size_t n = 1 + random() % (round < 200 ? 40 : 400);
        std::string hex;
        // 22 is the number of characters before the array's terminating NUL, which must not be
        // drawn.
        for (size_t i = 0; i < n; ++i) hex += hexDigits[random() % 22];
        std::string text = "0x" + hex;
        std::string expected = HexToDecimal(hex);
        // The longest form JsonOf allows, 2 * size + 25, and one byte for the terminator.
        std::vector<char> out(2 * text.size() + 26);
        uint32_t length = 0;
        ASSERT_EQ(KTRNumberJson(text.data(), static_cast<uint32_t>(text.size()), 0, out.data(),
                                static_cast<uint32_t>(out.size()), &length, nullptr), kJson) << text;
        EXPECT_EQ(std::string(out.data(), length), expected) << text;
    }
    // A decimal text longer than the routine's own small copy.
    std::string digits(5000, '7');
    std::vector<char> out(2 * digits.size() + 30);
    uint32_t length = 0;
    // Needs two respellings at once: the '+' is dropped and a '0' is added behind the point, so
    // 5002 characters come out.
    std::string text = "+" + digits + ".";
    EXPECT_EQ(KTRNumberJson(text.data(), static_cast<uint32_t>(text.size()), 0, out.data(),
                            static_cast<uint32_t>(out.size()), &length, nullptr), kJson);
    EXPECT_EQ(std::string(out.data(), length), digits + ".0");
}

// Random standard JSON numbers come out byte for byte, and every JSON form
// reads back as the routine's double.
TEST(ReaderNumberJson, JsonUnchangedAndFormsReadBack) {
    std::mt19937 random(11);
    // Returns 1 to most random digits. JSON forbids a leading zero in a whole part of several
    // digits, so there a first '0' becomes '1'; a lone "0" stays. Fractions and exponents may
    // begin with zeros and pass true.
    auto digits = [&](int most, bool leadingZero) {
        std::string d;
        int n = 1 + static_cast<int>(random() % most);
        for (int i = 0; i < n; ++i) d += static_cast<char>('0' + random() % 10);
        if (!leadingZero && d.size() > 1 && d[0] == '0') d[0] = '1';
        return d;
    };
    for (int round = 0; round < 3000; ++round) {
        std::string text = random() % 2 ? "-" : "";
        text += random() % 4 == 0 ? "0" : digits(20, false);
        if (random() % 2) text += "." + digits(20, true);
        if (random() % 2) {
            text += random() % 2 ? "e" : "E";
            // 0 writes no sign, 1 a '+', 2 a '-': the three ways JSON lets an exponent begin.
            int sign = static_cast<int>(random() % 3);
            if (sign) text += sign == 1 ? "+" : "-";
            text += digits(3, true);
        }
        // The '-' is part of the text here, so negative is false; passing true as well would make
        // it a second sign and no number.
        Form form = JsonOf(text, false);
        ASSERT_EQ(form.kind, kJson) << text;
        EXPECT_EQ(form.json, text);
        // Dialect respellings of it read back to the same double.
        std::string body = text[0] == '-' ? text.substr(1) : text;
        bool negative = text[0] == '-';
        for (const std::string &dialect : {"+" + body, "00" + body, " " + body}) {
            // A '+' after the reader's '-' is no number, like "-+5" in the table.
            if (negative && dialect[0] == '+') continue;
            Form other = JsonOf(dialect, negative);
            ASSERT_EQ(other.kind, kJson) << dialect;
            EXPECT_EQ(other.value, form.value) << dialect;
        }
    }
    for (int round = 0; round < 3000; ++round) {
        // Hexadecimal fractions: the shortest form reads back as the double.
        char text[64];
        uint64_t bits = (uint64_t(random()) << 32) ^ random();
        int exponent = static_cast<int>(random() % 2200) - 1100;
        // The shift leaves up to 53 bits before the point and the digit behind it adds four more,
        // so many of these values must be rounded to a double. The exponents, -1100 to 1099, reach
        // both subnormal and overflowing values.
        snprintf(text, sizeof text, "0x%llx.%xp%d", static_cast<unsigned long long>(bits >> 11),
                 static_cast<unsigned>(random() % 16), exponent);
        Form form = JsonOf(text, false);
        if (form.kind == kNonFinite) {
            EXPECT_TRUE(std::isinf(form.value)) << text;
            continue;
        }
        ASSERT_EQ(form.kind, kJson) << text;
        // These texts have no sign, so -1 cannot be a correct result; from_chars leaves it in
        // place when it fails to parse.
        double back = -1;
        std::from_chars_result r = std::from_chars(form.json.data(), form.json.data() + form.json.size(), back);
        if (r.ec == std::errc::result_out_of_range) back = 0.0;  // "0" never is
        EXPECT_EQ(r.ptr, form.json.data() + form.json.size()) << text;
        // Exact equality is meant: a shortest form with one digit too few would read back as a
        // neighbouring double.
        EXPECT_EQ(back, form.value) << text << " " << form.json;
    }
}

} // namespace
