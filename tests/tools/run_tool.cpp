/*
 * Runs the tool as a child process for the tests and brings back its exit status, ending signal
 * and output. The public runners differ in how they supply input: each passes a feeding function
 * to runToolCore, directly or through runToolOn. The core prepares scratch files, redirects the
 * child's streams, starts it, feeds the pipe if there is one, waits, and reads the results.
 * Without a pipe the input is a scratch file and the feeding function is not called. Scratch files
 * stay until the test program ends.
 */
#include "run_tool.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <stdlib.h>
#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this. It is handed to posix_spawn so that the tool
// gets the test program's environment.
extern char **environ;

namespace {

std::string readFile(const std::string &path)
{
    // Binary mode keeps the bytes as the tool wrote them. A file that cannot be opened reads as
    // empty.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Scratch files are removed when the test program ends.
struct ScratchFiles {
    std::vector<std::string> paths;
    // Runs at normal program exit, as the object is static. A path listed twice does no harm,
    // since the second unlink merely fails.
    ~ScratchFiles()
    {
        for (const std::string &path : paths)
            unlink(path.c_str());
    }
} scratchFiles;

} // namespace

std::string scratchFile(const std::string &name, const std::string &text)
{
    // This is null when no test is running, hence the stand-by name below.
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps test programs running side by side apart. Within one test the same name
    // gives the same path, so a later run overwrites the files of an earlier one, and results must
    // be read before that.
    std::string unique = std::to_string(getpid()) + "_" + (info ? info->name() : "none") + "_" + name;
    // Names of parameterised tests contain slashes, which would otherwise point into directories
    // that do not exist.
    for (char &c : unique)
        if (c == '/')
            c = '_';
    std::string path = ::testing::TempDir() + "ktjson_" + unique;
    // The temporary stream is flushed and closed at the end of this statement, so the text is
    // complete before a child opens the file.
    std::ofstream(path, std::ios::binary) << text;
    scratchFiles.paths.push_back(path);
    return path;
}

ToolResult runTool(const std::vector<std::string> &args, const std::string &input, Stdout mode)
{
    return runToolOn(args, input, mode, false);
}

ToolResult runToolOnOpenPipe(const std::vector<std::string> &args, const std::string &input)
{
    return runToolOn(args, input, Stdout::Capture, true);
}

namespace {

// Feeds the tool's input pipe; out is the path of its standard output.
using Feeder = std::function<void(int fd, const std::string &out)>;

ToolResult runToolCore(const std::vector<std::string> &args, const std::string &input, Stdout mode,
                       bool openPipe, const Feeder &feed, bool closeAfterFeed);

} // namespace

ToolResult runToolOn(const std::vector<std::string> &args, const std::string &input, Stdout mode,
                     bool openPipe)
{
    Feeder whole = [&](int fd, const std::string &) {
        if (write(fd, input.data(), input.size()) != static_cast<ssize_t>(input.size()))
            ADD_FAILURE() << "short write to the tool's input";
    };
    return runToolCore(args, input, mode, openPipe, whole, false);
}

ToolResult runToolOnPipeInPieces(const std::vector<std::string> &args, const std::string &input,
                                 std::size_t piece, bool keepOpen)
{
    Feeder pieces = [&](int fd, const std::string &) {
        // Needs a piece of at least 1, or the loop would not advance. An input of 18 bytes in
        // pieces of 3 makes six writes, and a last piece may be shorter.
        for (std::size_t at = 0; at < input.size(); at += piece) {
            std::size_t n = std::min(piece, input.size() - at);
            if (write(fd, input.data() + at, n) != static_cast<ssize_t>(n))
                return; // the tool has stopped reading
            // Gives the tool a chance to read this piece before the next one joins it in the pipe.
            usleep(300);
        }
    };
    return runToolCore(args, input, Stdout::Capture, true, pieces, !keepOpen);
}

ToolResult runToolAwaiting(const std::vector<std::string> &args, const std::string &first,
                           const std::string &expected, const std::string &rest,
                           std::string &seen)
{
    Feeder feed = [&](int fd, const std::string &out) {
        if (write(fd, first.data(), first.size()) != static_cast<ssize_t>(first.size()))
            ADD_FAILURE() << "short write to the tool's input";
        // Waits for about ten seconds at least before giving up, then sends the rest anyway, so a
        // tool that holds its answer back fails the caller's comparison. Only the length is
        // compared here; the caller checks the text in seen.
        for (int i = 0; i < 1000; ++i) {
            seen = readFile(out);
            if (seen.size() >= expected.size())
                break;
            usleep(10000);
        }
        if (write(fd, rest.data(), rest.size()) != static_cast<ssize_t>(rest.size()))
            ADD_FAILURE() << "short write to the tool's input";
    };
    return runToolCore(args, first + rest, Stdout::Capture, true, feed, true);
}

namespace {

ToolResult runToolCore(const std::vector<std::string> &args, const std::string &input, Stdout mode,
                       bool openPipe, const Feeder &feed, bool closeAfterFeed)
{
    std::string in = scratchFile("stdin", input);
    // Created empty in advance, because the child opens its output files without O_CREAT.
    std::string out = scratchFile("stdout", "");
    std::string err = scratchFile("stderr", "");

    std::vector<std::string> argv;
#ifdef KTJSON_TOOL_LAUNCHER
    // An emulator and its options, '|'-separated, in front of the tool.
    std::string launcher = KTJSON_TOOL_LAUNCHER;
    // Each part becomes one argument, so a|b|c gives three. The round with bar at the end of the
    // text takes the last part and ends the loop.
    for (size_t start = 0, bar; start <= launcher.size(); start = bar + 1) {
        bar = launcher.find('|', start);
        if (bar == std::string::npos) bar = launcher.size();
        argv.push_back(launcher.substr(start, bar - start));
    }
#endif
    argv.push_back(KTJSON_TOOL);
    argv.insert(argv.end(), args.begin(), args.end());
    // The pointers refer into the strings of argv, so they are collected only once it is complete:
    // growing it later could move the strings.
    std::vector<char *> pointers;
    for (std::string &a : argv)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int inputEnds[2] = {-1, -1};
    if (openPipe) {
        if (pipe(inputEnds) != 0)
            ADD_FAILURE() << "pipe failed";
        posix_spawn_file_actions_adddup2(&actions, inputEnds[0], 0);
        posix_spawn_file_actions_addclose(&actions, inputEnds[0]);
        // The child must not keep a write end of its own input, or it would never see the end of
        // that input.
        posix_spawn_file_actions_addclose(&actions, inputEnds[1]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    }
    int pipeEnds[2] = {-1, -1};
    int terminal = -1; // the pseudo-terminal's controlling side
    if (mode == Stdout::Terminal) {
        terminal = posix_openpt(O_RDWR | O_NOCTTY);
        if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0)
            ADD_FAILURE() << "no pseudo-terminal";
        const char *name = terminal >= 0 ? ptsname(terminal) : nullptr;
        posix_spawn_file_actions_addopen(&actions, 1, name ? name : "/dev/null", O_WRONLY | O_NOCTTY, 0);
        // Standard error follows standard output to the terminal, so in this mode both arrive
        // mixed in result.out.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_TRUNC, 0);
    }
    if (mode == Stdout::Terminal) {
    } else if (mode == Stdout::Capture) {
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_TRUNC, 0);
    } else if (mode == Stdout::BrokenPipe) {
        if (pipe(pipeEnds) != 0)
            ADD_FAILURE() << "pipe failed";
        // With the reading end closed before the start, the tool's first write to standard output
        // already finds no reader.
        close(pipeEnds[0]);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    } else {
        posix_spawn_file_actions_addclose(&actions, 1);
    }

    ToolResult result;
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (pipeEnds[1] >= 0)
        close(pipeEnds[1]);
    if (inputEnds[0] >= 0) {
        // The input stays open while the tool runs: it must answer from
        // what it has and exit on its own.
        close(inputEnds[0]);
        signal(SIGPIPE, SIG_IGN); // the tool may have exited already
        feed(inputEnds[1], out);
        if (closeAfterFeed) {
            close(inputEnds[1]);
            inputEnds[1] = -1;
        }
    }
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        return result;
    }
    int status = 0;
    if (terminal >= 0) {
        // What the terminal shows, read as it comes (a full terminal would
        // hold the tool up), until the tool has exited and all is read.
        std::string shown;
        char buffer[4096];
        bool exited = false;
        for (;;) {
            // The exit is noted before the read, not after it. The loop ends only when a read made
            // after the exit brings nothing, so output written just before the exit is still
            // collected.
            if (!exited && waitpid(pid, &status, WNOHANG) == pid)
                exited = true;
            int flags = fcntl(terminal, F_GETFL);
            fcntl(terminal, F_SETFL, flags | O_NONBLOCK);
            ssize_t n = read(terminal, buffer, sizeof buffer);
            if (n > 0) {
                shown.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (exited)
                break;
            usleep(1000);
        }
        close(terminal);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = shown;
        return result;
    }
    // Tries again when the wait fails, as it does when a signal interrupts it.
    while (waitpid(pid, &status, 0) < 0) {
    }
    // Closed only after the tool has exited, so a run with an open pipe never showed it an end of
    // input.
    if (inputEnds[1] >= 0)
        close(inputEnds[1]);
    // A tool ended by a signal has no exit code: status is then -1 and the signal's number is in
    // result.signal.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.out = readFile(out);
    result.err = readFile(err);
    return result;
}

} // namespace
