/*
 * ktjson/reader.hpp: the checked pull reader over ktpull.
 *
 * A Reader walks one document from a Source. next() gives the next value of
 * the top level or of an open container as an Entry; the typed reads take
 * that entry and check, before anything reaches the C reader, that it is
 * this reader's current value and of the type asked for, so a wrong or
 * repeated read fails with an Error and leaves the walk as it was.
 *
 * Lifetimes (see also the README):
 * - An Entry is a small value that refers to its reader without owning
 *   it. Using it after the reader ended (destroyed or moved from), with
 *   another reader, or after the walk passed it fails with an Error.
 * - A member's key stays valid until the next member of the same object is
 *   asked for or the walk of an enclosing container moves on, whether or not
 *   the value was read; ownedKey() copies it for keeping longer.
 * - String pieces and numberText() views stay valid until the next call on
 *   the reader.
 * - ~Reader never reads: what is left of the input stays unread. finish()
 *   reads it to its end and reports what is wrong with it.
 *
 * What is wrong with the input is what the C reader says: its verdict and
 * first fault in its words, at the offset it gives (line and column are this
 * layer's counts of the bytes it delivered). A UTF-8 byte-order mark at the
 * very start of any source is removed, and counted in offsets and columns. The strict validation, in front of the
 * reader, names its own faults. Where the reader's block cannot hold what it
 * must, the walk stops with errc::no_room; no value is given shorter than
 * its text.
 *
 * This header is the interface. The machinery behind it is in ktjson/detail/
 * (none of it is for hosts): ReaderImpl, the walk and reads that Reader
 * forwards to (detail/reader_impl.hpp, included once Entry is whole), the
 * anchors entries refer through, the byte scans, the branch hints, and the
 * bodies of the members declared here but defined outside their classes
 * (detail/reader_inline.hpp, included last).
 */
#ifndef KTJSON_READER_HPP
#define KTJSON_READER_HPP

#include <cstddef>
#include <cstdint>
#include <exception>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "error.hpp"
#include "io.hpp"
#include "ktpull.h"
#include "detail/hints.hpp"

namespace ktjson {

struct ReaderOptions {
    // The whole block of the C record (header and area); 0 gives the
    // library's default of 3072 bytes. What the area cannot hold stops the
    // walk with errc::no_room: the keys of the open containers beside the
    // next one, a number's or literal's text, an escape sequence.
    std::uint32_t blockSize = 0;
    // Containers nested up to this deep are read (a top-level array is 1
    // deep); deeper input fails with errc::too_deep.
    std::uint32_t maxDepth = 64;
    // Keys up to this many bytes are read; a longer key fails with
    // errc::key_too_long, never cut. kAutoKeyLength: an eighth of the area.
    // A key within the limit that the area cannot hold beside the keys of
    // the containers open around it is errc::no_room. Keys are whole, NUL
    // bytes included.
    static constexpr std::uint32_t kAutoKeyLength = UINT32_MAX;
    std::uint32_t maxKeyLength = kAutoKeyLength;
    // Every byte is judged as JSON (RFC 8259, UTF-8 by RFC 3629) before the
    // reader sees it; the first fault is errc::invalid_json with its line
    // and column, where the walk reaches it. false: the reader's wider
    // dialect (comments, several top-level values, lenient literals...).
    bool strict = true;
    // A stream of texts: top-level values may follow one another with white
    // space only (JSON Lines, "{}{}", "1 2") as well as with commas; next()
    // gives each in turn, complete at its own last byte (nothing after it is
    // waited for), and the empty entry at the end of the input. Strict, each
    // must be a JSON text.
    bool stream = false;
    // Failing calls throw Error (the default where exceptions exist); with
    // false they return a neutral value and the error is in error().
    bool exceptions = KTJSON_EXCEPTIONS != 0;
};

namespace detail {
struct Anchor;
class ReaderImpl;
} // namespace detail

class Children;
class SkipGuard;

// One value met by next(): its type and, for a member of an object, its key.
// An empty Entry (false) marks the end of a container or of the top level.
class Entry {
public:
    Entry() noexcept = default;

    explicit operator bool() const noexcept { return type_ != 0; }
    // 'A' 'O' 'S' 'N' 'T' 'F' '0', or 0 for the end.
    char type() const noexcept { return type_; }
    bool isArray() const noexcept { return type_ == 'A'; }
    bool isObject() const noexcept { return type_ == 'O'; }
    bool isContainer() const noexcept { return type_ == 'A' || type_ == 'O'; }
    bool isString() const noexcept { return type_ == 'S'; }
    bool isNumber() const noexcept { return type_ == 'N'; }
    bool isBoolean() const noexcept { return type_ == 'T' || type_ == 'F'; }
    bool isNull() const noexcept { return type_ == '0'; }
    // 1 for a top-level value, one more per enclosing container.
    std::uint32_t depth() const noexcept { return depth_; }

    // The member's key (empty for elements and top-level values), valid
    // until the next member of the same object is asked for. A key of an
    // entry the walk has passed, or whose reader ended, is an error.
    inline std::string_view key() const;
    inline Result<std::string_view> tryKey() const noexcept;
    // The key as an owned copy.
    std::string ownedKey() const { return std::string(key()); }

private:
    friend class detail::ReaderImpl;
    friend class Reader;
    friend class Children;
    friend class SkipGuard;

    std::uint64_t generation() const noexcept { return generation_; }

    detail::Anchor *anchor_ = nullptr;
    std::uint64_t serial_ = 0;     // unique in the process: at its depth, only the current entry's stands
    std::uint64_t generation_ = 0; // its reader's, as its anchor had it
    char *handle_ = nullptr; // the C entry: a container's handle for KTRNext
    const char *key_ = nullptr;
    std::uint32_t keyLength_ = 0;
    std::uint32_t depth_ = 0;
    char type_ = 0;
};

} // namespace ktjson

// ReaderImpl takes Entry whole, and Reader's members below take it whole.
#include "detail/reader_impl.hpp"

namespace ktjson {

class Reader;

// Iterates the children of one container: for (Entry e : reader.elements(a)).
// An error ends the iteration; it is thrown, or kept in reader.error().
class Children {
public:
    class iterator {
    public:
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using reference = const Entry &;
        using pointer = const Entry *;
        using iterator_category = std::input_iterator_tag;

        iterator() noexcept = default;
        const Entry &operator*() const noexcept { return current_; }
        const Entry *operator->() const noexcept { return &current_; }
        iterator &operator++();
        bool operator==(const iterator &other) const noexcept { return atEnd() == other.atEnd(); }
        bool operator!=(const iterator &other) const noexcept { return !(*this == other); }

    private:
        friend class Children;
        // The container is kept by value: the range it came from may be a
        // temporary gone by the time the iterator moves on.
        iterator(Reader *reader, const Entry &container) : reader_(reader), container_(container) {}
        bool atEnd() const noexcept { return !current_; }
        Reader *reader_ = nullptr;
        Entry container_;
        Entry current_;
    };

    iterator begin();
    iterator end() noexcept { return iterator(); }

private:
    friend class Reader;
    Children(Reader *reader, const Entry &container, bool fits)
        : reader_(reader), container_(container), fits_(fits) {}
    Reader *reader_;
    Entry container_;
    bool fits_;
};

class SkipGuard;

class Reader {
public:
    explicit Reader(Source &source, ReaderOptions options = {})
        : impl_(new detail::ReaderImpl(source, options))
    {
        if (impl_->failure())
            report(impl_->failure());
    }
    // A temporary source would die before the reader.
    explicit Reader(Source &&source, ReaderOptions options = {}) = delete;
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;
    Reader(Reader &&other) noexcept = default;
    Reader &operator=(Reader &&other) noexcept = default;
    ~Reader() = default;

    // The reader is open and nothing has failed.
    explicit operator bool() const noexcept { return impl_ && !impl_->failure(); }
    // The error that stopped the walk (errc::ok when none); for a moved-from
    // reader errc::reader_ended.
    // With exceptions off, also the last error a call reported.
    Error error() const
    {
        if (!impl_)
            return ended();
        return impl_->failure() ? impl_->failure() : impl_->reported();
    }
    KTRDocument *get() const noexcept { return impl_ ? impl_->document() : nullptr; }
    std::uint32_t maxKeyLength() const noexcept { return impl_ ? impl_->maxKeyLength() : 0; }
    Where where() const noexcept { return impl_ ? impl_->where() : Where(); }

    // The next top-level value, or an empty entry at the end.
    KTJSON_HOT Entry next() { return walk(nullptr); }
    // The next child of an open array or object, or an empty entry at its
    // end (it has then ended).
    KTJSON_HOT Entry next(const Entry &container) { return walk(&container); }
    Result<Entry> tryNext() { return impl_ ? impl_->next(nullptr) : ended(); }
    Result<Entry> tryNext(const Entry &container) { return impl_ ? impl_->next(&container) : ended(); }
    // A temporary entry names no container that is being walked.
    Entry next(Entry &&) = delete;

    // An entry of another type gives no children (and the error).
    Children elements(const Entry &array)
    {
        check(array, 'A', "elements()");
        return Children(this, array, array.type_ == 'A');
    }
    Children members(const Entry &object)
    {
        check(object, 'O', "members()");
        return Children(this, object, object.type_ == 'O');
    }
    // The next member of object with this key, from where the walk stands;
    // the members before it are skipped. An empty entry when none is left
    // (the object has then ended).
    // An empty entry passes on, so that finds chain: find(find(root, "a"), "b").
    Entry find(const Entry &object, std::string_view key) { return take(tryFind(object, key)); }
    Result<Entry> tryFind(const Entry &object, std::string_view key)
    {
        if (!object)
            return Entry();
        if (!object.isObject())
            return misuse(errc::wrong_type, "find() needs an object");
        for (;;) {
            Result<Entry> member = tryNext(object);
            if (!member || !*member || member->key_ == nullptr ||
                std::string_view(member->key_, member->keyLength_) == key)
                return member;
        }
    }
    // The value at a JSON Pointer (RFC 6901: "/a/0/b", "~1" for '/' and
    // "~0" for '~' in a key) below from, walking on from where the walk
    // stands: the members and elements before it are skipped, and the
    // containers on the way are left open at it. "" is from itself. An empty
    // entry when the value is not there (or from is empty); a pointer that is
    // not one is errc::wrong_type.
    Entry at(const Entry &from, std::string_view pointer) { return take(tryAt(from, pointer)); }
    Result<Entry> tryAt(const Entry &from, std::string_view pointer)
    {
        if (!pointer.empty() && pointer[0] != '/')
            return misuse(errc::wrong_type, "a JSON Pointer begins with '/'");
        Entry current = from;
        std::string token;
        while (current && !pointer.empty()) {
            std::size_t end = pointer.find('/', 1);
            std::string_view raw = pointer.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
            pointer.remove_prefix(end == std::string_view::npos ? pointer.size() : end);
            token.clear();
            for (std::size_t i = 0; i < raw.size(); ++i) {
                if (raw[i] != '~') {
                    token += raw[i];
                } else if (i + 1 < raw.size() && (raw[i + 1] == '0' || raw[i + 1] == '1')) {
                    token += raw[++i] == '0' ? '~' : '/';
                } else {
                    return misuse(errc::wrong_type, "'~' in a JSON Pointer is ~0 or ~1");
                }
            }
            if (current.isObject()) {
                Result<Entry> member = tryFind(current, token);
                if (!member)
                    return member;
                current = *member;
            } else if (current.isArray()) {
                // An index: digits without a leading zero.
                std::uint64_t index = 0;
                bool digits = !token.empty() && (token[0] != '0' || token.size() == 1);
                for (char c : token) {
                    digits = digits && c >= '0' && c <= '9' && index < UINT64_MAX / 10;
                    index = index * 10 + static_cast<std::uint64_t>(c - '0');
                }
                if (!digits)
                    return Entry();
                Entry element;
                for (std::uint64_t i = 0; i <= index; ++i) {
                    Result<Entry> next = tryNext(current);
                    if (!next)
                        return next;
                    element = *next;
                    if (!element)
                        return Entry();
                }
                current = element;
            } else {
                return Entry();
            }
        }
        return current;
    }

    // Skips what is left of container when the guard goes out of scope
    // (not while an exception unwinds).
    inline SkipGuard guard(const Entry &container);

    // Values. Each takes the entry next() gave and fails, leaving the walk
    // as it was, for an entry that is not current or of another type.
    std::string string(const Entry &entry) { return take(tryString(entry)); }
    Result<std::string> tryString(const Entry &entry) { return impl_ ? impl_->string(entry) : ended(); }
    // The string in pieces: onPiece(std::string_view piece, bool last). A
    // piece is valid during its call and may hold NUL bytes.
    template <class OnPiece>
    void string(const Entry &entry, OnPiece &&onPiece)
    {
        take(tryString(entry, std::forward<OnPiece>(onPiece)));
    }
    template <class OnPiece>
    Status tryString(const Entry &entry, OnPiece &&onPiece)
    {
        return impl_ ? impl_->string(entry, std::forward<OnPiece>(onPiece)) : Status(ended());
    }
    KTJSON_HOT double number(const Entry &entry)
    {
        double value = 0;
        if (!impl_)
            report(ended());
        else if (!impl_->number(entry, value))
            report(impl_->lastError());
        return value;
    }
    Result<double> tryNumber(const Entry &entry) { return impl_ ? impl_->number(entry) : ended(); }
    // An integer of type T: errc::out_of_range when it does not fit,
    // errc::not_integer for a fraction unless truncate is true (then toward
    // zero). A failed integer read leaves the number readable again.
    template <class T>
    T integer(const Entry &entry, bool truncate = false)
    {
        return take(tryInteger<T>(entry, truncate));
    }
    template <class T>
    Result<T> tryInteger(const Entry &entry, bool truncate = false)
    {
        static_assert(sizeof(T) <= 8, "integer<T>: integers wider than 64 bits: read their text with numberText()");
        return impl_ ? impl_->integer<T>(entry, truncate) : ended();
    }
    std::int64_t int64(const Entry &entry) { return integer<std::int64_t>(entry); }
    std::uint64_t uint64(const Entry &entry) { return integer<std::uint64_t>(entry); }
    // The number as JSON text with its sign; valid until the next call.
    std::string_view numberText(const Entry &entry) { return take(tryNumberText(entry)); }
    Result<std::string_view> tryNumberText(const Entry &entry)
    {
        return impl_ ? impl_->numberText(entry) : ended();
    }
    // true or false; null is errc::wrong_type.
    KTJSON_HOT bool boolean(const Entry &entry)
    {
        bool value = false;
        if (!impl_)
            report(ended());
        else if (!impl_->boolean(entry, value))
            report(impl_->lastError());
        return value;
    }
    Result<bool> tryBoolean(const Entry &entry) { return impl_ ? impl_->boolean(entry) : ended(); }
    void null(const Entry &entry) { take(tryNull(entry)); }
    Status tryNull(const Entry &entry) { return impl_ ? impl_->null(entry) : Status(ended()); }

    // Typed reads: bool, integers, float, double, std::string, and
    // std::optional of those (empty for null).
    template <class T>
    T get(const Entry &entry) { return take(tryGet<T>(entry)); }
    template <class T>
    Result<T> tryGet(const Entry &entry)
    {
        if constexpr (IsOptional<T>::value) {
            if (entry.isNull()) {
                Status ok = tryNull(entry);
                if (!ok)
                    return ok.error();
                return T();
            }
            Result<typename T::value_type> value = tryGet<typename T::value_type>(entry);
            if (!value)
                return value.error();
            return T(std::move(*value));
        } else if constexpr (std::is_same_v<T, bool>) {
            return tryBoolean(entry);
        } else if constexpr (std::is_same_v<T, char> || std::is_same_v<T, wchar_t> ||
                             std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>) {
            static_assert(!sizeof(T), "read a character as a std::string, or as a sized integer type");
        } else if constexpr (std::is_integral_v<T> && sizeof(T) > 8) {
            static_assert(!sizeof(T), "get<T>: integers wider than 64 bits: read their text with numberText()");
        } else if constexpr (std::is_integral_v<T>) {
            return tryInteger<T>(entry);
        } else if constexpr (std::is_same_v<T, double>) {
            return tryNumber(entry);
        } else if constexpr (std::is_same_v<T, float>) {
            Result<double> value = tryNumber(entry);
            if (!value)
                return value.error();
            if (*value - *value == 0 && (*value > 3.4028234663852886e38 || *value < -3.4028234663852886e38))
                return misuse(errc::out_of_range, "the number as a float");
            return static_cast<float>(*value);
        } else if constexpr (std::is_same_v<T, std::string>) {
            return tryString(entry);
        } else {
            static_assert(!sizeof(T), "get<T>: T is bool, an integer, float, double, std::string or "
                                      "std::optional of one");
        }
    }

    // Reads the rest of the input to its end: errc::trailing_input,
    // errc::malformed, errc::truncated, errc::too_deep, errc::no_room or the
    // strict validation's error when it is not a complete document read
    // whole. ~Reader does not do this.
    void finish() { take(tryFinish()); }
    Status tryFinish() { return impl_ ? impl_->finish() : Status(ended()); }

private:
    friend class Children;
    friend class SkipGuard;

    template <class T>
    struct IsOptional : std::false_type {};
    template <class T>
    struct IsOptional<std::optional<T>> : std::true_type {};

    static Error ended() { return Error(errc::reader_ended, "the reader was moved from"); }

    // The next child of container into current (emptied at the end or on an
    // error), for the iterators.
    KTJSON_HOT void advance(const Entry &container, Entry &current)
    {
        if (KTJSON_UNLIKELY(!impl_)) {
            current.type_ = 0;
            report(ended());
        } else if (KTJSON_UNLIKELY(!impl_->next(&container, current))) {
            current = Entry();
            report(impl_->lastError());
        }
    }

    KTJSON_HOT Entry walk(const Entry *container)
    {
        Entry entry;
        if (!impl_) {
            report(ended());
        } else if (KTJSON_UNLIKELY(!impl_->next(container, entry))) {
            // A failed step gives the empty entry, so that a loop on it ends.
            report(impl_->lastError());
            return Entry();
        }
        return entry;
    }
    Error misuse(errc code, const char *what) const { return Error(code, what, where()); }

    bool throws() const noexcept { return impl_ ? impl_->options().exceptions : KTJSON_EXCEPTIONS != 0; }

    KTJSON_COLD void report(const Error &error)
    {
        if (throws())
            detail::raise(error);
        if (impl_)
            impl_->noteReported(error);
    }
    template <class T>
    T take(Result<T> &&result)
    {
        if (!result) {
            report(result.error());
            return T();
        }
        return std::move(*result);
    }
    void take(Status &&status)
    {
        if (!status)
            report(status.error());
    }
    void check(const Entry &entry, char type, const char *what)
    {
        if (KTJSON_UNLIKELY(entry.type_ != type))
            wrongContainer(entry, what);
    }
    KTJSON_COLD void wrongContainer(const Entry &entry, const char *what)
    {
        report(misuse(entry.type_ == 0 ? errc::empty_entry : errc::wrong_type, what));
    }

    std::unique_ptr<detail::ReaderImpl> impl_;
};

// Skips the rest of a container when it goes out of scope, unless an
// exception is unwinding the stack or the walk has already left it. Errors
// met while skipping are kept in reader.error().
class [[nodiscard]] SkipGuard {
public:
    SkipGuard(const SkipGuard &) = delete;
    SkipGuard &operator=(const SkipGuard &) = delete;
    ~SkipGuard()
    {
        if (std::uncaught_exceptions() > unwinding_)
            return;
        if (container_.anchor_ == nullptr ||
            container_.anchor_->generation.load(std::memory_order_relaxed) != container_.generation())
            return;
        detail::ReaderImpl *impl = container_.anchor_->impl;
        for (;;) {
            Result<Entry> child = impl->next(&container_);
            if (!child || !*child)
                return;
        }
    }

private:
    friend class Reader;
    explicit SkipGuard(const Entry &container) : container_(container) {}
    Entry container_;
    int unwinding_ = std::uncaught_exceptions();
};

} // namespace ktjson

// Entry::key(), Children::begin(), Reader::guard() and the like.
#include "detail/reader_inline.hpp"

#endif /* KTJSON_READER_HPP */
