// Boost.JSON's basic_parser fed 64 KiB pieces of the file: strings and
// keys arrive in parts, numbers already converted.
#include "walk.h"

#include <cstdio>
#include <memory>

#include <boost/json/basic_parser_impl.hpp>

namespace {

namespace json = boost::json;

// Counts a document's values with Boost.JSON's push parser. Walk feeds the file to basic_parser
// piece by piece, and the parser calls this handler, which builds no tree and only adds to its
// WalkStats. The two public walks differ just in the UTF-8 option. A file that does not open or a
// parse error clears ok, and the counts reached by then are still returned.
struct Handler {
    // The parser takes its size limits from the handler. The largest size_t in each means that no
    // real document runs into them.
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);

    WalkStats s;

    // Returning true from a callback tells the parser to go on; false would stop it.
    bool on_document_begin(json::error_code &) { return true; }
    bool on_document_end(json::error_code &) { return true; }
    bool on_array_begin(json::error_code &) { s.containers++; return true; }
    bool on_array_end(std::size_t, json::error_code &) { return true; }
    bool on_object_begin(json::error_code &) { s.containers++; return true; }
    bool on_object_end(std::size_t, json::error_code &) { return true; }
    bool on_string_part(json::string_view, std::size_t, json::error_code &) { return true; }
    // The view holds only the last part, but n is the length of the whole string. One that arrives
    // as 10 and then 5 bytes adds 15 here, so on_string_part must not count anything.
    bool on_string(json::string_view, std::size_t n, json::error_code &) {
        s.strings++;
        s.stringBytes += n;
        return true;
    }
    bool on_key_part(json::string_view, std::size_t, json::error_code &) { return true; }
    bool on_key(json::string_view, std::size_t n, json::error_code &) {
        s.keys++;
        s.keyBytes += n;
        return true;
    }
    bool on_number_part(json::string_view, json::error_code &) { return true; }
    // All three number callbacks end in a double, so an integer beyond 2^53 may be rounded before
    // it is summed.
    bool on_int64(int64_t i, json::string_view, json::error_code &) { return Number(double(i)); }
    bool on_uint64(uint64_t u, json::string_view, json::error_code &) { return Number(double(u)); }
    bool on_double(double d, json::string_view, json::error_code &) { return Number(d); }
    bool on_bool(bool b, json::error_code &) {
        (b ? s.trues : s.falses)++;
        return true;
    }
    bool on_null(json::error_code &) { s.nulls++; return true; }
    bool on_comment_part(json::string_view, json::error_code &) { return true; }
    bool on_comment(json::string_view, json::error_code &) { return true; }

    bool Number(double d) {
        s.numbers++;
        s.numberSum += d;
        return true;
    }
};

json::parse_options Options(bool checkUtf8) {
    json::parse_options options;
    // Deeper nesting is a parse error. The limit equals kMaxDepth in the ktpull walk.
    options.max_depth = 1024;
    options.allow_invalid_utf8 = !checkUtf8;
    return options;
}

WalkStats Walk(const Input &input, bool checkUtf8) {
    json::basic_parser<Handler> parser(Options(checkUtf8));
    FILE *file = std::fopen(input.path.c_str(), "rb");
    if (!file) {
        parser.handler().s.ok = false;
        return parser.handler().s;
    }
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    json::error_code ec;
    size_t n;
    // Passing true says that more input may follow, so a token cut at the edge of a piece is
    // continued by the next one.
    while (!ec && (n = std::fread(buffer.get(), 1, kChunk, file)) > 0)
        parser.write_some(true, buffer.get(), n, ec);
    // Ends the input. Only now can the parser finish a number that closes the document, such as a
    // lone 12, or report a document that was cut short.
    if (!ec) parser.write_some(false, nullptr, 0, ec);
    std::fclose(file);
    WalkStats s = parser.handler().s;
    if (ec) s.ok = false;
    return s;
}

}  // namespace

// Boost's defaults: strings are checked to be UTF-8.
WalkStats WalkBoost(const Input &input) { return Walk(input, true); }

// Without the UTF-8 check, which ktpull, RapidJSON (by default) and yajl
// (as configured here) do not make either.
WalkStats WalkBoostNoUtf8(const Input &input) { return Walk(input, false); }
