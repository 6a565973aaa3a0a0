// Standard output as the writers' sink, and for the bytes the tool writes
// between documents (line breaks, raw strings).
#ifndef KTJSON_TOOLS_OUTPUT_HPP
#define KTJSON_TOOLS_OUTPUT_HPP

#include <cerrno>
#include <cstdio>
#include <string_view>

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

protected:
    std::size_t write(const char *data, std::size_t length) override
    {
        std::size_t n = std::fwrite(data, 1, length, file_);
        if (n < length)
            note();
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
};

} // namespace ktjson::tool

#endif
