/*
 * ktjson/writer.hpp: the checked writer over ktemit.
 *
 * A Writer writes one JSON document to a Sink and refuses every call that
 * would make its text something other than JSON: a key for an element of
 * an array or for the top-level value, a member of an object without a key,
 * a close that does not match the open container, a second top-level value,
 * a value while a string written in pieces is open, string or key text
 * that is not UTF-8 (errc::bad_value, unless WriterOptions::keepBytes; an
 * encoded surrogate is written as its \u escape), and close() with the
 * document incomplete. It keeps one bit per open level, bounded by
 * WriterOptions::maxDepth. A refused or throwing sink fails the call that
 * was writing (with a buffer, that may be a later call or close()).
 *
 * close() gives the result that counts: that the document is complete and
 * every byte reached the sink. A Writer destroyed before close() flushes
 * what it holds and, when the document was incomplete or the flush failed,
 * leaves that error in the sink's lastError().
 */
#ifndef KTJSON_WRITER_HPP
#define KTJSON_WRITER_HPP

#include <charconv>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "error.hpp"
#include "io.hpp"
#include "ktemit.h"
#include "number.hpp"

namespace ktjson {

struct WriterOptions {
    // Line breaks and tab indentation.
    bool pretty = false;
    // Bytes gathered before the sink is called; 0 calls it for every piece.
    std::uint32_t bufferSize = 64 * 1024;
    // The deepest nesting the writer accepts.
    std::uint32_t maxDepth = 1024;
    // Failing calls throw Error (the default where exceptions exist); with
    // false they return false and the error is in error().
    bool exceptions = KTJSON_EXCEPTIONS != 0;
    // String and key bytes that are not UTF-8 written in ktemit's \xHH form,
    // which is not JSON (only ktpull reads it); by default they are refused.
    bool keepBytes = false;
};

// A number's text written as it stands; it must be a JSON number.
struct NumberText {
    std::string_view text;
};

// A member's key: a C string, a std::string or a std::string_view. It may
// hold any bytes but NUL.
class Key {
public:
    Key(const char *text) noexcept : data_(text ? text : ""), size_(text ? std::strlen(text) : 0), terminated_(true) {}
    Key(const std::string &text) noexcept : data_(text.c_str()), size_(text.size()), terminated_(true) {}
    Key(std::string_view text) noexcept : data_(text.data() ? text.data() : ""), size_(text.size()) {}
    template <class T, std::enable_if_t<std::is_pointer_v<T> && !std::is_same_v<T, const char *> &&
                                            !std::is_same_v<T, char *>,
                                        int> = 0>
    Key(T) = delete; // a key is text

private:
    friend class detail::WriterImpl;
    const char *data_;
    std::size_t size_;
    bool terminated_ = false;
};

namespace detail {

// The widest piece handed to the C writer in one call: its lengths are
// 32-bit, so longer texts go in several pieces, each ending on a UTF-8
// character boundary.
constexpr std::size_t kMaxPiece = std::size_t(1) << 30;

class WriterImpl {
public:
    WriterImpl(Sink &sink, const WriterOptions &options) : options_(options)
    {
        if (sink.user_ != nullptr) {
            failure_ = Error(errc::source_in_use, "the sink is attached to another writer");
            return;
        }
        sink_ = &sink;
        sink.user_ = &sink_;
        std::uint32_t size = options.bufferSize == 0 ? 0 : options.bufferSize + 52;
        if (options.bufferSize > UINT32_MAX - 52)
            size = UINT32_MAX;
        doc_ = _KTWOpenDocumentEx(options.pretty ? 1 : 0, &WriterImpl::sinkCallback, this, size,
                                  options.keepBytes ? 0 : KTW_STRICT_UTF8);
        if (doc_ == nullptr)
            failure_ = Error(errc::writer_ended, "the writer could not be opened");
        objects_.assign(options.maxDepth / 64 + 1, 0);
    }

    ~WriterImpl()
    {
        if (doc_ != nullptr) {
            Status result = close();
            if (!result && sink_ != nullptr)
                sink_->lastError_ = result.error();
        }
        if (sink_ != nullptr)
            sink_->user_ = nullptr;
    }

    WriterImpl(const WriterImpl &) = delete;
    WriterImpl &operator=(const WriterImpl &) = delete;

    const Error &failure() const noexcept { return failure_; }
    const WriterOptions &options() const noexcept { return options_; }
    KTWDocument *document() const noexcept { return doc_; }

    Status open(const Key *key, bool object)
    {
        if (Status ok = before(key); !ok)
            return ok;
        if (depth_ >= options_.maxDepth)
            return refuse(errc::too_deep_output, "more than " + std::to_string(options_.maxDepth) + " levels");
        const char *k = nullptr;
        if (!takeKey(key, k) || !wrote(object ? KTWOpenObject(k, doc_) : KTWOpenArray(k, doc_)))
            return sinkFailure();
        std::uint64_t bit = std::uint64_t(1) << (depth_ % 64);
        if (object)
            objects_[depth_ / 64] |= bit;
        else
            objects_[depth_ / 64] &= ~bit;
        ++depth_;
        return Status();
    }

    Status closeContainer(bool object)
    {
        if (failure_)
            return failure_;
        if (stringOpen_)
            return refuse(errc::string_open, "close while a string is open");
        if (depth_ == 0)
            return refuse(errc::bad_close, object ? "closeObject() with nothing open" : "closeArray() with nothing open");
        if (inObject() != object)
            return refuse(errc::bad_close, object ? "closeObject() on an array" : "closeArray() on an object");
        if (!wrote(object ? KTWCloseObject(doc_) : KTWCloseArray(doc_)))
            return sinkFailure();
        if (--depth_ == 0)
            complete_ = true;
        return Status();
    }

    Status string(const Key *key, std::string_view text, bool last)
    {
        if (!stringOpen_) {
            if (Status ok = before(key); !ok)
                return ok;
        } else if (key != nullptr) {
            return refuse(errc::string_open, "a key for the next piece of an open string");
        } else if (failure_) {
            return failure_;
        }
        const char *k = nullptr;
        if (!takeKey(key, k))
            return sinkFailure();
        const char *at = text.data() ? text.data() : "";
        std::size_t left = text.size();
        stringOpen_ = true;
        do {
            std::size_t n = left;
            if (n > kMaxPiece) {
                n = kMaxPiece;
                // End the piece on a character boundary.
                while (n > kMaxPiece - 4 && (static_cast<unsigned char>(at[n]) & 0xC0) == 0x80)
                    --n;
            }
            bool end = last && n == left;
            if (!wrote(KTWStringN(k, at, static_cast<std::uint32_t>(n), end ? 1 : 0, doc_)))
                return sinkFailure();
            k = nullptr;
            at += n;
            left -= n;
        } while (left != 0);
        if (last) {
            stringOpen_ = false;
            valueDone();
        }
        return Status();
    }

    template <class Call>
    Status scalar(const Key *key, Call &&call)
    {
        if (Status ok = before(key); !ok)
            return ok;
        const char *k = nullptr;
        if (!takeKey(key, k) || !wrote(call(k, doc_)))
            return sinkFailure();
        valueDone();
        return Status();
    }

    Status close()
    {
        if (doc_ == nullptr)
            return failure_ ? failure_ : Error(errc::writer_ended, "close() again");
        Error incomplete;
        if (!failure_) {
            if (stringOpen_)
                incomplete = refuse(errc::unclosed, "a string is open");
            else if (depth_ != 0)
                incomplete = refuse(errc::unclosed, std::to_string(depth_) + " containers open");
            else if (!complete_)
                incomplete = refuse(errc::unclosed, "no value was written");
        }
        Where at = position();
        bool flushed = KTWCloseDocument(doc_) != 0;
        doc_ = nullptr;
        // A string left open inside a character: ktemit drops its bytes and
        // the close fails, but the open string is the error.
        if (!flushed && stringOpen_ && sink_ != nullptr && !sink_->failed())
            flushed = true;
        if (failure_)
            return failure_;
        if (!flushed || sink_ == nullptr || sink_->failed()) {
            failure_ = sinkError(at);
            return failure_;
        }
        failure_ = Error(errc::writer_ended, "the writer is closed");
        if (incomplete)
            return incomplete;
        return Status();
    }

    // Bytes of output so far (delivered and buffered).
    Where position() const noexcept
    {
        Where at;
        at.offset = (sink_ ? sink_->written() : 0) + (doc_ ? doc_->buffered : 0);
        return at;
    }

private:
    static std::int32_t sinkCallback(const void *data, std::uint32_t length, void *userData) noexcept
    {
        WriterImpl *self = static_cast<WriterImpl *>(userData);
        if (self->sink_ == nullptr)
            return 0;
        if (length > 0x7fffffffu)
            length = 0x7fffffffu;
        if (length == 0)
            return 0;
        return static_cast<std::int32_t>(self->sink_->push(static_cast<const char *>(data), length));
    }

    bool inObject() const noexcept
    {
        std::uint32_t level = depth_ - 1;
        return (objects_[level / 64] >> (level % 64)) & 1;
    }

    // The checks every value and open makes before writing.
    Status before(const Key *key)
    {
        if (failure_)
            return failure_;
        if (stringOpen_)
            return refuse(errc::string_open, "a value while a string is open");
        if (depth_ == 0) {
            if (complete_)
                return refuse(errc::too_many_values, "the document already holds its value");
            if (key != nullptr)
                return refuse(errc::key_in_array, "a key for the top-level value");
        } else if (inObject()) {
            if (key == nullptr)
                return refuse(errc::missing_key, "a member without a key");
        } else if (key != nullptr) {
            return refuse(errc::key_in_array, "a key for an element of an array");
        }
        if (key != nullptr) {
            if (key->size_ >= UINT32_MAX)
                return refuse(errc::bad_key, "a key of 4 GiB or more");
        }
        return Status();
    }

    // The key for the value call in k; a key holding a NUL, which no
    // C-string key carries whole, is written ahead of its value instead
    // (k stays nullptr). false when the sink failed.
    bool takeKey(const Key *key, const char *&k)
    {
        k = nullptr;
        if (key == nullptr)
            return true;
        if (std::memchr(key->data_, 0, key->size_) == nullptr) {
            k = cKey(key);
            return true;
        }
        return wrote(KTWKeyN(key->data_, static_cast<std::uint32_t>(key->size_), doc_));
    }

    const char *cKey(const Key *key)
    {
        if (key == nullptr)
            return nullptr;
        if (key->terminated_)
            return key->data_;
        keyCopy_.assign(key->data_, key->size_);
        return keyCopy_.c_str();
    }

    void valueDone() noexcept
    {
        if (depth_ == 0)
            complete_ = true;
    }

    bool wrote(std::int32_t result) const noexcept
    {
        return result != 0 && doc_->writeCallback != nullptr && (sink_ == nullptr || !sink_->failed());
    }

    Error refuse(errc code, std::string detail) const { return Error(code, std::move(detail), position()); }

    Error sinkError(Where at) const
    {
        if (sink_ == nullptr)
            return Error(errc::sink_failed, "the sink was destroyed while the writer used it", at);
        if (sink_->exception() != nullptr) {
            return Error(errc::sink_failed, describe("the sink", sink_->exception()), at, sink_->exception());
        }
        return Error(errc::sink_failed, "the sink refused the output", at);
    }

    Error sinkFailure()
    {
        if (doc_ != nullptr && KTWFault(doc_) == KTW_FAULT_UTF8)
            failure_ = Error(errc::bad_value, "not UTF-8: a string or key byte outside RFC 3629", position());
        else
            failure_ = sinkError(position());
        return failure_;
    }

    WriterOptions options_;
    KTWDocument *doc_ = nullptr;
    Sink *sink_ = nullptr;
    Error failure_;
    std::vector<std::uint64_t> objects_; // one bit per open level: 1 object, 0 array
    std::uint32_t depth_ = 0;
    bool stringOpen_ = false;
    bool complete_ = false;
    std::string keyCopy_;
};

template <class T>
struct AlwaysFalse : std::false_type {};

// What the writer takes besides scalars: std::optional (null when empty),
// sequences (arrays) and maps with string keys (objects) of writable values.
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T, class = void>
struct IsRange : std::false_type {};
template <class T>
struct IsRange<T, std::void_t<decltype(std::begin(std::declval<const T &>())),
                              decltype(std::end(std::declval<const T &>()))>> : std::true_type {};

template <class T, class = void>
struct IsMap : std::false_type {};
template <class T>
struct IsMap<T, std::void_t<typename T::key_type, typename T::mapped_type>>
    : std::bool_constant<std::is_convertible_v<const typename T::key_type &, std::string_view>> {};

template <class T>
constexpr bool isText = std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>;

} // namespace detail

class Writer {
public:
    explicit Writer(Sink &sink, WriterOptions options = {}) : impl_(new detail::WriterImpl(sink, options))
    {
        if (impl_->failure())
            report(impl_->failure());
    }
    // A temporary sink would die before the writer.
    explicit Writer(Sink &&sink, WriterOptions options = {}) = delete;
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;
    Writer(Writer &&) noexcept = default;
    Writer &operator=(Writer &&other) noexcept = default;
    ~Writer() = default;

    explicit operator bool() const noexcept { return impl_ && !impl_->failure(); }
    // The error that stopped the writer, or (exceptions off) the last error
    // a call reported.
    Error error() const
    {
        if (!impl_)
            return Error(errc::writer_ended, "the writer was moved from");
        return impl_->failure() ? impl_->failure() : last_;
    }
    KTWDocument *get() const noexcept { return impl_ ? impl_->document() : nullptr; }

    bool openArray() { return done(impl_ ? impl_->open(nullptr, false) : ended()); }
    bool openArray(Key key) { return done(impl_ ? impl_->open(&key, false) : ended()); }
    bool openObject() { return done(impl_ ? impl_->open(nullptr, true) : ended()); }
    bool openObject(Key key) { return done(impl_ ? impl_->open(&key, true) : ended()); }
    bool closeArray() { return done(impl_ ? impl_->closeContainer(false) : ended()); }
    bool closeObject() { return done(impl_ ? impl_->closeContainer(true) : ended()); }

    // A string in pieces: last false leaves it open for the next piece
    // (the key goes with the first piece only).
    // last is a bool: stringPiece("key", "text") names no key and does not compile.
    template <class Last, std::enable_if_t<std::is_same_v<Last, bool>, int> = 0>
    bool stringPiece(std::string_view piece, Last last) { return piece_(nullptr, piece, last); }
    template <class Last, std::enable_if_t<std::is_same_v<Last, bool>, int> = 0>
    bool stringPiece(Key key, std::string_view piece, Last last) { return piece_(&key, piece, last); }

    bool null() { return value(nullptr); }
    bool null(Key key) { return value(key, nullptr); }

    // Values: strings (const char*, std::string, std::string_view), bool,
    // nullptr, integers, float, double (finite only) and NumberText. Other
    // pointers, char, enums and long double do not compile.
    template <class T>
    bool value(const T &v) { return write(nullptr, v); }
    template <class T>
    bool value(Key key, const T &v) { return write(&key, v); }

    // Scoped containers: the guard closes what it opened when it goes out
    // of scope (not while an exception unwinds the stack, when the document
    // is incomplete anyway).
    class [[nodiscard]] Scope {
    public:
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;
        ~Scope()
        {
            if (writer_ && std::uncaught_exceptions() <= unwinding_)
                object_ ? writer_->closeObject() : writer_->closeArray();
        }

    private:
        friend class Writer;
        Scope(Writer *writer, bool object) : writer_(writer), object_(object) {}
        Writer *writer_;
        bool object_;
        int unwinding_ = std::uncaught_exceptions();
    };
    Scope object() { return Scope(openObject() ? this : nullptr, true); }
    Scope object(Key key) { return Scope(openObject(key) ? this : nullptr, true); }
    Scope array() { return Scope(openArray() ? this : nullptr, false); }
    Scope array(Key key) { return Scope(openArray(key) ? this : nullptr, false); }

    // Completes the document: errc::unclosed when it is not a whole JSON
    // text, errc::sink_failed when a byte did not reach the sink.
    [[nodiscard]] Status close()
    {
        Status result = impl_ ? impl_->close() : Status(ended());
        if (!result && (!impl_ || impl_->options().exceptions))
            detail::raise(result.error());
        return result;
    }

private:
    static Error ended() { return Error(errc::writer_ended, "the writer was moved from"); }

    void report(const Error &error)
    {
        bool throws = impl_ ? impl_->options().exceptions : KTJSON_EXCEPTIONS != 0;
        if (throws)
            detail::raise(error);
        last_ = error;
    }
    bool done(Status &&status)
    {
        if (status)
            return true;
        report(status.error());
        return false;
    }
    bool piece_(const Key *key, std::string_view piece, bool last)
    {
        return done(impl_ ? impl_->string(key, piece, last) : ended());
    }

    template <class T>
    bool write(const Key *key, const T &v)
    {
        using U = std::decay_t<T>;
        if (!impl_)
            return done(ended());
        detail::WriterImpl &w = *impl_;
        if constexpr (std::is_same_v<U, const char *> || std::is_same_v<U, char *>) {
            const char *text = v;
            return done(w.string(key, text ? std::string_view(text) : std::string_view(), true));
        } else if constexpr (std::is_same_v<U, std::string> || std::is_same_v<U, std::string_view>) {
            return done(w.string(key, std::string_view(v), true));
        } else if constexpr (std::is_pointer_v<U>) {
            static_assert(detail::AlwaysFalse<U>::value,
                          "value(): a pointer other than const char* is not a JSON value");
            return false;
        } else if constexpr (std::is_same_v<U, bool>) {
            return done(w.scalar(key, [&](const char *k, KTWDocument *d) { return KTWBoolean(k, v ? 1 : 0, d); }));
        } else if constexpr (std::is_same_v<U, std::nullptr_t>) {
            return done(w.scalar(key, [&](const char *k, KTWDocument *d) { return KTWNull(k, d); }));
        } else if constexpr (std::is_same_v<U, char> || std::is_same_v<U, wchar_t> || std::is_same_v<U, char16_t> ||
                             std::is_same_v<U, char32_t>) {
            static_assert(detail::AlwaysFalse<U>::value,
                          "value(): write a character as a string, or cast it to a sized integer type");
            return false;
        } else if constexpr (std::is_enum_v<U>) {
            static_assert(detail::AlwaysFalse<U>::value,
                          "value(): cast an enum to its underlying type, or write its name as a string");
            return false;
        } else if constexpr (std::is_integral_v<U> && sizeof(U) > 8) {
            static_assert(detail::AlwaysFalse<U>::value,
                          "value(): integers wider than 64 bits: write their decimal text as NumberText");
            return false;
        } else if constexpr (std::is_integral_v<U>) {
            if constexpr (std::is_signed_v<U>) {
                if constexpr (sizeof(U) <= 4)
                    return done(w.scalar(key, [&](const char *k, KTWDocument *d) {
                        return KTWInt32(k, static_cast<std::int32_t>(v), d);
                    }));
                else
                    return done(w.scalar(key, [&](const char *k, KTWDocument *d) {
                        return KTWInt64(k, static_cast<std::int64_t>(v), d);
                    }));
            } else {
                if constexpr (sizeof(U) <= 4)
                    return done(w.scalar(key, [&](const char *k, KTWDocument *d) {
                        return KTWUInt32(k, static_cast<std::uint32_t>(v), d);
                    }));
                else
                    return done(w.scalar(key, [&](const char *k, KTWDocument *d) {
                        return KTWUInt64(k, static_cast<std::uint64_t>(v), d);
                    }));
            }
        } else if constexpr (std::is_same_v<U, double> || std::is_same_v<U, float>) {
            if (!(v - v == 0))
                return done(Error(errc::bad_value, "an infinity or not-a-number", w.position()));
            if constexpr (std::is_same_v<U, double>) {
                return done(w.scalar(key, [&](const char *k, KTWDocument *d) { return KTWDoubleShortest(k, v, d); }));
            } else {
                // The shortest text that reads back as the same float.
                char text[32];
                auto result = std::to_chars(text, text + sizeof text, v);
                std::uint32_t length = static_cast<std::uint32_t>(result.ptr - text);
                return done(w.scalar(key, [&](const char *k, KTWDocument *d) { return KTWNumber(k, text, length, d); }));
            }
        } else if constexpr (std::is_same_v<U, long double>) {
            static_assert(detail::AlwaysFalse<U>::value,
                          "value(): JSON numbers are written from double; cast a long double to double");
            return false;
        } else if constexpr (detail::IsOptional<U>::value) {
            return v ? write(key, *v) : write(key, nullptr);
        } else if constexpr (detail::IsMap<U>::value) {
            if (!(key ? openObject(*key) : openObject()))
                return false;
            for (const auto &member : v) {
                const Key name{std::string_view(member.first)};
                if (!write(&name, member.second))
                    return false;
            }
            return closeObject();
        } else if constexpr (detail::IsRange<U>::value && !detail::isText<U> && !std::is_array_v<U>) {
            if (!(key ? openArray(*key) : openArray()))
                return false;
            for (const auto &element : v)
                if (!write(nullptr, element))
                    return false;
            return closeArray();
        } else if constexpr (std::is_same_v<U, NumberText>) {
            if (!detail::isJsonNumber(v.text))
                return done(Error(errc::bad_value, "not a JSON number: " + std::string(v.text), w.position()));
            return done(w.scalar(key, [&](const char *k, KTWDocument *d) {
                return KTWNumber(k, v.text.data(), static_cast<std::uint32_t>(v.text.size()), d);
            }));
        } else {
            static_assert(detail::AlwaysFalse<U>::value, "value(): no JSON form for this type");
            return false;
        }
    }

    std::unique_ptr<detail::WriterImpl> impl_;
    Error last_;
};

} // namespace ktjson

#endif /* KTJSON_WRITER_HPP */
