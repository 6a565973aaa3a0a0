// The shared dialect vectors (dialect_vectors.json beside this file): the
// table's cases as the C++ tests of the hosts read them, parsed by the C++
// layer's own strict reader. KTJSON_DIALECT_VECTORS names the file.
#ifndef KTJSON_TESTS_DATA_DIALECT_VECTORS_HPP
#define KTJSON_TESTS_DATA_DIALECT_VECTORS_HPP

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ktjson/reader.hpp"

namespace dialectvectors {

struct Vector {
    std::string rule;
    std::string input;
    bool hasJson = false;
    std::string json;         // one compact value per line
    std::string fault;        // or the first fault's kind ...
    std::uint64_t offset = 0; // ... and its byte
    std::string value;        // what a number without a JSON form reads as
    std::uint32_t maxDepth = 0;
    std::map<std::string, std::string> known; // host -> why it differs today
};

inline std::string fromHex(const std::string &hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

inline std::vector<Vector> loadVectors()
{
    std::vector<Vector> vectors;
    std::FILE *file = std::fopen(KTJSON_DIALECT_VECTORS, "rb");
    if (file == nullptr) {
        ADD_FAILURE() << "cannot open " << KTJSON_DIALECT_VECTORS;
        return vectors;
    }
    ktjson::FileSource source(file);
    ktjson::Reader reader(source);
    ktjson::Entry cases = reader.find(reader.next(), "cases");
    for (ktjson::Entry item : reader.elements(cases)) {
        Vector v;
        for (ktjson::Entry field : reader.members(item)) {
            std::string_view key = field.key();
            if (key == "rule") v.rule = reader.string(field);
            else if (key == "input") v.input = reader.string(field);
            else if (key == "input_hex") v.input = fromHex(reader.string(field));
            else if (key == "json") v.json = reader.string(field), v.hasJson = true;
            else if (key == "fault") v.fault = reader.string(field);
            else if (key == "offset") v.offset = reader.integer<std::uint64_t>(field);
            else if (key == "value") v.value = reader.string(field);
            else if (key == "max_depth") v.maxDepth = reader.integer<std::uint32_t>(field);
            else if (key == "known")
                for (ktjson::Entry host : reader.members(field))
                    v.known[host.ownedKey()] = reader.string(host);
        }
        vectors.push_back(std::move(v));
    }
    reader.finish();
    std::fclose(file);
    return vectors;
}

} // namespace dialectvectors

#endif
