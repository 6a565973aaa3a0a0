// Small helpers shared by the fuzz targets: a failure report that aborts
// (libFuzzer and the replay programs both treat the abort as a finding),
// a reader of the input's control bytes, a seeded generator, and a block
// that ends exactly at an inaccessible page.
#ifndef KTJSON_FUZZ_SUPPORT_H
#define KTJSON_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#define FUZZ_CHECK(condition, ...)                                                   \
    do {                                                                             \
        if (!(condition)) {                                                          \
            std::fprintf(stderr, "%s:%d: check failed: %s\n  ", __FILE__, __LINE__, \
                         #condition);                                                \
            std::fprintf(stderr, __VA_ARGS__);                                       \
            std::fprintf(stderr, "\n");                                              \
            std::abort();                                                            \
        }                                                                            \
    } while (0)

namespace fuzz {

// Takes control values from the front of the input; an exhausted input
// reads as zeros, so every input decodes to something.
class ByteSource {
public:
    ByteSource(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint32_t u16() { uint32_t low = byte(); return low | (uint32_t(byte()) << 8); }
    uint32_t u32() { uint32_t low = u16(); return low | (u16() << 16); }
    uint64_t u64() { uint64_t low = u32(); return low | (uint64_t(u32()) << 32); }
    bool empty() const { return pos_ >= size_; }
    size_t remaining() const { return size_ - pos_; }
    // Up to count bytes, fewer at the end of the input.
    std::string bytes(size_t count)
    {
        size_t n = count < remaining() ? count : remaining();
        std::string out(reinterpret_cast<const char *>(data_ + pos_), n);
        pos_ += n;
        return out;
    }
    std::string rest() { return bytes(remaining()); }

private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

// splitmix64: deterministic choices from a seed taken from the input.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next()
    {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, bound); 0 when bound is 0.
    uint32_t below(uint32_t bound) { return bound ? uint32_t(next() % bound) : 0; }
    bool chance(uint32_t percent) { return below(100) < percent; }

private:
    uint64_t state_;
};

// A block of size bytes placed against a page that may not be touched, so
// an access past the block faults at once. The block starts on a 16-byte
// boundary (the record holds pointers), so when size is not a multiple of 16
// up to 15 bytes lie between its end and the guard page; those, and the
// bytes in front of the block, hold a pattern that intact() checks.
class GuardedBlock {
public:
    explicit GuardedBlock(size_t size) : size_(size)
    {
        size_t page = size_t(sysconf(_SC_PAGESIZE));
        size_t dataPages = (size + page - 1) / page + 1;  // at least one spare page in front
        mappedSize_ = (dataPages + 1) * page;
        void *map = mmap(nullptr, mappedSize_, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        FUZZ_CHECK(map != MAP_FAILED, "mmap of %zu bytes failed", mappedSize_);
        mapping_ = static_cast<unsigned char *>(map);
        unsigned char *guard = mapping_ + dataPages * page;
        FUZZ_CHECK(mprotect(guard, page, PROT_NONE) == 0, "mprotect failed");
        block_ = guard - ((size + 15) & ~size_t(15));
        guard_ = guard;
        std::memset(mapping_, kPattern, size_t(guard - mapping_));
        std::memset(block_, 0xCD, size);
    }
    ~GuardedBlock() { munmap(mapping_, mappedSize_); }
    GuardedBlock(const GuardedBlock &) = delete;
    GuardedBlock &operator=(const GuardedBlock &) = delete;

    void *data() const { return block_; }
    size_t size() const { return size_; }
    bool intact() const
    {
        for (const unsigned char *p = mapping_; p < block_; ++p)
            if (*p != kPattern)
                return false;
        for (const unsigned char *p = block_ + size_; p < guard_; ++p)
            if (*p != kPattern)
                return false;
        return true;
    }

private:
    static constexpr unsigned char kPattern = 0xA5;
    size_t size_;
    size_t mappedSize_ = 0;
    unsigned char *mapping_ = nullptr;
    unsigned char *block_ = nullptr;
    unsigned char *guard_ = nullptr;
};

} // namespace fuzz

#endif
