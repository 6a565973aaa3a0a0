/*
 * Draws a progress bar that overwrites itself by a carriage return. The constructor decides once
 * whether it may show, update() limits how often it is drawn, and finish() draws the last state,
 * ends the line and turns the object off. Until drawn_ is set, the redraw interval does not hold
 * back the first bar, and finish() writes nothing unless the bar was asked for.
 */
#include "progress.hpp"

#include <unistd.h>

namespace ktjson::tool {

namespace {
const auto kRedrawInterval = std::chrono::milliseconds(100);
// In the automatic mode short reads draw nothing at all.
const auto kAutoDelay = std::chrono::milliseconds(700);
const int kBarWidth = 30;
} // namespace

Progress::Progress(std::uint64_t total, ProgressMode mode, std::FILE *out)
    : total_(total), out_(out), start_(Clock::now()), last_(start_)
{
    immediate_ = mode == ProgressMode::On;
    // Unasked, only where the bar cannot land in the data: its own
    // terminal, while the output goes elsewhere than a terminal.
    enabled_ = mode == ProgressMode::On ||
               (mode == ProgressMode::Auto && isatty(fileno(out)) == 1 && isatty(STDOUT_FILENO) != 1);
}

void Progress::update(std::uint64_t done)
{
    if (!enabled_)
        return;
    Clock::time_point now = Clock::now();
    if (!immediate_ && now - start_ < kAutoDelay)
        return;
    if (drawn_ && now - last_ < kRedrawInterval)
        return;
    last_ = now;
    draw(done);
}

void Progress::finish(std::uint64_t done)
{
    if (!enabled_ || (!drawn_ && !immediate_))
        return;
    draw(done);
    std::fputc('\n', out_);
    std::fflush(out_);
    enabled_ = false;
}

void Progress::draw(std::uint64_t done)
{
    drawn_ = true;
    // A total of 0 counts as complete, which also avoids the division; 15 of 20 bytes fill
    // int(0.75 * 30) = 22 cells.
    double fraction = total_ ? static_cast<double>(done) / static_cast<double>(total_) : 1.0;
    if (fraction > 1)
        fraction = 1;
    int filled = static_cast<int>(fraction * kBarWidth);
    char bar[kBarWidth + 1];
    for (int i = 0; i < kBarWidth; ++i)
        bar[i] = i < filled ? '#' : '-';
    bar[kBarWidth] = '\0';
    double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    double rate = seconds > 0 ? static_cast<double>(done) / seconds / 1e6 : 0;
    std::fprintf(out_, "\r[%s] %5.1f%%  %.1f MB/s", bar, fraction * 100, rate);
    std::fflush(out_);
}

} // namespace ktjson::tool
