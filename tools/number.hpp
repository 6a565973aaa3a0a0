// A number's JSON form, as the reader's library decides it.
#ifndef KTJSON_TOOLS_NUMBER_HPP
#define KTJSON_TOOLS_NUMBER_HPP

#include <cstdint>
#include <string>
#include <string_view>

namespace ktjson::tool {

// text: what the reader consumed after a '-' it took itself (negative).
// Returns the kind KTRNumberJson gives; form is then the JSON text (whole
// however long) for KTR_NUMBER_JSON, else "inf", "nan" or nothing. form
// lies in buffer, which only grows.
std::int32_t jsonNumber(std::string_view text, bool negative, std::string &buffer,
                        std::string_view &form);

} // namespace ktjson::tool

#endif
