// A read callback over a document that is generated, not stored: a list of
// segments, each a short pattern repeated some number of times. A gibibyte
// document costs nothing but the time to read it.
#ifndef KTJSON_HOSTILE_SOURCE_H
#define KTJSON_HOSTILE_SOURCE_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#if defined(__has_include)
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif
#endif

namespace hostile {

struct Segment {
    std::string pattern;
    uint64_t repeat;
};

class Generated {
public:
    // chunk: the most bytes delivered per call, 0 for as many as fit.
    explicit Generated(std::vector<Segment> segments, uint32_t chunk = 0)
        : segments_(std::move(segments)), chunk_(chunk)
    {
        for (const Segment &s : segments_)
            size_ += s.pattern.size() * s.repeat;
    }
    uint64_t size() const { return size_; }

    // Stores up to capacity bytes from the current position.
    uint32_t deliver(char *destination, uint32_t capacity)
    {
        if (chunk_ != 0)
            capacity = std::min(capacity, chunk_);
        uint32_t stored = 0;
        while (stored < capacity && segment_ < segments_.size()) {
            const Segment &s = segments_[segment_];
            uint64_t segmentSize = s.pattern.size() * s.repeat;
            if (offset_ >= segmentSize) {
                ++segment_;
                offset_ = 0;
                continue;
            }
            uint64_t n = std::min<uint64_t>(capacity - stored, segmentSize - offset_);
            fill(destination + stored, s.pattern, offset_, n);
            stored += uint32_t(n);
            offset_ += n;
        }
        delivered_ += stored;
        return stored;
    }

    // The whole document as text (for the small ones only).
    std::string text() const
    {
        std::string out;
        for (const Segment &s : segments_)
            for (uint64_t i = 0; i < s.repeat; ++i)
                out += s.pattern;
        return out;
    }

private:
    static void fill(char *out, const std::string &pattern, uint64_t offset, uint64_t n)
    {
        size_t period = pattern.size();
        if (period == 1) {
            std::memset(out, pattern[0], n);
            return;
        }
        size_t phase = size_t(offset % period);
        for (uint64_t i = 0; i < n;) {
            size_t run = size_t(std::min<uint64_t>(period - phase, n - i));
            std::memcpy(out + i, pattern.data() + phase, run);
            i += run;
            phase = 0;
        }
    }

    std::vector<Segment> segments_;
    uint32_t chunk_;
    uint64_t size_ = 0;
    size_t segment_ = 0;
    uint64_t offset_ = 0;
    uint64_t delivered_ = 0;
};

inline int32_t generatedRead(void *destination, uint32_t capacity, uint32_t, void *userData)
{
    return int32_t(static_cast<Generated *>(userData)->deliver(static_cast<char *>(destination),
                                                               capacity));
}

// Sizes for the documents that only volume makes hostile: the full size
// normally; under AddressSanitizer, whose unoptimised build is many times
// slower, a smaller one where the full size would take more than seconds;
// and a small one under valgrind, whose instrumentation would take minutes.
// The properties tested do not depend on the size.
#if defined(__SANITIZE_ADDRESS__)
#define KTJSON_HOSTILE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KTJSON_HOSTILE_ASAN 1
#endif
#endif

template <typename T>
T scaled(T full, T underSanitizer, T underValgrind)
{
#if defined(RUNNING_ON_VALGRIND)
    if (RUNNING_ON_VALGRIND)
        return underValgrind;
#endif
    (void)underValgrind;
#if defined(KTJSON_HOSTILE_ASAN)
    (void)full;
    return underSanitizer;
#else
    (void)underSanitizer;
    return full;
#endif
}

} // namespace hostile

#endif
