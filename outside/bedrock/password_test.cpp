// Stored passwords: salted one-way hashes of the case-folded password, and the
// clear texts that older databases kept.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "outside/bedrock/bedrock.h"

namespace {

// Exercises the hashing and checking of stored passwords at a minimal cost, so that the many
// hashes run quickly. The fixture saves the process-wide cost before each test and puts it back
// afterwards, which lets a test change it freely. The tests cover the form and salt of a hash,
// empty and null passwords, clear stored texts, and hashes made at different costs.
class BedrockPassword : public ::testing::Test {
protected:
    void SetUp() override {
        BedrockGetPasswordHashCost(&passes_, &kib_);
        BedrockSetPasswordHashCost(1, 8);  // the cheapest cost: tests check the form, not the strength
    }
    void TearDown() override { BedrockSetPasswordHashCost(passes_, kib_); }
    unsigned passes_ = 0, kib_ = 0;
};

TEST_F(BedrockPassword, HashIsPrintableSaltedAndChecksWithoutRegardToCase) {
    // The samples include a non-ASCII byte, a single character, blanks, and the $ that also
    // separates the fields of a hash.
    const char* passwords[] = {"secret", "S\xe9same ouvre-toi", "x", "pass word with blanks and $ signs"};
    for (const char* p : passwords) {
        CString h = BedrockHashPassword(p);
        ASSERT_FALSE(h.IsEmpty());
        EXPECT_TRUE(BedrockIsPasswordHash(h));
        // A text as short as "x" can turn up in a hash by chance, so only longer ones are searched
        // for.
        if (std::strlen(p) > 3) {
            EXPECT_EQ(std::string(h).find(p), std::string::npos) << "the password shows in its hash";
        }
        for (unsigned char c : std::string(h)) {
            EXPECT_GE(c, 0x20) << p;  // no NUL, no 31, no other control byte
            EXPECT_LT(c, 0x7F) << p;
        }
        EXPECT_TRUE(BedrockCheckPassword(p, h));
        CString upper(p), lower(p);
        upper.MakeUpper();
        lower.MakeLower();
        EXPECT_TRUE(BedrockCheckPassword(upper, h));
        EXPECT_TRUE(BedrockCheckPassword(lower, h));
        EXPECT_FALSE(BedrockCheckPassword(CString(p) + "!", h));
        EXPECT_FALSE(BedrockCheckPassword("", h));
    }
    // The salt differs each time, so equal passwords give different texts.
    std::set<std::string> hashes;
    for (int i = 0; i < 3; ++i) hashes.insert(std::string(BedrockHashPassword("secret")));
    // A set drops duplicates, so three members mean three distinct texts.
    EXPECT_EQ(hashes.size(), 3u);
}

TEST_F(BedrockPassword, EmptyStaysEmpty) {
    EXPECT_TRUE(BedrockHashPassword("").IsEmpty());
    EXPECT_TRUE(BedrockHashPassword(nullptr).IsEmpty());
    EXPECT_TRUE(BedrockCheckPassword("", ""));
    EXPECT_TRUE(BedrockCheckPassword(nullptr, nullptr));
    EXPECT_FALSE(BedrockCheckPassword("a", ""));
    EXPECT_FALSE(BedrockIsPasswordHash(""));
}

TEST_F(BedrockPassword, ClearTextOfOlderDatabasesStillChecks) {
    // Without the hash prefix the stored text is compared directly, ignoring case.
    EXPECT_FALSE(BedrockIsPasswordHash("Secret"));
    EXPECT_TRUE(BedrockCheckPassword("secret", "Secret"));
    EXPECT_TRUE(BedrockCheckPassword("SECRET", "Secret"));
    // The whole text has to match; a shared beginning is not enough.
    EXPECT_FALSE(BedrockCheckPassword("secrets", "Secret"));
    EXPECT_FALSE(BedrockCheckPassword("", "Secret"));
}

TEST_F(BedrockPassword, ACheckUsesTheCostStoredInTheHash) {
    CString cheap = BedrockHashPassword("secret");
    // Only the second hash is made with 2 passes and 64 KiB. The first keeps t=1 in its own text,
    // so both still check after the change.
    BedrockSetPasswordHashCost(2, 64);
    CString dearer = BedrockHashPassword("secret");
    EXPECT_NE(std::string(cheap).find("t=1"), std::string::npos);
    EXPECT_NE(std::string(dearer).find("m=64,t=2"), std::string::npos);
    EXPECT_TRUE(BedrockCheckPassword("SECRET", cheap));
    EXPECT_TRUE(BedrockCheckPassword("SECRET", dearer));
    // Below the minimum the cost is raised to it.
    BedrockSetPasswordHashCost(0, 1);
    unsigned passes = 0, kib = 0;
    BedrockGetPasswordHashCost(&passes, &kib);
    EXPECT_EQ(passes, 1u);
    EXPECT_EQ(kib, 8u);
}

}  // namespace
