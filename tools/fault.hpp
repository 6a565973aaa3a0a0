// The first fault of an input, as the reader (or the strict judge in front
// of it) states it: placed by line and column, with the byte offset beside
// them.
#ifndef KTJSON_TOOLS_FAULT_HPP
#define KTJSON_TOOLS_FAULT_HPP

#include <string>

#include "ktjson/reader.hpp"
#include "ktjson/writer.hpp"

namespace ktjson::tool {

struct Fault {
    bool found = false;
    // Not a malformed input: the reader's area could not hold what it
    // had to (an error, status 2, with the --area hint).
    bool limit = false;
    std::string message;
    std::string hint; // said after the byte offset
    Where place;
};

// The fault that stopped the reader (its error), or none.
Fault readerFault(const Reader &reader);

// The writer refused a value it was given (never a fault of the input the
// reader accepted): an error, status 2.
Fault writerFault(const Writer &writer);

// A fault stated by a judge: message at place.
Fault faultAt(std::string message, const Where &place);

// "NAME:LINE:COLUMN: message (byte N)", or "(byte N; hint)".
std::string describe(const std::string &name, const Fault &fault);

} // namespace ktjson::tool

#endif
