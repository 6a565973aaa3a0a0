// A progress bar on standard error while a regular file is read.
#ifndef KTJSON_TOOLS_PROGRESS_HPP
#define KTJSON_TOOLS_PROGRESS_HPP

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace ktjson::tool {

enum class ProgressMode {
    Auto, // only on a terminal that is not standard output's, and once reading takes a while
    On,   // asked for: drawn from the start, terminal or not
    Off
};

class Progress {
public:
    // total: the bytes to read; out: where the bar goes.
    Progress(std::uint64_t total, ProgressMode mode, std::FILE *out);
    // Called after each read; redraws a few times a second at most.
    void update(std::uint64_t done);
    // Draws the last state and ends the line, if anything was drawn.
    void finish(std::uint64_t done);

private:
    void draw(std::uint64_t done);

    using Clock = std::chrono::steady_clock;
    std::uint64_t total_;
    bool enabled_;
    bool immediate_;
    bool drawn_ = false;
    std::FILE *out_;
    Clock::time_point start_;
    Clock::time_point last_;
};

} // namespace ktjson::tool

#endif
