// The first fault of an input, wherever it was found: the validator (strict
// mode), the framer, or the reader during a walk. Messages place it by
// line and column, with the byte offset beside them.
#ifndef KTJSON_TOOLS_FAULT_HPP
#define KTJSON_TOOLS_FAULT_HPP

#include <cstdint>
#include <string>

#include "input.hpp"
#include "layer.hpp"

namespace ktjson::tool {

struct Fault {
    bool found = false;
    // Not a malformed input: the reader's area could not hold what it
    // had to (an error, status 2, with the --area hint).
    bool limit = false;
    std::string message;
    std::string hint; // said after the byte offset
    Place place;
};

// The hint of a key that the reader's area cannot keep whole.
extern const char kLongerKeysHint[];

// Looks at the reader's verdict, after any call that reads: the first
// fault it found (a value that cannot begin where it stands, a container
// closed by a byte other than its bracket, the end of the input inside a
// value, the depth limit, no room in the area, ...). Records it in fault,
// placed where the reader found it, and returns true once there is one.
bool readerFault(const Reader &reader, const InputSource &source, std::uint32_t maxDepth,
                 Fault &fault);

// The earliest of the validator's, the framer's and the reader's faults.
Fault firstFault(const InputSource &source, const Fault &reader);

// "NAME:LINE:COLUMN: message (byte N)", or "(byte N; hint)".
std::string describe(const std::string &name, const Fault &fault);

} // namespace ktjson::tool

#endif
