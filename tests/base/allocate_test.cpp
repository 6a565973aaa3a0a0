/*
 * Exercises MemMallocEx both as an allocator, when given a null block, and as a resizer, when
 * given an existing one. Each successful call hands back the pointer to use from then on, and the
 * tests release that last pointer with plain free. The size reported through the third argument is
 * preset where a stale value could hide a missing or unwanted write. The refusal test forks, and
 * the child sends its verdict back through its exit code.
 */
#include <gtest/gtest.h>

#include "ktbase.h"

#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KT_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// If both detection branches are taken, the two definitions are identical, which the preprocessor
// accepts.
#define KT_UNDER_ASAN 1
#endif

namespace {

TEST(BaseMemMallocEx, NewBlockZeroFilled)
{
    uint32_t allocated = 0;
    unsigned char *block = static_cast<unsigned char *>(MemMallocEx(nullptr, 16, &allocated, 0, 1));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(allocated, 16u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(block[i], 0) << i;
    free(block);
}

// The resize asks for clearing with its last argument set to 1, yet the old 16 bytes must survive.
// Bytes 16 to 31 are new and their contents are not checked.
TEST(BaseMemMallocEx, ResizeKeepsContentsAndNeverClears)
{
    char *block = static_cast<char *>(MemMallocEx(nullptr, 16, nullptr, 1, 0));
    ASSERT_NE(block, nullptr);
    memcpy(block, "0123456789abcdef", 16);
    uint32_t allocated = 0;
    block = static_cast<char *>(MemMallocEx(block, 32, &allocated, 1, 1));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(allocated, 32u);
    EXPECT_EQ(memcmp(block, "0123456789abcdef", 16), 0);
    free(block);
}

// Size 0 is served as size 1, new or resized, and never releases the block.
TEST(BaseMemMallocEx, SizeZeroActsAsOne)
{
    for (int retry = 0; retry <= 1; ++retry) {
        // The preset 99 makes the later 1 proof that the call wrote the size.
        uint32_t allocated = 99;
        char *block = static_cast<char *>(MemMallocEx(nullptr, 0, &allocated, retry, 1));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(allocated, 1u);
        EXPECT_EQ(block[0], 0);
        char *grown = static_cast<char *>(MemMallocEx(block, 64, nullptr, retry, 0));
        ASSERT_NE(grown, nullptr);
        allocated = 99;
        char *shrunk = static_cast<char *>(MemMallocEx(grown, 0, &allocated, retry, 0));
        ASSERT_NE(shrunk, nullptr);
        EXPECT_EQ(allocated, 1u);
        shrunk[0] = 'x';
        free(shrunk);
    }
}

// A request beyond an address-space limit fails, after a bounded retry in
// retry mode, leaving allocatedSize and any block to resize untouched. Runs
// in a child so the limit stays there; the alarm only catches a hang.
TEST(BaseMemMallocEx, RefusedRequestReturnsNull)
{
    // Must stay distinct from the child's other exit codes: 0 to 4 for counted failures, 10 and 11
    // for setup errors.
    constexpr int kLimitNotApplied = 77;
#ifdef KT_UNDER_ASAN
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
#endif
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // An unhandled SIGALRM kills the child, so a hang shows up in the parent as an end by
        // signal, not as an exit code.
        alarm(30);
        char *block = static_cast<char *>(malloc(16));
        if (!block)
            _exit(10);
        memcpy(block, "kept", 5);
        const rlimit limit{1u << 30, 1u << 30};
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(11);
        // qemu-user accepts the limit but does not apply it to the guest.
        if (void *probe = MemMallocEx(nullptr, 3u << 29, nullptr, 0, 0)) {
            // The probe asked for 1.5 GiB under a 1 GiB limit, so getting a block means the limit
            // has no effect here.
            free(probe);
            _exit(kLimitNotApplied);
        }
        int failures = 0;
        for (int retry = 0; retry <= 1; ++retry) {
            uint32_t allocated = 7;
            if (MemMallocEx(nullptr, 0xF0000000u, &allocated, retry, 1) || allocated != 7)
                ++failures;
            // strcmp is reached only after a null return, when the old block must still be valid.
            if (MemMallocEx(block, 0xF0000000u, &allocated, retry, 0) || allocated != 7 ||
                strcmp(block, "kept") != 0)
                ++failures;
        }
        free(block);
        // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
        // otherwise run or be flushed twice.
        _exit(failures);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) == kLimitNotApplied)
        GTEST_SKIP() << "this machine does not apply RLIMIT_AS (an emulator)";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
