// Opening a named input (or standard input) for the reader, with a 64-bit
// byte count, read errors kept, and the optional progress bar.
#ifndef KTJSON_TOOLS_INPUT_HPP
#define KTJSON_TOOLS_INPUT_HPP

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "ktjson.hpp"
#include "progress.hpp"

namespace ktjson::tool {

// The tool's own source, on the file descriptor: a read returns what is
// there (a pipe answers before its writer has sent everything, where
// fread would wait to fill the whole area). The count is 64-bit (the
// reader's own is 32-bit), a UTF-8 byte-order mark is removed only at the
// very start (by FileSource), and progress is reported after every read.
//
// The reader often asks for a few bytes only (after a number that closes
// an array it refills at once), so reads go through a read-ahead buffer:
// one system call per buffer, not one per refill. The buffer is filled only
// when it is empty, and a read(2) returns what the descriptor has, so a
// pipe is answered as soon as its bytes arrive.
class InputSource : public FileSource {
public:
    InputSource(std::FILE *file, Progress *progress);

protected:
    std::size_t read(char *destination, std::size_t capacity) override;
    std::size_t readRaw(char *destination, std::size_t capacity) override;

private:
    std::size_t readDescriptor(char *destination, std::size_t capacity);

    Progress *progress_;
    std::unique_ptr<char[]> ahead_;
    std::size_t aheadAt_ = 0;
    std::size_t aheadCount_ = 0;
};

class Input {
public:
    Input() = default;
    ~Input();
    Input(const Input &) = delete;
    Input &operator=(const Input &) = delete;

    // name "-" is standard input. On failure error holds one line.
    bool open(const std::string &name, ProgressMode mode, std::string &error);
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
