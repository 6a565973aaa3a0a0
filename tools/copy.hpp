// Copies values from a reader to a writer.
#ifndef KTJSON_TOOLS_COPY_HPP
#define KTJSON_TOOLS_COPY_HPP

#include <string>
#include <string_view>
#include <vector>

#include "fault.hpp"
#include "ktjson/reader.hpp"
#include "ktjson/writer.hpp"
#include "utf8.hpp"

namespace ktjson::tool {

struct CopyOptions {
    bool keepBytes = false; // strings keep bytes that are not UTF-8 (the writer's \x form)
};

class Copier {
public:
    Copier(Reader &in, Writer &out, const CopyOptions &options) : in_(in), out_(out), options_(options) {}

    // Copies the value of entry (just returned by the reader), containers
    // whole, members with their keys whole. Nesting is walked with a stack
    // of open containers, never by recursion. Returns false once the writer
    // has failed or the input has a fault (fault()); the copy stops there,
    // and what was written of the value stays open.
    bool copy(const Entry &entry);
    const Fault &fault() const { return fault_; }

private:
    // A scalar, or the opening of a container (pushed on open_), under key
    // (nullptr: none). false when the copy must stop.
    bool copyOne(const Entry &entry, const Key *key);
    bool copyString(const Entry &entry, const Key *key);
    bool copyNumber(const Entry &entry, const Key *key);
    // The reader's fault, when it has one.
    bool faulted();

    Reader &in_;
    Writer &out_;
    CopyOptions options_;
    std::vector<Entry> open_;
    std::string key_;
    Utf8Repair repair_{true}; // text goes to the writer: surrogates kept
    Fault fault_;
};

} // namespace ktjson::tool

#endif
