// ktjson pretty / compact: every top-level value, reformatted, one per line.
#include "commands.hpp"
#include "copy.hpp"

namespace ktjson::tool {

namespace {

// The writer's fixed output buffer.
const std::uint32_t kOutputBuffer = 64 * 1024;

int reformat(const Options &options, bool pretty)
{
    CopyOptions copy;
    copy.keepBytes = options.keepBytes;
    return runValues(options, 0, [&](Reader &reader, const Entry &value, Run &run) {
        WriterOptions settings;
        // A scalar alone on its line: the pretty layout would open it with
        // a line break.
        settings.pretty = pretty && value.isContainer();
        settings.bufferSize = kOutputBuffer;
        // The reader finds a container too deep at its first child, after
        // the copy has opened it: the writer takes one level more.
        settings.maxDepth = options.maxDepth + 1;
        settings.exceptions = false;
        settings.keepBytes = options.keepBytes;
        Writer writer(run.output, settings);
        Copier copier(reader, writer, copy);
        bool copied = copier.copy(value);
        run.fault = copier.fault();
        // A value cut by a fault stays open: only the sink can fail the close.
        Status closed = writer.close();
        if (run.output.failed() || closed.error().code() == errc::sink_failed) {
            run.writeOk = false;
            return Visit::Stop;
        }
        if (!copied) {
            // A fault of the input, or the writer refused what it was given.
            if (!run.fault.found)
                run.fault = writerFault(writer);
            return Visit::Stop;
        }
        if (!run.output.put("\n")) {
            run.writeOk = false;
            return Visit::Stop;
        }
        return Visit::Next;
    });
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
