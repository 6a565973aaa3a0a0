/*
 * Gets a number's JSON form by calling KTRNumberJson on the caller's buffer, at most twice, and
 * returns a view into it. The view holds only until the buffer is next used.
 */
#include "number.hpp"

#include "ktpull.h"

namespace ktjson::tool {

std::int32_t jsonNumber(std::string_view text, bool negative, std::string &buffer,
                        std::string_view &form)
{
    // Room for the usual form at once; a longer one is asked for again.
    if (buffer.size() < text.size() + 32)
        buffer.resize(text.size() + 32);
    const auto length = static_cast<std::uint32_t>(text.size());
    std::uint32_t written = 0;
    std::int32_t kind = KTRNumberJson(text.data(), length, negative, buffer.data(),
                                      static_cast<std::uint32_t>(buffer.size()), &written, nullptr);
    // A count that reaches the size means the form did not fit: with 42 bytes and 50 written, the
    // buffer grows to 51.
    if (written >= buffer.size()) {
        buffer.resize(static_cast<std::size_t>(written) + 1);
        kind = KTRNumberJson(text.data(), length, negative, buffer.data(),
                             static_cast<std::uint32_t>(buffer.size()), &written, nullptr);
    }
    form = std::string_view(buffer.data(), written);
    return kind;
}

} // namespace ktjson::tool
