// ktjson pretty / compact: every top-level value, reformatted.
#include "commands.hpp"
#include "copy.hpp"

namespace ktjson::tool {

namespace {
// The writer's fixed output buffer.
const std::uint32_t kOutputBuffer = 64 * 1024;
} // namespace

int runReformat(const Options &options, bool pretty)
{
    Input input;
    std::string error;
    if (!input.open(inputName(options, 0), options.progress, error)) {
        complain(error);
        return kFailure;
    }
    FileSink sink(stdout);
    std::string problem;
    std::string limit; // what the reader's area could not hold
    bool writeOk = true;
    {
        Reader reader(input.source(), readerOptions(options));
        if (!reader) {
            complain("cannot open a reader with --area " + std::to_string(options.area));
            return kFailure;
        }
        Writer writer(sink, pretty, kOutputBuffer);
        Copier copier(reader, writer);
        bool any = false;
        bool ended = false;
        for (;;) {
            Entry value = reader.next();
            if (!value) {
                ended = true;
                break;
            }
            any = true;
            if (!copier.copy(value, nullptr))
                break;
        }
        writeOk = writer.close();
        if (writeOk && any)
            writeOk = sink.put("\n");
        if (copier.keyCut())
            limit = "a key of " + std::to_string(reader.maxKeyLength()) +
                    " bytes or more near byte " + std::to_string(reader.position()) +
                    " (a larger --area keeps longer keys)";
        else if (ended)
            problem = malformation(reader, options);
        if (!ended)
            // The output is lost or cut short: reading on would only waste time.
            input.source().stop();
    }
    input.finish();
    int status = conclude(input, sink, writeOk, problem);
    if (limit.empty())
        return status;
    // Not a malformed document: the copy stopped short, an error.
    complain(input.name() + ": " + limit);
    return kFailure;
}

} // namespace ktjson::tool
