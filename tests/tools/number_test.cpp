// Number texts as the reader consumed them, turned into JSON.
#include <gtest/gtest.h>

#include <cmath>

#include "number.hpp"

namespace {

using ktjson::tool::jsonNumber;
using ktjson::tool::NumberForm;

TEST(toolsNumber, KeepsDigitsAndMendsDialectForms)
{
    struct Case {
        const char *text;
        bool negative;
        const char *json;
    };
    // The sign travels apart from the text, so "0.0" with negative set becomes "-0.0". Digits are
    // never rounded, as the 30-digit case shows. Mending drops a plus, a space, spare leading
    // zeros ("000" keeps one) and a point without digits after it ("5.e3" gives "5e3"), and puts a
    // zero before a bare point.
    const Case cases[] = {
        {"0.1", false, "0.1"},
        {"123456789012345678901234567890", false, "123456789012345678901234567890"},
        {"0.0", true, "-0.0"},
        {"1E+2", false, "1E+2"},
        {"2.5e-308", true, "-2.5e-308"},
        {"+5", false, "5"},
        {"017", false, "17"},
        {"000", false, "0"},
        {".5", true, "-0.5"},
        {"5.", false, "5"},
        {" 3", true, "-3"},
        {"5.e3", false, "5e3"},
    };
    for (const Case &c : cases) {
        std::string out;
        NumberForm form = jsonNumber(c.text, c.negative, out);
        EXPECT_EQ(form.kind, NumberForm::Text) << c.text;
        EXPECT_EQ(out, c.json) << c.text;
    }
}

TEST(toolsNumber, ConvertsWhatJsonCannotSpell)
{
    std::string out;
    // JSON has no hexadecimal form, so the number comes back as a value with the sign already
    // applied: 0x1A is 26, negated -26.
    NumberForm form = jsonNumber("0x1A", true, out);
    EXPECT_EQ(form.kind, NumberForm::Value);
    EXPECT_EQ(form.value, -26.0);
    form = jsonNumber("", false, out); // nothing converted
    EXPECT_EQ(form.kind, NumberForm::Value);
    EXPECT_EQ(form.value, 0.0);
    // Infinity and NaN have neither a JSON spelling nor a usable value, so they get a kind of
    // their own, whatever the sign.
    EXPECT_EQ(jsonNumber("inf", false, out).kind, NumberForm::Null);
    EXPECT_EQ(jsonNumber("nan", true, out).kind, NumberForm::Null);
}

} // namespace
