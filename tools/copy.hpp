// Copies values from a reader to a writer.
#ifndef KTJSON_TOOLS_COPY_HPP
#define KTJSON_TOOLS_COPY_HPP

#include <string>
#include <vector>

#include "ktjson.hpp"

namespace ktjson::tool {

class Copier {
public:
    Copier(Reader &in, Writer &out) : in_(in), out_(out) {}

    // Copies the value of entry (just returned by the reader) under key
    // (nullptr: none), containers whole. Nesting is walked with a stack of
    // open containers, never by recursion. Returns false once the writer
    // has failed; the copy stops there.
    bool copy(const Entry &entry, const char *key);
    // A member key reached the reader's key limit, so it may have been cut:
    // the copy stopped there rather than write a different key.
    bool keyCut() const { return keyCut_; }

private:
    // A scalar, or the opening of a container (pushed on open_).
    void copyOne(const Entry &entry, const char *key);

    Reader &in_;
    Writer &out_;
    std::vector<Entry> open_;
    std::string number_;
    bool keyCut_ = false;
};

} // namespace ktjson::tool

#endif
