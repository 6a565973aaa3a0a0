// ktjson stats: counts of values, the deepest nesting, the longest string
// and key, the byte count.
#include <cinttypes>
#include <vector>

#include "commands.hpp"

namespace ktjson::tool {

namespace {

// Totals over all top-level values: count() only adds to them or raises a maximum, so one object
// serves the whole run. The longest lengths are in bytes.
struct Counts {
    std::uint64_t objects = 0, arrays = 0, strings = 0, numbers = 0, booleans = 0, nulls = 0;
    std::uint64_t deepest = 0, longestString = 0, longestKey = 0;
};

// Counts one top-level value, its containers walked with a stack.
Visit count(Reader &reader, const Entry &value, Counts &counts)
{
    // The containers still open, outermost first; the last is the one being read. [1, [2]] brings
    // it to two entries, so deepest becomes 2, while a scalar alone leaves it at 0.
    std::vector<Entry> open;
    Entry entry = value;
    for (;;) {
        // An empty entry means the end of the innermost container or a fault, and only the
        // reader's state tells which, so it is asked before the pop. The value passed in must not
        // be empty, as nothing is open on the first turn.
        if (!entry) {
            if (!reader)
                return Visit::Stop;
            open.pop_back();
        } else {
            // The key whole, NUL bytes included.
            if (!open.empty() && open.back().isObject() && entry.key().size() > counts.longestKey)
                counts.longestKey = entry.key().size();
            switch (entry.type()) {
            case 'O': ++counts.objects; open.push_back(entry); break;
            case 'A': ++counts.arrays; open.push_back(entry); break;
            case 'S': {
                ++counts.strings;
                std::uint64_t length = 0;
                // The string arrives in pieces, so its length is known only after the call.
                if (!reader.tryString(entry, [&](std::string_view piece, bool) { length += piece.size(); }))
                    return Visit::Stop;
                if (length > counts.longestString)
                    counts.longestString = length;
                break;
            }
            case 'N': ++counts.numbers; break;
            case 'T': case 'F': ++counts.booleans; break;
            case '0': ++counts.nulls; break;
            default: break;
            }
            // Nesting counts containers, as --max-depth does.
            if (open.size() > counts.deepest)
                counts.deepest = open.size();
        }
        // Reached at once for a scalar, and for a container when its own end has popped it.
        if (open.empty())
            return Visit::Next;
        entry = reader.next(open.back());
    }
}

} // namespace

// Both callbacks share counts by reference: the first fills it, the second prints it with the
// run's byte count.
int runStats(const Options &options)
{
    Counts counts;
    auto visit = [&](Reader &reader, const Entry &value, Run &) { return count(reader, value, counts); };
    return runValues(options, 0, visit, [&](Run &run) {
        std::printf("objects: %" PRIu64 "\n"
                    "arrays: %" PRIu64 "\n"
                    "strings: %" PRIu64 "\n"
                    "numbers: %" PRIu64 "\n"
                    "booleans: %" PRIu64 "\n"
                    "nulls: %" PRIu64 "\n"
                    "deepest nesting: %" PRIu64 "\n"
                    "longest string: %" PRIu64 " bytes\n"
                    "longest key: %" PRIu64 " bytes\n"
                    "bytes: %" PRIu64 "\n",
                    counts.objects, counts.arrays, counts.strings, counts.numbers, counts.booleans,
                    counts.nulls, counts.deepest, counts.longestString, counts.longestKey,
                    run.bytesRead);
        return true;
    });
}

} // namespace ktjson::tool
