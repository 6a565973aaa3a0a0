// The shared dialect vectors (tests/data/dialect_vectors.json), read by the
// C++ layer with strict = false: each case whole and in pieces of 1 to 7
// bytes, under three block sizes, must give what the table says, the same
// every way (a case known to differ here: the same every way as it reads
// whole). The Python package's and the tool's tests read the same table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dialect_vectors.hpp"
#include "ktjson.hpp"

namespace {

using namespace ktjson;

using dialectvectors::Vector;
using dialectvectors::loadVectors;

// Delivers its text in pieces of the given sizes, in turn.
class Pieces : public Source {
public:
    Pieces(const std::string &text, std::vector<std::size_t> sizes) : text_(text), sizes_(std::move(sizes)) {}

protected:
    std::size_t read(char *destination, std::size_t capacity) override
    {
        std::size_t n = std::min({sizes_[turn_++ % sizes_.size()], capacity, text_.size() - at_});
        std::memcpy(destination, text_.data() + at_, n);
        at_ += n;
        return n;
    }

private:
    const std::string &text_;
    std::vector<std::size_t> sizes_;
    std::size_t turn_ = 0, at_ = 0;
};

// One way of writing every value, for the walk of the input and of the
// expected JSON alike: strings and keys byte for byte with JSON's escapes,
// numbers as their JSON text, a double without one as Infinity, -Infinity
// or NaN.
void quote(const std::string &text, std::string &out)
{
    out += '"';
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

struct Walk {
    std::set<int> asDouble; // the numbers (from 1, in document order) read with number()
    int numbers = 0;
    int refused = 0;        // the number that had no JSON text
};

void write(Reader &reader, const Entry &entry, Walk &walk, std::string &out)
{
    switch (entry.type()) {
    case 'A':
    case 'O': {
        out += entry.isArray() ? '[' : '{';
        bool first = true;
        for (Entry child : entry.isArray() ? reader.elements(entry) : reader.members(entry)) {
            if (!first)
                out += ',';
            first = false;
            if (entry.isObject()) {
                quote(child.ownedKey(), out);
                out += ':';
            }
            write(reader, child, walk, out);
        }
        out += entry.isArray() ? ']' : '}';
        break;
    }
    case 'S': quote(reader.string(entry), out); break;
    case 'N': {
        int at = ++walk.numbers;
        walk.refused = at;
        if (walk.asDouble.count(at) != 0) {
            double d = reader.number(entry);
            out += std::isnan(d) ? "NaN" : d < 0 ? "-Infinity" : "Infinity";
        } else {
            out += reader.numberText(entry);
        }
        walk.refused = 0;
        break;
    }
    case 'T':
    case 'F': out += reader.boolean(entry) ? "true" : "false"; break;
    default: reader.null(entry); out += "null"; break;
    }
}

// Every top-level value, one per line; the error that ended the walk, if one did.
std::string walkAll(Source &source, const ReaderOptions &options, Walk &walk, Error &error)
{
    walk.numbers = walk.refused = 0;
    std::string out;
    try {
        Reader reader(source, options);
        bool first = true;
        while (Entry value = reader.next()) {
            if (!first)
                out += '\n';
            first = false;
            write(reader, value, walk, out);
        }
        reader.finish();
    } catch (const Error &e) {
        error = e;
    }
    return out;
}

std::string kindOf(const Error &error)
{
    switch (error.code()) {
    case errc::malformed: return "malformed";
    case errc::trailing_input: return "trailing";
    case errc::truncated: return "truncated";
    case errc::too_deep: return "too_deep";
    case errc::no_room: return "no_room";
    default: return std::string("error ") + error.what();
    }
}

using MakeSource = std::function<std::unique_ptr<Source>()>;

// What the layer makes of the input, in the words of the table: the values,
// or the first fault and its byte; for a number without JSON text, read
// again with number() to tell an infinity or a not-a-number (and what the
// whole reads as with it) from a text that is no number.
std::string outcome(const MakeSource &make, const ReaderOptions &options)
{
    Walk walk;
    Error first;
    std::string values = walkAll(*make(), options, walk, first);
    if (!first)
        return values;
    std::string at = " at " + std::to_string(first.where().offset);
    if (first.code() != errc::not_json_number)
        return kindOf(first) + at;
    for (;;) {
        if (walk.refused == 0 || walk.asDouble.count(walk.refused) != 0)
            return "no_number" + at;
        walk.asDouble.insert(walk.refused);
        Error again;
        std::string read = walkAll(*make(), options, walk, again);
        if (!again)
            return "no_json_form" + at + " reads as " + read;
        if (again.code() != errc::not_json_number)
            return "no_json_form" + at + ", then " + kindOf(again);
    }
}

// What the table says, in the same words: its JSON read by the strict
// reader and written as the walk writes.
std::string expected(const Vector &v)
{
    if (!v.hasJson)
        return v.fault + " at " + std::to_string(v.offset) + (v.value.empty() ? "" : " reads as " + v.value);
    std::string out;
    std::size_t from = 0;
    while (!v.json.empty() && from <= v.json.size()) {
        std::size_t end = std::min(v.json.find('\n', from), v.json.size());
        StringSource line(v.json.substr(from, end - from));
        Walk walk;
        Error error;
        std::string value = walkAll(line, ReaderOptions(), walk, error);
        EXPECT_FALSE(error) << v.rule << ": the table's JSON " << error.what();
        out += (from == 0 ? "" : "\n") + value;
        from = end + 1;
    }
    return out;
}

TEST(cxxDialectVectors, EveryCaseReadsAsTheTableSaysWholeAndInPieces)
{
    std::vector<Vector> vectors = loadVectors();
    ASSERT_GE(vectors.size(), 40u);
    int known = 0;
    for (const Vector &v : vectors) {
        SCOPED_TRACE(v.rule);
        std::vector<std::pair<std::string, MakeSource>> sources = {
            {"whole", [&] { return std::unique_ptr<Source>(new MemorySource(v.input)); }},
            {"pieces of 1 7 2 6 3 5 4",
             [&] { return std::unique_ptr<Source>(new Pieces(v.input, {1, 7, 2, 6, 3, 5, 4})); }},
        };
        for (std::size_t step = 1; step <= 7; ++step)
            sources.push_back({"pieces of " + std::to_string(step),
                               [&v, step] { return std::unique_ptr<Source>(new Pieces(v.input, {step})); }});
        ReaderOptions options;
        options.strict = false;
        if (v.maxDepth != 0)
            options.maxDepth = v.maxDepth;
        // A case this layer does not meet today is still read the same every way.
        auto cxxKnown = v.known.find("cxx");
        std::string want = expected(v);
        if (cxxKnown != v.known.end()) {
            ++known;
            std::string got = outcome(sources[0].second, options);
            std::string here = got == want ? "now as the table has it: the entry can go" : "here " + got;
            std::printf("[ known    ] %s: %s (%s)\n", v.rule.c_str(), cxxKnown->second.c_str(), here.c_str());
            want = got;
        }
        for (std::uint32_t block : {0u, 512u, 65536u}) {
            options.blockSize = block;
            for (const auto &source : sources)
                EXPECT_EQ(outcome(source.second, options), want)
                    << "block " << block << ", " << source.first;
        }
    }
    std::printf("%zu cases, %d known to differ here\n", vectors.size(), known);
}

} // namespace
