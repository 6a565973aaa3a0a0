/*
 * ktjson/io.hpp: sources for a Reader and sinks for a Writer.
 *
 * A source or sink is neither copyable nor movable: a reader or writer
 * keeps its address while it is open, so a container that moves its
 * elements (a growing std::vector) cannot leave one pointing at a moved-from
 * object; keep them in place or behind a std::unique_ptr. Constructors that
 * would view a temporary which dies at the end of the statement are
 * deleted. One reader (or writer) at a time may use a source (or sink); a
 * second one fails with errc::source_in_use. A source destroyed while its
 * reader is open makes that reader fail with errc::source_failed instead of
 * reading freed memory.
 */
#ifndef KTJSON_IO_HPP
#define KTJSON_IO_HPP

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "error.hpp"

#if defined(__has_include)
#if __has_include(<unistd.h>)
#include <sys/stat.h>
#include <unistd.h>
#define KTJSON_HAVE_UNISTD 1
#endif
#endif
#ifndef KTJSON_HAVE_UNISTD
#define KTJSON_HAVE_UNISTD 0
#endif

namespace ktjson {

class Reader;
class Writer;
namespace detail {
class ReaderImpl;
class WriterImpl;
}

// ---------------------------------------------------------------- sources

// A byte source. read() stores up to capacity bytes (never more) and
// returns the count, 0 at the end of the input. A read error is reported by
// calling fail() (or by throwing); the reader then fails with
// errc::source_failed at the call that needed the input.
class Source {
public:
    Source() noexcept = default;
    Source(const Source &) = delete;
    Source &operator=(const Source &) = delete;
    virtual ~Source()
    {
        if (user_ != nullptr) {
            *user_ = nullptr;
            *alarm_ = true;
        }
    }

    // Bytes delivered so far, in 64 bits.
    std::uint64_t delivered() const noexcept { return delivered_; }
    bool failed() const noexcept { return failed_; }
    // The errno of a read error, 0 when none (or when read() threw).
    int errorNumber() const noexcept { return errorNumber_; }
    // What read() threw, if it did.
    std::exception_ptr exception() const noexcept { return exception_; }

protected:
    virtual std::size_t read(char *destination, std::size_t capacity) = 0;
    void fail(int errorNumber) noexcept
    {
        if (errorNumber_ == 0)
            errorNumber_ = errorNumber != 0 ? errorNumber : EIO;
        failed_ = true;
    }

private:
    friend class detail::ReaderImpl;

    // Never throws; a failure ends the input.
    std::size_t pull(char *destination, std::size_t capacity) noexcept
    {
        if (failed())
            return 0;
        KTJSON_TRY {
            std::size_t n = read(destination, capacity);
            if (n > capacity)
                n = capacity;
            delivered_ += n;
            return failed() ? 0 : n;
        } KTJSON_CATCH_ALL {
            exception_ = std::current_exception();
            failed_ = true;
            return 0;
        }
    }

    std::uint64_t delivered_ = 0;
    bool failed_ = false;
    int errorNumber_ = 0;
    std::exception_ptr exception_;
    // The attached reader's pointer to this source, cleared when it dies,
    // and its flag that something needs looking at.
    Source **user_ = nullptr;
    bool *alarm_ = nullptr;
};

// Reads a FILE stream from its current position. From a file, fread fills
// each request. On a pipe, socket or terminal a read returns what has come
// (what the stream has buffered first, then one read(2) of the descriptor),
// so each value arrives as soon as its bytes have, where fread would wait to
// fill the request; this needs the C library's view of the stream's buffer
// (glibc), elsewhere fread is used throughout and DescriptorSource serves
// pipes. (The reader removes a UTF-8 byte-order mark at the very start of
// any source.)
class FileSource : public Source {
public:
    explicit FileSource(std::FILE *file) noexcept : file_(file) {}
    std::FILE *file() const noexcept { return file_; }

protected:
    std::size_t read(char *destination, std::size_t capacity) override
    {
        if (file_ == nullptr) {
            fail(EBADF);
            return 0;
        }
#if KTJSON_HAVE_UNISTD && defined(__GLIBC__)
        if (stream_ == Unknown) {
            struct stat info;
            stream_ = fstat(fileno(file_), &info) == 0 && !S_ISREG(info.st_mode) ? Stream : File;
        }
        if (stream_ == Stream) {
            // What stdio holds already, else what the descriptor has.
            std::size_t held = static_cast<std::size_t>(file_->_IO_read_end - file_->_IO_read_ptr);
            if (held > 0)
                return readSome(destination, held < capacity ? held : capacity);
            for (;;) {
                ssize_t n = ::read(fileno(file_), destination, capacity);
                if (n >= 0)
                    return static_cast<std::size_t>(n);
                if (errno != EINTR) {
                    fail(errno);
                    return 0;
                }
            }
        }
#endif
        return readSome(destination, capacity);
    }

private:
    enum Kind { Unknown, File, Stream };
    Kind stream_ = Unknown;

    std::size_t readSome(char *destination, std::size_t capacity)
    {
        errno = 0;
        std::size_t n = std::fread(destination, 1, capacity, file_);
        if (n < capacity && std::ferror(file_))
            fail(errno);
        return n;
    }

    std::FILE *file_;
};

#if KTJSON_HAVE_UNISTD
// Reads a file descriptor with read(2) (POSIX): a read returns what is
// there, so on a pipe or socket the reader gets each value as soon as its
// bytes have come, never waiting to fill its block. The descriptor stays
// open; it is the caller's.
class DescriptorSource : public Source {
public:
    explicit DescriptorSource(int descriptor) noexcept : descriptor_(descriptor) {}
    int descriptor() const noexcept { return descriptor_; }

protected:
    std::size_t read(char *destination, std::size_t capacity) override
    {
        for (;;) {
            ssize_t n = ::read(descriptor_, destination, capacity);
            if (n >= 0)
                return static_cast<std::size_t>(n);
            if (errno != EINTR) {
                fail(errno);
                return 0;
            }
        }
    }

private:
    int descriptor_;
};
#endif

// Bytes in memory that stay alive and unchanged while the reader reads
// them. A std::string temporary would die first, so that form is deleted.
class MemorySource : public Source {
public:
    MemorySource(const void *data, std::size_t size) noexcept
        : data_(static_cast<const char *>(data)), size_(data ? size : 0) {}
    explicit MemorySource(std::string_view text) noexcept : MemorySource(text.data(), text.size()) {}
    explicit MemorySource(const std::string &text) noexcept : MemorySource(text.data(), text.size()) {}
    explicit MemorySource(const char *text) noexcept : MemorySource(std::string_view(text ? text : "")) {}
    explicit MemorySource(std::string &&) = delete;
    explicit MemorySource(const std::string &&) = delete;

protected:
    std::size_t read(char *destination, std::size_t capacity) override
    {
        std::size_t n = size_ - position_ < capacity ? size_ - position_ : capacity;
        if (n != 0)
            std::memcpy(destination, data_ + position_, n);
        position_ += n;
        return n;
    }

private:
    const char *data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

// Owns its text.
class StringSource : public Source {
public:
    explicit StringSource(std::string text) : text_(std::move(text)), view_(text_) {}
    const std::string &text() const noexcept { return text_; }

protected:
    std::size_t read(char *destination, std::size_t capacity) override
    {
        std::size_t n = view_.size() < capacity ? view_.size() : capacity;
        if (n != 0)
            std::memcpy(destination, view_.data(), n);
        view_.remove_prefix(n);
        return n;
    }

private:
    std::string text_;
    std::string_view view_;
};

// ------------------------------------------------------------------ sinks

// A byte sink. write() takes up to length bytes and returns the count
// taken; the writer offers the rest again, and a count of 0 (or a throw)
// fails the document: the Writer call that was writing reports
// errc::sink_failed.
class Sink {
public:
    Sink() noexcept = default;
    Sink(const Sink &) = delete;
    Sink &operator=(const Sink &) = delete;
    virtual ~Sink()
    {
        if (user_ != nullptr)
            *user_ = nullptr;
    }

    std::uint64_t written() const noexcept { return written_; }
    bool failed() const noexcept { return refused_ || exception_ != nullptr; }
    std::exception_ptr exception() const noexcept { return exception_; }
    // The error of a Writer destroyed before close() that could not report
    // it by a result: a document left incomplete, or a final flush the sink
    // refused. errc::ok when there was none.
    const Error &lastError() const noexcept { return lastError_; }

protected:
    virtual std::size_t write(const char *data, std::size_t length) = 0;

private:
    friend class detail::WriterImpl;

    std::size_t push(const char *data, std::size_t length) noexcept
    {
        if (failed())
            return 0;
        KTJSON_TRY {
            std::size_t n = write(data, length);
            if (n > length)
                n = length;
            if (n == 0 && length != 0)
                refused_ = true;
            written_ += n;
            return n;
        } KTJSON_CATCH_ALL {
            exception_ = std::current_exception();
            return 0;
        }
    }

    std::uint64_t written_ = 0;
    bool refused_ = false;
    std::exception_ptr exception_;
    Error lastError_;
    Sink **user_ = nullptr;
};

// Writes to a FILE stream with fwrite; errorNumber() is the errno of the
// first failed write.
class FileSink : public Sink {
public:
    explicit FileSink(std::FILE *file) noexcept : file_(file) {}
    std::FILE *file() const noexcept { return file_; }
    int errorNumber() const noexcept { return errorNumber_; }

protected:
    std::size_t write(const char *data, std::size_t length) override
    {
        if (file_ == nullptr)
            return 0;
        errno = 0;
        std::size_t n = std::fwrite(data, 1, length, file_);
        if (n < length && errorNumber_ == 0)
            errorNumber_ = errno != 0 ? errno : EIO;
        return n;
    }

private:
    std::FILE *file_;
    int errorNumber_ = 0;
};

// Writes into the caller's fixed buffer; what does not fit is refused.
class MemorySink : public Sink {
public:
    MemorySink(void *buffer, std::size_t capacity) noexcept
        : buffer_(static_cast<char *>(buffer)), capacity_(buffer ? capacity : 0) {}
    std::string_view view() const noexcept { return {buffer_, used_}; }

protected:
    std::size_t write(const char *data, std::size_t length) override
    {
        std::size_t n = capacity_ - used_ < length ? capacity_ - used_ : length;
        if (n != 0)
            std::memcpy(buffer_ + used_, data, n);
        used_ += n;
        return n;
    }

private:
    char *buffer_;
    std::size_t capacity_;
    std::size_t used_ = 0;
};

// Appends to a std::string: its own, or the caller's (which must outlive
// the sink, so a temporary is refused).
class StringSink : public Sink {
public:
    StringSink() noexcept : target_(&own_) {}
    explicit StringSink(std::string &target) noexcept : target_(&target) {}
    explicit StringSink(std::string &&) = delete;
    const std::string &str() const noexcept { return *target_; }

protected:
    std::size_t write(const char *data, std::size_t length) override
    {
        target_->append(data, length);
        return length;
    }

private:
    std::string own_;
    std::string *target_;
};

} // namespace ktjson

#endif /* KTJSON_IO_HPP */
