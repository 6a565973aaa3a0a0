// Fuzz target for the wildcard matcher: stripat and stripatn against a
// direct transcription of the recursive matching rules (with the level
// limit), on short subjects and patterns. The transcription remembers the
// result of each (subject position, pattern position, level) it has worked
// out; that changes nothing about its results and keeps it fast.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <tuple>

#include "fuzz_support.h"
#include "ktbase.h"

namespace {

constexpr size_t kMaxSubject = 40;
constexpr size_t kMaxPattern = 24;
constexpr int kMaxLevel = 15;

// White space and upper case of the C locale, whatever the host set.
bool isSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

// The case-insensitive search for the first count characters of needle.
const char *findSegment(const char *text, const char *needle, int count)
{
    if (*text == '\0' || *needle == '\0')
        return nullptr;
    int first = upper((unsigned char)needle[0]);
    for (const char *p = text; *p; ++p) {
        if (upper((unsigned char)*p) != first)
            continue;
        bool equal = true;
        for (int i = 0; i < count; ++i) {
            unsigned char a = (unsigned char)p[i], b = (unsigned char)needle[i];
            if (upper(a) != upper(b)) {
                equal = false;
                break;
            }
            if (a == '\0')
                break;  // both ended together
        }
        if (equal)
            return p;
    }
    return nullptr;
}

class Reference {
public:
    Reference(const char *subject, const char *pattern) : subject_(subject), pattern_(pattern) {}

    int match(const char *s, const char *p, const char *patternEnd, int level)
    {
        if (level > kMaxLevel)
            return -1;
        auto key = std::make_tuple(s - subject_, p - pattern_, patternEnd - pattern_, level);
        auto known = memo_.find(key);
        if (known != memo_.end())
            return known->second;
        int result = walk(s, p, patternEnd, level);
        memo_[key] = result;
        return result;
    }

private:
    int walk(const char *s, const char *p, const char *end, int level)
    {
        while (p < end && *p) {
            unsigned char c = (unsigned char)*p;
            if (c == '*') {
                ++p;
                if (p >= end || *p == '\0')
                    return 0;
                const char *segment = p;
                while (p < end && *p && *p != '*' && *p != '?')
                    ++p;
                int length = int(p - segment);
                if (length == 0)
                    continue;  // another star or a '?': the walk goes on there
                const char *from = s;
                for (;;) {
                    if (*from == '\0')
                        return -1;
                    const char *found = findSegment(from, segment, length);
                    if (found == nullptr)
                        return -1;
                    if (match(found + length, p, end, level + 1) == 0)
                        return 0;
                    from = found + 1;
                }
            } else if (c == '?') {
                if (*s == '\0')
                    return -1;
                ++s;
                ++p;
            } else if (isSpace(c)) {
                if (!isSpace((unsigned char)*s))
                    return -1;
                while (isSpace((unsigned char)*s))
                    ++s;
                while (p < end && *p && isSpace((unsigned char)*p))
                    ++p;
            } else {
                if (upper(c) != upper((unsigned char)*s))
                    return -1;
                ++s;
                ++p;
            }
        }
        return *s == '\0' ? 0 : -1;
    }

    const char *subject_;
    const char *pattern_;
    std::map<std::tuple<ptrdiff_t, ptrdiff_t, ptrdiff_t, int>, int> memo_;
};

// Mostly the characters the rules care about; bytes of 0xF0 and above
// stand for themselves (not letters in the C locale).
char symbol(uint8_t b, bool pattern)
{
    static const char kAlphabet[] = "aAbBaa  \t\n*?*cZ\v";
    if (b >= 0xF0)
        return pattern && b == 0xFF ? '\0' : char(b);
    return kAlphabet[b % (sizeof kAlphabet - 1)];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    size_t subjectLength = data[0] % (kMaxSubject + 1);
    if (subjectLength > size - 1)
        subjectLength = size - 1;
    std::string subject;
    for (size_t i = 0; i < subjectLength; ++i)
        subject += symbol(data[1 + i], false);
    std::string pattern;
    for (size_t i = 1 + subjectLength; i < size && pattern.size() < kMaxPattern; ++i)
        pattern += symbol(data[i], true);

    const char *p = pattern.c_str();
    const char *s = subject.c_str();
    {
        Reference reference(s, p);
        int expected = reference.match(s, p, p + std::strlen(p), 1);
        int got = stripat(s, p);
        FUZZ_CHECK(got == expected, "stripat(\"%s\", \"%s\") = %d, rules give %d", s, p, got,
                   expected);
    }
    for (size_t length = 0; length <= pattern.size() + 1; ++length) {
        Reference reference(s, p);
        int expected = reference.match(s, p, p + length, 1);
        int got = stripatn(s, p, int(length));
        FUZZ_CHECK(got == expected, "stripatn(\"%s\", \"%.*s\" (%zu bytes), %zu) = %d, rules give %d",
                   s, int(pattern.size()), p, pattern.size(), length, got, expected);
    }
    FUZZ_CHECK(stripat(nullptr, p) == -1 && stripatn(s, nullptr, 3) == -1, "NULL arguments");
    return 0;
}
