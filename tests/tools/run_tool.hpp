// Runs the ktjson tool as a child process with chosen standard streams.
#ifndef KTJSON_TESTS_RUN_TOOL_HPP
#define KTJSON_TESTS_RUN_TOOL_HPP

#include <string>
#include <vector>

struct ToolResult {
    int status = -1; // exit status, or -1 when the tool did not exit normally
    std::string out;
    std::string err;
};

enum class Stdout {
    Capture,    // into a file that the result holds
    BrokenPipe, // a pipe whose reading end is already closed
    Closed      // no descriptor 1 at all
};

// input is written to a file that becomes standard input.
ToolResult runTool(const std::vector<std::string> &args, const std::string &input = "",
                   Stdout mode = Stdout::Capture);

// Standard input is a pipe holding input and left open until the tool
// has exited: for answers that must not wait for the end of the input.
ToolResult runToolOnOpenPipe(const std::vector<std::string> &args, const std::string &input);

ToolResult runToolOn(const std::vector<std::string> &args, const std::string &input, Stdout mode,
                     bool openPipe);

// A scratch file (unique to the test and process) holding text; returns
// its path.
std::string scratchFile(const std::string &name, const std::string &text);

#endif
