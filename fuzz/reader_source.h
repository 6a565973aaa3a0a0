// The read callback of the reader fuzz target: delivers the document in
// the chosen pieces, or through the ready-made callbacks, and checks every
// call against the callback contract (where it may store, how much, from
// which position, and never again after the end).
#ifndef KTJSON_FUZZ_READER_SOURCE_H
#define KTJSON_FUZZ_READER_SOURCE_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "ktpull.h"

namespace fuzz {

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
    // The file callback removed a byte-order mark: its first call had room
    // for the mark's three bytes (with less it cannot see one).
    bool markRemoved = false;
};

// The ready-made callbacks, checked against their contracts.
inline int32_t readThroughLibrary(void *destination, uint32_t capacity, uint32_t position,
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
        if (position == 0 && source.delivered == 0 && source.file)
            source.markRemoved = capacity >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0;
        n = source.file ? KTRFileCallback(destination, capacity, position, source.file) : 0;
        FUZZ_CHECK(n >= 0 && uint32_t(n) <= capacity, "KTRFileCallback gave %d for %u", n,
                   capacity);
    }
    if (n <= 0)
        source.ended = true;
    source.delivered += size_t(n > 0 ? n : 0);
    return n;
}

inline bool isTokenByte(char c)
{
    return c == '\\' || c == 'u' || c == 'U' || c == 'x' || c == 'X' || c == '.' || c == 'e' ||
           c == 'E' || c == '-' || c == '+' || (c >= '0' && c <= '9');
}

inline int32_t readChunk(void *destination, uint32_t capacity, uint32_t position, void *userData)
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

} // namespace fuzz

#endif
