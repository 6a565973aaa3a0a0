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
    std::string message;
    Place place;
};

// Looks at the reader after a call of next() that returned entry (an empty
// entry at the end of a container or of the top level): a member value that
// cannot be read, a container closed by a byte other than its bracket (a
// missing comma, a non-string key, the end of the input), the depth limit.
// Records the first such fault in fault and returns true once there is one.
bool readerFault(const Reader &reader, const Entry &entry, const InputSource &source,
                 std::uint32_t maxDepth, Fault &fault);

// The earliest of the validator's, the framer's and the reader's faults.
Fault firstFault(const InputSource &source, const Fault &reader);

// "NAME:LINE:COLUMN: message (byte N)".
std::string describe(const std::string &name, const Fault &fault);

} // namespace ktjson::tool

#endif
