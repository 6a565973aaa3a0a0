// Fuzz target for the tool's UTF-8 repair of text that comes in pieces.
// The first bytes choose a seed for the cuts (the first of them is left
// over from an earlier layout and ignored, so stored inputs keep their
// cuts); the rest is the input. Checked on every input:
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

#include "fuzz_support.h"
#include "utf8.hpp"

namespace {

constexpr size_t kHeaderBytes = 5;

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
    control.byte();
    uint32_t seed = control.u32();
    std::string text;
    if (size > kHeaderBytes)
        text.assign(reinterpret_cast<const char *>(data + kHeaderBytes), size - kHeaderBytes);

    checkRepair(text, false, seed);
    checkRepair(text, true, seed);
    return 0;
}
