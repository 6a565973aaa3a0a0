/*
 * Holds the steps the commands have in common: Options become settings for the reader, the input
 * and the copier, failures are worded on standard error, and a run's outcome becomes an exit
 * status. conclude() belongs last, since it finishes the input, has outputOk() flush what is still
 * buffered, and then reports one failure at most from the input.
 */
#include "commands.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ktjson::tool {

void complain(const std::string &message)
{
    std::fprintf(stderr, "ktjson: %s\n", message.c_str());
}

ReaderOptions readerOptions(const Options &options)
{
    ReaderOptions reader;
    reader.blockSize = options.area;
    reader.maxDepth = options.maxDepth;
    // The layer's default: an eighth of the area (2 KiB of the default
    // 16 KiB), so that a few levels of such keys and the rest of a longer
    // one still fit.
    return reader;
}

InputMode valueMode(const Options &options)
{
    InputMode mode;
    mode.strict = options.strict;
    mode.stream = true;
    mode.framed = true;
    mode.maxDepth = options.maxDepth;
    return mode;
}

CopyOptions copyOptions(const Options &options)
{
    CopyOptions copy;
    copy.keepBytes = options.keepBytes;
    copy.maxDepth = options.maxDepth;
    return copy;
}

std::string inputName(const Options &options, std::size_t index)
{
    return index < options.args.size() ? options.args[index] : std::string("-");
}

int readerRefused(const Options &options)
{
    complain("cannot open a reader with --area " + std::to_string(options.area));
    return kFailure;
}

bool outputOk(FileSink &sink)
{
    if (sink.flush())
        return true;
    // EIO stands in when the sink has no error number, as strerror(0) would not describe a
    // failure.
    int code = sink.errorNumber() ? sink.errorNumber() : EIO;
    complain(std::string("cannot write to standard output: ") + std::strerror(code));
    return false;
}

std::string cutKey(const Reader &reader, const Input &input)
{
    InputSource &source = const_cast<Input &>(input).source();
    Place place = source.framer().place(source.offsetOf(reader.position()));
    std::string where = input.name() + ":";
    if (place.line > 0)
        where += std::to_string(place.line) + ":" + std::to_string(place.column) + ":";
    return where + " a key of " + std::to_string(reader.maxKeyLength()) +
           " bytes or more (byte " + std::to_string(place.offset) + "; " + kLongerKeysHint + ")";
}

int conclude(Input &input, FileSink &sink, bool writeOk, const std::string &limit,
             const Fault &readerFault)
{
    input.finish();
    // outputOk() stands first so that the flush runs even when writeOk is already false. Lost
    // output outranks whatever the input did.
    if (!outputOk(sink) || !writeOk)
        return kFailure;
    std::string error;
    // Asked before the faults, because input cut short by a failed read can look as if it ended
    // inside a value.
    if (input.readFailed(error)) {
        complain(error);
        return kFailure;
    }
    Fault fault = firstFault(input.source(), readerFault);
    // A fault found in the input hides the limit, so only one of the two is reported.
    if (!limit.empty() && !fault.found) {
        // Not a malformed document: the reader could not keep the key.
        complain(limit);
        return kFailure;
    }
    if (fault.found) {
        complain(describe(input.name(), fault));
        return fault.limit ? kFailure : kMalformed;
    }
    return kOk;
}

} // namespace ktjson::tool
