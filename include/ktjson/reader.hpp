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
 * first fault, at the offset it gives (line and column are this layer's
 * counts of the bytes it delivered). The strict validation, in front of the
 * reader, names its own faults. Where the reader's block cannot hold what it
 * must, the walk stops with errc::no_room; no value is given shorter than
 * its text.
 */
#ifndef KTJSON_READER_HPP
#define KTJSON_READER_HPP

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "error.hpp"
#include "io.hpp"
#include "ktpull.h"
#include "ktvalid.h"
#include "number.hpp"

#if defined(__SSE2__) && !defined(KTJSON_NO_SIMD)
#define KTJSON_SSE2 1
#include <emmintrin.h>
#endif

#if defined(__GNUC__)
#define KTJSON_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define KTJSON_LIKELY(x) __builtin_expect(!!(x), 1)
#define KTJSON_COLD __attribute__((cold, noinline))
#define KTJSON_HOT __attribute__((always_inline)) inline
#else
#define KTJSON_UNLIKELY(x) (x)
#define KTJSON_LIKELY(x) (x)
#define KTJSON_HOT inline
#define KTJSON_COLD
#endif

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
    // Failing calls throw Error (the default where exceptions exist); with
    // false they return a neutral value and the error is in error().
    bool exceptions = KTJSON_EXCEPTIONS != 0;
};

namespace detail {

class ReaderImpl;

// Entries refer to their reader through an anchor that is never freed:
// a reader ending bumps its generation, so an entry that outlived it finds
// a different generation instead of freed memory. Anchors are reused for
// later readers from a free list.
struct Anchor {
    std::atomic<std::uint64_t> generation{0};
    ReaderImpl *impl = nullptr;
    Anchor *nextFree = nullptr;
};

struct AnchorPool {
    std::mutex mutex;
    Anchor *free = nullptr;
    std::uint64_t generations = 0;
};

inline AnchorPool &anchorPool()
{
    static AnchorPool *pool = new AnchorPool; // lives as long as the program
    return *pool;
}

inline Anchor *acquireAnchor(ReaderImpl *impl, std::uint64_t &generation)
{
    AnchorPool &pool = anchorPool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    Anchor *anchor = pool.free;
    if (anchor != nullptr)
        pool.free = anchor->nextFree;
    else
        anchor = new Anchor;
    generation = ++pool.generations;
    anchor->impl = impl;
    anchor->generation.store(generation, std::memory_order_relaxed);
    return anchor;
}

inline void releaseAnchor(Anchor *anchor)
{
    AnchorPool &pool = anchorPool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    anchor->generation.store(0, std::memory_order_relaxed);
    anchor->impl = nullptr;
    anchor->nextFree = pool.free;
    pool.free = anchor;
}

inline std::uint64_t countNewlines(const char *p, std::size_t n) noexcept
{
    std::uint64_t count = 0;
    std::size_t i = 0;
#if defined(KTJSON_SSE2)
    // A byte counter per lane (a match is -1, subtracted), four blocks a
    // step, summed every 63 steps before it can wrap.
    const __m128i newline = _mm_set1_epi8('\n');
    while (i + 64 <= n) {
        __m128i counts = _mm_setzero_si128();
        for (std::size_t steps = 0; steps < 63 && i + 64 <= n; ++steps, i += 64) {
            const __m128i *at = reinterpret_cast<const __m128i *>(p + i);
            __m128i a = _mm_cmpeq_epi8(_mm_loadu_si128(at), newline);
            __m128i b = _mm_cmpeq_epi8(_mm_loadu_si128(at + 1), newline);
            __m128i c = _mm_cmpeq_epi8(_mm_loadu_si128(at + 2), newline);
            __m128i d = _mm_cmpeq_epi8(_mm_loadu_si128(at + 3), newline);
            counts = _mm_sub_epi8(counts, _mm_add_epi8(_mm_add_epi8(a, b), _mm_add_epi8(c, d)));
        }
        __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        count += static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    for (; i < n; ++i)
        count += p[i] == '\n';
    return count;
}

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

    std::uint64_t generation() const noexcept { return serial_ >> 40; }

    detail::Anchor *anchor_ = nullptr;
    std::uint64_t serial_ = 0; // the reader's generation, then a count
    char *handle_ = nullptr; // the C entry: a container's handle for KTRNext
    const char *key_ = nullptr;
    std::uint32_t keyLength_ = 0;
    std::uint32_t depth_ = 0;
    char type_ = 0;
};

namespace detail {

class ReaderImpl {
public:
    ReaderImpl(Source &source, const ReaderOptions &options) : options_(options)
    {
        level_.assign(3, kNoSerial);
        levelLimit_ = 2;
        anchor_ = acquireAnchor(this, generation_);
        // Serials: the reader's generation above 40 bits of count, so that
        // no two readers ever give the same one.
        serial_ = generation_ << 40;
        if (source.user_ != nullptr) {
            failure_ = Error(errc::source_in_use, "the source is attached to another reader");
            ended_ = true;
            return;
        }
        source_ = &source;
        source.user_ = &source_;
        source.alarm_ = &alarm_;
        // One level more for the children (or the probe that finds the end)
        // of the innermost container, one for the rule that a push fails
        // when its depth would reach the limit.
        std::uint32_t depth = options.maxDepth > 0xfffffff0u ? 0xfffffff0u : options.maxDepth;
        if (options.strict) {
            // Beyond the reader's own limit, so that deep input is
            // errc::too_deep from the reader, as in the dialect.
            std::uint32_t levels = depth + 2 > 16777216u ? 16777216u : depth + 2;
            validator_ = KTROpenValidator(&ReaderImpl::sourceCallback, this, levels, 0u);
            if (validator_ == nullptr) {
                failure_ = Error(errc::open_failed, "no validator for " + std::to_string(options.maxDepth) + " levels");
                ended_ = true;
            return;
            }
        }
        if (validator_ == nullptr) {
            // At least what the area holds (the block is larger), for
            // positions; with a block above 1 MiB a fault further back is
            // placed by the line counts alone.
            std::uint32_t size = options.blockSize > 4096u ? options.blockSize : 4096u;
            recentSize_ = size < kMaxRecent ? size : kMaxRecent;
            recent_.reset(new char[recentSize_]);
        }
        doc_ = _KTROpenDocument(&ReaderImpl::readCallback, this, nullptr, options.blockSize, depth + 2);
        if (doc_ == nullptr) {
            failure_ = Error(errc::open_failed, "block size " + std::to_string(options.blockSize) +
                                                    " cannot hold " + std::to_string(options.maxDepth) +
                                                    " levels");
            ended_ = true;
            return;
        }
        std::uint32_t room = doc_->areaSize > doc_->maxDepth ? doc_->areaSize - doc_->maxDepth : 1;
        maxKey_ = options.maxKeyLength;
        if (maxKey_ == ReaderOptions::kAutoKeyLength)
            maxKey_ = room / 8 ? room / 8 : 1;
        else if (maxKey_ >= room)
            maxKey_ = room - 1;
        level_.assign(static_cast<std::size_t>(depth) < 64 ? depth + 3 : 67, kNoSerial);
        levelLimit_ = static_cast<std::uint32_t>(level_.size() - 1);
        numberBuffer_.reset(new char[doc_->areaSize + 1]);
        numberSize_ = doc_->areaSize + 1;
        json_.reserve(64);
    }

    ~ReaderImpl()
    {
        if (doc_ != nullptr) {
            // The close drains what the source still holds; a reader that
            // ends never reads, so the source is cut off first.
            stopped_ = true;
            KTRCloseDocument(doc_);
        }
        if (validator_ != nullptr)
            KTRCloseValidator(validator_);
        if (source_ != nullptr) {
            source_->user_ = nullptr;
            source_->alarm_ = nullptr;
        }
        releaseAnchor(anchor_);
    }

    ReaderImpl(const ReaderImpl &) = delete;
    ReaderImpl &operator=(const ReaderImpl &) = delete;

    const ReaderOptions &options() const noexcept { return options_; }
    const Error &failure() const noexcept { return failure_; }
    std::uint32_t maxKeyLength() const noexcept { return maxKey_; }
    KTRDocument *document() const noexcept { return doc_; }

    // ------------------------------------------------------------ walking

    Result<Entry> next(const Entry *container)
    {
        Entry entry;
        if (!next(container, entry))
            return error_;
        return entry;
    }

    // The walk's hot path: false when it failed, the error in lastError().
    // Every check is one compare here; working out which error it was is
    // left to the cold paths.
    KTJSON_HOT bool next(const Entry *container, Entry &result)
    {
        // A failure leaves no container open and the top level ended, so
        // the checks below lead to it.
        std::uint32_t depth = 0;
        char *handle = nullptr;
        if (container != nullptr) {
            depth = container->depth_;
            // Serials are unique across readers, and only an open
            // container's stands at its depth: one compare checks it all.
            if (KTJSON_UNLIKELY(depth > openDepth_ || level_[depth] != container->serial_))
                return refuseContainer(*container);
            handle = container->handle_;
        } else if (ended_) {
            result.type_ = 0;
            return !failure_ || refuse(failure_);
        }
        valueSerial_ = 0;
        char *entry = KTRNext(handle, maxKey_ + 1, doc_);
        if (KTJSON_UNLIKELY(alarm_ || doc_->balance != static_cast<std::int32_t>(doc_->depth)) && !walkProblem())
            return false;
        if (entry == nullptr) {
            // The end of the document, or a walk the reader stopped (too
            // deep, no room), or a fault the reader read past inside the
            // container (it has read all of it): the verdict tells.
            if (KTJSON_UNLIKELY(doc_->top == nullptr || KTRFault(doc_) != KTR_FAULT_NONE) && !walkProblem())
                return false;
            if (depth == 0) {
                ended_ = true;
                openDepth_ = liveDepth_ = 0;
            } else {
                openDepth_ = depth - 1;
                liveDepth_ = depth;
            }
            result.type_ = 0;
            return true;
        }
        std::uint32_t at = depth + 1;
        if (KTJSON_UNLIKELY(entry[0] == '?' || at >= levelLimit_) && !unusual(entry, at))
            return false;
        result.anchor_ = anchor_;
        result.serial_ = ++serial_;
        result.handle_ = entry;
        result.depth_ = at;
        result.type_ = entry[0];
        // The key stays in the C entry: the reader leaves a member's entry
        // in place until the walk of its object moves on (a value read pops
        // it without reading further).
        // The reader captures up to maxKey_ + 1 bytes: one more than the
        // limit is a longer key. Its length counts NUL bytes.
        std::uint32_t length = 0;
        if (container != nullptr && container->type_ == 'O') {
            length = KTRKeyLength(entry, doc_);
            if (KTJSON_UNLIKELY(length > maxKey_))
                return keyTooLong();
        }
        result.key_ = entry + 1;
        result.keyLength_ = length;
        level_[at] = result.serial_;
        liveDepth_ = at;
        if (result.type_ == 'A' || result.type_ == 'O') {
            openDepth_ = at;
        } else {
            openDepth_ = depth;
            valueSerial_ = result.serial_;
            valueState_ = Unread;
        }
        return true;
    }

    const Error &lastError() const noexcept { return error_; }

    // The key of an entry, or why it cannot be given.
    errc keyOf(const Entry &entry) const noexcept
    {
        if (entry.depth_ > liveDepth_ || level_[entry.depth_] != entry.serial_)
            return errc::not_current;
        return errc::ok;
    }

    // -------------------------------------------------------------- values

    template <class OnPiece>
    Status string(const Entry &entry, OnPiece &&onPiece)
    {
        if (Status ok = checkValue(entry, 'S', "string()"); !ok)
            return ok;
        valueState_ = Partial;
        std::int32_t complete = 0;
        do {
            std::uint32_t length = 0;
            char *piece = KTRStringEx(&complete, &length, doc_);
            if (troubled())
                if (Error problem = valueProblem(); problem)
                    return fail(std::move(problem));
            // The input has ended: was it inside this string?
            if (complete && doc_->readCallback == nullptr && KTRFault(doc_) == KTR_FAULT_END_IN_STRING)
                return fail(inputProblem());
            onPiece(piece ? std::string_view(piece, length) : std::string_view(), complete != 0);
        } while (!complete);
        valueState_ = Done;
        return Status();
    }

    Result<std::string> string(const Entry &entry)
    {
        std::string text;
        Status ok = string(entry, [&](std::string_view piece, bool) { text.append(piece); });
        if (!ok)
            return ok.error();
        return text;
    }

    // The hot form of number(): false when it failed, the error in lastError().
    KTJSON_HOT bool number(const Entry &entry, double &out)
    {
        if (KTJSON_LIKELY(isCurrent(entry, 'N'))) {
            double magnitude = KTRDouble(doc_);
            if (KTJSON_UNLIKELY(troubled()))
                if (Error problem = valueProblem(); problem)
                    return refuse(fail(std::move(problem)));
            out = KTRNegative(doc_) ? -magnitude : magnitude;
            valueState_ = Done;
            return true;
        }
        return slow(number(entry), out);
    }

    KTJSON_HOT bool boolean(const Entry &entry, bool &out)
    {
        if (KTJSON_LIKELY(isCurrent(entry, entry.type_ == 'F' ? 'F' : 'T'))) {
            out = KTRBoolean(doc_) != 0;
            if (KTJSON_UNLIKELY(troubled()))
                if (Error problem = valueProblem(); problem)
                    return refuse(fail(std::move(problem)));
            valueState_ = Done;
            return true;
        }
        return slow(boolean(entry), out);
    }

    template <class T>
    KTJSON_COLD bool slow(Result<T> &&result, T &out)
    {
        if (!result)
            return refuse(result.error());
        out = *result;
        return true;
    }

    Result<double> number(const Entry &entry)
    {
        if (Status ok = checkValue(entry, 'N', "number()"); !ok)
            return ok.error();
        double value;
        if (valueState_ == TextKept) {
            value = 0;
            auto result = std::from_chars(json_.data(), json_.data() + json_.size(), value);
            if (result.ec == std::errc::result_out_of_range)
                value = json_[0] == '-' ? -HUGE_VAL : HUGE_VAL;
        } else {
            double magnitude = KTRDouble(doc_);
            if (troubled())
                if (Error problem = valueProblem(); problem)
                    return fail(std::move(problem));
            value = KTRNegative(doc_) ? -magnitude : magnitude;
        }
        valueState_ = Done;
        return value;
    }

    template <class T>
    Result<T> integer(const Entry &entry, bool truncate)
    {
        if (Status ok = checkValue(entry, 'N', "an integer read"); !ok)
            return ok.error();
        if (Status ok = keepText(); !ok)
            return ok.error();
        T value{};
        errc code = integerFromJson(json_, truncate, value);
        if (code != errc::ok)
            return misuse(code, json_ + " as " + integerName<T>());
        valueState_ = Done;
        return value;
    }

    Result<std::string_view> numberText(const Entry &entry)
    {
        if (Status ok = checkValue(entry, 'N', "numberText()"); !ok)
            return ok.error();
        if (Status ok = keepText(); !ok)
            return ok.error();
        valueState_ = Done;
        return std::string_view(json_);
    }

    Result<bool> boolean(const Entry &entry)
    {
        if (Status ok = checkValue(entry, entry.type_ == 'F' ? 'F' : 'T', "boolean()"); !ok)
            return ok.error();
        bool value = KTRBoolean(doc_) != 0;
        if (troubled())
            if (Error problem = valueProblem(); problem)
                return fail(std::move(problem));
        valueState_ = Done;
        return value;
    }

    Status null(const Entry &entry)
    {
        if (Status ok = checkValue(entry, '0', "null()"); !ok)
            return ok;
        KTRBoolean(doc_);
        if (troubled())
            if (Error problem = valueProblem(); problem)
                return fail(std::move(problem));
        valueState_ = Done;
        return Status();
    }

    // Reads to the end of the input and reports what is wrong with it.
    Status finish()
    {
        while (!ended_) {
            Result<Entry> entry = next(nullptr);
            if (!entry)
                return entry.error();
        }
        if (failure_)
            return failure_;
        return Status();
    }

    // ------------------------------------------------------------ position

    // Where the walk stands: the reader's next unread byte.
    Where where() const noexcept
    {
        std::uint64_t unread = 0;
        if (doc_ != nullptr && doc_->cursor < doc_->end)
            unread = static_cast<std::uint64_t>(doc_->end - doc_->cursor);
        return whereAt(unread > delivered_ ? 0 : delivered_ - unread, true);
    }

    // The line and column of the input byte at offset (no further than
    // what was delivered); 0 where they are not known.
    Where whereAt(std::uint64_t offset, bool atCursor = false) const noexcept
    {
        Where at;
        const std::uint64_t end = delivered_;
        const std::uint64_t f = offset < end ? offset : end;
        at.offset = f;
        if (validator_ == nullptr) {
            // This reader counts lines, and keeps the bytes delivered last:
            // they hold every byte the reader still holds.
            std::uint64_t kept = end < recentSize_ ? end : recentSize_;
            if (f >= end - kept) {
                std::uint64_t lines = recentNewlines(f, end);
                at.line = newlines_ + 1 - lines;
                std::uint64_t k = 0;
                while (k < f - (end - kept) && recentByte(f - 1 - k) != '\n')
                    ++k;
                if (k < f - (end - kept) || end - kept == 0)
                    at.column = k + 1;
                else if (lines == 0)
                    at.column = f - lineStart_ + 1;
            } else if (f >= lineStart_) {
                at.line = newlines_ + 1;
                at.column = f - lineStart_ + 1;
            }
            return at;
        }
        // The validator's line and column just past what was delivered, and
        // the unread bytes behind the byte; at the cursor, the bytes of the
        // last chunk before it as well (the reader may have rewritten them:
        // the column is then a guess).
        std::uint64_t line = KTRValidatorLine(validator_), column = KTRValidatorColumn(validator_);
        if (doc_ == nullptr)
            return f == end ? Where{f, line, column} : at;
        const char *last = doc_->end;
        const char *cursor = doc_->cursor < doc_->end ? doc_->cursor : doc_->end;
        std::uint64_t unread = static_cast<std::uint64_t>(last - cursor);
        std::uint64_t from = unread > end ? 0 : end - unread;
        if (f < from)
            return at;
        const char *byte = last - (end - f);
        std::uint64_t lines = countNewlines(byte, static_cast<std::size_t>(end - f));
        at.line = line > lines ? line - lines : 1;
        if (lines == 0) {
            at.column = column > end - f ? column - (end - f) : 1;
            return at;
        }
        std::uint64_t back = f - from;
        if (atCursor) {
            back = f > chunkStart_ ? f - chunkStart_ : 0;
            std::uint64_t room = static_cast<std::uint64_t>(byte - doc_->area);
            if (back > room)
                back = room;
        }
        std::uint64_t k = 0;
        while (k < back && byte[-1 - static_cast<std::ptrdiff_t>(k)] != '\n')
            ++k;
        at.column = k < back ? k + 1 : 0;
        return at;
    }

private:
    enum ValueState { Unread, Partial, TextKept, Done };
    static constexpr std::uint64_t kNoSerial = UINT64_MAX;
    static constexpr std::uint32_t kMaxRecent = 1u << 20;

    template <class T>
    static std::string integerName()
    {
        return std::string(std::is_signed_v<T> ? "a signed " : "an unsigned ") +
               std::to_string(sizeof(T) * 8) + "-bit integer";
    }

    // The reader's input: the source's bytes, through the validator when
    // strict, counted for positions.
    static std::int32_t readCallback(void *destination, std::uint32_t capacity, std::uint32_t position,
                                     void *userData) noexcept
    {
        ReaderImpl *self = static_cast<ReaderImpl *>(userData);
        if (self->stopped_ || capacity == 0)
            return 0;
        if (capacity > 0x7fffffffu)
            capacity = 0x7fffffffu;
        // A fault the reader has found lies in what it held; it is placed
        // now, before more input comes (the walk may tell it only at the
        // end of its container). Of the bytes before the cursor, the area
        // holds none any longer.
        if (KTJSON_UNLIKELY(!self->faultPlaced_) && self->doc_ != nullptr && KTRFault(self->doc_) != KTR_FAULT_NONE) {
            self->faultPlaced_ = true;
            self->faultWhere_ = self->whereAt(KTRFaultOffset(self->doc_));
        }
        self->chunkStart_ = self->delivered_;
        std::int32_t result;
        if (self->validator_ != nullptr) {
            result = KTRValidatorRead(destination, capacity, position, self->validator_);
            if (KTRValidatorStatus(self->validator_) == KTR_VALID_FAULT)
                self->faulted_ = self->alarm_ = true;
        } else {
            result = sourceCallback(destination, capacity, position, userData);
        }
        if (result <= 0)
            return 0;
        std::size_t n = static_cast<std::size_t>(result);
        char *bytes = static_cast<char *>(destination);
        if (self->validator_ != nullptr) {
            // The validator counts lines itself.
            self->delivered_ += n;
            return result;
        }
        std::uint64_t lines = countNewlines(bytes, n);
        self->remember(bytes, n);
        self->delivered_ += n;
        if (lines != 0) {
            self->newlines_ += lines;
            std::size_t last = n;
            while (bytes[last - 1] != '\n')
                --last;
            self->lineStart_ = self->chunkStart_ + last;
        }
        return result;
    }

    // The last recentSize_ bytes delivered, the byte at offset o at
    // recent_[o % recentSize_]: without a validator, positions come from
    // them.
    void remember(const char *bytes, std::size_t n) noexcept
    {
        std::uint64_t at = delivered_;
        if (n > recentSize_) {
            at += n - recentSize_;
            bytes += n - recentSize_;
            n = recentSize_;
        }
        std::size_t slot = static_cast<std::size_t>(at % recentSize_);
        std::size_t first = n < recentSize_ - slot ? n : recentSize_ - slot;
        std::memcpy(recent_.get() + slot, bytes, first);
        std::memcpy(recent_.get(), bytes + first, n - first);
    }

    char recentByte(std::uint64_t offset) const noexcept { return recent_[offset % recentSize_]; }

    // Newlines among the kept bytes from offset `from` up to `to`.
    std::uint64_t recentNewlines(std::uint64_t from, std::uint64_t to) const noexcept
    {
        if (from >= to)
            return 0;
        std::size_t slot = static_cast<std::size_t>(from % recentSize_);
        std::size_t n = static_cast<std::size_t>(to - from);
        std::size_t first = n < recentSize_ - slot ? n : recentSize_ - slot;
        return countNewlines(recent_.get() + slot, first) + countNewlines(recent_.get(), n - first);
    }

    static std::int32_t sourceCallback(void *destination, std::uint32_t capacity, std::uint32_t,
                                       void *userData) noexcept
    {
        ReaderImpl *self = static_cast<ReaderImpl *>(userData);
        if (self->stopped_ || self->source_ == nullptr || capacity == 0)
            return 0;
        if (capacity > 0x7fffffffu)
            capacity = 0x7fffffffu;
        std::size_t n = self->source_->pull(static_cast<char *>(destination), capacity);
        if (n == 0 && self->source_->failed())
            self->stopped_ = self->alarm_ = true;
        return static_cast<std::int32_t>(n);
    }

    errc checkEntry(const Entry &entry) const noexcept
    {
        if (entry.anchor_ == nullptr)
            return errc::empty_entry;
        if (entry.anchor_ != anchor_ || entry.generation() != generation_)
            return entry.anchor_->generation.load(std::memory_order_relaxed) == entry.generation()
                       ? errc::foreign_entry
                       : errc::reader_ended;
        return errc::ok;
    }

    bool isCurrent(const Entry &entry, char type) const noexcept
    {
        return entry.serial_ == valueSerial_ && entry.type_ == type && valueState_ == Unread;
    }

    Status checkValue(const Entry &entry, char type, const char *what)
    {
        if (KTJSON_LIKELY(isCurrent(entry, type)))
            return Status();
        return valueError(entry, type, what);
    }

    KTJSON_COLD Status valueError(const Entry &entry, char type, const char *what)
    {
        if (failure_)
            return failure_;
        if (errc code = checkEntry(entry); code != errc::ok)
            return misuse(code, what);
        if (entry.type_ != type)
            return misuse(errc::wrong_type, std::string(what) + " on " + typeName(entry.type_));
        if (entry.serial_ != valueSerial_ || valueState_ == Done || valueState_ == Partial)
            return misuse(errc::not_current, std::string(what) + ": the value was read or passed");
        return Status(); // a number whose text is kept
    }

    // The number's text, as JSON, kept for further reads of the same value.
    Status keepText()
    {
        if (valueState_ == TextKept)
            return Status();
        std::uint32_t length = KTRNumberText(numberBuffer_.get(), numberSize_, doc_);
        if (troubled())
            if (Error problem = valueProblem(); problem)
                return fail(std::move(problem));
        // The buffer is as long as the area, which bounds a number's text.
        if (length >= numberSize_)
            return fail(inputError(errc::no_room, "a number of " + std::to_string(length) + " bytes"));
        errc code = toJsonNumber(std::string_view(numberBuffer_.get(), length), KTRNegative(doc_) != 0, json_);
        valueState_ = TextKept;
        if (code != errc::ok) {
            valueState_ = Done;
            return misuse(code, std::string(numberBuffer_.get(), length));
        }
        return Status();
    }

    static const char *typeName(char type) noexcept
    {
        switch (type) {
        case 'A': return "an array";
        case 'O': return "an object";
        case 'S': return "a string";
        case 'N': return "a number";
        case 'T': return "true";
        case 'F': return "false";
        case '0': return "null";
        default: return "no value";
        }
    }

    // An error of the host's use: reported, the walk unchanged.
    Error misuse(errc code, std::string detail) const { return Error(code, std::move(detail), where()); }

    Error inputError(errc code, std::string detail) const { return Error(code, std::move(detail), where()); }

    KTJSON_COLD bool refuseContainer(const Entry &container)
    {
        if (failure_)
            return refuse(failure_);
        if (errc code = checkEntry(container); code != errc::ok)
            return refuse(misuse(code, "next()"));
        if (!container.isContainer())
            return refuse(misuse(errc::wrong_type, "next() needs an array or object"));
        return refuse(misuse(errc::not_open, "the container has ended or was left"));
    }

    // true when nothing was wrong after all.
    KTJSON_COLD bool walkProblem()
    {
        Error problem = inputProblem();
        if (!problem)
            return true;
        return refuse(fail(std::move(problem)));
    }

    KTJSON_COLD bool unusual(const char *entry, std::uint32_t at)
    {
        if (entry[0] == '?') {
            Error problem = inputProblem();
            if (!problem)
                problem = inputError(errc::malformed, "a value cannot begin here");
            return refuse(fail(std::move(problem)));
        }
        while (at + 1 >= level_.size())
            level_.resize(level_.size() * 2, kNoSerial);
        levelLimit_ = static_cast<std::uint32_t>(level_.size() - 1);
        return true;
    }

    KTJSON_COLD bool keyTooLong()
    {
        // A fault the reader read past comes first in the input.
        Error problem = inputProblem();
        if (!problem)
            problem = inputError(errc::key_too_long, "a key longer than " + std::to_string(maxKey_) + " bytes");
        return refuse(fail(std::move(problem)));
    }

    KTJSON_COLD bool refuse(const Error &error)
    {
        error_ = error;
        return false;
    }

    // An error of the input: the walk cannot go on.
    Error fail(Error error)
    {
        valueSerial_ = 0;
        openDepth_ = liveDepth_ = 0;
        level_[0] = kNoSerial;
        ended_ = true;
        failure_ = std::move(error);
        return failure_;
    }

    // Whether anything may be wrong after a value read, cheaply: the
    // source, the validator, or a walk the reader stopped.
    bool troubled() const noexcept { return alarm_ || doc_->top == nullptr; }

    // The validator's fault, once the reader has read up to it (always:
    // whenever the reader met something wrong or ended).
    Error strictFault(bool always = false) const
    {
        if (!faulted_ || (!always && doc_->cursor < doc_->end && *doc_->cursor != 0))
            return Error();
        Where at;
        at.offset = KTRValidatorOffset(validator_);
        at.line = KTRValidatorLine(validator_);
        at.column = KTRValidatorColumn(validator_);
        return Error(errc::invalid_json, KTRValidatorMessage(validator_), at);
    }

    Error sourceProblem() const
    {
        if (Error problem = sourceFailure(); problem)
            return problem;
        return strictFault();
    }

    Error sourceFailure() const
    {
        if (source_ == nullptr)
            return inputError(errc::source_failed, "the source was destroyed while the reader used it");
        if (!source_->failed())
            return Error();
        if (source_->exception() != nullptr) {
            return Error(errc::source_failed, describe("the source", source_->exception()), where(),
                         source_->exception());
        }
        return inputError(errc::source_failed,
                          std::string("read error: ") + std::strerror(source_->errorNumber()));
    }

    // What KTRNext met: the source's failure, else the reader's verdict.
    // The reader's limits stop it at or before the strict validation's
    // fault (the reader never sees a byte past that fault); any other fault
    // of the reader comes of the cut the validation made, and the
    // validation's own message tells it better.
    Error inputProblem() const
    {
        if (alarm_)
            if (Error problem = sourceProblem(); problem)
                return problem;
        std::int32_t verdict = KTRVerdict(doc_);
        if (verdict == KTR_TOO_DEEP || verdict == KTR_NO_ROOM)
            return readerFault();
        if (faulted_ && (verdict != KTR_READING || doc_->top == nullptr))
            return strictFault(true);
        return readerFault();
    }

    // After a value read: the source's failure, or the reader's fault when
    // it stopped inside the value (its value functions then return 0 or
    // NULL, never a value cut short).
    Error valueProblem() const
    {
        if (Error problem = sourceProblem(); problem)
            return problem;
        if (doc_->top == nullptr)
            return inputProblem();
        return Error();
    }

    // The reader's first fault as an Error at the reader's offset; none
    // while it has none.
    Error readerFault() const
    {
        std::int32_t fault = KTRFault(doc_);
        if (fault == KTR_FAULT_NONE)
            return Error();
        Where at = faultPlaced_ ? faultWhere_ : whereAt(KTRFaultOffset(doc_));
        std::string detail = KTRFaultMessage(doc_);
        errc code = errc::malformed;
        switch (fault) {
        case KTR_FAULT_TRAILING: code = errc::trailing_input; break;
        case KTR_FAULT_END_IN_STRING:
        case KTR_FAULT_END_IN_CONTAINER: code = errc::truncated; break;
        case KTR_FAULT_DEPTH:
            code = errc::too_deep;
            detail = "more than " + std::to_string(options_.maxDepth) + " levels";
            break;
        case KTR_FAULT_ROOM_KEY:
        case KTR_FAULT_ROOM_NUMBER:
        case KTR_FAULT_ROOM_ESCAPE:
        case KTR_FAULT_ROOM_STRING:
            code = errc::no_room;
            detail += " (an area of " + std::to_string(doc_->areaSize) + " bytes; a larger blockSize holds more)";
            break;
        case KTR_FAULT_SOURCE: code = errc::source_failed; break;
        default: break; // the dialect cannot read the input here
        }
        return Error(code, std::move(detail), at);
    }

    ReaderOptions options_;
    KTRDocument *doc_ = nullptr;
    Source *source_ = nullptr;
    Anchor *anchor_ = nullptr;
    std::uint64_t generation_ = 0;
    Error failure_;
    std::uint32_t maxKey_ = 0;
    bool ended_ = false;
    bool stopped_ = false;
    KTRValidator *validator_ = nullptr;
    bool faulted_ = false; // the validator found a fault and stopped there
    bool alarm_ = false;   // the source failed or went, or the validator faulted

    // The walk: level_[d] is the serial of the entry last given at depth d;
    // entries at depths up to liveDepth_ are live, containers up to
    // openDepth_ open.
    std::uint64_t serial_ = 0;
    std::vector<std::uint64_t> level_;
    std::uint32_t levelLimit_ = 0; // depths below it have a slot
    std::uint32_t liveDepth_ = 0;
    std::uint32_t openDepth_ = 0;
    std::uint64_t valueSerial_ = 0;
    ValueState valueState_ = Done;

    Error error_; // the last error a call reported

    std::unique_ptr<char[]> numberBuffer_;
    std::uint32_t numberSize_ = 0;
    std::string json_;

    // Input counts for positions.
    std::uint64_t delivered_ = 0;
    std::uint64_t newlines_ = 0;
    std::uint64_t lineStart_ = 0;      // offset just past the last newline
    // delivered_ when the reader last asked for more (where its last chunk
    // begins, if it got one).
    std::uint64_t chunkStart_ = 0;
    std::unique_ptr<char[]> recent_; // the last bytes delivered (see remember())
    std::uint32_t recentSize_ = 0;
    bool faultPlaced_ = false; // faultWhere_ holds where the reader's first fault is
    Where faultWhere_;
};

} // namespace detail

inline Result<std::string_view> Entry::tryKey() const noexcept
{
    if (anchor_ == nullptr)
        return Error(errc::empty_entry, "key()");
    if (anchor_->generation.load(std::memory_order_relaxed) != generation())
        return Error(errc::reader_ended, "key()");
    if (errc code = anchor_->impl->keyOf(*this); code != errc::ok)
        return Error(code, "key() of a member the walk has passed");
    return std::string_view(key_, keyLength_);
}

inline std::string_view Entry::key() const
{
    if (KTJSON_LIKELY(anchor_ != nullptr && anchor_->generation.load(std::memory_order_relaxed) == generation() &&
                      anchor_->impl->keyOf(*this) == errc::ok))
        return std::string_view(key_, keyLength_);
    Result<std::string_view> key = tryKey();
    bool exceptions = anchor_ != nullptr && anchor_->generation.load(std::memory_order_relaxed) == generation()
                          ? anchor_->impl->options().exceptions
                          : KTJSON_EXCEPTIONS != 0;
    if (exceptions)
        detail::raise(key.error());
    return std::string_view();
}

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
        iterator(Reader *reader, const Entry *container) : reader_(reader), container_(container) {}
        bool atEnd() const noexcept { return !current_; }
        Reader *reader_ = nullptr;
        const Entry *container_ = nullptr;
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
        return impl_->failure() ? impl_->failure() : last_;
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
    Entry find(const Entry &object, std::string_view key) { return take(tryFind(object, key)); }
    Result<Entry> tryFind(const Entry &object, std::string_view key)
    {
        if (!object.isObject())
            return misuse(errc::wrong_type, "find() needs an object");
        for (;;) {
            Result<Entry> member = tryNext(object);
            if (!member || !*member || member->key_ == nullptr ||
                std::string_view(member->key_, member->keyLength_) == key)
                return member;
        }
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
            current.type_ = 0;
            report(impl_->lastError());
        }
    }

    KTJSON_HOT Entry walk(const Entry *container)
    {
        Entry entry;
        if (!impl_)
            report(ended());
        else if (!impl_->next(container, entry))
            report(impl_->lastError());
        return entry;
    }
    Error misuse(errc code, const char *what) const { return Error(code, what, where()); }

    bool throws() const noexcept { return impl_ ? impl_->options().exceptions : KTJSON_EXCEPTIONS != 0; }

    KTJSON_COLD void report(const Error &error)
    {
        if (throws())
            detail::raise(error);
        last_ = error;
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
    Error last_;
};

KTJSON_HOT Children::iterator Children::begin()
{
    iterator it(reader_, &container_);
    if (fits_)
        ++it;
    return it;
}

KTJSON_HOT Children::iterator &Children::iterator::operator++()
{
    reader_->advance(*container_, current_);
    return *this;
}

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

inline SkipGuard Reader::guard(const Entry &container)
{
    check(container, container.isArray() ? 'A' : 'O', "guard()");
    return SkipGuard(container);
}

} // namespace ktjson

#endif /* KTJSON_READER_HPP */
