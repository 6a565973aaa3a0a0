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

std::string inputName(const Options &options, std::size_t index)
{
    return index < options.args.size() ? options.args[index] : std::string("-");
}

std::string malformation(const Reader &reader, const Options &options)
{
    std::string where = std::to_string(reader.position());
    if (reader.tooDeep())
        return "nested deeper than " + std::to_string(options.maxDepth) + " levels near byte " + where;
    if (reader.balance() != 0)
        return "malformed near byte " + where;
    return std::string();
}

bool outputOk(FileSink &sink)
{
    if (sink.flush())
        return true;
    int code = sink.errorNumber() ? sink.errorNumber() : EIO;
    complain(std::string("cannot write to standard output: ") + std::strerror(code));
    return false;
}

int conclude(const Input &input, FileSink &sink, bool writeOk, const std::string &problem)
{
    if (!outputOk(sink) || !writeOk)
        return kFailure;
    std::string error;
    if (input.readFailed(error)) {
        complain(error);
        return kFailure;
    }
    if (!problem.empty()) {
        complain(input.name() + ": " + problem);
        return kMalformed;
    }
    return kOk;
}

} // namespace ktjson::tool
