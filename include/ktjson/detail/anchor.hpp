/*
 * ktjson/detail/anchor.hpp: how an Entry refers to its reader.
 *
 * Entries refer to their reader through an anchor that is never freed: a
 * reader ending bumps its generation, so an entry that outlived it finds a
 * different generation instead of freed memory. Anchors are reused for
 * later readers from a free list. Included by ktjson/reader.hpp.
 */
#ifndef KTJSON_DETAIL_ANCHOR_HPP
#define KTJSON_DETAIL_ANCHOR_HPP

#include <atomic>
#include <cstdint>
#include <mutex>

namespace ktjson {
namespace detail {

class ReaderImpl;

struct Anchor {
    std::atomic<std::uint64_t> generation{0};
    ReaderImpl *impl = nullptr;
    Anchor *nextFree = nullptr;
};

// Entry serials are handed out in runs of this many: a reader takes a run
// at its open and another each time it has used one up, so serials are
// unique in the process until 2^64 have been given out.
constexpr std::uint64_t kSerialRun = std::uint64_t(1) << 16;

struct AnchorPool {
    std::mutex mutex;
    Anchor *free = nullptr;
    std::uint64_t generations = 0;
    // The first serial of the next run; serial 0 is never given (it marks
    // no value).
    std::atomic<std::uint64_t> serials{kSerialRun};
};

inline AnchorPool &anchorPool()
{
    static AnchorPool *pool = new AnchorPool; // lives as long as the program
    return *pool;
}

// A fresh run of serials: its first, a multiple of kSerialRun; the rest
// of the run follows it.
inline std::uint64_t takeSerials()
{
    return anchorPool().serials.fetch_add(kSerialRun, std::memory_order_relaxed);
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

} // namespace detail
} // namespace ktjson

#endif /* KTJSON_DETAIL_ANCHOR_HPP */
