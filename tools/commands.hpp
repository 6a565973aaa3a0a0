// The commands of ktjson, in one table that main, the option parser and
// --help read; and what the commands share.
#ifndef KTJSON_TOOLS_COMMANDS_HPP
#define KTJSON_TOOLS_COMMANDS_HPP

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "fault.hpp"
#include "input.hpp"
#include "ktjson/reader.hpp"
#include "options.hpp"
#include "output.hpp"

namespace ktjson::tool {

struct Command {
    const char *name;
    int (*run)(const Options &options);
    std::size_t minOperands, maxOperands; // kAnyCount: no limit
    unsigned options;                     // the command's own options (Flag bits)
    const char *operands;                 // as --help shows them
    const char *summary;                  // its lines in --help
};
constexpr std::size_t kAnyCount = static_cast<std::size_t>(-1);

// Every command, in the order --help lists them; ends with a null name.
extern const Command kCommands[];
// The command called name, or nullptr.
const Command *findCommand(std::string_view name);

int runPretty(const Options &options);
int runCompact(const Options &options);
int runCheck(const Options &options);
int runGet(const Options &options);
int runStats(const Options &options);

// Shared by the commands.

// One line on standard error, prefixed by the program's name.
void complain(const std::string &message);
// The reader's settings from the options: a stream of top-level values,
// strict unless told, keys as long as the area holds.
ReaderOptions readerOptions(const Options &options, bool strict);
// The FILE operand at index, "-" when absent.
std::string inputName(const Options &options, std::size_t index);
// After the output: false (with a message) when standard output failed.
bool outputOk(Output &output);

// What a visit of a top-level value says: go on, or stop reading.
enum class Visit { Next, Stop };

// The one loop of the reading commands: each top-level value of the input
// in turn, from one reader, handed to visit (which reads it or leaves it
// to be skipped). The loop ends at the end of the input, when visit says
// Stop, or at the first fault (the reader's, or one visit sets in fault).
// Returns false when the reader could not be opened (said already).
// stopped, when given, tells whether visit said Stop.
bool readValues(Input &input, const Options &options, bool strict,
                const std::function<Visit(Reader &, const Entry &)> &visit, Fault &fault,
                bool *stopped = nullptr);

// A run of pretty, compact, get or stats over its inputs: standard output,
// the first fault and whether every write went out.
struct Run {
    Output output{stdout};
    Fault fault;
    bool writeOk = true;
    std::uint64_t bytesRead = 0; // of every input read so far
};

// The whole of such a command: reads the FILE operands from index on (or
// standard input) in turn, as one stream of values, as jq does; sends the
// output written so far before every read that may wait (on a pipe each
// value appears as soon as it is complete); reads every value through
// visit (strict unless --lenient), and gives the exit status. report runs
// when all went well, to print a summary.
int runValues(const Options &options, std::size_t index,
              const std::function<Visit(Reader &, const Entry &, Run &)> &visit,
              const std::function<bool(Run &)> &report = nullptr);

} // namespace ktjson::tool

#endif
