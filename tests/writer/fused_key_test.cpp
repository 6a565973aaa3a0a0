// Keys on the fused path: their bytes are judged in blocks where the build
// has them, and a key may end at the last byte before an unmapped page.
// Every key gives the bytes that the step-by-step pieces give, whatever its
// length, its place in memory and the byte in it that needs escaping.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "recorder.h"

namespace {

// Two pages, the second unmapped: a read past the first's end faults.
class PageEnd {
  public:
    PageEnd()
    {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void *map = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                         -1, 0);
        if (map == MAP_FAILED) return;
        base_ = static_cast<char *>(map);
        if (mprotect(base_ + page_, page_, PROT_NONE) != 0) {
            munmap(base_, 2 * page_);
            base_ = nullptr;
        }
    }
    ~PageEnd()
    {
        if (base_ != nullptr) munmap(base_, 2 * page_);
    }
    PageEnd(const PageEnd &) = delete;
    PageEnd &operator=(const PageEnd &) = delete;

    bool ok() const { return base_ != nullptr; }
    // The key placed so that its NUL lies gap bytes before the page end.
    const char *Place(const std::string &key, size_t gap)
    {
        char *at = base_ + page_ - gap - key.size() - 1;
        std::memset(base_ + page_ - 256, 'z', 256);
        std::memcpy(at, key.c_str(), key.size() + 1);
        return at;
    }

  private:
    size_t page_ = 0;
    char *base_ = nullptr;
};

// An object's members, each a keyed call, written with the given buffer
// size (0: unbuffered, the pieces).
std::string Members(const std::vector<const char *> &keys, uint32_t size, int32_t pretty)
{
    Recorder recorder;
    {
        RecordedDocument doc(recorder, pretty, size);
        KTWOpenObject(nullptr, doc);
        for (const char *key : keys) {
            KTWNull(key, doc);
            KTWInt32(key, 7, doc);
            KTWStringN(key, "v", 1, 1, doc);
            KTWOpenArray(key, doc);
            KTWCloseArray(doc);
            KTWOpenObject(key, doc);
            KTWCloseObject(doc);
        }
        KTWCloseObject(doc);
    }
    return recorder.received;
}

// Plain keys of every length up to past the window, and the same keys with
// a byte that needs escaping at the start, the middle or the end.
std::vector<std::string> Keys()
{
    std::vector<std::string> keys;
    const char *needs[] = {"\"", "\x01", "\x80", "\xc3\xa9"};
    for (size_t length = 0; length <= 70; ++length) {
        std::string plain;
        for (size_t i = 0; i < length; ++i) plain += static_cast<char>('a' + i % 26);
        keys.push_back(plain);
        if (length == 0) continue;
        for (size_t at : {size_t{0}, length / 2, length - 1})
            for (const char *need : needs) {
                std::string key = plain;
                key.replace(at, 1, need);
                keys.push_back(key);
            }
    }
    return keys;
}

TEST(WriterFusedKey, EndingAtAPageEnd)
{
    PageEnd page;
    ASSERT_TRUE(page.ok());
    for (const std::string &key : Keys()) {
        std::string expected = Members({key.c_str()}, 0, 0);
        for (size_t gap = 0; gap <= 16; ++gap)
            EXPECT_EQ(Members({page.Place(key, gap)}, BufferOf(4096), 0), expected)
                << "key length " << key.size() << ", gap " << gap;
    }
}

TEST(WriterFusedKey, EveryAlignment)
{
    // The same keys at each offset from a 16-byte boundary, with what
    // follows their NUL set to bytes that a key would stop at or pass.
    alignas(16) char area[256];
    for (const std::string &key : Keys()) {
        std::string expected = Members({key.c_str()}, 0, 1);
        for (size_t offset = 0; offset < 16; ++offset)
            for (char after : {'\0', 'x'}) {
                std::memset(area, after, sizeof area);
                std::memcpy(area + offset, key.c_str(), key.size() + 1);
                EXPECT_EQ(Members({area + offset}, BufferOf(4096), 1), expected)
                    << "key length " << key.size() << ", offset " << offset;
            }
    }
}

TEST(WriterFusedKey, Texts)
{
    EXPECT_EQ(Members({"", "a", "ab\"c", std::string(63, 'k').c_str()}, BufferOf(4096), 0),
              "{\"\":null,\"\":7,\"\":\"v\",\"\":[],\"\":{},"
              "\"a\":null,\"a\":7,\"a\":\"v\",\"a\":[],\"a\":{},"
              "\"ab\\\"c\":null,\"ab\\\"c\":7,\"ab\\\"c\":\"v\",\"ab\\\"c\":[],\"ab\\\"c\":{},\"" +
                  std::string(63, 'k') + "\":null,\"" + std::string(63, 'k') + "\":7,\"" +
                  std::string(63, 'k') + "\":\"v\",\"" + std::string(63, 'k') + "\":[],\"" +
                  std::string(63, 'k') + "\":{}}");
}

} // namespace
