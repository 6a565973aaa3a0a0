// simdjson On-Demand over the whole document in memory: the in-memory
// reference, with every value read like the streaming readers read it.
#include "walk.h"

#include <cstring>

#include <simdjson.h>

namespace {

namespace od = simdjson::ondemand;

// Counts a document's values with simdjson's On-Demand API, which parses values as the caller
// reaches them. WalkValue recurses through the whole document and SkipSimdjson visits only the top
// level. Both use this one parser, whose buffers are reused, so one document must be done with
// before the next iterate call and the walks must not run at the same time. Errors thrown as
// simdjson_error become ok = false. ScanMemchr uses no parser.
od::parser &Parser() {
    static od::parser parser;
    return parser;
}

// A template because the root is a document and the children are values, two types with the same
// accessors. The recursion is as deep as the document's nesting.
template <typename V>
void WalkValue(V &&value, WalkStats &s) {
    switch (od::json_type(value.type())) {
    case od::json_type::array:
        s.containers++;
        for (auto child : value.get_array()) WalkValue(child.value(), s);
        break;
    case od::json_type::object:
        s.containers++;
        for (auto field : value.get_object()) {
            // The key has to be read before the value, since On-Demand only moves forward through
            // the text. The view points into the parser's own buffer, and only its size is kept.
            std::string_view key = field.unescaped_key();
            s.keys++;
            s.keyBytes += key.size();
            WalkValue(field.value(), s);
        }
        break;
    case od::json_type::number:
        s.numbers++;
        // get_double takes integers too, so 7 adds 7.0 and no separate integer case is needed.
        s.numberSum += double(value.get_double());
        break;
    case od::json_type::string:
        s.strings++;
        s.stringBytes += std::string_view(value.get_string()).size();
        break;
    case od::json_type::boolean:
        (bool(value.get_bool()) ? s.trues : s.falses)++;
        break;
    case od::json_type::null:
        if (value.is_null()) s.nulls++;
        break;
    }
}

}  // namespace

WalkStats WalkSimdjson(const Input &input) {
    WalkStats s;
    try {
        // simdjson may read past the end of the text, so the third argument states a capacity that
        // includes the padding. The caller must really provide those bytes, as padded_string does.
        od::document doc = Parser().iterate(input.text, input.size, input.size + simdjson::SIMDJSON_PADDING);
        WalkValue(doc, s);
    } catch (const simdjson::simdjson_error &) {
        s.ok = false;
    }
    return s;
}

WalkStats SkipSimdjson(const Input &input) {
    WalkStats s;
    try {
        od::document doc = Parser().iterate(input.text, input.size, input.size + simdjson::SIMDJSON_PADDING);
        switch (od::json_type(doc.type())) {
        case od::json_type::array:
            // The child is never read; stepping to the next one makes On-Demand skip over its
            // contents.
            for (auto child : doc.get_array()) {
                (void)child;
                s.containers++;
            }
            break;
        case od::json_type::object:
            for (auto field : doc.get_object()) {
                std::string_view key = field.unescaped_key();
                s.containers++;
                s.keys++;
                s.keyBytes += key.size();
            }
            break;
        // A scalar at the root has no members, so the counts stay zero.
        default:
            break;
        }
    } catch (const simdjson::simdjson_error &) {
        s.ok = false;
    }
    return s;
}

// Not a parser: one memchr over the bytes in memory, the ceiling for
// anything that looks at every byte.
WalkStats ScanMemchr(const Input &input) {
    WalkStats s;
    // The scan covers the whole text only if the byte is absent; a hit ends the search and clears
    // ok.
    if (std::memchr(input.text, 0x01, input.size)) s.ok = false;
    return s;
}
