/*
 * Tests the wildcard matcher stripat and its length-limited form stripatn, which return 0 for a
 * match of the whole subject and -1 otherwise. A table fixes the rules, and then random inputs are
 * compared with ReferenceMatch, a simple backtracking matcher built on stristrn. Since the
 * reference relies on stristrn, an error there can disturb both sides of the comparison. The last
 * tests use inputs that are too costly for the reference and state their answers directly.
 */
#include <gtest/gtest.h>

#include "ktbase.h"

#include <ctype.h>
#include <random>
#include <string>

namespace {

struct MatchCase {
    const char *subject;
    const char *pattern;
    int result;
};

// Outside a star segment, a white-space run in the pattern matches a run of any length of at least
// one. The text after a star, up to the next star or question mark, is searched for literally, so
// "*a b" finds "xa b" but not "xa   b".
const MatchCase kCases[] = {
    {"abc", "abc", 0},
    {"ABC", "abc", 0},
    {"abcd", "abc", -1},
    {"ab", "abc", -1},
    {"", "", 0},
    {"x", "", -1},
    {"", "*", 0},
    {"abc", "a*", 0},
    {"abc", "*b*", 0},
    {"abc", "*x*", -1},
    {"a    b", "a b", 0},
    {"a\tb", "a   b", 0},
    {"ab", "a b", -1},
    {"a b", "ab", -1},
    {"a b ", "a b", -1},
    {"a b", "a b ", -1},
    {"xa b", "*a b", 0},
    {"xa   b", "*a b", -1},
    {"abc", "a**c", 0},
    {"abcab", "*ab", 0},
    {"abcabd", "*abd", 0},
    {"Hello World", "hello*WORLD", 0},
    {"aaa", "*a*a*a*a", -1},
    {"ab", "a?", 0},
    {"a", "a?", -1},
    {"", "?*", -1},
    {"abc", "?*", 0},
    {"abc", "a?c", 0},
    {"abcd", "a?c", -1},
    {"a c", "a?c", 0},
    {"abc", "???", 0},
    {"ab", "???", -1},
    {"abxc", "a?*c", 0},
    // the level limit: at most 14 star segments
    {"aaaaaaaaaaaaaa", "*a*a*a*a*a*a*a*a*a*a*a*a*a*a", 0},
    {"aaaaaaaaaaaaaaa", "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a", -1},
    {"aaaaaaaaaaaaaaaaaaaa", "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a", -1},
    {"aaaaaaaaaaaaaaaaaaaa", "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*", 0},
    {"aaaaaaaaaaaaaaa", "*a*a*a*a*a*a*a*a*a*a*a*a*a*a**?", 0},
};

TEST(BaseStripat, Table)
{
    for (const MatchCase &c : kCases)
        EXPECT_EQ(stripat(c.subject, c.pattern), c.result) << c.subject << " / " << c.pattern;
}

// The pattern ends at the given length or at its NUL, whichever comes first. With length 2, "*x*"
// becomes "*x", which fails on "axb" because the b is left over.
TEST(BaseStripatn, UsesOnlyTheGivenLength)
{
    EXPECT_EQ(stripatn("abc", "abcdef", 3), 0);
    EXPECT_EQ(stripatn("abc", "ab*zz", 3), 0);
    EXPECT_EQ(stripatn("abc", "abc", 0), -1);
    EXPECT_EQ(stripatn("", "abc", 0), 0);
    EXPECT_EQ(stripatn("ab", "a\0b", 3), -1); // the pattern ends at its NUL
    EXPECT_EQ(stripatn("axb", "*x*", 2), -1);
}

TEST(BaseStripat, NullArguments)
{
    EXPECT_EQ(stripat(nullptr, "*"), -1);
    EXPECT_EQ(stripat("a", nullptr), -1);
    EXPECT_EQ(stripatn(nullptr, "*", 1), -1);
    EXPECT_EQ(stripatn("a", nullptr, 1), -1);
}

// The matcher as first defined, recursing once per star segment and trying
// every occurrence: exponential, but the reference for small inputs.
bool ReferenceSpace(char c)
{
    return isspace(static_cast<unsigned char>(c)) != 0;
}

// Walks both strings in step until a star, then tries each place where the following segment
// occurs and recurses on the rest. For "abcab" and "*ab", the occurrence at 0 leaves "cab"
// unmatched, and the one at 3 ends the subject and succeeds. Calls start at level 1 and each
// segment adds one, so 14 segments reach level 15 and a fifteenth is refused.
int ReferenceMatch(const char *subject, const char *pattern, int patternLength, int level)
{
    if (!subject || !pattern || level > 15)
        return -1;
    const char *end = pattern + patternLength;
    const char *s = subject;
    const char *p = pattern;
    while (p < end && *p) {
        if (*p == '*') {
            ++p;
            // A trailing star accepts whatever is left without recursing, so it does not count
            // towards the level limit.
            if (p >= end || !*p)
                return 0;
            const char *segment = p;
            while (p < end && *p && *p != '*' && *p != '?')
                ++p;
            const int length = static_cast<int>(p - segment);
            // With no literal text after it, the star is dropped and the loop goes on. "*?"
            // therefore takes exactly one character, and "ab" does not match it.
            if (length == 0)
                continue;
            for (const char *at = stristrn(s, segment, length); at;
                 at = stristrn(at + 1, segment, length))
                if (ReferenceMatch(at + length, p, static_cast<int>(end - p), level + 1) == 0)
                    return 0;
            // The recursive calls have already tried the whole rest of the pattern, so there is
            // nothing to go on with here.
            return -1;
        }
        if (*p == '?') {
            if (!*s)
                return -1;
            ++s;
            ++p;
        } else if (ReferenceSpace(*p)) {
            // The subject needs at least one white-space character here; after that both runs are
            // skipped whole. The NUL is not white space, so the skipping stops at the end.
            if (!ReferenceSpace(*s))
                return -1;
            while (ReferenceSpace(*s))
                ++s;
            while (p < end && *p && ReferenceSpace(*p))
                ++p;
        } else {
            // At the end of the subject this compares with NUL, which no pattern character here
            // equals, so a short subject fails without being read past its end. The casts keep
            // negative char values out of toupper.
            if (toupper(static_cast<unsigned char>(*p)) != toupper(static_cast<unsigned char>(*s)))
                return -1;
            ++s;
            ++p;
        }
    }
    return *s ? -1 : 0;
}

// Makes tabs visible in failure messages, where they would look like spaces.
std::string Shown(const std::string &text)
{
    std::string shown;
    for (char c : text)
        shown += c == '\t' ? std::string("\\t") : std::string(1, c);
    return "\"" + shown + "\"";
}

std::string RandomText(std::mt19937 &random, const char *alphabet, size_t maxLength)
{
    const size_t letters = strlen(alphabet);
    std::string text(random() % (maxLength + 1), ' ');
    for (char &c : text)
        c = alphabet[random() % letters];
    return text;
}

// A failed ASSERT returns from this helper only, so the calling loop goes on with its next input.
void ExpectSameAsReference(const std::string &subject, const std::string &pattern, int length)
{
    ASSERT_EQ(stripatn(subject.c_str(), pattern.c_str(), length),
              ReferenceMatch(subject.c_str(), pattern.c_str(), length, 1))
        << "subject " << Shown(subject) << " pattern " << Shown(pattern) << " length " << length;
}

TEST(BaseStripat, AgreesWithReferenceOnRandomInputs)
{
    // The fixed seed, with plain remainders instead of library distributions, gives the same
    // inputs on every run.
    std::mt19937 random(20261222);
    for (int i = 0; i < 200000; ++i) {
        const std::string subject = RandomText(random, "aAb \t", 8);
        const std::string pattern = RandomText(random, "aBb \t*?", 8);
        // Ranges from 0 to the full pattern size, so a cut can fall inside a star segment or a
        // white-space run.
        const int length = static_cast<int>(random() % (pattern.size() + 1));
        ExpectSameAsReference(subject, pattern, static_cast<int>(pattern.size()));
        ExpectSameAsReference(subject, pattern, length);
    }
}

// Patterns of 11 to 16 star segments over mostly matching subjects, around
// the level limit.
TEST(BaseStripat, AgreesWithReferenceOnManyStars)
{
    std::mt19937 random(1512);
    const char *segments[] = {"*a", "*a", "*a", "*A", "*aa", "*b"};
    const char *extras[] = {"?", "*?", "*", "a", " "};
    for (int i = 0; i < 1000; ++i) {
        const int count = 11 + static_cast<int>(random() % 6);
        std::string pattern;
        for (int k = 0; k < count; ++k) {
            pattern += segments[random() % 6];
            if (random() % 4 == 0)
                pattern += extras[random() % 5];
        }
        if (random() % 2)
            pattern += "*";
        // The subject is 3 to 11 characters longer than the number of segments, short enough for
        // the reference to finish.
        std::string subject(count + 3 + random() % 9, 'a');
        for (char &c : subject)
            c = "aaaaaabaaaaaaab "[random() % 16];
        ExpectSameAsReference(subject, pattern, static_cast<int>(pattern.size()));
    }
}

// The reference would take time exponential in the stars here.
TEST(BaseStripat, RepetitiveStarsAnswerPromptly)
{
    std::string pattern;
    for (int i = 0; i < 13; ++i)
        pattern += "*a";
    // This makes 14 star segments, the most allowed, so the -1 below comes from the missing b and
    // not from the level limit.
    pattern += "*b";
    const std::string subject(2000, 'a');
    EXPECT_EQ(stripat(subject.c_str(), pattern.c_str()), -1);
    EXPECT_EQ(stripat((subject + "b").c_str(), pattern.c_str()), 0);
    EXPECT_EQ(stripat((subject + "b").c_str(), (pattern + "?").c_str()), -1);
}

// Long white-space runs against many occurrences.
TEST(BaseStripat, LongWhiteSpaceRuns)
{
    const std::string spaces(5000, ' ');
    EXPECT_EQ(stripat((spaces + "x").c_str(), "* ? y*z"), -1);
    EXPECT_EQ(stripat((spaces + "y" + spaces + "z").c_str(), "* ? y*z"), 0);
    EXPECT_EQ(stripat(("a" + spaces + "b").c_str(), "*a b"), -1);
    // The question mark takes one space and the pattern's space takes the other 4999. In the line
    // above, "a b" is one literal segment and cannot stretch.
    EXPECT_EQ(stripat(("a" + spaces + "b").c_str(), "*a? b"), 0);
}

} // namespace
