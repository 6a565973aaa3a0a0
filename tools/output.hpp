// Standard output as the writers' sink, and for the bytes the tool writes
// between documents (line breaks, raw strings).
#ifndef KTJSON_TOOLS_OUTPUT_HPP
#define KTJSON_TOOLS_OUTPUT_HPP

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "ktjson/io.hpp"

namespace ktjson::tool {

class Output : public Sink {
public:
    explicit Output(std::FILE *file) noexcept : file_(file) {}

    // Writes outside any writer document; false once output has failed.
    bool put(std::string_view bytes) noexcept
    {
        return bytes.empty() || write(bytes.data(), bytes.size()) == bytes.size();
    }
    // Sends what the stream buffers; false (errorNumber() set) when any
    // output was lost.
    bool flush() noexcept
    {
        if (std::fflush(file_) != 0)
            note();
        return errno_ == 0 && !failed() && std::ferror(file_) == 0;
    }
    int errorNumber() const noexcept { return errno_ ? errno_ : EIO; }
    // The last byte written ends a line (so does no output at all).
    bool atLineStart() const noexcept { return atLineStart_; }
    // Standard output and standard error are one terminal: what one
    // writes shows in the middle of a line the other has begun.
    static bool sharesTerminalWithErrors() noexcept
    {
        struct stat out, err;
        return isatty(1) == 1 && isatty(2) == 1 && fstat(1, &out) == 0 && fstat(2, &err) == 0 &&
               out.st_rdev == err.st_rdev;
    }

protected:
    std::size_t write(const char *data, std::size_t length) override
    {
        std::size_t n = std::fwrite(data, 1, length, file_);
        if (n < length)
            note();
        if (n > 0)
            atLineStart_ = data[n - 1] == '\n';
        return n;
    }

private:
    void note() noexcept
    {
        if (errno_ == 0)
            errno_ = errno ? errno : EIO;
    }

    std::FILE *file_;
    int errno_ = 0;
    bool atLineStart_ = true;
};

} // namespace ktjson::tool

#endif
