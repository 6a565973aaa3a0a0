// Fuzz target for the bounded formatter: strprintf and vstrcatf against
// snprintf, for random buffer sizes (NULL and 0 included), existing
// contents (with and without a terminator) and a fixed set of formats,
// checking the result, fullLength and the bytes of the buffer. Each buffer
// is allocated with exactly its size, so a sanitizer sees any access past it.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "ktbase.h"

namespace {

// The argument list a format needs. A new enumerator needs a case in both switches of reference
// and in callCatf and callStrprintf, because each call must spell out its real argument types.
enum class Args { None, Int, Unsigned, LongLong, Double, Text, Char, WideChar, TextInt, WidthInt };

struct Format {
    const char *text;
    Args args;
};

// Each entry's Args must match the conversions in its text, or the variadic calls have undefined
// behaviour. The first input byte picks an entry modulo the table's size (21 entries, so byte 22
// picks "abc"); adding one changes what saved inputs select.
const Format kFormats[] = {
    {"", Args::None},          {"abc", Args::None},        {"%%", Args::None},
    {"%d", Args::Int},         {"[%5d]", Args::Int},       {"%-8u|", Args::Unsigned},
    {"%x", Args::Unsigned},    {"%#o", Args::Unsigned},    {"%lld", Args::LongLong},
    {"0x%016llx", Args::LongLong}, {"%e", Args::Double},   {"%.3f", Args::Double},
    {"%g", Args::Double},      {"%30.20e", Args::Double},  {"%s", Args::Text},
    {"%.4s", Args::Text},      {"<%12s>", Args::Text},     {"%c", Args::Char},
    {"%lc", Args::WideChar},   {"%s=%d;", Args::TextInt},  {"%*d", Args::WidthInt},
};

// One value for each kind of argument. All are filled whatever the format is, so the input's
// layout does not depend on the format chosen.
struct Values {
    int i;
    unsigned u;
    long long ll;
    double d;
    std::string text;
    int c;
    wint_t wc;
    // From -20 to 19; for "%*d" a negative width means left-justified in the absolute width.
    int width;
};

// The format's text through snprintf, or nullopt-like failure (-1).
int reference(const Format &f, const Values &v, std::string *out)
{
    // With size 0 snprintf writes nothing and returns the length needed, so this first pass only
    // measures.
    char probe[1];
    int m = 0;
    switch (f.args) {
    // The extra 0 is ignored, as these formats consume no argument.
    case Args::None: m = std::snprintf(probe, 0, f.text, 0); break;
    case Args::Int: m = std::snprintf(probe, 0, f.text, v.i); break;
    case Args::Unsigned: m = std::snprintf(probe, 0, f.text, v.u); break;
    case Args::LongLong: m = std::snprintf(probe, 0, f.text, v.ll); break;
    case Args::Double: m = std::snprintf(probe, 0, f.text, v.d); break;
    case Args::Text: m = std::snprintf(probe, 0, f.text, v.text.c_str()); break;
    case Args::Char: m = std::snprintf(probe, 0, f.text, v.c); break;
    case Args::WideChar: m = std::snprintf(probe, 0, f.text, v.wc); break;
    case Args::TextInt: m = std::snprintf(probe, 0, f.text, v.text.c_str(), v.i); break;
    case Args::WidthInt: m = std::snprintf(probe, 0, f.text, v.width, v.i); break;
    }
    // A failure is possible, for instance when "%lc" gets a character the locale cannot encode.
    // out is then left as it was.
    if (m < 0)
        return m;
    std::vector<char> text(size_t(m) + 1);
    switch (f.args) {
    case Args::None: std::snprintf(text.data(), text.size(), f.text, 0); break;
    case Args::Int: std::snprintf(text.data(), text.size(), f.text, v.i); break;
    case Args::Unsigned: std::snprintf(text.data(), text.size(), f.text, v.u); break;
    case Args::LongLong: std::snprintf(text.data(), text.size(), f.text, v.ll); break;
    case Args::Double: std::snprintf(text.data(), text.size(), f.text, v.d); break;
    case Args::Text: std::snprintf(text.data(), text.size(), f.text, v.text.c_str()); break;
    case Args::Char: std::snprintf(text.data(), text.size(), f.text, v.c); break;
    case Args::WideChar: std::snprintf(text.data(), text.size(), f.text, v.wc); break;
    case Args::TextInt: std::snprintf(text.data(), text.size(), f.text, v.text.c_str(), v.i); break;
    case Args::WidthInt: std::snprintf(text.data(), text.size(), f.text, v.width, v.i); break;
    }
    // Copied by length, not up to a NUL, because "%c" with value 0 puts a NUL inside the text.
    out->assign(text.data(), size_t(m));
    return m;
}

// vstrcatf through a variadic wrapper; afterwards the caller's argument
// list must still give the same text.
int catf(char *buffer, uint32_t size, int *fullLength, std::string *afterwards, const char *format,
         ...)
{
    va_list args;
    va_start(args, format);
    // The same args is used again below without a new va_start. That works only if vstrcatf leaves
    // it unconsumed, for example by working on a va_copy.
    int result = vstrcatf(buffer, size, fullLength, format, args);
    char again[512];
    int m = std::vsnprintf(again, sizeof again, format, args);
    va_end(args);
    // vsnprintf returns the full length even when it cuts the text, so the length is capped at the
    // 511 characters that again can hold.
    afterwards->assign(m < 0 ? "<error>" : std::string(again, size_t(m) < sizeof again ? size_t(m) : sizeof again - 1));
    return result;
}

int callCatf(char *buffer, uint32_t size, int *full, std::string *afterwards, const Format &f,
             const Values &v)
{
    switch (f.args) {
    case Args::None: return catf(buffer, size, full, afterwards, f.text, 0);
    case Args::Int: return catf(buffer, size, full, afterwards, f.text, v.i);
    case Args::Unsigned: return catf(buffer, size, full, afterwards, f.text, v.u);
    case Args::LongLong: return catf(buffer, size, full, afterwards, f.text, v.ll);
    case Args::Double: return catf(buffer, size, full, afterwards, f.text, v.d);
    case Args::Text: return catf(buffer, size, full, afterwards, f.text, v.text.c_str());
    case Args::Char: return catf(buffer, size, full, afterwards, f.text, v.c);
    case Args::WideChar: return catf(buffer, size, full, afterwards, f.text, v.wc);
    case Args::TextInt: return catf(buffer, size, full, afterwards, f.text, v.text.c_str(), v.i);
    case Args::WidthInt: return catf(buffer, size, full, afterwards, f.text, v.width, v.i);
    }
    // No check in the caller accepts -99 as a result.
    return -99;
}

// Needs no second look at the argument list, unlike callCatf: strprintf is variadic itself, so the
// caller has no va_list to spoil.
int callStrprintf(char *buffer, uint32_t size, int *full, const Format &f, const Values &v)
{
    switch (f.args) {
    case Args::None: return strprintf(buffer, size, full, f.text, 0);
    case Args::Int: return strprintf(buffer, size, full, f.text, v.i);
    case Args::Unsigned: return strprintf(buffer, size, full, f.text, v.u);
    case Args::LongLong: return strprintf(buffer, size, full, f.text, v.ll);
    case Args::Double: return strprintf(buffer, size, full, f.text, v.d);
    case Args::Text: return strprintf(buffer, size, full, f.text, v.text.c_str());
    case Args::Char: return strprintf(buffer, size, full, f.text, v.c);
    case Args::WideChar: return strprintf(buffer, size, full, f.text, v.wc);
    case Args::TextInt: return strprintf(buffer, size, full, f.text, v.text.c_str(), v.i);
    case Args::WidthInt: return strprintf(buffer, size, full, f.text, v.width, v.i);
    }
    return -99;
}

// Makes bytes readable in failure reports: a newline becomes \x0a. The unsigned conversion keeps
// bytes from 0x80 up from being sign-extended into longer hex.
std::string printable(const char *bytes, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = (unsigned char)bytes[i];
        char hex[8];
        if (c >= 0x20 && c < 0x7f)
            out += char(c);
        else {
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

} // namespace

// Decodes one case from the input, gets the expected text from reference, then runs either
// strprintf or vstrcatf and compares. A mismatch aborts inside FUZZ_CHECK, so returning means the
// case passed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ByteSource in(data, size);
    const Format &format = kFormats[in.byte() % (sizeof kFormats / sizeof kFormats[0])];
    // Bit 1 allows a NULL buffer with a size, together with bit 2; bit 4 selects vstrcatf; bit 8
    // drops the terminator, for vstrcatf only; bit 16 passes NULL for fullLength.
    uint8_t mode = in.byte();
    uint32_t bufferSize = in.byte() % 96;
    uint32_t existing = in.byte();
    Values v;
    v.i = int(in.u32());
    v.u = in.u32();
    v.ll = (long long)in.u64();
    // Taking raw bits lets infinities, NaNs and subnormal numbers reach the formats too.
    uint64_t bits = in.u64();
    std::memcpy(&v.d, &bits, sizeof v.d);
    v.c = in.byte();
    v.wc = wint_t(in.u16());
    v.width = int(in.byte() % 40) - 20;
    std::string text = in.bytes(in.byte() % 48);
    v.text = std::string(text.c_str());  // up to its first NUL

    std::string expectedText;
    int m = reference(format, v, &expectedText);
    bool nullBuffer = (mode & 1) != 0 && bufferSize == 0;
    // A drawn size of 0 always gives a null pointer here. bufferSize may still become 5 below,
    // which is why later checks test the pointer as well as the size.
    std::unique_ptr<char[]> buffer(bufferSize && !nullBuffer ? new char[bufferSize] : nullptr);
    char *b = buffer.get();
    if (nullBuffer && (mode & 2))
        bufferSize = 5;  // a NULL buffer with a size writes nothing either

    // Existing contents: a string of some length followed by junk, or (for
    // vstrcatf) no terminator at all.
    bool noTerminator = (mode & 4) != 0 && (mode & 8) != 0;
    size_t n = 0;
    // The fill holds letters only, so without the explicit NUL there is no terminator at all. With
    // size 10 and existing 23, n is 3 and the buffer holds "XYZ", a NUL, then "BCDEFG" as junk.
    if (b != nullptr) {
        for (uint32_t i = 0; i < bufferSize; ++i)
            b[i] = char('A' + (i + existing) % 26);
        if (!noTerminator) {
            n = existing % bufferSize;
            b[n] = '\0';
        }
    }
    // A copy to compare with after the call; empty when there is no buffer.
    std::vector<char> before(b, b + (b ? bufferSize : 0));

    // A value no case expects, so a fullLength that was never stored fails the comparison.
    int full = -12345;
    if ((mode & 4) == 0) {
        int result = callStrprintf(b, bufferSize, (mode & 16) ? nullptr : &full, format, v);
        if (b == nullptr || bufferSize == 0) {
            FUZZ_CHECK(result == 0, "strprintf without a buffer returned %d", result);
        } else if (m >= 0 && uint32_t(m) < bufferSize) {
            // The text fits only with its terminator: "abc" needs a size of at least 4.
            FUZZ_CHECK(result == m, "strprintf(\"%s\") into %u bytes returned %d, text has %d",
                       format.text, bufferSize, result, m);
            FUZZ_CHECK(std::memcmp(b, expectedText.data(), size_t(m)) == 0 && b[m] == '\0',
                       "strprintf(\"%s\") wrote '%s', expected '%s'", format.text,
                       printable(b, size_t(m)).c_str(), printable(expectedText.data(), size_t(m)).c_str());
        } else {
            // Text that does not fit, or a formatting error, must leave an empty string and return
            // 0, not a cut text.
            FUZZ_CHECK(result == 0 && b[0] == '\0',
                       "strprintf(\"%s\") of %d bytes into %u: result %d, first byte %02x",
                       format.text, m, bufferSize, result, (unsigned char)b[0]);
        }
        // fullLength must be the text's length even when nothing was written, and the negative
        // result after an error.
        if (!(mode & 16))
            FUZZ_CHECK(full == m, "strprintf(\"%s\") fullLength %d, text has %d", format.text, full, m);
        return 0;
    }

    std::string afterwards;
    int result = callCatf(b, bufferSize, (mode & 16) ? nullptr : &full, &afterwards, format, v);
    // The expected text is cut to 511 characters to match the limit in catf.
    FUZZ_CHECK(afterwards == (m < 0 ? std::string("<error>") : expectedText.substr(0, 511)),
               "vstrcatf(\"%s\") left the caller's argument list unusable: '%s'", format.text,
               printable(afterwards.data(), afterwards.size()).c_str());
    int expectedFull;
    if (b == nullptr || bufferSize == 0) {
        FUZZ_CHECK(result == 0, "vstrcatf without a buffer returned %d", result);
        // With no buffer there is no existing text to count.
        expectedFull = m;
    } else if (noTerminator) {
        FUZZ_CHECK(result == 0, "vstrcatf on an unterminated buffer returned %d", result);
        if (m >= 0) {
            // The last byte gives way to a terminator: of 10 bytes the first 9 stay, and those 9
            // count as existing text in fullLength.
            FUZZ_CHECK(b[bufferSize - 1] == '\0' &&
                           std::memcmp(b, before.data(), bufferSize - 1) == 0,
                       "vstrcatf on an unterminated buffer of %u: not cut to %u characters",
                       bufferSize, bufferSize - 1);
            expectedFull = int(bufferSize - 1) + m;
        } else {
            // On a formatting error even that last byte must stay.
            FUZZ_CHECK(std::memcmp(b, before.data(), bufferSize) == 0,
                       "vstrcatf with a formatting error cut an unterminated buffer");
            expectedFull = full;  // not settled for this case
        }
    } else {
        // Holds whether or not the new text fits.
        FUZZ_CHECK(std::memcmp(b, before.data(), n) == 0,
                   "vstrcatf(\"%s\") changed the existing %zu characters", format.text, n);
        // Existing text, new text and terminator must all fit: with n 3 and size 10, m may be 6
        // but not 7.
        if (m >= 0 && n + size_t(m) + 1 <= bufferSize) {
            FUZZ_CHECK(result == m, "vstrcatf(\"%s\") on %zu of %u returned %d, text has %d",
                       format.text, n, bufferSize, result, m);
            FUZZ_CHECK(std::memcmp(b + n, expectedText.data(), size_t(m)) == 0 && b[n + m] == '\0',
                       "vstrcatf(\"%s\") appended '%s', expected '%s'", format.text,
                       printable(b + n, size_t(m)).c_str(),
                       printable(expectedText.data(), size_t(m)).c_str());
        } else {
            // An append happens whole or not at all, so the old terminator must still be at n.
            FUZZ_CHECK(result == 0 && b[n] == '\0',
                       "vstrcatf(\"%s\") of %d bytes on %zu of %u: result %d, byte at %zu %02x",
                       format.text, m, n, bufferSize, result, n, (unsigned char)b[n]);
        }
        // Counts the text wanted, not what was stored: n 3 and m 20 expect 23 even in 10 bytes.
        // After an error m is negative and is added just the same, so -1 gives 2.
        expectedFull = int(n) + m;
    }
    if (!(mode & 16))
        FUZZ_CHECK(full == expectedFull, "vstrcatf(\"%s\") on %zu of %u: fullLength %d, expected %d",
                   format.text, n, bufferSize, full, expectedFull);
    return 0;
}
