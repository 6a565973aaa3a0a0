// Shared by the reader tests: a scripted byte source, host records with a
// guard page behind them, and a walker that records what KTRNext returns.
#ifndef READER_SUPPORT_H
#define READER_SUPPORT_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ktpull.h"

namespace readertest {

// Delivers text in the chunk sizes given, each cut to the capacity offered;
// after the last chunk, every call delivers `rest` bytes at most (0: all it
// may). Records every call.
struct Source {
    struct Call {
        char *destination;
        uint32_t capacity;
        uint32_t position;
        int32_t result;
    };

    std::string text;
    std::vector<uint32_t> chunks;
    uint32_t rest = 0;
    size_t next = 0;
    uint32_t delivered = 0;
    bool ended = false;
    bool positionsRight = true;
    bool calledAfterEnd = false;
    int32_t endResult = 0;  // what the source returns at its end
    std::vector<Call> calls;

    Source(std::string t, std::vector<uint32_t> c = {}, uint32_t r = 0)
        : text(std::move(t)), chunks(std::move(c)), rest(r) {}

    static int32_t Read(void *destination, uint32_t capacity, uint32_t position, void *self) {
        Source *s = static_cast<Source *>(self);
        if (position != s->delivered) s->positionsRight = false;
        if (s->ended) s->calledAfterEnd = true;
        uint32_t left = static_cast<uint32_t>(s->text.size()) - s->delivered;
        uint32_t n = left < capacity ? left : capacity;
        uint32_t chunk = s->next < s->chunks.size() ? s->chunks[s->next] : s->rest;
        s->next += 1;
        if (chunk && chunk < n) n = chunk;
        int32_t result = static_cast<int32_t>(n);
        if (n == 0) {
            s->ended = true;
            result = s->endResult;
        }
        memcpy(destination, s->text.data() + s->delivered, n);
        s->delivered += n;
        s->calls.push_back({static_cast<char *>(destination), capacity, position, result});
        return result;
    }
};

// A host block of exactly size bytes. When size is a multiple of 8 its last
// byte lies just before an inaccessible page, so any access beyond the block
// faults; other sizes come from malloc (exact under the address sanitizer).
class Block {
public:
    explicit Block(size_t size) : size_(size) {
        if (size % 8 == 0) {
            size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
            mapped_ = (size + page - 1) / page * page + page;
            char *base = static_cast<char *>(
                mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
            if (base == MAP_FAILED) abort();
            map_ = base;
            mprotect(base + mapped_ - page, page, PROT_NONE);
            memory_ = base + mapped_ - page - size;
        } else {
            memory_ = static_cast<char *>(malloc(size ? size : 1));
        }
        memset(memory_, 0x5A, size);
    }
    ~Block() {
        if (map_) {
            munmap(map_, mapped_);
        } else {
            free(memory_);
        }
    }
    Block(const Block &) = delete;
    Block &operator=(const Block &) = delete;
    void *memory() const { return memory_; }
    size_t size() const { return size_; }

private:
    size_t size_;
    char *memory_ = nullptr;
    char *map_ = nullptr;
    size_t mapped_ = 0;
};

// A document over a scripted source. recordSize 0 lets the open allocate
// its default block; otherwise the host supplies a block of that size.
struct Reader {
    Source source;
    std::unique_ptr<Block> block;
    KTRDocument *doc = nullptr;

    Reader(std::string text, std::vector<uint32_t> chunks = {}, uint32_t rest = 0,
           uint32_t recordSize = 0, uint32_t maxDepth = 32)
        : source(std::move(text), std::move(chunks), rest) {
        if (recordSize) block.reset(new Block(recordSize));
        doc = _KTROpenDocument(Source::Read, &source, block ? block->memory() : nullptr,
                               recordSize, maxDepth);
    }
    ~Reader() { KTRCloseDocument(doc); }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;
};

// A record whose area is exactly areaSize bytes long plus its terminator
// (and the reader's own state behind it).
inline uint32_t RecordFor(uint32_t areaSize) {
    return static_cast<uint32_t>(KTR_HEADER_SIZE) + areaSize + 1 + KTR_STATE_SIZE;
}

inline std::string Printable(const char *bytes, size_t length) {
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            snprintf(hex, sizeof hex, "\\%02X", c);
            out += hex;
        }
    }
    return out;
}

// Reads the string on top whole, concatenating its pieces.
inline std::string ReadString(KTRDocument *doc, int *pieces = nullptr) {
    std::string text;
    int count = 0;
    for (;;) {
        int32_t complete = 1;
        uint32_t length = 0;
        char *piece = KTRStringEx(&complete, &length, doc);
        if (!piece) break;
        text.append(piece, length);
        ++count;
        if (complete || count > 1000000) break;
    }
    if (pieces) *pieces = count;
    return text;
}

inline std::string Entry(const char *entry) {
    return entry ? Printable(entry, strlen(entry)) : std::string("NULL");
}

// How a walk treats what it meets.
struct WalkPolicy {
    uint32_t maxKeyLength = 64;
    bool readValues = false;       // take scalars and strings (else leave them)
    int walkLevels = 1000;         // containers nested deeper are left unwalked
    std::vector<int> childLimit;   // per level: stop walking after that many children
};

inline WalkPolicy ReadingValues(uint32_t maxKeyLength = 64) {
    WalkPolicy policy;
    policy.maxKeyLength = maxKeyLength;
    policy.readValues = true;
    return policy;
}

// Walks a container (NULL: the top level) depth first and records each
// result of KTRNext, with the value read when the policy takes values.
inline void WalkInto(KTRDocument *doc, char *container, int level, const WalkPolicy &policy,
                     std::vector<std::string> &trace) {
    int children = 0;
    for (;;) {
        if (level < static_cast<int>(policy.childLimit.size()) && policy.childLimit[level] >= 0 &&
            children >= policy.childLimit[level])
            return;
        char *entry = KTRNext(container, policy.maxKeyLength, doc);
        trace.push_back(Entry(entry));
        if (!entry) return;
        ++children;
        std::string &item = trace.back();
        char code = entry[0];
        if (code == 'A' || code == 'O') {
            if (level + 1 <= policy.walkLevels) WalkInto(doc, entry, level + 1, policy, trace);
            continue;
        }
        if (!policy.readValues) continue;
        if (code == 'S') {
            std::string s = ReadString(doc);
            item += "=" + Printable(s.data(), s.size());
        } else if (code == 'N') {
            char text[64];
            double v = KTRDouble(doc);
            snprintf(text, sizeof text, "=%s%.17g", KTRNegative(doc) ? "-" : "", v);
            item += text;
        } else if (code == 'T' || code == 'F' || code == '0') {
            item += KTRBoolean(doc) ? "=1" : "=0";
        }
    }
}

inline std::string Join(const std::vector<std::string> &parts) {
    std::string out;
    for (const std::string &p : parts) {
        if (!out.empty()) out += ' ';
        out += p;
    }
    return out;
}

inline std::string Walk(KTRDocument *doc, const WalkPolicy &policy = WalkPolicy()) {
    std::vector<std::string> trace;
    WalkInto(doc, nullptr, 0, policy, trace);
    return Join(trace);
}

} // namespace readertest

#endif
