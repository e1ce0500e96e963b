// Far pointers resolve to their block with the offset added, and to nothing
// once freed or outside the block.
#include "win32/far_pointers.h"

#include <gtest/gtest.h>

namespace {

TEST(Win32FarPointers, ResolveWithinTheirBlockOnly) {
    char block[1152] = {};
    const DWORD far_pointer = win32::MakeFarPointer(block, sizeof block);
    ASSERT_NE(far_pointer, 0u);
    EXPECT_EQ(far_pointer & 0xFFFF, 0u) << "a block starts at offset 0";
    const struct {
        DWORD value;
        const void* address;
        size_t left;
    } cases[] = {
        {far_pointer, block, 1152},
        {far_pointer + 122, block + 122, 1030},
        {far_pointer + 1151, block + 1151, 1},
        {far_pointer + 1152, nullptr, 0},
        {0, nullptr, 0},
        {0x12345678, nullptr, 0},
        {far_pointer & 0xFFF80000u, nullptr, 0},  // selector bits missing
    };
    for (const auto& c : cases) {
        size_t left = 99;
        EXPECT_EQ(win32::ResolveFarPointer(c.value, &left), c.address) << std::hex << c.value;
        EXPECT_EQ(left, c.left) << std::hex << c.value;
    }
    win32::FreeFarPointer(far_pointer);
    EXPECT_EQ(win32::ResolveFarPointer(far_pointer, nullptr), nullptr);
}

TEST(Win32FarPointers, EachBlockHasItsOwnSelectorAndSizesAreOneSegment) {
    char a[16] = {}, b[16] = {};
    const DWORD pa = win32::MakeFarPointer(a, sizeof a);
    const DWORD pb = win32::MakeFarPointer(b, sizeof b);
    ASSERT_NE(pa, 0u);
    ASSERT_NE(pb, 0u);
    EXPECT_NE(pa, pb);
    EXPECT_EQ(win32::ResolveFarPointer(pb + 3, nullptr), b + 3);
    static char big[0x10001];
    EXPECT_EQ(win32::MakeFarPointer(big, sizeof big), 0u);
    EXPECT_EQ(win32::MakeFarPointer(nullptr, 4), 0u);
    EXPECT_EQ(win32::MakeFarPointer(a, 0), 0u);
    win32::FreeFarPointer(pa);
    win32::FreeFarPointer(pb);
}

}  // namespace
