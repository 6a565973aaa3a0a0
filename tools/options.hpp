// The command line of ktjson.
#ifndef KTJSON_TOOLS_OPTIONS_HPP
#define KTJSON_TOOLS_OPTIONS_HPP

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "progress.hpp"

namespace ktjson::tool {

enum ExitStatus { kOk = 0, kMalformed = 1, kFailure = 2 };

struct Command;

// The options that belong to some commands only, as bits of
// Command::options.
enum Flag : unsigned {
    kLinesFlag = 1u << 2,
    kRawFlag = 1u << 3,
    kFirstFlag = 1u << 4,
    kExitStatusFlag = 1u << 5,
    kQuietFlag = 1u << 6,
};

struct Options {
    const Command *command = nullptr; // none with help or version
    std::vector<std::string> args;    // the command's operands
    std::uint32_t maxDepth = 1024;    // levels of nesting read
    std::uint32_t area = 16 * 1024;   // the reader's block in bytes
    ProgressMode progress = ProgressMode::Auto;
    bool lenient = false;   // the reader's dialect instead of RFC 8259 JSON
    bool strict = false;    // RFC 8259 JSON, as without --lenient (accepted for scripts that say so)
    bool lines = false;     // check: a stream of JSON texts instead of one
    bool keepBytes = false; // bytes that are not UTF-8 kept in the \x form
    bool raw = false;       // get: strings without quotes and escapes
    bool first = false;     // get: the first answer ends the reading
    bool exitStatus = false; // get: status 1 when the last answer was false or null, 4 when there was none
    bool quiet = false;      // check: the status only, no report
    bool help = false;
    bool version = false;
};

enum class Takes { Nothing, Depth, Size };

// An option: its names, the commands it belongs to (0: all of them), what
// it sets, and its text in --help and the manual page.
struct OptionEntry {
    const char *name;
    const char *shortName; // or nullptr
    unsigned flag;         // a Flag bit, or 0
    Takes takes;
    bool Options::*set;    // the switch it turns on (nullptr for the progress pair and values)
    const char *argument;  // shown after the name
    const char *help;      // lines ending in '\n' but the last
};

// Every option, in the order --help lists them; ends with a null name.
extern const OptionEntry kOptions[];

// The commands that take the option with this flag ("pretty, compact").
std::string commandsWith(unsigned flag);

// Parses argv; on failure returns false with error set to one line.
bool parseOptions(int argc, char **argv, Options &options, std::string &error);

// The usage text of --help, and the manual page in roff, both from the
// tables of commands and options.
void printUsage(std::FILE *out);
void printManual(std::FILE *out, const char *version);

} // namespace ktjson::tool

#endif
