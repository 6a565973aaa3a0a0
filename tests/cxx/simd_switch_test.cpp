// The switch for the vector scans as the C++ layer sees it, beside the same
// switch as the libraries see it (simd_switch_library.cpp, built with
// support/simd.h alone): the build's KTJSON_SIMD option reaches both, and
// both take the same decision.
#include <gtest/gtest.h>

#include "ktjson.hpp"

bool librarySwitchOn();

namespace {

#if defined(KTJSON_SSE2)
constexpr bool kLayerSwitchOn = true;
#else
constexpr bool kLayerSwitchOn = false;
#endif

#if defined(__SSE2__)
constexpr bool kTargetHasSse2 = true;
#else
constexpr bool kTargetHasSse2 = false;
#endif

TEST(cxxSimdSwitch, TheBuildOptionReachesTheLayer)
{
    EXPECT_EQ(kLayerSwitchOn, KTJSON_TEST_SIMD_OPTION != 0 && kTargetHasSse2);
}

TEST(cxxSimdSwitch, TheLayerAndTheLibrariesDecideAlike)
{
    EXPECT_EQ(kLayerSwitchOn, librarySwitchOn());
}

} // namespace
