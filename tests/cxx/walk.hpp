// A whole walk written out as text, for comparing walks: containers as
// [..] and {..}, members as key:value, strings quoted, numbers as their
// JSON text, then "!" and the error code when the walk stopped on one.
#ifndef KTJSON_TESTS_CXX_WALK_HPP
#define KTJSON_TESTS_CXX_WALK_HPP

#include <functional>
#include <optional>
#include <string>

#include "ktjson.hpp"

namespace walktest {

// Runs before the walk reads an entry (numbered from 1 in document order).
// A text it returns stands for the value, which it then must have read.
using Hook = std::function<std::optional<std::string>(ktjson::Reader &, const ktjson::Entry &, int)>;

inline void dumpValue(ktjson::Reader &reader, const ktjson::Entry &entry, std::string &out, int &index,
                      const Hook &hook)
{
    ++index;
    if (hook) {
        if (std::optional<std::string> text = hook(reader, entry, index)) {
            out += *text;
            return;
        }
    }
    switch (entry.type()) {
    case 'A': {
        out += '[';
        bool first = true;
        for (ktjson::Entry element : reader.elements(entry)) {
            if (!first)
                out += ',';
            first = false;
            dumpValue(reader, element, out, index, hook);
        }
        out += ']';
        break;
    }
    case 'O': {
        out += '{';
        bool first = true;
        for (ktjson::Entry member : reader.members(entry)) {
            if (!first)
                out += ',';
            first = false;
            out += std::string(member.key()) + ':';
            dumpValue(reader, member, out, index, hook);
        }
        out += '}';
        break;
    }
    case 'S': out += '"' + reader.string(entry) + '"'; break;
    case 'N': out += std::string(reader.numberText(entry)); break;
    case 'T':
    case 'F': out += reader.boolean(entry) ? "true" : "false"; break;
    case '0': reader.null(entry); out += "null"; break;
    }
}

// The walk of every top-level value, then finish().
inline std::string dump(ktjson::Reader &reader, const Hook &hook = {})
{
    std::string out;
    int index = 0;
    try {
        bool first = true;
        while (ktjson::Entry value = reader.next()) {
            if (!first)
                out += ' ';
            first = false;
            dumpValue(reader, value, out, index, hook);
        }
        reader.finish();
    } catch (const ktjson::Error &error) {
        out += "!" + error.error_code().message();
    }
    return out;
}

inline std::string dump(const std::string &json, ktjson::ReaderOptions options = {}, const Hook &hook = {})
{
    ktjson::StringSource source(json);
    ktjson::Reader reader(source, options);
    return dump(reader, hook);
}

} // namespace walktest

#endif
