// Runs the validator over a text delivered in chunks of a chosen size.
#ifndef KTJSON_TESTS_VALIDATE_SUPPORT_H
#define KTJSON_TESTS_VALIDATE_SUPPORT_H

#include <cstdint>
#include <string>

#include "ktvalid.h"

namespace validate_test {

struct Outcome {
    int32_t status = 0;
    std::string message;
    uint64_t offset = 0;
    uint64_t line = 0;
    uint64_t column = 0;
    uint64_t values = 0;
    uint64_t valueEnd = 0;
    std::string delivered;     // what the validator's reads passed on
    int sourceCallsAfterStop = 0; // source calls after it reported a fault or the end
};

// chunk 0: the source delivers everything it is offered at once.
// capacity: what the consumer offers per read.
Outcome Validate(const std::string &text, uint32_t flags = 0, uint32_t maxDepth = 0,
            uint32_t chunk = 0, uint32_t capacity = 4096);

// A readable form of a text for failure messages.
std::string Show(const std::string &text);

} // namespace validate_test

#endif
