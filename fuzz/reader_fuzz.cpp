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
#include "ktpull.h"
#include "json_reference.h"
#include "strict_json.h"

namespace {

constexpr size_t kHeaderBytes = 9;

enum class Chunking : uint8_t {
    Whole,          // everything the reader has room for
    OneByte,        // one byte per call
    TwoBytes,       // two bytes per call
    SmallRandom,    // 1 to 16 bytes
    AnyRandom,      // 1 to the capacity
    AtTokens,       // ends just after a backslash, escape letter or number byte
    Alternating,    // one byte, then as much as fits
    MemCallback,    // through KTRMemCallback (the text ends at its first NUL)
    FileCallback,   // through KTRFileCallback over a memory stream
    Count
};

struct Source {
    const std::string *text = nullptr;
    size_t delivered = 0;
    Chunking chunking = Chunking::Whole;
    fuzz::Random random{0};
    bool ended = false;        // returned 0 or -1 once: must not be called again
    bool negativeEnd = false;  // report the end as a failure (-1) instead of 0
    // Where the callback may store: known up front for host memory, after
    // the open for an allocated record.
    const char *areaStart = nullptr;
    uint32_t areaSize = 0;
    bool closing = false;
    // The first call, made inside the open, recorded for allocated records.
    const char *firstDestination = nullptr;
    uint32_t firstCapacity = 0;
    uint32_t calls = 0;
    FILE *file = nullptr;  // FileCallback
};

// The ready-made callbacks, checked against their contracts.
int32_t readThroughLibrary(void *destination, uint32_t capacity, uint32_t position,
                           Source &source)
{
    const std::string &text = *source.text;
    int32_t n;
    if (source.chunking == Chunking::MemCallback) {
        size_t length = strnlen(text.c_str(), text.size());
        n = KTRMemCallback(destination, capacity, position, const_cast<char *>(text.c_str()));
        size_t expected = position >= length ? 0 : std::min<size_t>(capacity, length - position);
        FUZZ_CHECK(n >= 0 && size_t(n) == expected, "KTRMemCallback gave %d, expected %zu", n,
                   expected);
        FUZZ_CHECK(std::memcmp(destination, text.data() + position, size_t(n)) == 0,
                   "KTRMemCallback delivered other bytes");
    } else {
        n = source.file ? KTRFileCallback(destination, capacity, position, source.file) : 0;
        FUZZ_CHECK(n >= 0 && uint32_t(n) <= capacity, "KTRFileCallback gave %d for %u", n,
                   capacity);
    }
    if (n <= 0)
        source.ended = true;
    source.delivered += size_t(n > 0 ? n : 0);
    return n;
}

bool isTokenByte(char c)
{
    return c == '\\' || c == 'u' || c == 'U' || c == 'x' || c == 'X' || c == '.' || c == 'e' ||
           c == 'E' || c == '-' || c == '+' || (c >= '0' && c <= '9');
}

int32_t readChunk(void *destination, uint32_t capacity, uint32_t position, void *userData)
{
    Source &source = *static_cast<Source *>(userData);
    FUZZ_CHECK(!source.ended, "read callback called again after reporting the end");
    FUZZ_CHECK(destination != nullptr && capacity >= 1, "capacity %u", capacity);
    FUZZ_CHECK(position == source.delivered, "position %u, delivered %zu", position,
               source.delivered);
    const char *dest = static_cast<const char *>(destination);
    if (source.calls++ == 0 && source.areaStart == nullptr) {
        source.firstDestination = dest;
        source.firstCapacity = capacity;
    }
    if (source.areaStart != nullptr) {
        FUZZ_CHECK(dest >= source.areaStart &&
                       dest + capacity <= source.areaStart + source.areaSize,
                   "callback asked to store %u bytes at offset %td of an area of %u", capacity,
                   dest - source.areaStart, source.areaSize);
        if (source.closing)
            FUZZ_CHECK(dest == source.areaStart && capacity == source.areaSize,
                       "close reads into offset %td with capacity %u", dest - source.areaStart,
                       capacity);
    }
    if (source.chunking == Chunking::MemCallback || source.chunking == Chunking::FileCallback)
        return readThroughLibrary(destination, capacity, position, source);
    const std::string &text = *source.text;
    size_t left = text.size() - source.delivered;
    if (left == 0) {
        source.ended = true;
        return source.negativeEnd ? -1 : 0;
    }
    size_t n = capacity;
    switch (source.chunking) {
    case Chunking::Whole: break;
    case Chunking::OneByte: n = 1; break;
    case Chunking::TwoBytes: n = 2; break;
    case Chunking::SmallRandom: n = 1 + source.random.below(16); break;
    case Chunking::AnyRandom: n = 1 + source.random.below(capacity); break;
    case Chunking::AtTokens: {
        size_t i = source.delivered;
        while (i < text.size() && !isTokenByte(text[i]))
            ++i;
        n = i - source.delivered + 1 + source.random.below(2);
        break;
    }
    case Chunking::Alternating: n = (source.calls & 1) ? 1 : capacity; break;
    default: break;
    }
    if (n > capacity)
        n = capacity;
    if (n > left)
        n = left;
    std::memcpy(destination, text.data() + source.delivered, n);
    source.delivered += n;
    return int32_t(n);
}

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

// For standard JSON, how the source cuts the document must not change what
// is read: the entries, keys, values (strings concatenated over their
// pieces) and balance of a walk over the whole document and over the same
// document in pieces are the same. The walk's choices depend only on the
// entries seen, and every reader used consumes its value whole.
struct WalkResult {
    std::string log;
    int32_t balance = 0;
};

WalkResult equivalenceWalk(const std::string &text, void *memory, uint32_t size, uint32_t maxDepth,
                           uint32_t maxKeyLength, Chunking chunking, uint64_t seed)
{
    Source source;
    source.text = &text;
    source.chunking = chunking;
    source.random = fuzz::Random(seed ^ 0xC0FFEE);
    WalkResult result;
    KTRDocument *doc = _KTROpenDocument(readChunk, &source, memory, size, maxDepth);
    FUZZ_CHECK(doc != nullptr, "open refused in the equivalence walk");
    source.areaStart = doc->area;
    source.areaSize = doc->areaSize;
    fuzz::Random random(seed);
    size_t calls = 0;
    const size_t callLimit = 8 * text.size() + 256;
    std::string &log = result.log;
    std::vector<char *> open;
    for (;;) {
        FUZZ_CHECK(++calls <= callLimit, "no progress in the equivalence walk");
        char *container = open.empty() ? nullptr : open.back();
        char *entry = KTRNext(container, maxKeyLength, doc);
        if (entry == nullptr) {
            log += ")";
            if (open.empty())
                break;
            open.pop_back();
            continue;
        }
        log += '<';
        log += entry;  // type code and key
        log += '>';
        switch (entry[0]) {
        case 'A':
        case 'O': {
            uint32_t choice = random.below(10);
            if (choice < 7) {
                open.push_back(entry);
            } else if (choice == 9 && !open.empty()) {
                open.pop_back();
                log += "^";
            }
            break;
        }
        case 'S':
            if (random.below(5) != 0) {
                for (;;) {
                    FUZZ_CHECK(++calls <= callLimit, "no progress reading a string");
                    int32_t complete = 1;
                    uint32_t length = 0;
                    char *piece = KTRStringEx(&complete, &length, doc);
                    FUZZ_CHECK(piece != nullptr, "no piece");
                    log.append(piece, length);
                    if (complete)
                        break;
                }
                log += '"';
            }
            break;
        case 'N': {
            uint32_t choice = random.below(5);
            log += KTRNegative(doc) ? "-" : "+";
            if (choice < 2) {
                double value = KTRDouble(doc);
                char bits[32];
                std::snprintf(bits, sizeof bits, "%a", value);
                log += bits;
            } else if (choice < 4) {
                char buffer[40];
                uint32_t bufferSize = 1 + random.below(sizeof buffer);
                uint32_t full = KTRNumberText(buffer, bufferSize, doc);
                log += std::to_string(full) + ":" + buffer;
            }
            break;
        }
        case 'T':
        case 'F':
        case '0':
            if (random.below(4) != 0)
                log += KTRBoolean(doc) ? "1" : "0";
            break;
        default: break;
        }
    }
    result.balance = doc->balance;
    KTRCloseDocument(doc);
    return result;
}

// The log equivalenceWalk must produce, from the reference tree: the same
// choices in the same order, the values as the reading rules give them.
std::string referenceWalk(const fuzz::RefNode &top, uint64_t seed)
{
    struct Open {
        const fuzz::RefNode *node;
        size_t next;
    };
    fuzz::RefNode root;
    root.children.push_back(top);
    Open topLevel{&root, 0};
    std::vector<Open> open;
    fuzz::Random random(seed);
    std::string log;
    for (;;) {
        Open &walked = open.empty() ? topLevel : open.back();
        if (walked.next >= walked.node->children.size()) {
            log += ")";
            if (open.empty())
                break;
            open.pop_back();
            continue;
        }
        const fuzz::RefNode &entry = walked.node->children[walked.next++];
        log += '<';
        log += entry.type;
        log += entry.key;
        log += '>';
        switch (entry.type) {
        case 'A':
        case 'O': {
            uint32_t choice = random.below(10);
            if (choice < 7) {
                open.push_back(Open{&entry, 0});
            } else if (choice == 9 && !open.empty()) {
                open.pop_back();
                log += "^";
            }
            break;
        }
        case 'S':
            if (random.below(5) != 0)
                log += entry.text + '"';
            break;
        case 'N': {
            uint32_t choice = random.below(5);
            log += entry.negative ? "-" : "+";
            if (choice < 2) {
                char bits[32];
                std::snprintf(bits, sizeof bits, "%a", std::strtod(entry.text.c_str(), nullptr));
                log += bits;
            } else if (choice < 4) {
                uint32_t bufferSize = 1 + random.below(40);
                log += std::to_string(entry.text.size()) + ":" +
                       entry.text.substr(0, bufferSize - 1);
            }
            break;
        }
        default:
            if (random.below(4) != 0)
                log += entry.type == 'F' ? "0" : "1";
            break;
        }
    }
    return log;
}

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
            source.areaSize = uint32_t(blockSize - KTR_HEADER_SIZE - 1);
        }
    } else {
        sizeValue %= 5000;
        blockSize = sizeValue == 0 ? 3072 : (sizeValue < 568 ? 568 : sizeValue);
    }
    int64_t expectedArea = int64_t(blockSize) - int64_t(KTR_HEADER_SIZE) - 1;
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
            whole = equivalenceWalk(text, first.data(), blockSize, maxDepth, maxKeyLength,
                                    Chunking::Whole, walkSeed);
            cut = equivalenceWalk(text, second.data(), blockSize, maxDepth, maxKeyLength, pieces,
                                  walkSeed);
        } else {
            whole = equivalenceWalk(text, nullptr, sizeValue, maxDepth, maxKeyLength,
                                    Chunking::Whole, walkSeed);
            cut = equivalenceWalk(text, nullptr, sizeValue, maxDepth, maxKeyLength, pieces,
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
            std::string expected = referenceWalk(tree, walkSeed);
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
