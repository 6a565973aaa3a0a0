/*
 * ktjson/error.hpp: the one error type of the C++ layer and its
 * non-throwing form.
 *
 * Every failure is an Error: a code (errc, also usable as a
 * std::error_code), a message, and where it was found (Where: byte offset,
 * line and column of the input, or the output's byte count for a writer).
 * By default a failing call throws it. Code built without exceptions, or a
 * Reader/Writer opened with `exceptions = false`, gets it back instead:
 * from the try-forms as a Result<T>, and from the others through error().
 */
#ifndef KTJSON_ERROR_HPP
#define KTJSON_ERROR_HPP

#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

#if defined(__cpp_exceptions) || defined(__EXCEPTIONS) || defined(_CPPUNWIND)
#define KTJSON_EXCEPTIONS 1
#else
#define KTJSON_EXCEPTIONS 0
#endif

namespace ktjson {

enum class errc : int {
    ok = 0,
    // The input.
    open_failed = 1,     // the reader's record could not be set up (block size, depth)
    malformed,           // the reader's dialect cannot read the input here
    invalid_json,        // strict validation: the input is not JSON (RFC 8259)
    too_deep,            // nesting beyond ReaderOptions::maxDepth
    key_too_long,        // a key longer than ReaderOptions::maxKeyLength (one within it that the
                         // reader's block cannot hold beside the open containers' keys is no_room)
    truncated,           // the input ends inside a value
    trailing_input,      // something other than white space follows the document
    source_failed,       // the source threw or reported a read error
    // The host's use of the reader.
    wrong_type,          // the value is not of the type asked for
    not_current,         // the entry is not the reader's current value (already read or passed)
    not_open,            // the container has ended or was left for an enclosing one
    foreign_entry,       // the entry belongs to another reader
    empty_entry,         // a default-constructed entry, or the end marker
    reader_ended,        // the entry's reader was destroyed, moved from or failed to open
    out_of_range,        // the number does not fit the type asked for
    not_integer,         // the number has a fraction (and truncation was not asked for)
    not_json_number,     // the number has no JSON form (inf, nan)
    source_in_use,       // the source or sink is attached to another reader or writer
    // The writer.
    sink_failed,         // the sink refused bytes or threw
    key_in_array,        // a key for an element of an array, or for a top-level value
    missing_key,         // a member of an object without a key
    bad_close,           // a close that does not match the open container
    too_many_values,     // a second top-level value
    unclosed,            // close() or the destructor with containers or a string open
    bad_key,             // a key the writer cannot take (4 GiB or more)
    writer_ended,        // the writer was closed or moved from
    too_deep_output,     // nesting beyond WriterOptions::maxDepth
    bad_value,           // a value JSON cannot carry (inf, nan, malformed number text)
    string_open,         // a value or close while a string written in pieces is open
    // The input (continued; added last, so that the codes above keep their values).
    no_room,             // the reader's block cannot hold what it must: a key beside the open
                         // containers' keys, a number's or literal's text, an escape sequence
};

namespace detail {
class ErrorCategory final : public std::error_category {
public:
    const char *name() const noexcept override { return "ktjson"; }
    std::string message(int code) const override
    {
        switch (static_cast<errc>(code)) {
        case errc::ok: return "no error";
        case errc::open_failed: return "the reader could not be opened";
        case errc::malformed: return "malformed input";
        case errc::invalid_json: return "not JSON";
        case errc::too_deep: return "nested too deeply";
        case errc::key_too_long: return "key too long";
        case errc::truncated: return "the input ends inside a value";
        case errc::trailing_input: return "input after the document";
        case errc::source_failed: return "the source failed";
        case errc::wrong_type: return "wrong type";
        case errc::not_current: return "not the current value";
        case errc::not_open: return "the container is not open";
        case errc::foreign_entry: return "entry of another reader";
        case errc::empty_entry: return "empty entry";
        case errc::reader_ended: return "the reader has ended";
        case errc::out_of_range: return "number out of range";
        case errc::not_integer: return "not an integer";
        case errc::not_json_number: return "no JSON form for this number";
        case errc::source_in_use: return "already in use";
        case errc::sink_failed: return "the sink failed";
        case errc::key_in_array: return "a key outside an object";
        case errc::missing_key: return "a member without a key";
        case errc::bad_close: return "close does not match the open container";
        case errc::too_many_values: return "a second top-level value";
        case errc::unclosed: return "the document is not complete";
        case errc::bad_key: return "a key too long to write";
        case errc::writer_ended: return "the writer has ended";
        case errc::too_deep_output: return "output nested too deeply";
        case errc::bad_value: return "a value JSON cannot carry";
        case errc::string_open: return "a string is still open";
        case errc::no_room: return "no room in the reader's block";
        }
        return "unknown error";
    }
};
} // namespace detail

inline const std::error_category &category() noexcept
{
    static const detail::ErrorCategory instance;
    return instance;
}

inline std::error_code make_error_code(errc code) noexcept
{
    return std::error_code(static_cast<int>(code), category());
}

// Where an error was found. offset: bytes before the fault (of the input for
// a reader, of the output for a writer). line and column: 1-based, for the
// input; 0 when not known (a writer's errors, a reader that failed to open,
// a fault further back than the reader keeps bytes for). Columns count
// bytes.
struct Where {
    std::uint64_t offset = 0;
    std::uint64_t line = 0;
    std::uint64_t column = 0;
};

class Error : public std::exception {
public:
    Error() noexcept = default;
    Error(errc code, std::string detail, Where where = {}, std::exception_ptr cause = nullptr)
        : code_(code), where_(where), cause_(std::move(cause)), detail_(std::move(detail))
    {
        what_ = category().message(static_cast<int>(code));
        if (!detail_.empty())
            what_ += ": " + detail_;
        if (where_.line != 0)
            what_ += " at line " + std::to_string(where_.line) + ", column " +
                     std::to_string(where_.column) + " (byte " + std::to_string(where_.offset) + ")";
        else if (code != errc::ok && where_.offset != 0)
            what_ += " at byte " + std::to_string(where_.offset);
    }

    errc code() const noexcept { return code_; }
    std::error_code error_code() const noexcept { return make_error_code(code_); }
    const Where &where() const noexcept { return where_; }
    // What was found, in words, without the code's name or the place
    // ("expected ',' or a closing bracket, found '2'").
    const std::string &detail() const noexcept { return detail_; }
    // What a throwing source or sink threw, when that was the cause.
    std::exception_ptr cause() const noexcept { return cause_; }
    const char *what() const noexcept override { return what_.c_str(); }
    explicit operator bool() const noexcept { return code_ != errc::ok; }

private:
    errc code_ = errc::ok;
    Where where_;
    std::exception_ptr cause_;
    std::string detail_;
    std::string what_;
};

namespace detail {
// try/catch in the trampolines, which build without exceptions too.
#if KTJSON_EXCEPTIONS
#define KTJSON_TRY try
#define KTJSON_CATCH_ALL catch (...)
#else
#define KTJSON_TRY if (true)
#define KTJSON_CATCH_ALL else
#endif

// "what" threw: the message of a std::exception.
inline std::string describe(const char *what, std::exception_ptr thrown)
{
    std::string text = std::string(what) + " threw";
#if KTJSON_EXCEPTIONS
    try {
        std::rethrow_exception(thrown);
    } catch (const std::exception &e) {
        text += ": ";
        text += e.what();
    } catch (...) {
    }
#else
    (void)thrown;
#endif
    return text;
}

[[noreturn]] inline void raise(const Error &error)
{
#if KTJSON_EXCEPTIONS
    throw error;
#else
    (void)error;
    std::terminate();
#endif
}
} // namespace detail

namespace detail {
inline const Error &noError() noexcept
{
    static const Error none;
    return none;
}
} // namespace detail

// The non-throwing form: a value or the Error that prevented it. A result
// that succeeded costs its value and one null pointer.
// value() on a failed result throws the error (terminates without
// exceptions); check ok() first in code built without them.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) noexcept(std::is_nothrow_move_constructible_v<T>) : value_(std::move(value)) {}
    Result(Error error) : error_(new Error(std::move(error))) {}
    Result(const Result &other) : value_(other.value_), error_(other.error_ ? new Error(*other.error_) : nullptr) {}
    Result(Result &&) noexcept = default;
    Result &operator=(Result other) noexcept
    {
        std::swap(value_, other.value_);
        std::swap(error_, other.error_);
        return *this;
    }

    bool ok() const noexcept { return !error_; }
    explicit operator bool() const noexcept { return !error_; }
    const Error &error() const noexcept { return error_ ? *error_ : detail::noError(); }

    T &value() &
    {
        if (error_)
            detail::raise(*error_);
        return value_;
    }
    const T &value() const &
    {
        if (error_)
            detail::raise(*error_);
        return value_;
    }
    T &&value() &&
    {
        if (error_)
            detail::raise(*error_);
        return std::move(value_);
    }
    template <class U>
    T value_or(U &&fallback) const &
    {
        return error_ ? static_cast<T>(std::forward<U>(fallback)) : value_;
    }
    T &operator*() & { return value(); }
    const T &operator*() const & { return value(); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }

private:
    T value_{};
    std::unique_ptr<Error> error_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() noexcept = default;
    Result(Error error) : error_(new Error(std::move(error))) {}
    Result(const Result &other) : error_(other.error_ ? new Error(*other.error_) : nullptr) {}
    Result(Result &&) noexcept = default;
    Result &operator=(Result other) noexcept
    {
        std::swap(error_, other.error_);
        return *this;
    }

    bool ok() const noexcept { return !error_; }
    explicit operator bool() const noexcept { return !error_; }
    const Error &error() const noexcept { return error_ ? *error_ : detail::noError(); }
    void value() const
    {
        if (error_)
            detail::raise(*error_);
    }

private:
    std::unique_ptr<Error> error_;
};

using Status = Result<void>;

} // namespace ktjson

namespace std {
template <>
struct is_error_code_enum<ktjson::errc> : true_type {};
} // namespace std

#endif /* KTJSON_ERROR_HPP */
