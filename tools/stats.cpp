// ktjson stats: counts of values, the deepest nesting, the longest string
// and key, the byte count.
#include <cinttypes>
#include <vector>

#include "commands.hpp"

namespace ktjson::tool {

namespace {

struct Counts {
    std::uint64_t objects = 0, arrays = 0, strings = 0, numbers = 0, booleans = 0, nulls = 0;
    std::uint64_t deepest = 0, longestString = 0, longestKey = 0;
};

// Walks one top-level value and the rest of its document. false: the
// reader met a fault (in fault).
bool walk(Reader &reader, const Entry &value, const InputSource &source, const Options &options,
          Counts &counts, Fault &fault)
{
    std::vector<Entry> open;
    Entry entry = value;
    for (;;) {
        if (readerFault(reader, source, options.maxDepth, fault))
            return false;
        if (!entry) {
            if (open.empty())
                return true;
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
                reader.string([&](std::string_view piece, bool) { length += piece.size(); });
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
        // At the top level the reader takes the value and sees what
        // follows it: the end of its document, or a fault.
        entry = open.empty() ? reader.next() : reader.next(open.back());
    }
}

} // namespace

int runStats(const Options &options)
{
    Input input;
    std::string error;
    if (!input.open(inputName(options, 0), options.progress, valueMode(options), error)) {
        complain(error);
        return kFailure;
    }
    Counts counts;
    Fault fault;
    InputSource &source = input.source();
    while (source.nextValue()) {
        Reader reader(source, readerOptions(options));
        if (!reader)
            return readerRefused(options);
        Entry value = reader.next();
        if (readerFault(reader, source, options.maxDepth, fault) || !value ||
            !walk(reader, value, source, options, counts, fault)) {
            source.stop();
            break;
        }
    }
    FileSink sink(stdout);
    int status = conclude(input, sink, true, std::string(), fault);
    if (status != kOk)
        return status;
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
                source.offsetOf(source.delivered()));
    return outputOk(sink) ? kOk : kFailure;
}

} // namespace ktjson::tool
