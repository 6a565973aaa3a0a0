// Fuzz target for the pull reader. The first bytes of the input choose the
// record (allocated, or host memory ending at an inaccessible page), the
// maximum depth, the maximum key length, how the read callback cuts the
// document, and a seed for what the walk does with each value; the rest of
// the input is the document. After every call the record's invariants are
// checked, and every pointer the reader returns must lie inside its area.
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
using fuzz::WalkResult;

constexpr size_t kHeaderBytes = 9;

class Harness {
public:
    Harness(KTRDocument *doc, Source &source, uint32_t maxKeyLength, uint64_t seed, size_t docSize)
        : doc_(doc), source_(source), maxKeyLength_(maxKeyLength), random_(seed),
          callLimit_(8 * docSize + 256)
    {
        area_ = doc->area;
        limit_ = doc->area + doc->areaSize;
        maxDepth_ = doc->maxDepth;
        areaSize_ = doc->areaSize;
        check("open");
    }

    void walk()
    {
        // The containers being walked, innermost last; the walk of the top
        // level is the empty stack.
        std::vector<char *> open;
        for (;;) {
            char *container = open.empty() ? nullptr : open.back();
            char *entry = next(container);
            if (entry == nullptr) {
                if (open.empty())
                    break;
                open.pop_back();
                continue;
            }
            checkEntry(entry, container);
            switch (entry[0]) {
            case 'A':
            case 'O': {
                uint32_t choice = random_.below(10);
                if (choice < 6)
                    open.push_back(entry);
                else if (choice < 9) {
                    // Leave it: the next call on the container skips it.
                } else if (!open.empty()) {
                    // Abandon the walked container (and maybe more levels).
                    size_t levels = 1 + random_.below(uint32_t(open.size()));
                    open.resize(open.size() - levels);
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

private:
    void countCall(const char *what)
    {
        FUZZ_CHECK(++calls_ <= callLimit_, "more than %zu calls (last %s): no progress", callLimit_,
                   what);
    }

    bool inArea(const char *p) const { return p >= area_ && p <= limit_; }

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
        FUZZ_CHECK(doc_->keyEnd == nullptr || inArea(doc_->keyEnd),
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
    }

    char *next(char *container)
    {
        countCall("KTRNext");
        char *entry = KTRNext(container, maxKeyLength_, doc_);
        check("KTRNext");
        return entry;
    }

    void checkEntry(char *entry, char *container)
    {
        FUZZ_CHECK(entry >= area_ && entry < limit_, "entry at offset %td", entry - area_);
        FUZZ_CHECK(std::strchr("AOSNTF0?", entry[0]) != nullptr && entry[0] != '\0',
                   "entry type %02x", (unsigned char)entry[0]);
        FUZZ_CHECK(doc_->top == entry, "returned entry is not the top entry");
        size_t keyLength = strnlen(entry + 1, size_t(limit_ - entry - 1));
        FUZZ_CHECK(entry + 1 + keyLength < limit_, "entry's key runs to the end of the area");
        bool inObject = container != nullptr && container[0] == 'O';
        if (inObject)
            FUZZ_CHECK(keyLength <= maxKeyLength_, "key of %zu bytes, limit %u", keyLength,
                       maxKeyLength_);
        else
            FUZZ_CHECK(keyLength == 0, "child of an array or the top level with a %zu-byte key",
                       keyLength);
    }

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
            FUZZ_CHECK(text != nullptr, "no piece for a string on top");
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
        default: wrongReader(entry); return;
        }
        check("a number reader");
        checkPopped(entry, "a number reader");
    }

    void takeIntOrDouble()
    {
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
        std::vector<char> buffer(size + 8, char(0x5A));
        uint32_t full = KTRNumberText(size ? buffer.data() : nullptr, size, doc_);
        for (size_t i = size; i < buffer.size(); ++i)
            FUZZ_CHECK(buffer[i] == char(0x5A), "KTRNumberText wrote past its buffer of %u", size);
        if (size > 0) {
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
        char code = entry[0];
        int32_t value = KTRBoolean(doc_);
        check("KTRBoolean");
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
        check("a reader of another kind");
        checkPopped(entry, "a reader of another kind");
    }

    // Once finished, every reader returns its failure value and the record
    // keeps its state.
    void checkFinishedIsInert()
    {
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
};

uint32_t decodeMaxDepth(uint8_t b)
{
    if (b < 200)
        return b % 34;          // 0 and 1 included: the open refuses 0, 1 reads nothing
    return uint32_t(b - 200) * 40;  // large depths, often too large for the area
}

uint32_t decodeMaxKeyLength(uint8_t b)
{
    if (b == 255)
        return UINT32_MAX;
    if (b < 128)
        return b % 24;
    return uint32_t(b - 128) * 8;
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

    KTRDocument *doc = _KTROpenDocument(readChunk, &source, hostMemory ? block->data() : nullptr,
                                        hostMemory ? blockSize : sizeValue, maxDepth);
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

    Harness harness(doc, source, maxKeyLength, uint64_t(seed) * 0x2545F4914F6CDD1Dull + flags,
                    text.size());
    harness.walk();

    source.closing = true;
    FUZZ_CHECK(KTRCloseDocument(doc) == 1, "close failed");
    FUZZ_CHECK(source.ended, "the close did not read the source to its end");
    if (hostMemory)
        FUZZ_CHECK(block->intact(), "the reader wrote in front of the host block");

    if ((flags & 0x40) && fuzz::StrictJson::valid(text)) {
        Chunking pieces = source.chunking == Chunking::Whole || source.chunking >= Chunking::MemCallback
                              ? Chunking::OneByte
                              : source.chunking;
        uint64_t walkSeed = uint64_t(seed) * 0x9E3779B97F4A7C15ull;
        WalkResult whole, cut;
        if (hostMemory) {
            fuzz::GuardedBlock first(blockSize), second(blockSize);
            whole = fuzz::equivalenceWalk(text, first.data(), blockSize, maxDepth, maxKeyLength,
                                    Chunking::Whole, walkSeed);
            cut = fuzz::equivalenceWalk(text, second.data(), blockSize, maxDepth, maxKeyLength, pieces,
                                  walkSeed);
        } else {
            whole = fuzz::equivalenceWalk(text, nullptr, sizeValue, maxDepth, maxKeyLength,
                                    Chunking::Whole, walkSeed);
            cut = fuzz::equivalenceWalk(text, nullptr, sizeValue, maxDepth, maxKeyLength, pieces,
                                  walkSeed);
        }
        // Where the record holds every key and number whole and the depth
        // suffices, the walk must also give what the reading rules give.
        fuzz::RefStats stats;
        fuzz::RefNode tree = fuzz::JsonReference(text, maxKeyLength).parse(&stats);
        uint64_t area = uint64_t(expectedArea);
        uint64_t needed = uint64_t(maxDepth) + 2 + (stats.levels + 1) * (2 + stats.longestKept) +
                          std::max(stats.longestRawKey, stats.longestNumber) + 16;
        if (stats.levels < maxDepth && area >= needed) {
            std::string expected = fuzz::referenceWalk(tree, walkSeed);
            FUZZ_CHECK(whole.log == expected && whole.balance == 0,
                       "standard JSON read otherwise than the rules give:\n"
                       "  read     (balance %d): %s\n  expected (balance 0): %s",
                       whole.balance, whole.log.c_str(), expected.c_str());
        }
        FUZZ_CHECK(whole.log == cut.log && whole.balance == cut.balance,
                   "standard JSON read differently whole and in pieces (chunking %d):\n"
                   "  whole  (balance %d): %s\n  pieces (balance %d): %s",
                   int(pieces), whole.balance, whole.log.c_str(), cut.balance, cut.log.c_str());
    }
    return 0;
}
