// The helpers and the matcher classify characters as the C locale does,
// whatever locale the host selected.
#include <gtest/gtest.h>

#include "ktbase.h"

#include <locale.h>
#include <string.h>

namespace {

class BaseForeignLocale : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An 8-bit locale classifies 0xA0 and folds 0xE4; a UTF-8 one at
        // least changes the decimal point.
        for (const char *name : {"de_DE.ISO-8859-1", "de_DE.iso88591", "de_DE@euro",
                                 "fr_FR.ISO-8859-1", "de_DE.UTF-8", "fr_FR.UTF-8"})
            if (setlocale(LC_ALL, name) && strcmp(localeconv()->decimal_point, ",") == 0)
                return;
        setlocale(LC_ALL, "C");
        GTEST_SKIP() << "no locale with a ',' decimal point is installed: build one with "
                        "'localedef -i de_DE -f UTF-8 de_DE.UTF-8' (as .ci/run does)";
    }
    void TearDown() override { setlocale(LC_ALL, "C"); }
};

TEST_F(BaseForeignLocale, ClassesStayThoseOfTheCLocale)
{
    const char nbsp[] = "\xA0x";
    EXPECT_EQ(_skipspace(nbsp, nullptr), nbsp);
    EXPECT_EQ(strspace("a\xA0" "b"), nullptr);
    char trailing[] = "x\xA0";
    EXPECT_EQ(chopspace(trailing), trailing);
    EXPECT_STREQ(trailing, "x\xA0");
    EXPECT_EQ(strichr("\xE4", 0xC4), nullptr);
    EXPECT_EQ(strichr("\xC4", 0xE4), nullptr);
    EXPECT_EQ(stristrn("x\xE4", "\xC4", 1), nullptr);
    EXPECT_EQ(stripat("\xE4", "\xC4"), -1);
    EXPECT_EQ(stripat("a\xA0" "b", "a b"), -1);
    const char ascii[] = "xyza \t";
    EXPECT_EQ(strichr(ascii, 'A'), ascii + 3);
    EXPECT_EQ(strspace(ascii), ascii + 4);
    EXPECT_EQ(stripat("Hello  World", "hello w*"), 0);
}

// Formatting follows the host's locale, as the C library's printf does.
TEST_F(BaseForeignLocale, FormattingFollowsTheLocale)
{
    char buffer[16];
    EXPECT_EQ(strprintf(buffer, sizeof buffer, nullptr, "%.1f", 1.5), 3);
    EXPECT_STREQ(buffer, "1,5");
}

} // namespace
