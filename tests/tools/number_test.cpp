// The tool's number forms come from the reader's library, whole however long.
#include <gtest/gtest.h>

#include "ktpull.h"
#include "number.hpp"

namespace {

using ktjson::tool::jsonNumber;

TEST(toolsNumber, FormsFromTheLibrary)
{
    std::string buffer = "old";
    std::string_view out;
    EXPECT_EQ(jsonNumber("5.", true, buffer, out), KTR_NUMBER_JSON);
    EXPECT_EQ(out, "-5.0");
    EXPECT_EQ(jsonNumber("0.5", false, buffer, out), KTR_NUMBER_JSON);
    EXPECT_EQ(out, "0.5");
    EXPECT_EQ(jsonNumber("inf", true, buffer, out), KTR_NUMBER_NON_FINITE);
    EXPECT_EQ(jsonNumber("-5", true, buffer, out), KTR_NUMBER_NONE);
    EXPECT_EQ(out, "");
    // Longer than the first guess of room: asked for again.
    std::string hex = "0x" + std::string(200, 'f');
    EXPECT_EQ(jsonNumber(hex, false, buffer, out), KTR_NUMBER_JSON);
    EXPECT_EQ(out.size(), 241u); // 16^200 - 1 has 241 digits
    EXPECT_EQ(out.substr(0, 6), "666801");
    std::string digits = "+" + std::string(100000, '9') + ".";
    EXPECT_EQ(jsonNumber(digits, false, buffer, out), KTR_NUMBER_JSON);
    EXPECT_EQ(out, std::string(100000, '9') + ".0");
}

} // namespace
