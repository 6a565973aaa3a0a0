/*
 * Looks up the tool's subcommands and holds the steps they share: reader settings, input names,
 * error lines on stderr and the loop that hands each top-level value to a callback. runValues
 * takes the inputs in turn and lends one Run, with its output and fault, to every visit; for each
 * input it calls readValues, which pulls values until the end, a fault or Visit::Stop. Faults
 * travel back through a Fault object, and runValues turns them into a message and an exit status.
 */
#include "commands.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace ktjson::tool {

// The row with a null name must stay last, since findCommand has no other bound for its scan.
const Command kCommands[] = {
    {"pretty", runPretty, 0, kAnyCount, 0, "[FILE...]", "reformat with line breaks and tab indentation"},
    {"compact", runCompact, 0, kAnyCount, 0, "[FILE...]", "reformat without any white space"},
    {"check", runCheck, 0, kAnyCount, kLinesFlag | kQuietFlag, "[FILE...]",
     "judge each FILE as one JSON text (RFC 8259, UTF-8):\nFILE: well formed, or FILE:LINE:COLUMN: the first fault"},
    {"get", runGet, 1, kAnyCount, kRawFlag | kFirstFlag | kExitStatusFlag, "PATH [FILE...]",
     "print the values at PATH, compact, one per line"},
    {"stats", runStats, 0, kAnyCount, 0, "[FILE...]", "count values; deepest nesting, longest string and key"},
    {nullptr, nullptr, 0, 0, 0, nullptr, nullptr},
};

const Command *findCommand(std::string_view name)
{
    for (const Command *c = kCommands; c->name; ++c)
        if (name == c->name)
            return c;
    return nullptr;
}

void complain(const std::string &message)
{
    std::fprintf(stderr, "ktjson: %s\n", message.c_str());
}

ReaderOptions readerOptions(const Options &options, bool strict)
{
    ReaderOptions reader;
    reader.blockSize = options.area;
    reader.maxDepth = options.maxDepth;
    reader.strict = strict;
    // One input may hold several values in a row, which is why readValues loops.
    reader.stream = true;
    // With exceptions off, a failure shows only when the reader is tested or readerFault is asked.
    reader.exceptions = false;
    // Keys as long as the area holds: a longer one is an error with the
    // --area hint, never cut.
    reader.maxKeyLength = UINT32_MAX - 1;
    return reader;
}

// Without arguments, index 0 gives "-", so a caller that runs its loop once still has an input.
std::string inputName(const Options &options, std::size_t index)
{
    return index < options.args.size() ? options.args[index] : std::string("-");
}

bool outputOk(Output &output)
{
    if (output.flush())
        return true;
    complain(std::string("cannot write to standard output: ") + std::strerror(output.errorNumber()));
    return false;
}

// Returns false only when the reader cannot be opened, after complaining; a fault in the input
// still returns true, so callers must look at fault too. A fault already set on entry means that
// no value is read.
bool readValues(Input &input, const Options &options, bool strict,
                const std::function<Visit(Reader &, const Entry &)> &visit, Fault &fault, bool *stopped)
{
    if (stopped)
        *stopped = false;
    Reader reader(input.source(), readerOptions(options, strict));
    if (!reader) {
        complain("cannot open a reader with --area " + std::to_string(options.area) + " and --max-depth " +
                 std::to_string(options.maxDepth));
        return false;
    }
    while (!fault.found) {
        Entry value = reader.next();
        if (!value) {
            // An empty entry means either the end of the input or an error; readerFault tells
            // which.
            fault = readerFault(reader);
            break;
        }
        Visit next = visit(reader, value);
        // A fault set by the visitor itself is kept; otherwise an error met inside the value is
        // picked up here.
        if (!fault.found)
            fault = readerFault(reader);
        if (next == Visit::Stop) {
            if (stopped)
                *stopped = true;
            break;
        }
    }
    // Nothing after a fault or the last answer is read.
    input.source().stop();
    return true;
}

// index is the number of leading arguments that are not inputs and must not exceed the argument
// count: with PATH a.json b.json and index 1, the names are a.json and b.json.
int runValues(const Options &options, std::size_t index,
              const std::function<Visit(Reader &, const Entry &, Run &)> &visit,
              const std::function<bool(Run &)> &report)
{
    Run run;
    std::vector<std::string> names(options.args.begin() + static_cast<std::ptrdiff_t>(index), options.args.end());
    if (names.empty())
        names.push_back("-");
    for (const std::string &name : names) {
        Input input;
        std::string error;
        if (!input.open(name, options.progress, error)) {
            // Results of earlier inputs go out before the error line.
            outputOk(run.output);
            complain(error);
            return kFailure;
        }
        input.source().beforeWait([&] { run.output.flush(); });
        auto each = [&](Reader &reader, const Entry &value) { return visit(reader, value, run); };
        bool stopped = false;
        if (!readValues(input, options, !options.lenient, each, run.fault, &stopped))
            return kFailure;
        input.finish();
        run.bytesRead += input.source().bytesRead();
        // A failed write or read first, then the first fault of the input
        // (malformed; an error when the reader's area could not hold what
        // it had to), each with its one line.
        if (!outputOk(run.output) || !run.writeOk)
            return kFailure;
        if (input.readFailed(error)) {
            complain(error);
            return kFailure;
        }
        if (run.fault.found) {
            // After output cut in the middle of a line, on the same
            // terminal, the message starts a line of its own.
            if (!run.output.atLineStart() && Output::sharesTerminalWithErrors())
                std::fputc('\n', stderr);
            complain(describe(input.name(), run.fault));
            return run.fault.limit ? kFailure : kMalformed;
        }
        // Visit::Stop ends the whole run, not just this input, but the report below still follows.
        if (stopped)
            break;
    }
    // An empty report is allowed; the report's own output needs this second flush check.
    if (report && (!report(run) || !outputOk(run.output)))
        return kFailure;
    return kOk;
}

} // namespace ktjson::tool
