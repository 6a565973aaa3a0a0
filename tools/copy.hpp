// Copies values from a reader to a writer.
#ifndef KTJSON_TOOLS_COPY_HPP
#define KTJSON_TOOLS_COPY_HPP

#include <string>
#include <string_view>
#include <vector>

#include "fault.hpp"
#include "input.hpp"
#include "layer.hpp"
#include "utf8.hpp"

namespace ktjson::tool {

struct CopyOptions {
    bool keepBytes = false;     // strings keep bytes that are not UTF-8 (the writer's \x form)
    std::uint32_t maxDepth = 0; // for messages
};

class Copier {
public:
    Copier(Reader &in, Writer &out, const InputSource &source, const CopyOptions &options)
        : in_(in), out_(out), source_(source), options_(options) {}

    // Copies the value of entry (just returned by the reader) under key
    // (nullptr: none), containers whole; members keep their keys whole. Nesting is walked with a stack of
    // open containers, never by recursion. Returns false once the writer
    // has failed, a key was cut or the reader met a fault; the copy stops
    // there.
    bool copy(const Entry &entry, const char *key);
    // A member key reached the reader's key limit, so it may have been cut:
    // the copy stopped there rather than write a different key.
    bool keyCut() const { return keyCut_; }
    // A string ended with the input: the copy stopped inside it.
    bool cutShort() const { return cutShort_; }
    // What the reader met that the dialect cannot read.
    const Fault &fault() const { return fault_; }

private:
    // A scalar, or the opening of a container (pushed on open_), under key
    // (nullptr: none), which may hold NUL bytes.
    void copyOne(const Entry &entry, const std::string_view *key);
    // The string being read ended with the input, or the reader could not
    // hold the rest of it: cut short.
    bool cut() const;
    // The reader has met a fault (recorded in fault_).
    bool stopped();

    Reader &in_;
    Writer &out_;
    const InputSource &source_;
    CopyOptions options_;
    std::vector<Entry> open_;
    std::string number_;
    std::string key_;
    Utf8Repair repair_{true}; // text goes to the writer: surrogates kept
    bool keyCut_ = false;
    bool cutShort_ = false;
    Fault fault_;
};

} // namespace ktjson::tool

#endif
