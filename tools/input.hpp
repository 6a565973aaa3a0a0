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

// The tool's own source: a FILE stream that keeps the read error's errno
// and reports progress after every read.
class InputSource : public FileSource {
public:
    InputSource(std::FILE *file, Progress *progress) : FileSource(file), progress_(progress) {}
    int readErrno() const { return readErrno_; }

protected:
    std::size_t read(char *destination, std::size_t capacity) override;

private:
    Progress *progress_;
    int readErrno_ = 0;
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
