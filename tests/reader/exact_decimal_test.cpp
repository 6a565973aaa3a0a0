// Doubles read through the public interface round exactly as the C
// library's conversion does, on every target: the exact-powers path (a
// significand below 2^53 times or over 10^k, k <= 22) and the scaled path
// of up to 19 digits, in many numbers per document.
#include <gtest/gtest.h>

#include <locale.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ktpull.h"

namespace {

locale_t CLocale() {
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

// Reads every element of [t0,t1,...] with KTRDouble and compares each
// (the sign from KTRNegative) with strtod_l, bit for bit.
void ExpectSameAsCLibrary(const std::vector<std::string> &texts) {
    std::string document = "[";
    for (const std::string &t : texts) document += t + ",";
    document.back() = ']';
    KTRDocument *doc = _KTROpenDocument(KTRMemCallback, document.data(), nullptr, 0, 8);
    ASSERT_NE(doc, nullptr);
    char *array = KTRNext(nullptr, 0, doc);
    ASSERT_NE(array, nullptr);
    size_t i = 0;
    for (char *entry; (entry = KTRNext(array, 0, doc)) != nullptr; ++i) {
        ASSERT_LT(i, texts.size());
        ASSERT_EQ(entry[0], 'N') << texts[i];
        int negative = KTRNegative(doc);
        double value = KTRDouble(doc);
        if (negative) value = -value;
        double expected = strtod_l(texts[i].c_str(), nullptr, CLocale());
        ASSERT_EQ(memcmp(&value, &expected, sizeof value), 0)
            << texts[i] << ": " << value << " vs " << expected;
    }
    EXPECT_EQ(i, texts.size());
    KTRNext(nullptr, 0, doc);
    EXPECT_EQ(doc->balance, 0);
    KTRCloseDocument(doc);
}

// Digits of m with a decimal point moved in and an exponent that makes the
// value m * 10^exponent.
std::string Decimal(uint64_t m, int exponent, size_t point, char e) {
    std::string digits = std::to_string(m);
    point %= digits.size() + 1;
    int shifted = exponent + static_cast<int>(digits.size() - point);
    std::string whole = point ? digits.substr(0, point) : "0";
    return whole + "." + digits.substr(point) + e + std::to_string(shifted);
}

// With 80-bit intermediates this one product rounds twice and ends one
// unit in the last place high.
TEST(ReaderDouble, ExactPowersRoundOnce) {
    std::vector<std::string> texts = {"748241.667652E28", "-748241.667652e28", "9007199254740991e22",
                                      "9007199254740991e-22", "1e22", "1e-22", "4503599627370497e-22"};
    std::mt19937_64 random(20261224);
    for (int i = 0; i < 300000; ++i) {
        uint64_t m = random() >> (11 + random() % 50);  // below 2^53, every length
        if (m == 0) m = 1;
        int exponent = static_cast<int>(random() % 45) - 22;
        texts.push_back((random() & 1 ? "-" : "") + Decimal(m, exponent, random(), random() & 1 ? 'e' : 'E'));
        if (texts.size() == 5000) {
            ExpectSameAsCLibrary(texts);
            if (HasFailure()) return;
            texts.clear();
        }
    }
    ExpectSameAsCLibrary(texts);
}

TEST(ReaderDouble, NineteenDigitsRoundAsTheCLibrary) {
    std::mt19937_64 random(7);
    std::vector<std::string> texts;
    for (int i = 0; i < 100000 && !HasFailure(); ++i) {
        uint64_t m = random() % 10000000000000000000u;
        if (m == 0) m = 1;
        int exponent = static_cast<int>(random() % 680) - 345;
        texts.push_back(Decimal(m, exponent, random(), 'e'));
        if (texts.size() == 5000) {
            ExpectSameAsCLibrary(texts);
            texts.clear();
        }
    }
}

} // namespace
