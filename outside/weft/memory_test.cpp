// Blocks keep their bytes through resizing and duplication, and an injected
// allocation failure leaves every block as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "outside/weft/weft.h"
#include "win32/user.h"

namespace {

// Checks the block functions in two passes: first the life of a handle through resize, copy and
// disposal, then the same calls while the failure switch refuses chosen requests. The switch
// outlives a test, so the destructor here turns it off however the scope ends. The second test
// depends on call order, because each allocation moves the shared count.
struct SwitchOff {
    ~SwitchOff() { WeftFailAllocation(0, false); }
};

std::string Bytes(HGLOBAL h) {
    const char* p = static_cast<const char*>(WeftLockHandle(h));
    std::string s(p, static_cast<size_t>(WeftGetHandleSize(h)));
    GlobalUnlock(h);
    return s;
}

TEST(WeftMemory, HandlesResizeDuplicateAndDispose) {
    HGLOBAL h = WeftNewHandle(3);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Bytes(h), std::string(3, '\0')) << "zeroed when made";
    // This lock is held on purpose until after the next resize, which must be refused because of
    // it.
    std::memcpy(WeftLockHandle(h), "abc", 3);
    EXPECT_FALSE(WeftSetHandleSize(h, 10)) << "a locked block is not resized";
    EXPECT_EQ(WeftGetHandleSize(h), 3);
    GlobalUnlock(h);
    ASSERT_TRUE(WeftSetHandleSize(h, 6));
    EXPECT_EQ(Bytes(h), std::string("abc\0\0\0", 6));
    HGLOBAL copy = WeftDuplicateHandle(h);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, h);
    // Shrinking the source after copying shows that the two handles share no bytes.
    ASSERT_TRUE(WeftSetHandleSize(h, 1));
    EXPECT_EQ(Bytes(h), "a");
    EXPECT_EQ(Bytes(copy), std::string("abc\0\0\0", 6)) << "the copy is its own block";
    EXPECT_FALSE(WeftSetHandleSize(h, -1));
    EXPECT_EQ(WeftNewHandle(-1), nullptr);
    WeftDisposeHandle(h);
    WeftDisposeIfHandle(copy);
    WeftDisposeIfHandle(nullptr);
    EXPECT_EQ(WeftDuplicateHandle(nullptr), nullptr);

    auto* p = static_cast<char*>(WeftNewPointer(0));
    ASSERT_NE(p, nullptr) << "an empty fixed block is still a block";
    WeftDisposePointer(p);
    WeftDisposePointer(nullptr);
}

TEST(WeftMemory, TheNthAllocationFailsAndLeavesBlocksUnchanged) {
    SwitchOff off;
    HGLOBAL h = WeftNewHandle(4);
    std::memcpy(WeftLockHandle(h), "wxyz", 4);
    GlobalUnlock(h);

    WeftFailAllocation(3, false);
    HGLOBAL a = WeftNewHandle(8);  // 1
    void* b = WeftNewPointer(8);   // 2
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    // Growing from 4 to 4000 bytes asks the switch as request 3, the one that is refused.
    EXPECT_FALSE(WeftSetHandleSize(h, 4000)) << "the third allocation";
    EXPECT_EQ(Bytes(h), "wxyz") << "a failed resize keeps the block";
    EXPECT_TRUE(WeftSetHandleSize(h, 2)) << "shrinking needs no memory and is not counted";
    EXPECT_EQ(WeftCountedAllocations(), 3);
    HGLOBAL c = WeftDuplicateHandle(h);  // 4: a one-shot failure is over
    EXPECT_NE(c, nullptr);

    // Arming again restarts the count, so the next handle is request 1 and passes, and request 2
    // is the first refusal.
    WeftFailAllocation(2, true);
    HGLOBAL d = WeftNewHandle(1);
    EXPECT_NE(d, nullptr);
    EXPECT_EQ(WeftNewHandle(1), nullptr);
    EXPECT_EQ(WeftNewPointer(1), nullptr) << "sticky: every later one fails too";
    EXPECT_EQ(WeftDuplicateHandle(h), nullptr);
    // A graphic needs memory as well, so the sticky switch must reach it too.
    EXPECT_EQ(WeftNewGraphic(1, 1, nullptr, 0, 0, "x"), nullptr);
    WeftFailAllocation(0, false);
    void* e = WeftNewPointer(1);
    EXPECT_NE(e, nullptr) << "off again";
    WeftDisposePointer(e);

    for (HGLOBAL x : {h, a, c, d}) WeftDisposeHandle(x);
    WeftDisposePointer(b);
}

}  // namespace
