// Makes text valid UTF-8 (RFC 3629): each maximal part of an ill-formed
// sequence (an overlong form, an encoded surrogate, a code point beyond
// U+10FFFF, a stray or missing continuation byte) becomes U+FFFD. Text
// comes in pieces, and a character cut between two pieces is kept whole.
//
// keepSurrogates: an encoded surrogate (ED A0..BF 80..BF) counts as a
// character and is kept. The reader decodes an escaped surrogate without
// its partner to these bytes, and the writer writes them back as that
// escape, so text on its way to the writer keeps them; text printed as it
// is (get --raw) does not.
#ifndef KTJSON_TOOLS_UTF8_HPP
#define KTJSON_TOOLS_UTF8_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace ktjson::tool {

class Utf8Repair {
public:
    using Out = std::function<void(std::string_view)>;
    explicit Utf8Repair(bool keepSurrogates = false) : keepSurrogates_(keepSurrogates) {}
    // Passes on the valid text of piece through out, in one or more parts
    // that never cut a character; last: the text ends with this piece. A
    // part stays valid until this call returns.
    void piece(std::string_view piece, bool last, const Out &out);
    // Nothing is held back from an earlier piece.
    bool idle() const { return heldCount_ == 0; }

private:
    unsigned char held_[4] = {0, 0, 0, 0};
    unsigned char done_[4] = {0, 0, 0, 0};
    std::size_t heldCount_ = 0;
    std::size_t need_ = 0;     // continuation bytes still wanted
    unsigned char low_ = 0x80; // the range of the next one
    unsigned char high_ = 0xBF;
    bool keepSurrogates_;
};

// The whole text repaired; the same text when it is valid already.
std::string repairedUtf8(std::string_view text, bool keepSurrogates = false);

// The length of the longest prefix of text that is valid UTF-8 and ends
// between two characters (all of it for valid text).
std::size_t validUtf8Prefix(std::string_view text, bool keepSurrogates = false);

} // namespace ktjson::tool

#endif
