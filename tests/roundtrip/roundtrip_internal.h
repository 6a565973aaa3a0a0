// What the round-trip files share: the calls the write callback must see,
// and a printable form of bytes for messages.
#ifndef KTJSON_ROUNDTRIP_INTERNAL_H
#define KTJSON_ROUNDTRIP_INTERNAL_H

#include <cstdint>
#include <string>
#include <vector>

#include "roundtrip_model.h"

namespace roundtrip {

// Bytes between single quotes, with anything unprintable as \xNN.
std::string quoted(const std::string &bytes);

struct Call {
    std::string data;
    uint32_t take;
};

struct SinkChoice {
    bool partial;
    uint64_t state;
    // A drain, or an unbuffered write, that takes nothing fails the
    // document; a buffered direct write may take nothing.
    uint32_t take(bool drain, uint32_t length)
    {
        if (!partial || length == 0)
            return length;
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        uint32_t r = uint32_t(state >> 33);
        return drain ? 1 + r % length : r % (length + 1);
    }
};

// The pieces the writer hands to its buffer for doc (one per write); error
// receives a description when a value cannot be written as the rules say.
std::vector<std::string> expectedPieces(const Document &doc, bool pretty, std::string *error);

// What the buffer rules make of those pieces with a sink whose amounts come
// from sink (a record of recordSize bytes; 52 or less is unbuffered).
std::vector<Call> bufferCalls(const std::vector<std::string> &pieces, uint32_t recordSize,
                              SinkChoice sink);

} // namespace roundtrip

#endif
