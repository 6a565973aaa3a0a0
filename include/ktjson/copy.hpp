/*
 * ktjson/copy.hpp: a value from a reader to a writer in one call.
 *
 * copy(reader, entry, writer) writes the value of entry (just given by
 * next()) whole: containers with their members and elements, keys whole
 * (NUL bytes included), strings in pieces however long, numbers as their
 * JSON text (digits kept, the dialect's forms in their JSON form). Nesting
 * is walked with a stack, never by recursion. It returns false when the
 * reader or the writer failed (with exceptions on, that call throws); the
 * copy stops there and the error is in reader.error() or writer.error().
 */
#ifndef KTJSON_COPY_HPP
#define KTJSON_COPY_HPP

#include <string_view>
#include <vector>

#include "reader.hpp"
#include "writer.hpp"

namespace ktjson {

// key: the member's key to write the value under, or nullptr.
inline bool copy(Reader &in, const Entry &value, Writer &out, const Key *key = nullptr)
{
    std::vector<Entry> open;
    auto one = [&](const Entry &entry, const Key *name) -> bool {
        switch (entry.type()) {
        case 'A':
        case 'O':
            open.push_back(entry);
            return entry.isArray() ? (name ? out.openArray(*name) : out.openArray())
                                   : (name ? out.openObject(*name) : out.openObject());
        case 'S': {
            bool first = true, ok = true;
            in.string(entry, [&](std::string_view piece, bool last) {
                ok = (first && name ? out.stringPiece(*name, piece, last) : out.stringPiece(piece, last)) && ok;
                first = false;
            });
            return in && ok;
        }
        case 'N': {
            // A JSON number's text is never empty: empty is the reported error.
            std::string_view text = in.numberText(entry);
            if (text.empty())
                return false;
            return name ? out.value(*name, NumberText{text}) : out.value(NumberText{text});
        }
        case 'T':
        case 'F': {
            bool flag = in.boolean(entry);
            return in && (name ? out.value(*name, flag) : out.value(flag));
        }
        case '0':
            in.null(entry);
            return in && (name ? out.null(*name) : out.null());
        default:
            return false;
        }
    };
    if (!one(value, key))
        return false;
    while (!open.empty()) {
        const Entry container = open.back();
        Entry child = in.next(container);
        if (!child) {
            if (!in)
                return false;
            if (!(container.isArray() ? out.closeArray() : out.closeObject()))
                return false;
            open.pop_back();
            continue;
        }
        if (container.isObject()) {
            const Key name(child.key());
            if (!one(child, &name))
                return false;
        } else if (!one(child, nullptr)) {
            return false;
        }
    }
    return true;
}

} // namespace ktjson

#endif /* KTJSON_COPY_HPP */
