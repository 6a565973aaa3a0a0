// Path expressions of `ktjson get`: a subset of jq's syntax with jq's
// meaning. Paths separated by ',', each `.` followed by steps: `.name`,
// `."key"`, `["key"]`, `[N]`, `[-N]`, `[]`, any of them followed by `?`.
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
    std::string key;        // Key: the member's name, decoded
    std::int64_t index = 0; // Index: from 0, or from the end when negative (-1 the last)
    bool optional = false;  // `?`: the step's errors give no answer instead
};

struct Path {
    // One list of steps per path between commas; an empty list is the
    // whole value.
    std::vector<std::vector<PathStep>> alternatives;
};

// Parses text into path. Text outside the subset gives false with column
// set to the 1-based byte column where it begins.
bool parsePath(std::string_view text, Path &path, std::size_t &column);

} // namespace ktjson::tool

#endif
