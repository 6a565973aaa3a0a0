// Opening a named input (or standard input) as a source for the reader,
// with a 64-bit byte count, read errors kept and the progress bar.
#ifndef KTJSON_TOOLS_INPUT_HPP
#define KTJSON_TOOLS_INPUT_HPP

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "ktjson/io.hpp"
#include "progress.hpp"

namespace ktjson::tool {

// The tool's source, on the file descriptor: a read returns what is there
// (a pipe answers before its writer has sent everything, where fread would
// wait to fill the whole request). Reads go through a 64 KiB read-ahead
// buffer, filled only when it is empty, so the reader's many small refills
// cost no system call each.
class InputSource : public DescriptorSource {
public:
    InputSource(std::FILE *file, Progress *progress);

    // Runs before every read that may wait (so finished output is sent).
    void beforeWait(std::function<void()> hook) { beforeWait_ = std::move(hook); }
    // Ends the input now: later reads return nothing, so nothing after a
    // fault or an answer is waited for.
    void stop() { stopped_ = true; }

    // Bytes read from the descriptor so far (what the progress bar shows).
    std::uint64_t bytesRead() const { return rawCount_; }
    // The errno of a read error, 0 when none.
    int readError() const { return errorNumber(); }

    // Reads up to capacity bytes from the descriptor, past the read-ahead
    // (for a judge that wants the input itself).
    std::size_t readDescriptor(char *destination, std::size_t capacity);

protected:
    std::size_t read(char *destination, std::size_t capacity) override;

private:
    Progress *progress_;
    std::function<void()> beforeWait_;
    std::unique_ptr<char[]> ahead_;
    std::size_t aheadAt_ = 0;
    std::size_t aheadCount_ = 0;
    std::uint64_t rawCount_ = 0;
    bool stopped_ = false;
};

class Input {
public:
    Input() = default;
    ~Input();
    Input(const Input &) = delete;
    Input &operator=(const Input &) = delete;

    // name "-" is standard input. On failure error holds one line.
    bool open(const std::string &name, ProgressMode progress, std::string &error);
    // The name for messages.
    const std::string &name() const { return display_; }
    InputSource &source() { return *source_; }
    // After reading: a read error, described in error.
    bool readFailed(std::string &error) const;
    // Ends the progress line, if one was drawn.
    void finish();

private:
    std::FILE *file_ = nullptr;
    bool ownsFile_ = false;
    std::string display_;
    std::unique_ptr<Progress> progress_;
    std::unique_ptr<InputSource> source_;
};

} // namespace ktjson::tool

#endif
