// Fuzz target for the pull reader. The first bytes of the input choose the
// record (allocated, or host memory ending at an inaccessible page), the
// maximum depth, the maximum key length, how the read callback cuts the
// document, whether top-level values may follow one another (a stream), and
// a seed for what the walk does with each value; the rest of the input is
// the document. After every call the record's invariants are checked, every
// pointer the reader returns must lie inside its area, and what the reader
// tells of the walk (verdict, first fault and its offset, bytes consumed,
// values completed, key lengths) must keep its contract:
// - a first fault, once found, stays with its offset; a verdict other than
//   reading never changes; consumed bytes and completed values only grow;
// - when the walk ends the verdict is no longer reading; a clean end has
//   balance and depth 0; too deep leaves balance = depth = maxDepth, no room
//   balance = depth + 1; each fault's offset points at a byte of its kind;
// - standard JSON read with the room and depth it needs ends cleanly with
//   every byte consumed and one value; whole and cut, the same verdict for
//   any input, the same walk and ending for standard JSON, and for streams
//   of standard JSON texts, their count of values.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "json_reference.h"
#include "ktpull.h"
#include "reader_equivalence.h"
#include "reader_source.h"
#include "strict_json.h"

namespace {

using fuzz::Chunking;
using fuzz::readChunk;
using fuzz::Source;

// One flag byte, two bytes of size, one each for depth and key length, and four of seed make nine.
// The control reads at the start of LLVMFuzzerTestOneInput must add up to this number, or header
// bytes would leak into the document.
constexpr size_t kHeaderBytes = 9;

class Harness {
public:
    Harness(KTRDocument *doc, Source &source, uint32_t maxKeyLength, uint64_t seed, size_t docSize)
        : doc_(doc), source_(source), maxKeyLength_(maxKeyLength), random_(seed),
          callLimit_(8 * docSize + 256)
    {
        // The values right after the open are the baseline for later checks. They are copied
        // because check has to notice a reader call that changes areaSize or maxDepth in the
        // record itself.
        area_ = doc->area;
        limit_ = doc->area + doc->areaSize;
        maxDepth_ = doc->maxDepth;
        areaSize_ = doc->areaSize;
        // Must come last here, since check reads the four members assigned just above.
        check("open");
    }

    void walk()
    {
        // The containers being walked, innermost last, with their keys'
        // lengths; the walk of the top level is the empty stack.
        std::vector<char *> open;
        std::vector<uint32_t> keyLengths;
        for (;;) {
            char *container = open.empty() ? nullptr : open.back();
            if (container != nullptr && doc_->top != nullptr) {
                // A container being walked is still on the stack: its key
                // reads back whole, however many keys with NULs lie above.
                uint32_t length = KTRKeyLength(container, doc_);
                FUZZ_CHECK(length == keyLengths.back(),
                           "the walked container's key reads back with %u bytes, %u when returned",
                           length, keyLengths.back());
            }
            char *entry = next(container);
            if (entry == nullptr) {
                if (open.empty())
                    break;
                open.pop_back();
                keyLengths.pop_back();
                continue;
            }
            uint32_t keyLength = checkEntry(entry, container);
            switch (entry[0]) {
            case 'A':
            case 'O': {
                uint32_t choice = random_.below(10);
                if (choice < 6) {
                    open.push_back(entry);
                    keyLengths.push_back(keyLength);
                } else if (choice < 9) {
                    // Leave it: the next call on the container skips it.
                } else if (!open.empty()) {
                    // Abandon the walked container (and maybe more levels).
                    size_t levels = 1 + random_.below(uint32_t(open.size()));
                    open.resize(open.size() - levels);
                    keyLengths.resize(open.size());
                }
                break;
            }
            case 'S': takeString(entry); break;
            case 'N': takeNumber(entry); break;
            case 'T':
            case 'F':
            case '0': takeLiteral(entry); break;
            default: break;  // '?': the next call finishes the document
            }
        }
        FUZZ_CHECK(doc_->top == nullptr, "walk ended with top set");
        checkFinishedIsInert();
    }

    // What the reader tells once the walk has ended, before the close.
    // strictWithRoom: the document is standard JSON and the record has the
    // room and depth it needs (a clean end is then due unless a reader of
    // another kind left a value's text unread); failsAtEnd: the source
    // reports its end as a failure; bomShift: the bytes of a byte-order mark
    // the file callback removed in front of text.
    void checkEnding(const std::string &text, bool strictWithRoom, bool failsAtEnd, size_t bomShift)
    {
        int32_t verdict = KTRVerdict(doc_);
        int32_t fault = KTRFault(doc_);
        uint64_t offset = KTRFaultOffset(doc_);
        uint64_t consumed = KTRConsumed(doc_);
        uint64_t values = KTRValues(doc_);
        uint64_t delivered = source_.delivered;
        FUZZ_CHECK(verdict != KTR_READING, "the walk ended, the verdict is still reading");
        if (verdict == KTR_ENDED)
            FUZZ_CHECK(doc_->balance == 0 && doc_->depth == 0,
                       "a clean end with balance %d, depth %u", doc_->balance, doc_->depth);
        if (doc_->balance != 0)
            FUZZ_CHECK(verdict != KTR_ENDED, "balance %d with a clean end", doc_->balance);
        if (verdict == KTR_TOO_DEEP)
            FUZZ_CHECK(doc_->depth == maxDepth_ && doc_->balance == int32_t(maxDepth_),
                       "too deep with depth %u, balance %d, maxDepth %u", doc_->depth,
                       doc_->balance, maxDepth_);
        if (verdict == KTR_NO_ROOM)
            FUZZ_CHECK(doc_->depth < maxDepth_ && doc_->balance == int32_t(doc_->depth) + 1,
                       "no room with depth %u, balance %d, maxDepth %u", doc_->depth,
                       doc_->balance, maxDepth_);
        if (verdict == KTR_SOURCE_FAILED)
            FUZZ_CHECK(failsAtEnd && offset == delivered,
                       "a source failure at %llu of %llu delivered (the source %s)",
                       (unsigned long long)offset, (unsigned long long)delivered,
                       failsAtEnd ? "fails at its end" : "never fails");
        if (fault == KTR_FAULT_END_IN_STRING || fault == KTR_FAULT_END_IN_CONTAINER)
            FUZZ_CHECK(offset == delivered && source_.ended,
                       "fault %d (the input's end) at %llu of %llu delivered", fault,
                       (unsigned long long)offset, (unsigned long long)delivered);
        checkFaultByte(text, fault, offset, delivered, bomShift);
        if (strictWithRoom && !misread_) {
            FUZZ_CHECK(verdict == (failsAtEnd ? KTR_SOURCE_FAILED : KTR_ENDED),
                       "standard JSON with room: verdict %d, fault %d (%s) at %llu", verdict,
                       fault, KTRFaultMessage(doc_), (unsigned long long)offset);
            FUZZ_CHECK(doc_->balance == 0 && consumed == text.size() && values == 1,
                       "standard JSON with room: balance %d, %llu of %zu bytes consumed, "
                       "%llu values",
                       doc_->balance, (unsigned long long)consumed, text.size(),
                       (unsigned long long)values);
        }
    }

private:
    // Guards against endless loops. Only KTRNext and KTRStringEx are counted, since the other
    // readers run a fixed few times per entry and cannot keep a loop going. A 100-byte document
    // allows 8 * 100 + 256 = 1056 calls.
    void countCall(const char *what)
    {
        FUZZ_CHECK(++calls_ <= callLimit_, "more than %zu calls (last %s): no progress", callLimit_,
                   what);
    }

    // The limit itself is included because the area has one more byte there, kept for a
    // terminator.
    bool inArea(const char *p) const { return p >= area_ && p <= limit_; }

    // The verdict a first fault gives; without one, reading or ended.
    static int32_t verdictOf(int32_t fault, bool reading)
    {
        switch (fault) {
        case KTR_FAULT_NONE: return reading ? KTR_READING : KTR_ENDED;
        case KTR_FAULT_DEPTH: return KTR_TOO_DEEP;
        case KTR_FAULT_ROOM_KEY:
        case KTR_FAULT_ROOM_NUMBER:
        case KTR_FAULT_ROOM_ESCAPE:
        case KTR_FAULT_ROOM_STRING: return KTR_NO_ROOM;
        case KTR_FAULT_SOURCE: return KTR_SOURCE_FAILED;
        default: return KTR_MALFORMED;
        }
    }

    static bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

    // A fault found at a byte names a byte of its kind: what belongs there
    // is not what is there. bomShift: bytes the callback removed in front.
    void checkFaultByte(const std::string &text, int32_t fault, uint64_t offset, uint64_t delivered,
                        size_t bomShift)
    {
        bool atByte = fault == KTR_FAULT_VALUE || fault == KTR_FAULT_SEPARATOR ||
                      fault == KTR_FAULT_KEY || fault == KTR_FAULT_COLON ||
                      fault == KTR_FAULT_TRAILING || fault == KTR_FAULT_NUL;
        if (!atByte)
            return;
        FUZZ_CHECK(offset < delivered && offset + bomShift < text.size(),
                   "fault %d at %llu, past the %llu bytes delivered", fault,
                   (unsigned long long)offset, (unsigned long long)delivered);
        char c = text[size_t(offset) + bomShift];
        bool fits;
        switch (fault) {
        case KTR_FAULT_NUL: fits = c == '\0'; break;
        case KTR_FAULT_SEPARATOR: fits = c != ',' && c != ']' && c != '}' && !isSpace(c); break;
        case KTR_FAULT_KEY: fits = c != '"' && !isSpace(c); break;
        case KTR_FAULT_COLON: fits = c != ':' && !isSpace(c); break;
        default: fits = !isSpace(c); break;  // a value or the input after the top level
        }
        FUZZ_CHECK(fits, "fault %d (%s) at %llu, the byte there is %02x", fault,
                   KTRFaultMessage(doc_), (unsigned long long)offset, (unsigned char)c);
    }

    // The verdict, first fault, offset, consumed bytes and values after a
    // call, beside what they were before it.
    void checkVerdict(const char *after)
    {
        int32_t verdict = KTRVerdict(doc_);
        int32_t fault = KTRFault(doc_);
        uint64_t offset = KTRFaultOffset(doc_);
        uint64_t consumed = KTRConsumed(doc_);
        uint64_t values = KTRValues(doc_);
        const char *message = KTRFaultMessage(doc_);
        FUZZ_CHECK(fault >= KTR_FAULT_NONE && fault <= KTR_FAULT_SOURCE &&
                       verdict == verdictOf(fault, doc_->top != nullptr),
                   "after %s: verdict %d with fault %d, top %s", after, verdict, fault,
                   doc_->top ? "set" : "NULL");
        FUZZ_CHECK(message != nullptr && (*message != '\0') == (fault != KTR_FAULT_NONE),
                   "after %s: fault %d with message \"%s\"", after, fault, message ? message : "");
        if (verdict == KTR_TOO_DEEP || verdict == KTR_NO_ROOM)
            FUZZ_CHECK(doc_->top == nullptr, "after %s: verdict %d, the walk goes on", after,
                       verdict);
        if (lastFault_ != KTR_FAULT_NONE)
            FUZZ_CHECK(fault == lastFault_ && offset == lastFaultOffset_,
                       "after %s: fault %d at %llu, first %d at %llu", after, fault,
                       (unsigned long long)offset, lastFault_,
                       (unsigned long long)lastFaultOffset_);
        if (lastVerdict_ != KTR_READING)
            FUZZ_CHECK(verdict == lastVerdict_, "after %s: verdict %d after %d", after, verdict,
                       lastVerdict_);
        FUZZ_CHECK(consumed >= lastConsumed_ && consumed <= source_.delivered,
                   "after %s: %llu bytes consumed after %llu, %zu delivered", after,
                   (unsigned long long)consumed, (unsigned long long)lastConsumed_,
                   source_.delivered);
        FUZZ_CHECK(fault != KTR_FAULT_NONE ? offset <= source_.delivered : offset == consumed,
                   "after %s: fault %d at %llu, %llu consumed, %zu delivered", after, fault,
                   (unsigned long long)offset, (unsigned long long)consumed, source_.delivered);
        FUZZ_CHECK(values >= lastValues_, "after %s: %llu values after %llu", after,
                   (unsigned long long)values, (unsigned long long)lastValues_);
        lastVerdict_ = verdict;
        lastFault_ = fault;
        lastFaultOffset_ = offset;
        lastConsumed_ = consumed;
        lastValues_ = values;
    }

    void check(const char *after)
    {
        FUZZ_CHECK(doc_->areaSize == areaSize_ && doc_->maxDepth == maxDepth_,
                   "after %s: areaSize or maxDepth changed", after);
        FUZZ_CHECK(doc_->userData == &source_, "after %s: userData changed", after);
        FUZZ_CHECK(doc_->readCallback == nullptr || doc_->readCallback == readChunk,
                   "after %s: readCallback changed", after);
        FUZZ_CHECK(doc_->readCallback == nullptr || !source_.ended,
                   "after %s: the source ended but the callback is still set", after);
        FUZZ_CHECK(doc_->end >= area_ && doc_->end <= limit_, "after %s: end at offset %td", after,
                   doc_->end - area_);
        FUZZ_CHECK(*doc_->end == '\0', "after %s: byte at end is %02x", after,
                   (unsigned char)*doc_->end);
        FUZZ_CHECK(doc_->cursor >= area_ && doc_->cursor <= doc_->end + 1 &&
                       doc_->cursor <= limit_,
                   "after %s: cursor at offset %td, end at %td", after, doc_->cursor - area_,
                   doc_->end - area_);
        FUZZ_CHECK(doc_->top == nullptr || (doc_->top >= area_ && doc_->top < limit_),
                   "after %s: top at offset %td", after, doc_->top - area_);
        // A key holding a NUL reserves the room of its length trailer behind
        // it; when the area has no such room the walk stops with keyEnd left
        // where the reservation would end.
        FUZZ_CHECK(doc_->keyEnd == nullptr || inArea(doc_->keyEnd) ||
                       (doc_->top == nullptr && doc_->keyEnd <= limit_ + 1 + fuzz::kNulKeyTrailer),
                   "after %s: keyEnd at offset %td", after, doc_->keyEnd - area_);
        FUZZ_CHECK(doc_->depth < doc_->maxDepth ||
                       (doc_->depth == doc_->maxDepth && doc_->top == nullptr),
                   "after %s: depth %u, maxDepth %u", after, doc_->depth, doc_->maxDepth);
        FUZZ_CHECK(doc_->savedChar == 0 || (doc_->savedChar == '\\' && *doc_->cursor == '\0'),
                   "after %s: savedChar %02x, byte at cursor %02x", after,
                   (unsigned char)doc_->savedChar, (unsigned char)*doc_->cursor);
        FUZZ_CHECK(doc_->balance >= -1, "after %s: balance %d", after, doc_->balance);
        FUZZ_CHECK(doc_->bytesRead == source_.delivered, "after %s: bytesRead %u, delivered %zu",
                   after, doc_->bytesRead, source_.delivered);
        if (doc_->top != nullptr) {
            const char *terminator = static_cast<const char *>(
                std::memchr(doc_->top, 0, size_t(limit_ - doc_->top)));
            FUZZ_CHECK(terminator != nullptr, "after %s: top entry not terminated", after);
            FUZZ_CHECK(terminator < doc_->cursor,
                       "after %s: top entry (%td to %td) not below cursor at %td", after,
                       doc_->top - area_, terminator - area_, doc_->cursor - area_);
        }
        checkVerdict(after);
    }

    char *next(char *container)
    {
        countCall("KTRNext");
        char *entry = KTRNext(container, maxKeyLength_, doc_);
        check("KTRNext");
        return entry;
    }

    // Returns the entry's key length, NULs included.
    uint32_t checkEntry(char *entry, char *container)
    {
        FUZZ_CHECK(entry >= area_ && entry < limit_, "entry at offset %td", entry - area_);
        FUZZ_CHECK(std::strchr("AOSNTF0?", entry[0]) != nullptr && entry[0] != '\0',
                   "entry type %02x", (unsigned char)entry[0]);
        FUZZ_CHECK(doc_->top == entry, "returned entry is not the top entry");
        size_t cLength = strnlen(entry + 1, size_t(limit_ - entry - 1));
        FUZZ_CHECK(entry + 1 + cLength < limit_, "entry's key runs to the end of the area");
        uint32_t keyLength = KTRKeyLength(entry, doc_);
        FUZZ_CHECK(keyLength >= cLength && entry + 1 + size_t(keyLength) < limit_ &&
                       entry[1 + keyLength] == '\0',
                   "key of %u bytes, %zu as a C string, %td bytes of area behind it", keyLength,
                   cLength, limit_ - entry - 1);
        bool inObject = container != nullptr && container[0] == 'O';
        if (inObject)
            FUZZ_CHECK(keyLength <= maxKeyLength_, "key of %u bytes, limit %u", keyLength,
                       maxKeyLength_);
        else
            FUZZ_CHECK(keyLength == 0, "child of an array or the top level with a %u-byte key",
                       keyLength);
        return keyLength;
    }

    // Entries further down the stack lie at lower addresses, so a top that is null or below the
    // entry shows that it was popped. The entry is used only as an address here; its bytes may be
    // gone by now.
    void checkPopped(const char *entry, const char *what)
    {
        FUZZ_CHECK(doc_->top == nullptr || doc_->top < entry,
                   "%s left its entry on the stack (top %td, entry %td)", what, doc_->top - area_,
                   entry - area_);
    }

    void takeString(char *entry)
    {
        uint32_t choice = random_.below(10);
        if (choice < 2)
            return;  // skipped by the next KTRNext
        if (choice == 2) {
            wrongReader(entry);
            return;
        }
        // Read every piece, or stop after a few.
        uint32_t maxPieces = choice < 8 ? UINT32_MAX : random_.below(4);
        for (uint32_t piece = 0; piece < maxPieces; ++piece) {
            int32_t complete = -7;
            uint32_t length = 0xDEADBEEF;
            countCall("KTRStringEx");
            char *text = KTRStringEx(&complete, &length, doc_);
            check("KTRStringEx");
            FUZZ_CHECK(complete == 0 || complete == 1, "complete %d", complete);
            if (text == nullptr) {
                // No room for the rest of the string: the walk has stopped.
                FUZZ_CHECK(doc_->top == nullptr && complete == 1,
                           "no piece for a string on top, top %s, complete %d",
                           doc_->top ? "set" : "NULL", complete);
                return;
            }
            FUZZ_CHECK(text >= area_ && length <= uint32_t(limit_ - text),
                       "piece at offset %td with length %u, area %u", text - area_, length,
                       areaSize_);
            if (length > 0)
                FUZZ_CHECK(text + length <= doc_->end,
                           "piece at offset %td with length %u runs past end (%td)",
                           text - area_, length, doc_->end - area_);
            if (complete) {
                checkPopped(entry, "a complete string");
                return;
            }
            FUZZ_CHECK(doc_->top == entry, "an incomplete string's entry left the top");
            FUZZ_CHECK(text[length] == '\0', "incomplete piece not NUL-terminated");
        }
    }

    void takeNumber(char *entry)
    {
        uint32_t choice = random_.below(12);
        if (choice < 2)
            return;
        // The sign is asked for before the value because the readers below pop the number.
        if (random_.chance(30)) {
            int32_t negative = KTRNegative(doc_);
            FUZZ_CHECK(negative == 0 || negative == 1, "KTRNegative %d", negative);
            check("KTRNegative");
        }
        switch (choice) {
        case 2: (void)KTRInt32(doc_); break;
        case 3: (void)KTRUInt32(doc_); break;
        case 4: (void)KTRInt64(doc_); break;
        case 5: (void)KTRUInt64(doc_); break;
        case 6: (void)KTRDouble(doc_); break;
        case 7:
        case 8: takeIntOrDouble(); break;
        case 9:
        case 10: takeNumberText(); break;
        // Returns at once because wrongReader makes its own checks and may leave the number on the
        // stack, which checkPopped would reject.
        default: wrongReader(entry); return;
        }
        check("a number reader");
        checkPopped(entry, "a number reader");
    }

    void takeIntOrDouble()
    {
        // The two start values contradict each other: 0x1234 is neither equal to -77 nor the
        // clamped form of it. If the call leaves both unset, the checks fail whichever kind it
        // reports.
        uint64_t integer = 0x1234;
        double value = -77.0;
        int32_t isDouble = KTRIntOrDouble(doc_, &integer, &value);
        FUZZ_CHECK(isDouble == 0 || isDouble == 1, "KTRIntOrDouble %d", isDouble);
        if (isDouble == 0) {
            FUZZ_CHECK(integer <= UINT32_MAX, "integer %llu above 32 bits",
                       (unsigned long long)integer);
            FUZZ_CHECK(value == double(integer), "value %g for integer %llu", value,
                       (unsigned long long)integer);
        } else if (!std::isnan(value)) {
            // The integer is the double clamped to 64 unsigned bits and cut toward zero: -3.5
            // gives 0, 2.75 gives 2, and 2^64 or more gives UINT64_MAX. The first two branches
            // also keep the cast within its defined range.
            uint64_t expected;
            if (value < 0)
                expected = 0;
            else if (value >= 18446744073709551616.0)
                expected = UINT64_MAX;
            else
                expected = uint64_t(value);
            FUZZ_CHECK(integer == expected, "integer %llu for value %.17g",
                       (unsigned long long)integer, value);
        }
    }

    void takeNumberText()
    {
        uint32_t size = random_.below(48);
        // The eight extra bytes hold a pattern that must survive the call, which reveals a write
        // past the stated size.
        std::vector<char> buffer(size + 8, char(0x5A));
        // A size of zero goes with a null buffer; the call then only reports the length and still
        // pops the number.
        uint32_t full = KTRNumberText(size ? buffer.data() : nullptr, size, doc_);
        for (size_t i = size; i < buffer.size(); ++i)
            FUZZ_CHECK(buffer[i] == char(0x5A), "KTRNumberText wrote past its buffer of %u", size);
        if (size > 0) {
            // The return value is the full length even when the text is cut. A six-byte number in
            // a buffer of four stores three bytes and a terminator, and returns 6.
            size_t stored = strnlen(buffer.data(), size);
            FUZZ_CHECK(stored < size, "KTRNumberText left no terminator in %u bytes", size);
            FUZZ_CHECK(stored == (full < size - 1 ? full : size - 1),
                       "KTRNumberText stored %zu bytes of a %u-byte text in %u", stored, full,
                       size);
        }
        FUZZ_CHECK(full <= areaSize_, "number text of %u bytes in an area of %u", full, areaSize_);
    }

    void takeLiteral(char *entry)
    {
        uint32_t choice = random_.below(10);
        if (choice < 3)
            return;
        if (choice == 3) {
            wrongReader(entry);
            return;
        }
        // Copied first, since KTRBoolean pops the entry and its bytes cannot be relied on
        // afterwards.
        char code = entry[0];
        int32_t value = KTRBoolean(doc_);
        check("KTRBoolean");
        // Only 'F' reads as 0; '0' gives 1 just as 'T' does.
        FUZZ_CHECK(value == (code == 'F' ? 0 : 1), "KTRBoolean %d for '%c'", value, code);
        checkPopped(entry, "KTRBoolean");
    }

    // A reader of another kind: a string reader on a scalar returns nothing
    // and leaves the entry; a scalar reader on another entry pops it.
    void wrongReader(char *entry)
    {
        if (entry[0] != 'S' && random_.chance(50)) {
            int32_t complete = -7;
            uint32_t length = 0xDEADBEEF;
            countCall("KTRStringEx");
            char *text = KTRStringEx(&complete, &length, doc_);
            check("KTRStringEx on a non-string");
            FUZZ_CHECK(text == nullptr && complete == 1 && length == 0xDEADBEEF,
                       "KTRStringEx on '%c': %p, %d, %u", entry[0], (void *)text, complete,
                       length);
            FUZZ_CHECK(doc_->top == entry, "KTRStringEx on a non-string moved the stack");
            return;
        }
        switch (random_.below(3)) {
        case 0: (void)KTRInt32(doc_); break;
        case 1: (void)KTRBoolean(doc_); break;
        default: (void)KTRNumberText(nullptr, 0, doc_); break;
        }
        // The entry is popped, its text left unread for the walk to meet.
        misread_ = true;
        check("a reader of another kind");
        checkPopped(entry, "a reader of another kind");
    }

    // Once finished, every reader returns its failure value and the record
    // keeps its state.
    void checkFinishedIsInert()
    {
        // Compares the raw header bytes before and after the calls, so a change to a field that
        // check does not look at is found too.
        std::vector<unsigned char> before(KTR_HEADER_SIZE);
        std::memcpy(before.data(), doc_, KTR_HEADER_SIZE);
        int32_t complete = -7;
        uint32_t length = 0xDEADBEEF;
        FUZZ_CHECK(KTRNext(nullptr, maxKeyLength_, doc_) == nullptr, "KTRNext after the end");
        FUZZ_CHECK(KTRStringEx(&complete, &length, doc_) == nullptr && complete == 1 &&
                       length == 0xDEADBEEF,
                   "KTRStringEx after the end");
        FUZZ_CHECK(KTRInt32(doc_) == 0 && KTRUInt64(doc_) == 0 && KTRDouble(doc_) == 0.0 &&
                       KTRBoolean(doc_) == 0,
                   "a value after the end");
        FUZZ_CHECK(KTRNumberText(nullptr, 0, doc_) == 0, "number text after the end");
        FUZZ_CHECK(std::memcmp(before.data(), doc_, KTR_HEADER_SIZE) == 0,
                   "a call on a finished document changed the record");
    }

    KTRDocument *doc_;
    Source &source_;
    uint32_t maxKeyLength_;
    fuzz::Random random_;
    size_t calls_ = 0;
    size_t callLimit_;
    const char *area_;
    const char *limit_;
    uint32_t maxDepth_;
    uint32_t areaSize_;
    int32_t lastVerdict_ = KTR_READING;
    int32_t lastFault_ = KTR_FAULT_NONE;
    uint64_t lastFaultOffset_ = 0;
    uint64_t lastConsumed_ = 0;
    uint64_t lastValues_ = 0;
    bool misread_ = false;  // a reader of another kind popped an entry
};

// Small depths from 0 to 33 take most byte values; 200 to 255 give 0 to 2200 in steps of 40.
uint32_t decodeMaxDepth(uint8_t b)
{
    if (b < 200)
        return b % 34;          // 0 and 1 included: the open refuses 0, 1 reads nothing
    return uint32_t(b - 200) * 40;  // large depths, often too large for the area
}

// Bytes below 128 give limits of 0 to 23, where keys are often cut. 128 to 254 give 0 to 1008 in
// steps of 8, and 255 in effect removes the limit.
uint32_t decodeMaxKeyLength(uint8_t b)
{
    if (b == 255)
        return UINT32_MAX;
    if (b < 128)
        return b % 24;
    return uint32_t(b - 128) * 8;
}

// Whether an area of the given size holds what a walk of standard JSON
// with these statistics needs, and maxDepth lets it reach its deepest
// level: the reserved bytes and the base entry, an entry with the longest
// kept key (and its trailer) for every level and a waiting key, the longest
// raw key or number text beside them, and a margin for an escape.
bool roomFor(const fuzz::RefStats &stats, uint32_t maxDepth, int64_t area)
{
    uint64_t needed = uint64_t(maxDepth) + 2 + (stats.levels + 1) * (2 + stats.longestKept) +
                      std::max(stats.longestRawKey, stats.longestNumber) + 16;
    // The reader keeps the lengths of up to four keys holding a NUL open at
    // once; a fifth is no room, whatever the area.
    return stats.levels < maxDepth && area >= 0 && uint64_t(area) >= needed && stats.mostNulKeys <= 4;
}

// The record one equivalence walk reads with: a guarded host block of its
// own, or an allocated one.
fuzz::WalkResult walkIn(bool hostMemory, uint32_t blockSize, uint32_t sizeValue,
                        const std::string &text, uint32_t maxDepth, uint32_t maxKeyLength,
                        Chunking chunking, uint64_t seed, uint32_t flags = 0)
{
    if (hostMemory) {
        fuzz::GuardedBlock block(blockSize);
        fuzz::WalkResult result = fuzz::equivalenceWalk(text, block.data(), blockSize, maxDepth,
                                                        maxKeyLength, chunking, seed, flags);
        FUZZ_CHECK(block.intact(), "an equivalence walk wrote outside its block");
        return result;
    }
    return fuzz::equivalenceWalk(text, nullptr, sizeValue, maxDepth, maxKeyLength, chunking, seed,
                                 flags);
}

// Texts a stream mixes with the document: scalars that end only where the
// next byte cannot continue them, containers, keys and strings with NULs
// and surrogates alone and paired.
const char *const kStreamTexts[] = {
    "0",          "-12.5e-3",  "true", "null",  "false", "\"s\\u0000t\\uDC00\"",
    "[]",         "{}",        "\"\"", "[1,[2,{\"k\\u0000\":\"\\uD83D\\uDE00\"}]]",
    "{\"a\":{\"b\\uD800\":[null]}}",
};

std::string trimmed(const std::string &text)
{
    size_t first = text.find_first_not_of(" \t\n\r");
    if (first == std::string::npos)
        return "";
    size_t last = text.find_last_not_of(" \t\n\r");
    return text.substr(first, last - first + 1);
}

// A stream of standard JSON texts (the document and the texts above, none
// to four of them) separated by white space, or by nothing where the first
// ends in a bracket or quote or the second begins with one, read as a
// stream whole and cut: the same walk and ending both ways, and with room
// and depth, the reference's walk of every text, a clean end, every byte
// consumed and one value per text.
void checkStream(const std::string &text, uint64_t seed, bool hostMemory, uint32_t blockSize,
                 uint32_t sizeValue, int64_t area, uint32_t maxDepth, uint32_t maxKeyLength,
                 Chunking pieces)
{
    static const char *const kSeparators[] = {"", " ", "\n", "\r\n\t", "  \n "};
    uint32_t depth = std::max<uint32_t>(maxDepth, 3);
    if (area + 1 <= int64_t(depth) + 3)
        return;  // the open would refuse the depth
    fuzz::Random random(seed ^ 0x57AEA11);
    std::string document = trimmed(text);
    std::string stream = kSeparators[random.below(5)];
    std::vector<fuzz::RefNode> tops;
    fuzz::RefStats stats;
    uint32_t count = random.below(5);
    char last = '\0';
    for (uint32_t i = 0; i < count; ++i) {
        std::string piece = random.chance(50)
                                ? document
                                : std::string(kStreamTexts[random.below(
                                      sizeof kStreamTexts / sizeof kStreamTexts[0])]);
        if (i > 0) {
            bool abut = std::strchr("]}\"", last) != nullptr ||
                        std::strchr("[{\"", piece[0]) != nullptr;
            const char *separator = kSeparators[random.below(5)];
            stream += (*separator || abut) ? separator : " ";
        }
        fuzz::RefStats pieceStats;
        tops.push_back(fuzz::JsonReference(piece, maxKeyLength).parse(&pieceStats));
        stats.levels = std::max(stats.levels, pieceStats.levels);
        stats.longestRawKey = std::max(stats.longestRawKey, pieceStats.longestRawKey);
        stats.longestKept = std::max(stats.longestKept, pieceStats.longestKept);
        stats.longestNumber = std::max(stats.longestNumber, pieceStats.longestNumber);
        stats.mostNulKeys = std::max(stats.mostNulKeys, pieceStats.mostNulKeys);
        stream += piece;
        last = piece.back();
    }
    stream += kSeparators[random.below(5)];

    uint64_t walkSeed = seed * 0x9E3779B97F4A7C15ull + 1;
    fuzz::WalkResult whole = walkIn(hostMemory, blockSize, sizeValue, stream, depth, maxKeyLength,
                                    Chunking::Whole, walkSeed, KTR_STREAM);
    fuzz::WalkResult cut = walkIn(hostMemory, blockSize, sizeValue, stream, depth, maxKeyLength,
                                  pieces, walkSeed, KTR_STREAM);
    std::string shown;
    fuzz::appendVisible(shown, stream);
    if (roomFor(stats, depth, area)) {
        std::string expected = fuzz::referenceWalk(tops, walkSeed);
        FUZZ_CHECK(whole.log == expected && whole.verdict == KTR_ENDED && whole.balance == 0 &&
                       whole.values == count && whole.consumed == stream.size(),
                   "a stream of %u standard JSON texts read otherwise than the rules give:\n"
                   "  stream   %s\n  read     %s\n  expected %s",
                   count, shown.c_str(), fuzz::describe(whole).c_str(), expected.c_str());
    }
    FUZZ_CHECK(fuzz::sameLog(whole, cut) && fuzz::sameEnding(whole, cut),
               "a stream of standard JSON texts read differently whole and in pieces "
               "(chunking %d, maxDepth %u):\n  stream %s\n  whole  %s\n  pieces %s",
               int(pieces), depth, shown.c_str(), fuzz::describe(whole).c_str(),
               fuzz::describe(cut).c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ByteSource control(data, size < kHeaderBytes ? size : kHeaderBytes);
    uint8_t flags = control.byte();
    uint32_t sizeValue = control.u16();
    uint32_t maxDepth = decodeMaxDepth(control.byte());
    uint32_t maxKeyLength = decodeMaxKeyLength(control.byte());
    uint32_t seed = control.u32();
    std::string text;
    if (size > kHeaderBytes)
        text.assign(reinterpret_cast<const char *>(data + kHeaderBytes), size - kHeaderBytes);

    Source source;
    source.text = &text;
    source.chunking = Chunking((flags >> 1) % uint8_t(Chunking::Count));
    source.random = fuzz::Random(seed ^ 0x5EED);
    source.negativeEnd = (flags & 0x10) != 0;
    struct FileCloser {
        void operator()(FILE *f) const { std::fclose(f); }
    };
    std::unique_ptr<FILE, FileCloser> stream;
    if (source.chunking == Chunking::FileCallback && !text.empty()) {
        stream.reset(fmemopen(const_cast<char *>(text.data()), text.size(), "r"));
        source.file = stream.get();
    }
    // The ready-made callbacks report their end as 0; the file callback
    // removes a byte-order mark in front.
    bool ownCallback = source.chunking < Chunking::MemCallback;
    bool failsAtEnd = source.negativeEnd && ownCallback;
    // Top-level values one after another, where the depth allows it.
    bool streamed = (flags & 0x80) != 0 && maxDepth >= 3;

    bool hostMemory = (flags & 1) != 0;
    std::unique_ptr<fuzz::GuardedBlock> block;
    uint32_t blockSize;
    if (hostMemory) {
        // From a block smaller than the header up to a few kilobytes.
        blockSize = uint32_t(KTR_HEADER_SIZE) + (sizeValue % 2200) - 8;
        if (flags & 0x20)
            blockSize &= ~15u;  // ends exactly at the guard page
        block = std::make_unique<fuzz::GuardedBlock>(blockSize);
        if (blockSize > KTR_HEADER_SIZE) {
            source.areaStart = static_cast<const char *>(block->data()) + KTR_HEADER_SIZE;
            // The block's last bytes are the reader's own state.
            source.areaSize = blockSize >= KTR_HEADER_SIZE + KTR_STATE_SIZE + 1
                                  ? uint32_t(blockSize - KTR_HEADER_SIZE - KTR_STATE_SIZE - 1)
                                  : 0;
        }
    } else {
        sizeValue %= 5000;
        blockSize = sizeValue == 0 ? 3072 : (sizeValue < 568 ? 568 : sizeValue);
    }
    int64_t expectedArea = int64_t(blockSize) - int64_t(KTR_HEADER_SIZE) - 1 -
                           (hostMemory ? int64_t(KTR_STATE_SIZE) : 0);
    // The area proper is one byte longer than areaSize (the last byte only
    // ever holds a terminator); the open needs it longer than maxDepth + 3.
    bool opens = maxDepth > 0 && expectedArea + 1 > int64_t(maxDepth) + 3;

    KTRDocument *doc = _KTROpenDocumentEx(readChunk, &source, hostMemory ? block->data() : nullptr,
                                          hostMemory ? blockSize : sizeValue, maxDepth,
                                          streamed ? KTR_STREAM : 0);
    if (hostMemory)
        FUZZ_CHECK(block->intact(), "the open wrote in front of the host block");
    if (!opens) {
        FUZZ_CHECK(doc == nullptr, "open accepted maxDepth %u with a block of %u bytes", maxDepth,
                   blockSize);
        if (hostMemory) {
            const unsigned char *bytes = static_cast<const unsigned char *>(block->data());
            for (uint32_t i = 0; i < blockSize; ++i)
                FUZZ_CHECK(bytes[i] == 0xCD, "a refused open wrote into the host block");
        }
        return 0;
    }
    FUZZ_CHECK(doc != nullptr, "open refused maxDepth %u with a block of %u bytes", maxDepth,
               blockSize);
    FUZZ_CHECK(doc->areaSize == uint32_t(expectedArea), "areaSize %u, expected %lld", doc->areaSize,
               (long long)expectedArea);
    FUZZ_CHECK(doc->ownsRecord == (hostMemory ? 0 : 1), "ownsRecord %d", doc->ownsRecord);
    if (hostMemory)
        FUZZ_CHECK((void *)doc == block->data(), "the open did not use the host block");
    if (!hostMemory) {
        if (source.firstDestination != nullptr)
            FUZZ_CHECK(source.firstDestination == doc->area + maxDepth + 2 &&
                           source.firstCapacity == doc->areaSize - maxDepth - 2,
                       "first read at offset %td with capacity %u",
                       source.firstDestination - doc->area, source.firstCapacity);
        source.areaStart = doc->area;
        source.areaSize = doc->areaSize;
    }

    // Where the record holds every key and number whole and the depth
    // suffices, standard JSON must be read as the reading rules give.
    bool strict = fuzz::StrictJson::valid(text);
    fuzz::RefStats stats;
    fuzz::RefNode tree;
    if (strict)
        tree = fuzz::JsonReference(text, maxKeyLength).parse(&stats);
    bool roomy = strict && roomFor(stats, maxDepth, expectedArea);

    Harness harness(doc, source, maxKeyLength, uint64_t(seed) * 0x2545F4914F6CDD1Dull + flags,
                    text.size());
    harness.walk();
    // What the file callback removed in front of what it delivered.
    size_t bomShift = source.chunking == Chunking::FileCallback && source.markRemoved ? 3 : 0;
    harness.checkEnding(text, roomy, failsAtEnd, bomShift);

    source.closing = true;
    FUZZ_CHECK(KTRCloseDocument(doc) == 1, "close failed");
    FUZZ_CHECK(source.ended, "the close did not read the source to its end");
    if (hostMemory)
        FUZZ_CHECK(block->intact(), "the reader wrote in front of the host block");

    if (flags & 0x40) {
        Chunking pieces = source.chunking == Chunking::Whole || source.chunking >= Chunking::MemCallback
                              ? Chunking::OneByte
                              : source.chunking;
        uint64_t walkSeed = uint64_t(seed) * 0x9E3779B97F4A7C15ull;
        fuzz::WalkResult whole = walkIn(hostMemory, blockSize, sizeValue, text, maxDepth,
                                        maxKeyLength, Chunking::Whole, walkSeed);
        fuzz::WalkResult cut = walkIn(hostMemory, blockSize, sizeValue, text, maxDepth,
                                      maxKeyLength, pieces, walkSeed);
        // However the source cuts the input, the reader comes to the same
        // verdict: what it reads past is a fault found alike both ways. In
        // malformed input near the limit of the area, which fault comes
        // first, a malformed byte or the end of the room, may depend on
        // what was buffered; a fault it is either way.
        auto faulty = [](int32_t v) { return v == KTR_MALFORMED || v == KTR_NO_ROOM; };
        FUZZ_CHECK(whole.verdict == cut.verdict ||
                       (!strict && faulty(whole.verdict) && faulty(cut.verdict)),
                   "a verdict that depends on how the source cuts the input (chunking %d):\n"
                   "  whole  %s\n  pieces %s",
                   int(pieces), fuzz::describe(whole).c_str(), fuzz::describe(cut).c_str());
        if (strict) {
            if (roomy) {
                std::string expected = fuzz::referenceWalk(tree, walkSeed);
                FUZZ_CHECK(whole.log == expected && whole.verdict == KTR_ENDED &&
                               whole.fault == KTR_FAULT_NONE && whole.balance == 0 &&
                               whole.consumed == text.size() && whole.faultOffset == text.size() &&
                               whole.values == 1,
                           "standard JSON read otherwise than the rules give:\n"
                           "  read     %s\n  expected %s",
                           fuzz::describe(whole).c_str(), expected.c_str());
            }
            FUZZ_CHECK(fuzz::sameLog(whole, cut) && fuzz::sameEnding(whole, cut),
                       "standard JSON read differently whole and in pieces (chunking %d):\n"
                       "  whole  %s\n  pieces %s",
                       int(pieces), fuzz::describe(whole).c_str(), fuzz::describe(cut).c_str());
            checkStream(text, uint64_t(seed) ^ (uint64_t(flags) << 32), hostMemory, blockSize,
                        sizeValue, expectedArea, maxDepth, maxKeyLength, pieces);
        }
    }
    return 0;
}
