// Path expressions of `ktjson get`: .name, ["key"], [N] and [] steps.
#ifndef KTJSON_TOOLS_PATH_HPP
#define KTJSON_TOOLS_PATH_HPP

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ktjson::tool {

struct PathStep {
    enum Kind { Key, Index, Every };
    Kind kind = Key;
    std::string key;         // Key: the member's name, decoded
    std::uint64_t index = 0; // Index: the element's position, from 0
};

struct Path {
    std::vector<PathStep> steps; // empty: the whole value
    // No [] step: the path selects at most one value per document.
    bool single() const;
};

// Parses text into path; on failure returns false and sets error to a
// short reason.
bool parsePath(std::string_view text, Path &path, std::string &error);

} // namespace ktjson::tool

#endif
