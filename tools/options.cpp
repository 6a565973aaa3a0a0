/*
 * Parses the command line against one table of options and the table of commands, and reports a
 * failure as false with one line of error text. parseOptions walks argv once: it looks each option
 * up, turns on its switch or hands its value on, and collects the operands. What depends on
 * several arguments is checked after the walk, so options may stand before or after the command.
 * The caller passes Options with its defaults, as only what the arguments name is changed.
 */
#include "options.hpp"

#include <cstring>

#include "commands.hpp"

namespace ktjson::tool {

// Joins the names in table order, for the error text of checkCommand; a flag that no command has
// gives an empty string.
std::string commandsWith(unsigned flag)
{
    std::string names;
    for (const Command *c = kCommands; c->name; ++c) {
        if (!(c->options & flag))
            continue;
        if (!names.empty())
            names += ", ";
        names += c->name;
    }
    return names;
}

// The loops over this table stop at the null name, so that row stays last. A row with
// Takes::Nothing and no switch is taken for one of the progress pair by parseOptions; another
// option of that form needs its own handling there.
const OptionEntry kOptions[] = {
    {"--lenient", nullptr, 0, Takes::Nothing, &Options::lenient, "",
     "read the reader's dialect instead of JSON (comments,\ntrailing commas, +5, 0x1F, ...): the first thing it\ncannot read is still a fault"},
    {"--strict", nullptr, 0, Takes::Nothing, &Options::strict, "",
     "JSON only, as without --lenient"},
    {"--lines", nullptr, kLinesFlag, Takes::Nothing, &Options::lines, "",
     "a stream of JSON texts separated by white space"},
    {"--keep-bytes", nullptr, 0, Takes::Nothing, &Options::keepBytes, "",
     "strings keep bytes that are not UTF-8 as \\xHH (by\ndefault they become U+FFFD)"},
    {"--raw", "-r", kRawFlag, Takes::Nothing, &Options::raw, "", "strings without quotes and escapes"},
    {"--first", nullptr, kFirstFlag, Takes::Nothing, &Options::first, "",
     "print the first answer only and read no further"},
    {"--exit-status", "-e", kExitStatusFlag, Takes::Nothing, &Options::exitStatus, "",
     "status 1 when the last answer is false or null, 4 when\nthere is none"},
    {"--quiet", "-q", kQuietFlag, Takes::Nothing, &Options::quiet, "",
     "print nothing; the status tells"},
    {"--max-depth", nullptr, 0, Takes::Depth, nullptr, " N",
     "containers nested deeper are a fault (default 1024)"},
    {"--area", nullptr, 0, Takes::Size, nullptr, " BYTES",
     "the reader's fixed block, suffix K, M or G allowed\n(default 16K); it bounds the longest number and key"},
    {"--progress", nullptr, 0, Takes::Nothing, nullptr, "",
     "draw a progress bar on standard error while reading a\nregular file (by default only when standard error is a\n"
     "terminal and standard output is not, and only when\nreading takes a while)"},
    {"--no-progress", nullptr, 0, Takes::Nothing, nullptr, "", "never draw it"},
    {"--help", "-h", 0, Takes::Nothing, &Options::help, "", "show this text"},
    {"--version", nullptr, 0, Takes::Nothing, &Options::version, "", "show the version"},
    {nullptr, nullptr, 0, Takes::Nothing, nullptr, nullptr, nullptr},
};

namespace {

const std::uint64_t kMaxArea = 1u << 30;    // 1 GiB: its counts stay 32-bit signed
// 16777216 levels. With kAreaSlack added this is still below kMaxArea, so even the deepest setting
// has an area that satisfies it.
const std::uint64_t kMaxDepthLimit = 1u << 24;
// What the area must hold beyond one byte per level: the reader's own
// bookkeeping and some room for input.
const std::uint64_t kAreaSlack = 512;

// Compares whole names: long options cannot be shortened, and short ones cannot be joined, so -rq
// is unknown.
const OptionEntry *findOption(const std::string &name)
{
    for (const OptionEntry *option = kOptions; option->name; ++option)
        if (name == option->name || (option->shortName && name == option->shortName))
            return option;
    return nullptr;
}

// A count with an optional K, M or G suffix (powers of 1024).
bool parseCount(const std::string &text, bool suffixes, std::uint64_t &value)
{
    if (text.empty())
        return false;
    std::uint64_t n = 0;
    std::size_t at = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        n = n * 10 + static_cast<std::uint64_t>(text[at] - '0');
        // Tested after each digit, so n is at most 2^40 before the next multiplication and cannot
        // wrap in 64 bits.
        if (n > (1ull << 40))
            return false;
        ++at;
    }
    if (at == 0)
        return false;
    if (at < text.size() && suffixes) {
        char unit = text[at++];
        int shift = unit == 'K' || unit == 'k' ? 10 : unit == 'M' || unit == 'm' ? 20 : unit == 'G' || unit == 'g' ? 30 : -1;
        // The unknown unit is ruled out first, as a shift by -1 is undefined. The bound is then
        // applied before shifting: with G, n may be at most 2^40 >> 30 = 1024.
        if (shift < 0 || n > (1ull << 40) >> shift)
            return false;
        n <<= shift;
    }
    // Anything left over refuses the text: 16KB stops at the B, and 16K stops at the K when
    // suffixes are not allowed.
    if (at != text.size())
        return false;
    value = n;
    return true;
}

// Expects an option that takes a value; whatever is not a depth is read as a size. The range
// checks come before the casts, so no count is cut to 32 bits.
bool setValue(const OptionEntry &option, const std::string &value, Options &options, std::string &error)
{
    std::uint64_t count = 0;
    if (option.takes == Takes::Depth) {
        if (!parseCount(value, false, count) || count == 0 || count > kMaxDepthLimit) {
            error = std::string(option.name) + " needs a number from 1 to " + std::to_string(kMaxDepthLimit) +
                    ", not '" + value + "'";
            return false;
        }
        options.maxDepth = static_cast<std::uint32_t>(count);
        return true;
    }
    // 16K becomes 16 << 10 = 16384 and passes; 1023 and 2G are refused.
    if (!parseCount(value, true, count) || count < 1024 || count > kMaxArea) {
        error = std::string(option.name) + " needs a size from 1K to 1G, not '" + value + "'";
        return false;
    }
    options.area = static_cast<std::uint32_t>(count);
    return true;
}

// The operands and options fit the command.
bool checkCommand(const Options &options, unsigned given, std::string &error)
{
    // The command must have been found before this call, as it is dereferenced unchecked.
    const Command &c = *options.command;
    std::size_t n = options.args.size();
    if (n < c.minOperands) {
        error = std::string(c.name) + " needs " + c.operands;
        return false;
    }
    if (c.maxOperands != kAnyCount && n > c.maxOperands) {
        error = std::string(c.name) + " takes " + c.operands;
        return false;
    }
    for (const OptionEntry *option = kOptions; option->name; ++option) {
        // Options with flag 0 pass for every command. When several do not fit, the error names the
        // first in table order, not in the order given.
        if (option->flag && (given & option->flag) && !(c.options & option->flag)) {
            error = std::string(option->name) + " applies to " + commandsWith(option->flag) + " only";
            return false;
        }
    }
    return true;
}

} // namespace



bool parseOptions(int argc, char **argv, Options &options, std::string &error)
{
    std::vector<std::string> operands;
    bool optionsEnd = false;
    unsigned given = 0; // the Flag bits of the options given
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A lone - is an operand, being shorter than two bytes, and so is everything after the
        // first --.
        if (optionsEnd || arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnd = true;
            continue;
        }
        std::string name = arg, value;
        bool inlineValue = false;
        std::size_t equals = arg.find('=');
        // Only long options split, at the first equals sign: --area=32K gives --area and 32K,
        // while -r=1 is looked up whole and is unknown.
        if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            inlineValue = true;
        }
        const OptionEntry *option = findOption(name);
        if (option == nullptr) {
            error = "unknown option '" + arg + "'";
            return false;
        }
        // Only remembered here, since the command may come later in argv.
        given |= option->flag;
        if (option->takes == Takes::Nothing) {
            if (inlineValue) {
                error = name + " takes no value";
                return false;
            }
            // The progress pair has no switch of its own and shares one field, so the last of the
            // two given wins.
            if (option->set)
                options.*(option->set) = true;
            else
                options.progress = std::strcmp(option->name, "--progress") == 0 ? ProgressMode::On : ProgressMode::Off;
            continue;
        }
        if (!inlineValue) {
            if (i + 1 >= argc) {
                error = name + " needs a value";
                return false;
            }
            // The next argument is taken whatever it looks like: in --max-depth --raw, --raw is
            // refused as a number.
            value = argv[++i];
        }
        if (!setValue(*option, value, options, error))
            return false;
    }
    // Returns with command still null, so the caller has to handle help and version before it uses
    // the command.
    if (options.help || options.version)
        return true;
    // One byte per level and the slack: the defaults need 1024 + 512 = 1536 of 16384 bytes, while
    // --max-depth 100000 alone fails, needing 100512. The sum is made in 64 bits.
    if (static_cast<std::uint64_t>(options.area) < options.maxDepth + kAreaSlack) {
        error = "--area " + std::to_string(options.area) + " is too small for --max-depth " +
                std::to_string(options.maxDepth) + " (needs at least " +
                std::to_string(options.maxDepth + kAreaSlack) + ")";
        return false;
    }
    if (options.lenient && options.strict) {
        error = "--lenient and --strict exclude each other";
        return false;
    }
    if (operands.empty()) {
        error = "a command is missing";
        return false;
    }
    options.command = findCommand(operands[0]);
    if (options.command == nullptr) {
        error = "unknown command '" + operands[0] + "'";
        return false;
    }
    options.args.assign(operands.begin() + 1, operands.end());
    return checkCommand(options, given, error);
}

} // namespace ktjson::tool
