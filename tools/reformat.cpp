// ktjson pretty / compact: every top-level value, reformatted, one per line.
#include "commands.hpp"
#include "copy.hpp"

namespace ktjson::tool {

namespace {

// The writer's fixed output buffer.
const std::uint32_t kOutputBuffer = 64 * 1024;

int reformat(const Options &options, bool pretty)
{
    Input input;
    std::string error;
    if (!input.open(inputName(options, 0), options.progress, error)) {
        complain(error);
        return kFailure;
    }
    Output output(stdout);
    // Before the input may keep us waiting, the values written so far go
    // out: on a pipe each value appears as soon as it is complete.
    input.source().beforeWait([&] { output.flush(); });
    Fault fault;
    bool writeOk = true;
    CopyOptions copy;
    copy.keepBytes = options.keepBytes;
    auto visit = [&](Reader &reader, const Entry &value) {
        WriterOptions settings;
        // A scalar alone on its line: the pretty layout would open it with
        // a line break.
        settings.pretty = pretty && value.isContainer();
        settings.bufferSize = kOutputBuffer;
        settings.maxDepth = options.maxDepth;
        settings.exceptions = false;
        Writer writer(output, settings);
        Copier copier(reader, writer, copy);
        bool copied = copier.copy(value);
        fault = copier.fault();
        // A value cut by a fault stays open: only the sink can fail the close.
        Status closed = writer.close();
        if (output.failed() || (closed.error().code() == errc::sink_failed)) {
            writeOk = false;
            return Visit::Stop;
        }
        if (!copied)
            return Visit::Stop;
        if (!output.put("\n")) {
            writeOk = false;
            return Visit::Stop;
        }
        return Visit::Next;
    };
    if (!readValues(input, options, options.strict, visit, fault))
        return kFailure;
    return conclude(input, output, writeOk, fault);
}

} // namespace

int runPretty(const Options &options)
{
    return reformat(options, true);
}

int runCompact(const Options &options)
{
    return reformat(options, false);
}

} // namespace ktjson::tool
