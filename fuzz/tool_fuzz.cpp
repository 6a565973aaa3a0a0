// Fuzz target for the tool's input handling: the framer that finds where
// each top-level value ends, and the UTF-8 repair of text that comes in
// pieces. The first bytes choose the framer's tracked depth and a seed
// for the cuts; the rest is the input. Checked on every input:
// - the framer finds the same value ends, value count, fault, fault place
//   and end state whole, a byte at a time and cut at random, never takes
//   more than it is given, and places every byte it judged at the line and
//   column counted from the input;
// - the repair gives the same text whole and in pieces, valid UTF-8, the
//   input itself when it is valid, and each maximal part of an ill-formed
//   sequence as one U+FFFD; the valid prefix is valid and ends between
//   two characters. Likewise where encoded surrogates are kept as
//   characters (text on its way to the writer).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framer.hpp"
#include "fuzz_support.h"
#include "utf8.hpp"

namespace {

using ktjson::tool::Framer;
using ktjson::tool::Place;

constexpr size_t kHeaderBytes = 5;

struct Framing {
    std::vector<uint64_t> ends;
    uint64_t values = 0;
    bool faulted = false;
    bool insideString = false;
    std::string message;
    Place fault;
};

// How the input is cut: 0 whole, 1 a byte at a time, else at random.
size_t cutLength(int how, fuzz::Random &random, size_t left)
{
    if (how == 0)
        return left;
    if (how == 1)
        return 1;
    return 1 + random.below(uint32_t(std::min<size_t>(left, random.chance(20) ? 4096 : 24)));
}

void checkPlace(const std::string &text, const Place &place, const char *what)
{
    uint64_t line = 1, lineStart = 0;
    for (size_t i = 0; i < size_t(place.offset) && i < text.size(); ++i)
        if (text[i] == '\n')
            ++line, lineStart = i + 1;
    FUZZ_CHECK(place.line == line && place.column == place.offset - lineStart + 1,
               "%s at %llu placed at line %llu column %llu, expected line %llu column %llu", what,
               (unsigned long long)place.offset, (unsigned long long)place.line,
               (unsigned long long)place.column, (unsigned long long)line,
               (unsigned long long)(place.offset - lineStart + 1));
}

Framing frame(const std::string &text, uint32_t levels, int how, uint64_t seed)
{
    fuzz::Random random(seed);
    Framer framer(levels);
    Framing result;
    const auto *data = reinterpret_cast<const unsigned char *>(text.data());
    size_t offset = 0;
    size_t steps = 0;
    while (offset < text.size()) {
        FUZZ_CHECK(++steps <= 2 * text.size() + 8, "the framer makes no progress at %zu", offset);
        size_t n = cutLength(how, random, text.size() - offset);
        size_t got = framer.scan(data + offset, n, offset);
        FUZZ_CHECK(got <= n, "the framer took %zu of %zu bytes", got, n);
        offset += got;
        if (framer.faulted())
            break;
        if (framer.valueEnded()) {
            result.ends.push_back(offset);
            framer.nextValue();
            continue;
        }
        FUZZ_CHECK(got == n, "the framer stopped at %zu without an end or a fault", offset);
    }
    if (!framer.faulted() && offset == text.size())
        framer.finish(offset);
    // Every byte judged is placed where counting the line feeds puts it.
    if (offset > 0)
        for (int k = 0; k < 4; ++k) {
            uint64_t at = random.below(uint32_t(offset));
            checkPlace(text, framer.place(at), "a byte");
        }
    result.values = framer.values();
    result.faulted = framer.faulted();
    result.insideString = framer.insideString();
    if (result.faulted) {
        result.message = framer.message();
        result.fault = framer.faultPlace();
        checkPlace(text, result.fault, "a fault");
    }
    return result;
}

bool sameFraming(const Framing &a, const Framing &b)
{
    return a.ends == b.ends && a.values == b.values && a.faulted == b.faulted &&
           a.insideString == b.insideString && a.message == b.message &&
           a.fault.offset == b.fault.offset && a.fault.line == b.fault.line &&
           a.fault.column == b.fault.column;
}

std::string showFraming(const Framing &f)
{
    std::string out = "ends";
    for (uint64_t end : f.ends)
        out += " " + std::to_string(end);
    out += ", " + std::to_string(f.values) + " values";
    if (f.faulted)
        out += ", fault at " + std::to_string(f.fault.offset) + " (line " +
               std::to_string(f.fault.line) + ", column " + std::to_string(f.fault.column) +
               "): " + f.message;
    if (f.insideString)
        out += ", inside a string";
    return out;
}

// The continuation bytes a lead byte wants, and the range of the first
// (after ED the surrogates' too, when they are kept).
size_t leadOf(unsigned c, unsigned &low, unsigned &high, bool keepSurrogates)
{
    low = 0x80;
    high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        return 1;
    if (c >= 0xE0 && c <= 0xEF) {
        low = c == 0xE0 ? 0xA0 : 0x80;
        high = c == 0xED && !keepSurrogates ? 0x9F : 0xBF;
        return 2;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        low = c == 0xF0 ? 0x90 : 0x80;
        high = c == 0xF4 ? 0x8F : 0xBF;
        return 3;
    }
    return 0;
}

// The repair worked out byte by byte: a well-formed character is copied,
// an ill-formed sequence's maximal part (its lead and the continuation
// bytes that still fit) becomes one U+FFFD.
std::string repairModel(const std::string &text, bool keepSurrogates, size_t *validPrefix)
{
    std::string out;
    *validPrefix = std::string::npos;
    size_t i = 0;
    while (i < text.size()) {
        unsigned c = (unsigned char)text[i];
        if (c < 0x80) {
            out += char(c);
            ++i;
            continue;
        }
        unsigned low, high;
        size_t need = leadOf(c, low, high, keepSurrogates);
        size_t j = i + 1;
        size_t k = 0;
        for (; need > 0 && k < need && j < text.size(); ++k, ++j) {
            unsigned d = (unsigned char)text[j];
            if (d < (k == 0 ? low : 0x80u) || d > (k == 0 ? high : 0xBFu))
                break;
        }
        if (need > 0 && k == need) {
            out.append(text, i, j - i);
        } else {
            if (*validPrefix == std::string::npos)
                *validPrefix = i;
            out += "\xEF\xBF\xBD";
        }
        i = j;
    }
    if (*validPrefix == std::string::npos)
        *validPrefix = text.size();
    return out;
}

void checkRepair(const std::string &text, bool keepSurrogates, uint64_t seed)
{
    size_t validPrefix = 0;
    std::string expected = repairModel(text, keepSurrogates, &validPrefix);
    std::string whole = ktjson::tool::repairedUtf8(text, keepSurrogates);
    FUZZ_CHECK(whole == expected, "the repair of %zu bytes gives %zu bytes, expected %zu (surrogates %s)",
               text.size(), whole.size(), expected.size(), keepSurrogates ? "kept" : "replaced");
    size_t prefix = ktjson::tool::validUtf8Prefix(text, keepSurrogates);
    FUZZ_CHECK(prefix == validPrefix, "valid prefix %zu, expected %zu (surrogates %s)", prefix,
               validPrefix, keepSurrogates ? "kept" : "replaced");

    fuzz::Random random(seed);
    ktjson::tool::Utf8Repair repair(keepSurrogates);
    std::string pieces;
    size_t at = 0;
    do {
        size_t n = text.size() - at;
        if (n > 0 && random.chance(80))
            n = random.below(uint32_t(std::min<size_t>(n, 8)) + 1);  // empty pieces too
        bool last = at + n == text.size() && random.chance(70);
        repair.piece(std::string_view(text).substr(at, n), last,
                     [&](std::string_view part) { pieces.append(part); });
        at += n;
        if (last) {
            FUZZ_CHECK(repair.idle(), "the repair holds bytes after the last piece");
            break;
        }
        if (at == text.size()) {
            repair.piece(std::string_view(), true,
                         [&](std::string_view part) { pieces.append(part); });
            break;
        }
    } while (true);
    FUZZ_CHECK(pieces == expected, "the repair in pieces gives %zu bytes, whole %zu",
               pieces.size(), expected.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ByteSource control(data, std::min(size, kHeaderBytes));
    uint8_t depthByte = control.byte();
    uint32_t seed = control.u32();
    std::string text;
    if (size > kHeaderBytes)
        text.assign(reinterpret_cast<const char *>(data + kHeaderBytes), size - kHeaderBytes);

    uint32_t levels = depthByte < 250 ? 1 + depthByte % 40 : 1024;
    Framing whole = frame(text, levels, 0, seed);
    Framing bytes = frame(text, levels, 1, seed);
    Framing cut = frame(text, levels, 2, seed);
    FUZZ_CHECK(sameFraming(whole, bytes), "whole: %s\n  a byte at a time: %s",
               showFraming(whole).c_str(), showFraming(bytes).c_str());
    FUZZ_CHECK(sameFraming(whole, cut), "whole: %s\n  cut: %s", showFraming(whole).c_str(),
               showFraming(cut).c_str());

    checkRepair(text, false, seed);
    checkRepair(text, true, seed);
    return 0;
}
