#include "run_tool.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Scratch files are removed when the test program ends.
struct ScratchFiles {
    std::vector<std::string> paths;
    ~ScratchFiles()
    {
        for (const std::string &path : paths)
            unlink(path.c_str());
    }
} scratchFiles;

} // namespace

std::string scratchFile(const std::string &name, const std::string &text)
{
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string unique = std::to_string(getpid()) + "_" + (info ? info->name() : "none") + "_" + name;
    for (char &c : unique)
        if (c == '/')
            c = '_';
    std::string path = ::testing::TempDir() + "ktjson_" + unique;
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

ToolResult runToolOn(const std::vector<std::string> &args, const std::string &input, Stdout mode,
                     bool openPipe)
{
    std::string in = scratchFile("stdin", input);
    std::string out = scratchFile("stdout", "");
    std::string err = scratchFile("stderr", "");

    std::vector<std::string> argv;
#ifdef KTJSON_TOOL_LAUNCHER
    // An emulator and its options, '|'-separated, in front of the tool.
    std::string launcher = KTJSON_TOOL_LAUNCHER;
    for (size_t start = 0, bar; start <= launcher.size(); start = bar + 1) {
        bar = launcher.find('|', start);
        if (bar == std::string::npos) bar = launcher.size();
        argv.push_back(launcher.substr(start, bar - start));
    }
#endif
    argv.push_back(KTJSON_TOOL);
    argv.insert(argv.end(), args.begin(), args.end());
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
        posix_spawn_file_actions_addclose(&actions, inputEnds[1]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_TRUNC, 0);
    int pipeEnds[2] = {-1, -1};
    if (mode == Stdout::Capture) {
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_TRUNC, 0);
    } else if (mode == Stdout::BrokenPipe) {
        if (pipe(pipeEnds) != 0)
            ADD_FAILURE() << "pipe failed";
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
        if (write(inputEnds[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
            ADD_FAILURE() << "short write to the tool's input";
    }
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        return result;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    if (inputEnds[1] >= 0)
        close(inputEnds[1]);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = readFile(out);
    result.err = readFile(err);
    return result;
}
