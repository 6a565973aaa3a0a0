// ktjson check: judge each input. By default every byte is judged against
// RFC 8259 (one JSON text, or with --lines a stream of them) and no reader
// is needed; --lenient walks each value in the reader's dialect instead.
#include <vector>

#include "commands.hpp"

namespace ktjson::tool {

namespace {

// Walks everything, reading no value: the reader skips what it is not
// asked for. Containers are kept on a stack, not walked by recursion.
void walk(Reader &reader, const InputSource &source, const Options &options, Fault &fault)
{
    std::vector<Entry> open;
    for (;;) {
        Entry entry = open.empty() ? reader.next() : reader.next(open.back());
        if (readerFault(reader, source, options.maxDepth, fault))
            return;
        if (!entry) {
            if (open.empty())
                return;
            open.pop_back();
        } else if (entry.isContainer()) {
            open.push_back(entry);
        }
    }
}

// The whole input in the dialect, value by value. false: the reader could
// not be opened.
bool walkLenient(Input &input, const Options &options, Fault &fault)
{
    InputSource &source = input.source();
    while (source.nextValue()) {
        ReaderOptions settings = readerOptions(options);
        settings.maxKeyLength = 0; // keys are not looked at
        Reader reader(source, settings);
        if (!reader)
            return false;
        Entry value = reader.next();
        if (readerFault(reader, source, options.maxDepth, fault) || !value) {
            source.stop();
            return true;
        }
        // The value's own entry: walk it like a container's children.
        if (value.isContainer()) {
            std::vector<Entry> open{value};
            while (!open.empty()) {
                Entry entry = reader.next(open.back());
                if (readerFault(reader, source, options.maxDepth, fault)) {
                    source.stop();
                    return true;
                }
                if (!entry)
                    open.pop_back();
                else if (entry.isContainer())
                    open.push_back(entry);
            }
        }
        walk(reader, source, options, fault);
        if (fault.found) {
            source.stop();
            return true;
        }
    }
    return true;
}

} // namespace

int runCheck(const Options &options)
{
    int status = kOk;
    std::size_t count = options.args.empty() ? 1 : options.args.size();
    for (std::size_t i = 0; i < count; ++i) {
        Input input;
        std::string error;
        InputMode mode;
        mode.strict = !options.lenient;
        mode.stream = options.lines;
        mode.framed = options.lenient;
        mode.maxDepth = options.maxDepth;
        if (!input.open(inputName(options, i), options.progress, mode, error)) {
            complain(error);
            status = kFailure;
            continue;
        }
        Fault fault;
        if (options.lenient) {
            if (!walkLenient(input, options, fault)) {
                complain("cannot open a reader with --area " + std::to_string(options.area));
                return kFailure;
            }
        } else {
            input.source().judgeAll();
        }
        input.finish();
        if (input.readFailed(error)) {
            complain(error);
            status = kFailure;
            continue;
        }
        fault = firstFault(input.source(), fault);
        if (!fault.found) {
            std::printf("%s: well formed\n", input.name().c_str());
        } else if (fault.limit) {
            // Not judged to its end: the reader's area was too small.
            complain(describe(input.name(), fault));
            status = kFailure;
        } else {
            std::printf("%s\n", describe(input.name(), fault).c_str());
            if (status == kOk)
                status = kMalformed;
        }
    }
    FileSink sink(stdout);
    if (!outputOk(sink))
        return kFailure;
    return status;
}

} // namespace ktjson::tool
