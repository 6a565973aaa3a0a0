/*
 * ktjson/detail/reader_impl.hpp: ReaderImpl, the machinery behind a Reader.
 *
 * The walk over KTRNext with its checks (serials per depth: one compare
 * tells whether an entry is current), the value reads, the strict
 * validator in front of the C reader, the input counts that place a fault
 * at its line and column, and the errors from the reader's verdict. Included by
 * ktjson/reader.hpp, which includes it once Entry is whole and before
 * Reader, whose members forward to it.
 */
// Outside the guard: ktjson/reader.hpp includes this file where ReaderImpl
// belongs (after Entry), so including this file alone goes through it.
#include "../reader.hpp"

#ifndef KTJSON_DETAIL_READER_IMPL_HPP
#define KTJSON_DETAIL_READER_IMPL_HPP

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "../error.hpp"
#include "../io.hpp"
#include "../number.hpp"
#include "anchor.hpp"
#include "hints.hpp"
#include "ktpull.h"
#include "ktvalid.h"
#include "scan.hpp"

namespace ktjson {
namespace detail {

class ReaderImpl {
public:
    ReaderImpl(Source &source, const ReaderOptions &options) : options_(options)
    {
        level_.assign(3, kNoSerial);
        levelLimit_ = 2;
        anchor_ = acquireAnchor(this, generation_);
        // Serials come in runs taken from one count for the whole process,
        // so that no two readers ever give the same one.
        serial_ = takeSerials();
        if (source.user_ != nullptr) {
            failure_ = Error(errc::source_in_use, "the source is attached to another reader");
            ended_ = true;
            return;
        }
        source_ = &source;
        source.user_ = &source_;
        // The dialect reads past some faults (a NUL byte, a missing
        // separator or colon) where balance does not tell; the walk stops
        // at the first all the same. Strict, the validation stops the input
        // at its first fault, before the reader could meet any.
        watchFaults_ = !options.strict;
        source.alarm_ = &alarm_;
        // One level more for the children (or the probe that finds the end)
        // of the innermost container, one for the rule that a push fails
        // when its depth would reach the limit.
        std::uint32_t depth = options.maxDepth > 0xfffffff0u ? 0xfffffff0u : options.maxDepth;
        if (options.strict) {
            // Beyond the reader's own limit, so that deep input is
            // errc::too_deep from the reader, as in the dialect.
            std::uint32_t levels = depth + 2 > 16777216u ? 16777216u : depth + 2;
            validator_ = KTROpenValidator(&ReaderImpl::sourceCallback, this, levels,
                                          options.stream ? KTR_VALID_STREAM : 0u);
            if (validator_ == nullptr) {
                failure_ = Error(errc::open_failed, "no validator for " + std::to_string(options.maxDepth) + " levels");
                ended_ = true;
            return;
            }
        }
        {
            // At least what the area holds (the block is larger), for
            // positions; with a block above 1 MiB a fault further back is
            // placed by the line counts alone.
            std::uint32_t size = options.blockSize > 4096u ? options.blockSize : 4096u;
            recentSize_ = size < kMaxRecent ? size : kMaxRecent;
            recent_.reset(new char[recentSize_]());
        }
        doc_ = _KTROpenDocumentEx(&ReaderImpl::readCallback, this, nullptr, options.blockSize, depth + 2,
                                  options.stream ? KTR_STREAM : 0u);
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
        json_.resize(numberSize_ + 64);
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
        if (KTJSON_UNLIKELY(inPieces_))
            return refuse(misuse(errc::string_open, "next() while a string's pieces are being read"));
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
        if (KTJSON_UNLIKELY(alarm_ || doc_->balance != static_cast<std::int32_t>(doc_->depth) ||
                            (watchFaults_ && KTRFault(doc_) != KTR_FAULT_NONE)) &&
            !walkProblem())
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
        if (KTJSON_UNLIKELY((++serial_ & (kSerialRun - 1)) == 0))
            serial_ = takeSerials();
        result.serial_ = serial_;
        result.generation_ = generation_;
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
            // Where a number begins (its sign, which the reader has taken),
            // for a fault of its text found once it has been read.
            if (result.type_ == 'N')
                numberAt_ = delivered_ -
                            (doc_->cursor < doc_->end ? static_cast<std::uint64_t>(doc_->end - doc_->cursor) : 0u) -
                            (doc_->negative ? 1u : 0u);
        }
        return true;
    }

    const Error &lastError() const noexcept { return error_; }

    // The last error a call reported to the host (exceptions off): what
    // Reader::error() gives while the walk has not failed. An entry's key()
    // reports here too.
    void noteReported(const Error &error) { reported_ = error; }
    const Error &reported() const noexcept { return reported_; }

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
            // The walk waits while the host has the piece: a step now would
            // move the reader under the string it is reading.
            struct Holding {
                bool &flag;
                ~Holding() { flag = false; }
            } holding{inPieces_};
            inPieces_ = true;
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
        if (KTJSON_LIKELY(isCurrent(entry, 'N') && numberBeginsWithDigit(doc_))) {
            double magnitude = KTRDouble(doc_);
            if (KTJSON_UNLIKELY(troubled()))
                if (Error problem = numberProblem(); problem)
                    return refuse(fail(std::move(problem)));
            // Decimal digits beyond the doubles (1e400, JSON text): no value
            // rather than an infinity. The dialect's forms without a JSON
            // form (0x1p1024, inf) are doubles as they are.
            if (KTJSON_UNLIKELY(magnitude - magnitude != 0) && !hexadecimal())
                return refuse(overflow());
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
            value = keptDouble();
        } else if (numberBeginsWithDigit(doc_)) {
            double magnitude = KTRDouble(doc_);
            if (troubled())
                if (Error problem = numberProblem(); problem)
                    return fail(std::move(problem));
            if (magnitude - magnitude != 0 && !hexadecimal())
                return overflow();
            value = KTRNegative(doc_) ? -magnitude : magnitude;
        } else {
            // Other texts by the reader's rule (KTRNumberJson): an infinity
            // or a not-a-number is a double without a JSON form; a second
            // sign (--5) is no number.
            Status ok = keepText();
            if (!ok && keptKind_ != KTR_NUMBER_NON_FINITE && keptKind_ != KTR_NUMBER_NOT_A_NUMBER)
                return ok.error();
            value = keptDouble();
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
        errc code = integerFromJson(keptJson(), truncate, value);
        if (code != errc::ok)
            return misuse(code, std::string(keptJson()) + " as " + integerName<T>());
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
        return keptJson();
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
        const std::uint64_t end = delivered_;
        const std::uint64_t f = offset < end ? offset : end;
        if (validator_ == nullptr)
            return recentWhere(f, end);
        return validatedWhere(f, end, atCursor);
    }

    // Line and column from the layer's own counts and the bytes delivered
    // last.
    Where recentWhere(std::uint64_t f, std::uint64_t end) const noexcept
    {
        Where at;
        at.offset = f;
        {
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
    }

    Where validatedWhere(std::uint64_t f, std::uint64_t end, bool atCursor) const noexcept
    {
        Where at;
        at.offset = f;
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
            return recentWhere(f, end);  // no longer in the area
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
            self->faultWhere_ = self->whereAt(self->faultOffset());
        }
        self->chunkStart_ = self->delivered_;
        std::int32_t result;
        if (self->validator_ != nullptr) {
            result = KTRValidatorRead(destination, capacity, position, self->validator_);
            if (KTRValidatorStatus(self->validator_) == KTR_VALID_FAULT)
                self->faulted_ = self->alarm_ = true;
            // The validator removes a byte-order mark and counts it: its
            // offset is that of the byte after those delivered.
            if (KTJSON_UNLIKELY(!self->started_) && result > 0) {
                self->started_ = true;
                std::uint64_t judged = KTRValidatorOffset(self->validator_);
                if (judged == static_cast<std::uint64_t>(result) + 3)
                    self->markBytes_ = self->delivered_ = self->chunkStart_ = 3;
            }
        } else {
            result = sourceCallback(destination, capacity, position, userData);
            if (KTJSON_UNLIKELY(!self->started_))
                result = self->dropMark(static_cast<char *>(destination), capacity, result);
        }
        if (result <= 0)
            return 0;
        std::size_t n = static_cast<std::size_t>(result);
        char *bytes = static_cast<char *>(destination);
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

    // The first bytes of the input: a UTF-8 byte-order mark there is
    // removed (three bytes, or the whole input, are gathered before judging)
    // and counted as input, so that offsets and columns are the source's.
    std::int32_t dropMark(char *bytes, std::uint32_t capacity, std::int32_t result) noexcept
    {
        static const char mark[3] = {'\xEF', '\xBB', '\xBF'};
        if (result <= 0)
            return result;
        started_ = true;
        if (capacity < 3)
            return result;
        std::uint32_t n = static_cast<std::uint32_t>(result);
        while (n < 3 && std::memcmp(bytes, mark, n) == 0) {
            std::int32_t more = sourceCallback(bytes + n, capacity - n, 0, this);
            if (more <= 0)
                return static_cast<std::int32_t>(n);
            n += static_cast<std::uint32_t>(more);
        }
        if (std::memcmp(bytes, mark, 3) != 0)
            return static_cast<std::int32_t>(n);
        markBytes_ = delivered_ = chunkStart_ = 3;
        n -= 3;
        std::memmove(bytes, bytes + 3, n);
        if (n == 0)
            return sourceCallback(bytes, capacity, 0, this);
        return static_cast<std::int32_t>(n);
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
        if (entry.anchor_ != anchor_ || entry.generation_ != generation_)
            return entry.anchor_->generation.load(std::memory_order_relaxed) == entry.generation_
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
        keptKind_ = KTR_NUMBER_NONE;
        std::uint32_t length = KTRNumberText(numberBuffer_.get(), numberSize_, doc_);
        if (troubled())
            if (Error problem = numberProblem(); problem)
                return fail(std::move(problem));
        // The buffer is as long as the area, which bounds a number's text.
        if (length >= numberSize_)
            return fail(inputError(errc::no_room, "a number of " + std::to_string(length) + " bytes"));
        bool negative = KTRNegative(doc_) != 0;
        // A value that converted nothing and consumed nothing ("+ 5"): the
        // reader stands still on it and its walk will find the byte
        // malformed, so that is the error, here where it stands.
        if (length == 0 && !negative && KTRConsumed(doc_) + markBytes_ == numberAt_)
            return fail(Error(errc::malformed, "a number that converts to nothing", whereAt(numberAt_)));
        keptLength_ = length;
        keptNegative_ = negative;
        keptHasValue_ = false;
        // The JSON form by the reader's rule; the buffer keeps its size, so
        // nothing is filled anew for each number.
        std::uint32_t written = 0;
        keptKind_ = KTRNumberJson(numberBuffer_.get(), length, negative, &json_[0],
                                  static_cast<std::uint32_t>(json_.size()), &written, nullptr);
        if (written >= json_.size()) {
            json_.resize(static_cast<std::size_t>(written) + 1);
            keptKind_ = KTRNumberJson(numberBuffer_.get(), length, negative, &json_[0],
                                      static_cast<std::uint32_t>(json_.size()), &written, nullptr);
        }
        jsonLength_ = written;
        valueState_ = TextKept;
        if (keptKind_ != KTR_NUMBER_JSON) {
            const errc code = errc::not_json_number;
            valueState_ = Done;
            // Named as it stands, a byte that does not print as a space.
            std::string text = negative ? "-" : "";
            for (std::uint32_t i = 0; i < length; ++i) {
                unsigned char c = static_cast<unsigned char>(numberBuffer_[i]);
                text += c > 0x20 && c < 0x7F ? static_cast<char>(c) : ' ';
            }
            return Error(code, std::move(text), whereAt(numberAt_));
        }
        return Status();
    }

    std::string_view keptJson() const noexcept { return std::string_view(json_.data(), jsonLength_); }

    // The kept number's double (KTRNumberJson's), worked out when first asked.
    double keptDouble() noexcept
    {
        if (!keptHasValue_) {
            keptValue_ = 0;
            KTRNumberJson(numberBuffer_.get(), keptLength_, keptNegative_, nullptr, 0, nullptr, &keptValue_);
            keptHasValue_ = true;
        }
        return keptValue_;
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

    // After a number read: as valueProblem(), and where the validation
    // stopped the input right behind the reader's cursor on a byte that
    // would continue the number ("1.5e", "23e+"), the number is cut by that
    // fault, never a shorter value.
    Error numberProblem() const
    {
        if (faulted_ && doc_->cursor < doc_->end) {
            char c = *doc_->cursor;
            if ((c >= '0' && c <= '9') || c == 'e' || c == 'E' || c == '+' || c == '-' || c == '.')
                return strictFault(true);
        }
        return valueProblem();
    }

    // The number just read was the dialect's hexadecimal form (0x...), as
    // the bytes delivered last show (they hold the number's text).
    bool hexadecimal() const noexcept
    {
        std::uint64_t start = numberAt_ + (KTRNegative(doc_) ? 1u : 0u);
        if (start + 2 > delivered_ || delivered_ - start > recentSize_)
            return false;
        return recentByte(start) == '0' && (recentByte(start + 1) | 0x20) == 'x';
    }

    // A number whose digits lie beyond the doubles (1e400): consumed, the
    // walk goes on, and the read fails.
    Error overflow()
    {
        valueState_ = Done;
        return Error(errc::out_of_range, "a number beyond the doubles", whereAt(numberAt_));
    }

    // Where the reader's first fault lies in the source. The reader is
    // opened two levels deeper than maxDepth, so a too-deep container is
    // found at its first child, which follows its opening bracket at once:
    // the bracket is the fault, as the validation places it.
    std::uint64_t faultOffset() const noexcept
    {
        std::uint64_t offset = markBytes_ + KTRFaultOffset(doc_);
        return KTRFault(doc_) == KTR_FAULT_DEPTH && offset > 0 ? offset - 1 : offset;
    }

    // The reader's first fault as an Error at the reader's offset; none
    // while it has none.
    Error readerFault() const
    {
        std::int32_t fault = KTRFault(doc_);
        if (fault == KTR_FAULT_NONE)
            return Error();
        Where at = faultPlaced_ ? faultWhere_ : whereAt(faultOffset());
        std::string detail(KTRFaultDescription(doc_, nullptr, 0), '\0');
        KTRFaultDescription(doc_, &detail[0], static_cast<std::uint32_t>(detail.size() + 1));
        errc code = errc::malformed;
        switch (fault) {
        case KTR_FAULT_TRAILING: code = errc::trailing_input; break;
        case KTR_FAULT_END_IN_STRING:
        case KTR_FAULT_END_IN_CONTAINER: code = errc::truncated; break;
        case KTR_FAULT_DEPTH:
            code = errc::too_deep;
            detail = "nested deeper than " + std::to_string(options_.maxDepth) + " levels";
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
    bool watchFaults_ = false; // the dialect: the reader's first fault ends the walk at once
    bool inPieces_ = false;    // a string's piece is with the host's callback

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

    Error error_;    // the last error a call met
    Error reported_; // the last error reported to the host

    std::unique_ptr<char[]> numberBuffer_;
    std::uint32_t numberSize_ = 0;
    std::string json_;
    std::uint64_t numberAt_ = 0;   // the input offset where the current number begins
    std::uint32_t jsonLength_ = 0; // the kept number's JSON form: json_'s first bytes
    std::uint32_t keptLength_ = 0; // its text, in numberBuffer_
    bool keptNegative_ = false;
    bool keptHasValue_ = false;    // keptValue_ holds its double
    double keptValue_ = 0;         // the kept number's double, KTRNumberJson's
    std::int32_t keptKind_ = 0;    // its kind (KTR_NUMBER_JSON, ...)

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
    bool started_ = false;     // the first bytes have come (and a mark was looked for)
    std::uint64_t markBytes_ = 0; // a byte-order mark removed at the start
    Where faultWhere_;
};

} // namespace detail
} // namespace ktjson

#endif /* KTJSON_DETAIL_READER_IMPL_HPP */
