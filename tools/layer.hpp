/*
 * layer.hpp: the command-line tool's own thin C++ layer, unchecked, private
 * to tools/ and never installed. Hosts use the checked layer of ktjson.hpp;
 * the tool keeps this one until it moves to that layer.
 *
 * RAII owners for reader and writer documents, sources and sinks for FILE
 * streams, memory and std::string, and typed accessors. It changes nothing
 * of the C behaviour: every call maps onto one or a few C calls. Callbacks
 * that the C libraries run are noexcept trampolines; an exception thrown
 * by a source or sink is caught there, kept, and seen by the library as the
 * end of the input or a refused write.
 */
#ifndef KTJSON_TOOL_LAYER_HPP
#define KTJSON_TOOL_LAYER_HPP

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "ktemit.h"
#include "ktpull.h"

namespace ktjson {

// ---------------------------------------------------------------- sources

// A byte source for a Reader. read() stores up to capacity bytes and
// returns the count, 0 at the end of the input. The source counts what it
// delivered in 64 bits, so positions stay right past 4 GiB.
class Source {
public:
    virtual ~Source() = default;

    std::uint64_t delivered() const noexcept { return delivered_; }
    // Set when read() threw; the reader took it as the end of the input.
    std::exception_ptr error() const noexcept { return error_; }
    // Ends the input now: later reads return 0, so closing a reader does
    // not drain what the source still holds.
    void stop() noexcept { stopped_ = true; }
    bool stopped() const noexcept { return stopped_; }

    // The C callback: userData is the Source.
    static std::int32_t callback(void *destination, std::uint32_t capacity,
                                 std::uint32_t /*position*/, void *userData) noexcept
    {
        Source *self = static_cast<Source *>(userData);
        if (self == nullptr || self->stopped_ || capacity == 0)
            return 0;
        // The result is a signed 32-bit count.
        if (capacity > 0x7fffffffu)
            capacity = 0x7fffffffu;
        try {
            std::size_t n = self->read(static_cast<char *>(destination), capacity);
            if (n > capacity)
                n = capacity;
            self->delivered_ += n;
            return static_cast<std::int32_t>(n);
        } catch (...) {
            self->error_ = std::current_exception();
            self->stopped_ = true;
            return -1;
        }
    }

protected:
    virtual std::size_t read(char *destination, std::size_t capacity) = 0;

private:
    std::uint64_t delivered_ = 0;
    std::exception_ptr error_;
    bool stopped_ = false;
};

// Reads a FILE stream from its current position. A UTF-8 byte-order mark
// is removed only at the very start of what this source delivers.
// Subclasses may read the stream another way by overriding readRaw().
class FileSource : public Source {
public:
    explicit FileSource(std::FILE *file) noexcept : file_(file) {}
    std::FILE *file() const noexcept { return file_; }
    // A read error of the stream (not the end of the file).
    bool failed() const noexcept { return errno_ != 0; }
    // The errno of the read error, 0 when none.
    int errorNumber() const noexcept { return errno_; }

protected:
    std::size_t read(char *destination, std::size_t capacity) override
    {
        if (atStart_) {
            // Look at the first three bytes (or all there are) before
            // delivering anything, however short the reads.
            atStart_ = false;
            while (headCount_ < 3) {
                std::size_t n = readRaw(head_ + headCount_, 3 - headCount_);
                if (n == 0)
                    break;
                headCount_ += n;
            }
            static const unsigned char mark[3] = {0xEF, 0xBB, 0xBF};
            if (headCount_ == 3 && std::memcmp(head_, mark, 3) == 0)
                headCount_ = 0;
        }
        if (headAt_ < headCount_) {
            std::size_t n = headCount_ - headAt_ < capacity ? headCount_ - headAt_ : capacity;
            std::memcpy(destination, head_ + headAt_, n);
            headAt_ += n;
            return n;
        }
        return readRaw(destination, capacity);
    }

    // Reads what the stream has, 0 at its end or on an error (which
    // setError records).
    virtual std::size_t readRaw(char *destination, std::size_t capacity)
    {
        if (file_ == nullptr || errno_ != 0)
            return 0;
        std::size_t n = std::fread(destination, 1, capacity, file_);
        if (n < capacity && std::ferror(file_))
            setError(errno ? errno : EIO);
        return n;
    }
    void setError(int code) noexcept
    {
        if (errno_ == 0)
            errno_ = code;
    }

private:
    std::FILE *file_;
    int errno_ = 0;
    bool atStart_ = true;
    char head_[3] = {0, 0, 0};
    std::size_t headCount_ = 0;
    std::size_t headAt_ = 0;
};

// Reads bytes in memory that stay alive and unchanged until the reader is
// closed. The text need not be NUL-terminated (a NUL byte ends the
// buffered input for the reader, as with every source).
class MemorySource : public Source {
public:
    MemorySource(const void *data, std::size_t size) noexcept
        : data_(static_cast<const char *>(data)), size_(data ? size : 0) {}
    explicit MemorySource(std::string_view text) noexcept : MemorySource(text.data(), text.size()) {}

protected:
    std::size_t read(char *destination, std::size_t capacity) override
    {
        std::size_t n = size_ - position_ < capacity ? size_ - position_ : capacity;
        if (n)
            std::memcpy(destination, data_ + position_, n);
        position_ += n;
        return n;
    }

private:
    const char *data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

// Owns a copy of its text.
class StringSource : public Source {
public:
    explicit StringSource(std::string text) : text_(std::move(text)) {}
    const std::string &text() const noexcept { return text_; }

protected:
    std::size_t read(char *destination, std::size_t capacity) override
    {
        std::size_t n = text_.size() - position_ < capacity ? text_.size() - position_ : capacity;
        if (n)
            std::memcpy(destination, text_.data() + position_, n);
        position_ += n;
        return n;
    }

private:
    std::string text_;
    std::size_t position_ = 0;
};

// ------------------------------------------------------------------ sinks

// A byte sink for a Writer. write() takes up to length bytes and returns
// the count taken; a count below length marks the sink failed.
class Sink {
public:
    virtual ~Sink() = default;

    std::uint64_t written() const noexcept { return written_; }
    // A write was refused in part or whole, or threw.
    bool failed() const noexcept { return failed_; }
    std::exception_ptr error() const noexcept { return error_; }

    // Writes directly, outside any writer document (e.g. a line break
    // between documents).
    bool put(std::string_view bytes) noexcept
    {
        return callback(bytes.data(), static_cast<std::uint32_t>(bytes.size()), this) ==
               static_cast<std::int32_t>(bytes.size());
    }

    // The C callback: userData is the Sink.
    static std::int32_t callback(const void *data, std::uint32_t length, void *userData) noexcept
    {
        Sink *self = static_cast<Sink *>(userData);
        if (self == nullptr)
            return 0;
        if (length > 0x7fffffffu)
            length = 0x7fffffffu;
        if (length == 0)
            return 0;
        try {
            std::size_t n = self->write(static_cast<const char *>(data), length);
            if (n > length)
                n = length;
            if (n < length)
                self->failed_ = true;
            self->written_ += n;
            return static_cast<std::int32_t>(n);
        } catch (...) {
            self->error_ = std::current_exception();
            self->failed_ = true;
            return 0;
        }
    }

protected:
    virtual std::size_t write(const char *data, std::size_t length) = 0;

private:
    std::uint64_t written_ = 0;
    std::exception_ptr error_;
    bool failed_ = false;
};

// Writes to a FILE stream. flush() reports whether everything reached it;
// errorNumber() is the errno of the first failure.
class FileSink : public Sink {
public:
    explicit FileSink(std::FILE *file) noexcept : file_(file) {}
    std::FILE *file() const noexcept { return file_; }
    int errorNumber() const noexcept { return errno_; }
    bool flush() noexcept
    {
        if (file_ == nullptr)
            return false;
        if (std::fflush(file_) != 0 && errno_ == 0)
            errno_ = errno ? errno : EIO;
        return std::ferror(file_) == 0 && !failed();
    }

protected:
    std::size_t write(const char *data, std::size_t length) override
    {
        std::size_t n = file_ ? std::fwrite(data, 1, length, file_) : 0;
        if (n < length && errno_ == 0)
            errno_ = errno ? errno : EIO;
        return n;
    }

private:
    std::FILE *file_;
    int errno_ = 0;
};

// Writes into a fixed buffer of the caller; refuses what does not fit.
class MemorySink : public Sink {
public:
    MemorySink(void *buffer, std::size_t capacity) noexcept
        : buffer_(static_cast<char *>(buffer)), capacity_(buffer ? capacity : 0) {}
    std::string_view view() const noexcept { return {buffer_, used_}; }

protected:
    std::size_t write(const char *data, std::size_t length) override
    {
        std::size_t n = capacity_ - used_ < length ? capacity_ - used_ : length;
        if (n)
            std::memcpy(buffer_ + used_, data, n);
        used_ += n;
        return n;
    }

private:
    char *buffer_;
    std::size_t capacity_;
    std::size_t used_ = 0;
};

// Appends to a std::string, its own or the caller's.
class StringSink : public Sink {
public:
    StringSink() noexcept : target_(&own_) {}
    explicit StringSink(std::string &target) noexcept : target_(&target) {}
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

// ----------------------------------------------------------------- reader

// One value met by Reader::next: its type code and, for a member of an
// object, its key. The key lies in the reader's area, whole with any NUL
// bytes it holds (its length is the reader's), and NUL-terminated: as a C
// string it ends at its first NUL. It stays valid as the C reader states:
// a scalar's until the next call of next(), a container's while the
// container is open. The type and the key's length are kept in the entry.
class Entry {
public:
    Entry() noexcept = default;

    explicit operator bool() const noexcept { return entry_ != nullptr; }
    // 'A' 'O' 'S' 'N' 'T' 'F' '0' '?', or 0 for no entry.
    char type() const noexcept { return type_; }
    std::string_view key() const noexcept
    {
        return entry_ ? std::string_view(entry_ + 1, keyLength_) : std::string_view();
    }
    bool isArray() const noexcept { return type_ == 'A'; }
    bool isObject() const noexcept { return type_ == 'O'; }
    bool isContainer() const noexcept { return type_ == 'A' || type_ == 'O'; }
    bool isString() const noexcept { return type_ == 'S'; }
    bool isNumber() const noexcept { return type_ == 'N'; }
    bool isBoolean() const noexcept { return type_ == 'T' || type_ == 'F'; }
    bool isNull() const noexcept { return type_ == '0'; }
    // The C entry, also the container handle of KTRNext.
    char *handle() const noexcept { return entry_; }

private:
    friend class Reader;
    // Made right after KTRNext returned entry, while the reader still
    // knows its key's length.
    Entry(char *entry, KTRDocument *doc) noexcept
        : entry_(entry), keyLength_(entry ? KTRKeyLength(entry, doc) : 0), type_(entry ? entry[0] : 0) {}
    char *entry_ = nullptr;
    std::uint32_t keyLength_ = 0;
    char type_ = 0;
};

struct ReaderOptions {
    // The whole block of the record (header and area); 0 gives the
    // library's default of 3072 bytes.
    std::uint32_t blockSize = 0;
    // Containers nested up to this deep are read: a top-level array is 1
    // deep, an array in it 2, and so on.
    std::uint32_t maxDepth = 64;
    // The most key bytes kept per member; longer keys are cut. The keys of
    // open containers stay on the reader's stack, and the rest of a cut key
    // must still find room to be skipped, so the default (kAutoKeyLength)
    // is an eighth of the area beyond the stack's reserve; larger values
    // are bounded by the area.
    static constexpr std::uint32_t kAutoKeyLength = UINT32_MAX;
    std::uint32_t maxKeyLength = kAutoKeyLength;
};

// Owns one reader document over a Source that outlives it.
class Reader {
public:
    explicit Reader(Source &source, ReaderOptions options = {}) noexcept
        : source_(&source), start_(source.delivered()), maxKeyLength_(options.maxKeyLength)
    {
        // Two levels beyond the nesting: the children (or the probe that
        // finds the end) of the innermost container, and the reader's rule
        // that a push fails when its depth would reach the limit.
        std::uint32_t depth = options.maxDepth > 0xfffffff0u ? 0xfffffff0u : options.maxDepth;
        doc_ = _KTROpenDocument(Source::callback, source_, nullptr, options.blockSize, depth + 2);
        if (doc_ != nullptr) {
            std::uint32_t room = doc_->areaSize > doc_->maxDepth ? doc_->areaSize - doc_->maxDepth : 1;
            if (maxKeyLength_ == ReaderOptions::kAutoKeyLength)
                maxKeyLength_ = room / 8 ? room / 8 : 1;
            else if (maxKeyLength_ > room)
                maxKeyLength_ = room;
        }
    }
    ~Reader() { close(); }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;
    Reader(Reader &&other) noexcept { *this = std::move(other); }
    Reader &operator=(Reader &&other) noexcept
    {
        if (this != &other) {
            close();
            doc_ = std::exchange(other.doc_, nullptr);
            source_ = other.source_;
            start_ = other.start_;
            maxKeyLength_ = other.maxKeyLength_;
            scratch_ = std::move(other.scratch_);
            scratchSize_ = std::exchange(other.scratchSize_, 0);
        }
        return *this;
    }

    explicit operator bool() const noexcept { return doc_ != nullptr; }
    KTRDocument *get() const noexcept { return doc_; }
    Source &source() const noexcept { return *source_; }
    // The most key bytes kept per member, as settled at the open.
    std::uint32_t maxKeyLength() const noexcept { return maxKeyLength_; }

    // Reads and discards what the source still holds (unless stopped) and
    // frees the record.
    void close() noexcept
    {
        if (doc_ != nullptr)
            KTRCloseDocument(doc_);
        doc_ = nullptr;
    }

    // The next top-level value, or no entry at the end.
    Entry next() noexcept { return Entry(KTRNext(nullptr, maxKeyLength_, doc_), doc_); }
    // The next child of an open array or object, or no entry at its end
    // (it has then been closed).
    Entry next(const Entry &container) noexcept
    {
        return Entry(KTRNext(container.handle(), maxKeyLength_, doc_), doc_);
    }

    // The string on top, piece by piece: onPiece(std::string_view, bool
    // last) runs at least once, last is true for the final piece. A piece
    // is valid only during its call and may hold NUL bytes.
    template <class OnPiece>
    void string(OnPiece &&onPiece)
    {
        std::int32_t complete = 0;
        do {
            std::uint32_t length = 0;
            char *piece = KTRStringEx(&complete, &length, doc_);
            onPiece(piece ? std::string_view(piece, length) : std::string_view(), complete != 0);
        } while (!complete);
    }
    // The whole string on top. Its size is the host's business: a long
    // string grows the result.
    std::string string()
    {
        std::string text;
        string([&](std::string_view piece, bool) { text.append(piece); });
        return text;
    }

    // The number's text as it stands in the input after a '-' (the sign is
    // negative()), consumed like KTRDouble. Valid until the next call.
    std::string_view numberText()
    {
        if (doc_ == nullptr)
            return {};
        // A number never spans more than the area, so this buffer (made
        // once) holds every text whole.
        if (!scratch_) {
            scratchSize_ = doc_->areaSize + 1;
            scratch_.reset(new char[scratchSize_]);
        }
        std::uint32_t length = KTRNumberText(scratch_.get(), scratchSize_, doc_);
        if (length >= scratchSize_)
            length = scratchSize_ - 1;
        return {scratch_.get(), length};
    }
    // The number with its sign applied.
    double number() noexcept
    {
        double magnitude = KTRDouble(doc_);
        return KTRNegative(doc_) ? -magnitude : magnitude;
    }
    std::int64_t int64() noexcept
    {
        std::uint64_t magnitude = KTRUInt64(doc_);
        if (!KTRNegative(doc_))
            return magnitude > INT64_MAX ? INT64_MAX : static_cast<std::int64_t>(magnitude);
        return magnitude > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MIN
                                                                  : -static_cast<std::int64_t>(magnitude);
    }
    std::uint64_t uint64() noexcept { return KTRUInt64(doc_); }
    bool negative() const noexcept { return KTRNegative(doc_) != 0; }
    // true for true and null, false for false.
    bool boolean() noexcept { return KTRBoolean(doc_) != 0; }

    // The reader's verdict so far (KTR_READING, KTR_ENDED, KTR_MALFORMED,
    // KTR_TOO_DEEP, KTR_NO_ROOM, KTR_SOURCE_FAILED).
    std::int32_t verdict() const noexcept { return KTRVerdict(doc_); }
    // The walk cannot go on: it stopped at the depth limit, for want of
    // room, or at a failed read; the value functions give nothing more.
    bool halted() const noexcept
    {
        std::int32_t v = verdict();
        return v == KTR_TOO_DEEP || v == KTR_NO_ROOM || v == KTR_SOURCE_FAILED;
    }
    // The first fault the reader found (KTR_FAULT_NONE while none), in words.
    std::int32_t fault() const noexcept { return doc_ ? KTRFault(doc_) : KTR_FAULT_NONE; }
    const char *faultMessage() const noexcept { return KTRFaultMessage(doc_); }
    // Where the first fault was found, counted in what the source has
    // delivered to every reader over it (as position() is).
    std::uint64_t faultOffset() const noexcept { return start_ + KTRFaultOffset(doc_); }
    // Bytes of the input consumed so far: what the source delivered minus
    // what is still buffered unread.
    std::uint64_t position() const noexcept
    {
        std::uint64_t total = source_->delivered();
        if (doc_ == nullptr || doc_->cursor >= doc_->end)
            return total;
        std::uint64_t unread = static_cast<std::uint64_t>(doc_->end - doc_->cursor);
        return unread > total ? 0 : total - unread;
    }

private:
    KTRDocument *doc_ = nullptr;
    Source *source_ = nullptr;
    std::uint64_t start_ = 0; // what the source had delivered before this reader
    std::uint32_t maxKeyLength_ = 0;
    std::unique_ptr<char[]> scratch_;
    std::uint32_t scratchSize_ = 0;
};

// ----------------------------------------------------------------- writer

// A number's text, written unchanged (see KTWNumber).
struct NumberText {
    std::string_view text;
};

// Owns one writer document over a Sink that outlives it. Keys are
// NUL-terminated texts or nullptr for none; key() writes one of any bytes.
// Every call returns the C result: true for success.
class Writer {
public:
    // bufferSize 0: every piece goes straight to the sink.
    explicit Writer(Sink &sink, bool pretty = false, std::uint32_t bufferSize = 64 * 1024) noexcept
        : sink_(&sink)
    {
        std::uint32_t size = bufferSize == 0 ? 0 : bufferSize + 52;
        doc_ = _KTWOpenDocument(pretty ? 1 : 0, Sink::callback, sink_, size);
    }
    ~Writer() { close(); }
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;
    Writer(Writer &&other) noexcept { *this = std::move(other); }
    Writer &operator=(Writer &&other) noexcept
    {
        if (this != &other) {
            close();
            doc_ = std::exchange(other.doc_, nullptr);
            sink_ = other.sink_;
        }
        return *this;
    }

    explicit operator bool() const noexcept { return doc_ != nullptr; }
    KTWDocument *get() const noexcept { return doc_; }

    // Flushes and frees; true when every byte reached the sink.
    bool close() noexcept
    {
        if (doc_ == nullptr)
            return false;
        bool ok = KTWCloseDocument(doc_) != 0;
        doc_ = nullptr;
        return ok && !sink_->failed();
    }
    // The sink has refused something: output is lost.
    bool failed() const noexcept
    {
        return doc_ == nullptr || doc_->writeCallback == nullptr || sink_->failed();
    }

    bool openArray(const char *key = nullptr) noexcept { return done(KTWOpenArray(key, doc_)); }
    bool openObject(const char *key = nullptr) noexcept { return done(KTWOpenObject(key, doc_)); }
    bool closeArray() noexcept { return done(KTWCloseArray(doc_)); }
    bool closeObject() noexcept { return done(KTWCloseObject(doc_)); }

    // A member's key of any bytes, NUL bytes included, which the calls
    // with a C-string key cannot take whole; the next call writes the
    // member's value (give it no key).
    bool key(std::string_view key) noexcept
    {
        return doc_ != nullptr &&
               done(KTWKeyN(key.data(), static_cast<std::uint32_t>(key.size()), doc_));
    }

    // A string in pieces: last false leaves it open for the next piece.
    bool stringPiece(const char *key, std::string_view piece, bool last) noexcept
    {
        return done(KTWStringN(key, piece.data() ? piece.data() : "", static_cast<std::uint32_t>(piece.size()),
                               last ? 1 : 0, doc_));
    }
    bool raw(const char *key, const char *text, bool last = true) noexcept
    {
        return done(KTWRawValue(key, text, last ? 1 : 0, doc_));
    }
    bool null(const char *key = nullptr) noexcept { return done(KTWNull(key, doc_)); }

    // One overload per value type, with and without a key.
    bool value(const char *key, std::string_view text) noexcept { return stringPiece(key, text, true); }
    bool value(const char *key, const char *text) noexcept { return value(key, std::string_view(text ? text : "")); }
    bool value(const char *key, const std::string &text) noexcept { return value(key, std::string_view(text)); }
    bool value(const char *key, bool flag) noexcept { return done(KTWBoolean(key, flag ? 1 : 0, doc_)); }
    bool value(const char *key, std::nullptr_t) noexcept { return null(key); }
    // Shortest text that reads back as the same double; false for an
    // infinity or not-a-number.
    bool value(const char *key, double number) noexcept { return done(KTWDoubleShortest(key, number, doc_)); }
    bool value(const char *key, NumberText number) noexcept
    {
        return done(KTWNumber(key, number.text.data(), static_cast<std::uint32_t>(number.text.size()), doc_));
    }
    template <class Integer,
              std::enable_if_t<std::is_integral_v<Integer> && !std::is_same_v<Integer, bool> &&
                                   !std::is_same_v<Integer, char>,
                               int> = 0>
    bool value(const char *key, Integer number) noexcept
    {
        if constexpr (std::is_signed_v<Integer>) {
            if constexpr (sizeof(Integer) <= 4)
                return done(KTWInt32(key, static_cast<std::int32_t>(number), doc_));
            else
                return done(KTWInt64(key, static_cast<std::int64_t>(number), doc_));
        } else {
            if constexpr (sizeof(Integer) <= 4)
                return done(KTWUInt32(key, static_cast<std::uint32_t>(number), doc_));
            else
                return done(KTWUInt64(key, static_cast<std::uint64_t>(number), doc_));
        }
    }
    template <class T>
    bool value(T &&v) noexcept
    {
        return value(static_cast<const char *>(nullptr), std::forward<T>(v));
    }

private:
    static bool done(std::int32_t result) noexcept { return result != 0; }

    KTWDocument *doc_ = nullptr;
    Sink *sink_ = nullptr;
};

} // namespace ktjson

#endif /* KTJSON_TOOL_LAYER_HPP */
