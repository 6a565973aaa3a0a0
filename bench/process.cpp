// Child processes: the clock and the peak RSS of each one.
#include "common.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Supplies the timing, median and file size helpers, and runs a command as a child with a time
// limit. RunChild forks, points the child's standard streams at files or /dev/null, then polls
// until the child is reaped and fills in its time, peak memory and exit status. Times come from
// the monotonic clock, so changes to the system time do not disturb them.
double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Sorts its own copy, so the caller's order is kept. {3, 1, 2} gives 2, {1, 2, 3, 4} gives 2.5,
// and no values give 0.
double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

uint64_t FileSize(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

// The child's peak RSS as wait4 reports it also covers what it inherited
// at fork, so the driver runs these before it holds any large document.
ChildResult RunChild(const std::vector<std::string> &argv, const std::string &stdinPath,
                     double timeoutSeconds) {
    ChildResult result;
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    double start = Now();
    pid_t pid = fork();
    if (pid < 0) return result;
    if (pid == 0) {
        int in = stdinPath.empty() ? open("/dev/null", O_RDONLY) : open(stdinPath.c_str(), O_RDONLY);
        int out = open("/dev/null", O_WRONLY);
        if (in < 0 || out < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        execvp(args[0], args.data());
        // Reached only when execvp fails. _exit leaves alone the stdio buffers copied from the
        // parent, which would otherwise be written twice.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    for (;;) {
        pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) return result;
        // After the kill the loop goes on, because wait4 must still reap the child; the flag keeps
        // the signal to one.
        if (!result.timedOut && Now() - start > timeoutSeconds) {
            kill(pid, SIGKILL);
            result.timedOut = true;
        }
        timespec pause{0, 2000000};
        nanosleep(&pause, nullptr);
    }
    result.seconds = Now() - start;
    result.maxRssKiB = usage.ru_maxrss;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
