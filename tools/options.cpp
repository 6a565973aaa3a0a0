#include "options.hpp"

#include <cstdio>
#include <cstring>

namespace ktjson::tool {

namespace {

const std::uint64_t kMaxArea = 1u << 30;    // 1 GiB: its counts stay 32-bit signed
const std::uint64_t kMaxDepthLimit = 1u << 24;
// What the area must hold beyond one byte per level: the reader's own
// bookkeeping and some room for input.
const std::uint64_t kAreaSlack = 512;

// A count with an optional K, M or G suffix (powers of 1024).
bool parseCount(const std::string &text, bool suffixes, std::uint64_t &value)
{
    if (text.empty())
        return false;
    std::uint64_t n = 0;
    std::size_t at = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        n = n * 10 + static_cast<std::uint64_t>(text[at] - '0');
        if (n > (1ull << 40))
            return false;
        ++at;
    }
    if (at == 0)
        return false;
    if (at < text.size() && suffixes) {
        char unit = text[at++];
        int shift = unit == 'K' || unit == 'k' ? 10 : unit == 'M' || unit == 'm' ? 20 : unit == 'G' || unit == 'g' ? 30 : -1;
        if (shift < 0 || n > (1ull << 40) >> shift)
            return false;
        n <<= shift;
    }
    if (at != text.size())
        return false;
    value = n;
    return true;
}

} // namespace

bool parseOptions(int argc, char **argv, Options &options, std::string &error)
{
    std::vector<std::string> operands;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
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
        if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            inlineValue = true;
        }
        auto needValue = [&]() {
            if (inlineValue)
                return true;
            if (i + 1 >= argc) {
                error = name + " needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };
        std::uint64_t count = 0;
        if (name == "--help" || name == "-h") {
            options.help = true;
        } else if (name == "--version") {
            options.version = true;
        } else if (name == "--progress") {
            options.progress = ProgressMode::On;
        } else if (name == "--no-progress") {
            options.progress = ProgressMode::Off;
        } else if (name == "--lenient") {
            options.lenient = true;
        } else if (name == "--strict") {
            options.strict = true;
        } else if (name == "--lines") {
            options.lines = true;
        } else if (name == "--keep-bytes") {
            options.keepBytes = true;
        } else if (name == "--raw" || name == "-r") {
            options.raw = true;
        } else if (name == "--first") {
            options.first = true;
        } else if (name == "--max-depth") {
            if (!needValue())
                return false;
            if (!parseCount(value, false, count) || count == 0 || count > kMaxDepthLimit) {
                error = "--max-depth needs a number from 1 to " + std::to_string(kMaxDepthLimit) + ", not '" + value + "'";
                return false;
            }
            options.maxDepth = static_cast<std::uint32_t>(count);
        } else if (name == "--area") {
            if (!needValue())
                return false;
            if (!parseCount(value, true, count) || count < 1024 || count > kMaxArea) {
                error = "--area needs a size from 1K to 1G, not '" + value + "'";
                return false;
            }
            options.area = static_cast<std::uint32_t>(count);
        } else {
            error = "unknown option '" + arg + "'";
            return false;
        }
        if (inlineValue && name != "--max-depth" && name != "--area") {
            error = name + " takes no value";
            return false;
        }
    }
    if (options.help || options.version)
        return true;
    if (static_cast<std::uint64_t>(options.area) < options.maxDepth + kAreaSlack) {
        error = "--area " + std::to_string(options.area) + " is too small for --max-depth " +
                std::to_string(options.maxDepth) + " (needs at least " +
                std::to_string(options.maxDepth + kAreaSlack) + ")";
        return false;
    }
    if (operands.empty()) {
        error = "a command is missing";
        return false;
    }
    options.command = operands[0];
    options.args.assign(operands.begin() + 1, operands.end());
    const std::string &c = options.command;
    std::size_t n = options.args.size();
    if (c == "pretty" || c == "compact" || c == "stats") {
        if (n > 1) {
            error = c + " reads one FILE at most";
            return false;
        }
    } else if (c == "get") {
        if (n < 1) {
            error = "get needs a PATH";
            return false;
        }
        if (n > 2) {
            error = "get reads one FILE at most";
            return false;
        }
    } else if (c != "check") {
        error = "unknown command '" + c + "'";
        return false;
    }
    if (options.lenient && options.strict) {
        error = "--lenient and --strict exclude each other";
        return false;
    }
    if ((options.lenient || options.lines) && c != "check") {
        error = std::string(options.lenient ? "--lenient" : "--lines") + " applies to check only";
        return false;
    }
    if (options.strict && c == "check") {
        error = "check is strict already (--lenient gives the reader's dialect)";
        return false;
    }
    if ((options.raw || options.first) && c != "get") {
        error = std::string(options.raw ? "--raw" : "--first") + " applies to get only";
        return false;
    }
    return true;
}

void printUsage(std::FILE *out)
{
    std::fputs(
        "Usage: ktjson [OPTIONS] COMMAND [ARGUMENTS]\n"
        "\n"
        "Streams JSON through a pull reader and a writer in fixed memory.\n"
        "\n"
        "Commands:\n"
        "  pretty [FILE]     reformat with line breaks and tab indentation\n"
        "  compact [FILE]    reformat without any white space\n"
        "  check [FILE...]   judge each FILE as one JSON text (RFC 8259, UTF-8):\n"
        "                    FILE: well formed, or FILE:LINE:COLUMN: the first fault\n"
        "  get PATH [FILE]   print the values at PATH, compact, one per line\n"
        "  stats [FILE]      count values; deepest nesting, longest string and key\n"
        "\n"
        "FILE '-' or none reads standard input. pretty, compact, get and stats read\n"
        "a stream of top-level values: one after another (JSON Lines, {}{}) or\n"
        "with commas, in the reader's dialect; one value per output line.\n"
        "PATH: '.' is the whole value; .name or .[\"any key\"] a member; [N] the\n"
        "element N, from 0; [] every element or member. For example\n"
        "  .statuses[0].user.name   .statuses[].id   .[\"key with spaces\"]\n"
        "A path without [] answers at most once per top-level value.\n"
        "\n"
        "Options:\n"
        "  --strict        pretty, compact, get, stats: each value must be a JSON\n"
        "                  text (the judgement of check)\n"
        "  --lenient       check: the reader's dialect instead of JSON\n"
        "  --lines         check: a stream of JSON texts separated by white space\n"
        "  --keep-bytes    strings keep bytes that are not UTF-8 as \\xHH (by\n"
        "                  default they become U+FFFD)\n"
        "  -r, --raw       get: strings without quotes and escapes\n"
        "  --first         get: print the first answer only and read no further\n"
        "  --max-depth N   containers nested deeper are not read (default 1024)\n"
        "  --area BYTES    the reader's fixed block, suffix K, M or G allowed\n"
        "                  (default 16K); it bounds the longest number and key\n"
        "  --progress      draw a progress bar on standard error while reading a\n"
        "                  regular file (by default only on a terminal, and only\n"
        "                  when reading takes a while)\n"
        "  --no-progress   never draw it\n"
        "  --help          show this text\n"
        "  --version       show the version\n"
        "\n"
        "Exit status: 0 success, 1 malformed input (reading stops at the first\n"
        "fault), 2 an error (an unreadable file, a bad path or option, a key or\n"
        "number that --area cannot hold, a failed write). A closed output pipe\n"
        "ends ktjson quietly by SIGPIPE, as it ends cat.\n",
        out);
}

} // namespace ktjson::tool
