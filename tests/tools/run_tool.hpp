// Runs the ktjson tool as a child process with chosen standard streams.
#ifndef KTJSON_TESTS_RUN_TOOL_HPP
#define KTJSON_TESTS_RUN_TOOL_HPP

#include <string>
#include <vector>

struct ToolResult {
    int status = -1; // exit status, or -1 when the tool did not exit normally
    int signal = 0;  // the signal that ended it, if one did
    std::string out;
    std::string err;
};

enum class Stdout {
    Capture,    // into a file that the result holds
    BrokenPipe, // a pipe whose reading end is already closed
    Closed,     // no descriptor 1 at all
    Terminal    // standard output and standard error on one pseudo-terminal: out holds
                // what it showed (line breaks as the terminal shows them, "\r\n")
};

// input is written to a file that becomes standard input.
ToolResult runTool(const std::vector<std::string> &args, const std::string &input = "",
                   Stdout mode = Stdout::Capture);

// Standard input is a pipe holding input and left open until the tool
// has exited: for answers that must not wait for the end of the input.
ToolResult runToolOnOpenPipe(const std::vector<std::string> &args, const std::string &input);

ToolResult runToolOn(const std::vector<std::string> &args, const std::string &input, Stdout mode,
                     bool openPipe);

// Standard input is a pipe fed with input in writes of piece bytes, a
// moment apart, then closed (or left open until the tool exits when
// keepOpen): the tool reads it in small reads, as from a slow writer.
ToolResult runToolOnPipeInPieces(const std::vector<std::string> &args, const std::string &input,
                                 std::size_t piece, bool keepOpen = false);

// Feeds first through a pipe and waits (up to 10 s) until the tool has
// written expected, which it must do before any more input comes; then
// feeds rest and closes the pipe. seen receives the output at that moment.
ToolResult runToolAwaiting(const std::vector<std::string> &args, const std::string &first,
                           const std::string &expected, const std::string &rest,
                           std::string &seen);

// A scratch file (unique to the test and process) holding text; returns
// its path.
std::string scratchFile(const std::string &name, const std::string &text);

#endif
