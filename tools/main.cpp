// ktjson: reformat, check, query and measure JSON in fixed memory.
#include <csignal>
#include <cstdio>

#include "commands.hpp"
#include "options.hpp"

using namespace ktjson::tool;

int main(int argc, char **argv)
{
    // A closed output pipe ends the process by SIGPIPE, quietly, as it
    // ends cat or grep: the reader of the output has gone. Other failed
    // writes (a full disk, no standard output) give status 2.
    std::signal(SIGPIPE, SIG_DFL);

    Options options;
    std::string error;
    if (!parseOptions(argc, argv, options, error)) {
        complain(error + " (see ktjson --help)");
        return kFailure;
    }
    if (options.help) {
        printUsage(stdout);
        return std::fflush(stdout) == 0 ? kOk : kFailure;
    }
    if (options.version) {
        std::printf("ktjson %s\n", KTJSON_VERSION);
        return std::fflush(stdout) == 0 ? kOk : kFailure;
    }
    return options.command->run(options);
}
