// ktjson check: walk each document and say whether it is well formed.
#include <vector>

#include "commands.hpp"

namespace ktjson::tool {

namespace {

// Walks everything, reading no value: the reader skips what it is not
// asked for. Containers are kept on a stack, not walked by recursion.
void walk(Reader &reader)
{
    std::vector<Entry> open;
    for (;;) {
        Entry entry = open.empty() ? reader.next() : reader.next(open.back());
        if (!entry) {
            if (open.empty())
                return;
            open.pop_back();
        } else if (entry.isContainer()) {
            open.push_back(entry);
        }
    }
}

} // namespace

int runCheck(const Options &options)
{
    int status = kOk;
    std::size_t count = options.args.empty() ? 1 : options.args.size();
    for (std::size_t i = 0; i < count; ++i) {
        Input input;
        std::string error;
        if (!input.open(inputName(options, i), options.progress, error)) {
            complain(error);
            status = kFailure;
            continue;
        }
        std::string problem;
        {
            ReaderOptions settings = readerOptions(options);
            settings.maxKeyLength = 0; // keys are not looked at
            Reader reader(input.source(), settings);
            if (!reader) {
                complain("cannot open a reader with --area " + std::to_string(options.area));
                return kFailure;
            }
            walk(reader);
            problem = malformation(reader, options);
        }
        input.finish();
        if (input.readFailed(error)) {
            complain(error);
            status = kFailure;
            continue;
        }
        if (problem.empty()) {
            std::printf("%s: well formed\n", input.name().c_str());
        } else {
            std::printf("%s: %s\n", input.name().c_str(), problem.c_str());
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
