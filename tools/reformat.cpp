// ktjson pretty / compact: every top-level value, reformatted, one per line.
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
    if (!input.open(inputName(options, 0), options.progress, valueMode(options), error)) {
        complain(error);
        return kFailure;
    }
    FileSink sink(stdout);
    InputSource &source = input.source();
    // Before the input may keep us waiting, the values written so far go
    // out: on a pipe each value appears as soon as it is complete.
    source.beforeWait([&] { sink.flush(); });
    Fault fault;
    std::string limit; // what the reader's area could not hold
    bool writeOk = true;
    while (source.nextValue()) {
        Reader reader(source, readerOptions(options));
        if (!reader)
            return readerRefused(options);
        Entry value = reader.next();
        if (readerFault(reader, source, options.maxDepth, fault) || !value) {
            source.stop();
            break;
        }
        // A scalar alone on its line: the pretty layout would open it with
        // a line break.
        Writer writer(sink, pretty && value.isContainer(), kOutputBuffer);
        Copier copier(reader, writer, source, copyOptions(options));
        bool copied = copier.copy(value, nullptr);
        fault = copier.fault();
        // The reader takes the rest of the value's document: its end, or a
        // fault (input right after a number or literal, no room for it).
        if (copied) {
            reader.next();
            copied = !readerFault(reader, source, options.maxDepth, fault);
        }
        bool closed = writer.close();
        if (copier.keyCut())
            limit = cutKey(reader, input);
        if (!closed || !limit.empty() || fault.found || copier.cutShort()) {
            writeOk = closed;
            source.stop(); // nothing more is read: no draining after a fault
            break;
        }
        if (!copied || !sink.put("\n")) {
            writeOk = false;
            source.stop();
            break;
        }
    }
    return conclude(input, sink, writeOk, limit, fault);
}

} // namespace ktjson::tool
