// The fuzz scratch folder: the mutation an input describes, and the files
// written back and cleared between inputs.
#include "testkit/fuzz_scratch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Input(uint8_t file, uint32_t offset, const std::string& patch) {
    std::vector<uint8_t> in = {file, static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8),
                               static_cast<uint8_t>(offset >> 16), static_cast<uint8_t>(offset >> 24)};
    in.insert(in.end(), patch.begin(), patch.end());
    return in;
}

TEST(FuzzScratchTest, AnInputMutatesTheBytesItNames) {
    struct Case {
        std::string image;
        uint32_t offset;
        std::string patch;
        std::string expected;
    } cases[] = {
        {"abcdef", 2, "XY", "abXYef"},
        {"abcdef", 8, "X", "abXdef"},              // the offset wraps at the length
        {"abcdef", 0x01000006, "XYZ", "abcdXYZ"},  // high offset bytes count; past the end it grows
        {"", 7, "XY", "XY"},                       // an empty file takes the bytes at 0
        {"abc", 1, "", "abc"},                     // nothing to replace
    };
    for (const Case& c : cases) {
        const auto in = Input(0, c.offset, c.patch);
        EXPECT_EQ(testkit::Mutated(c.image, in.data(), in.size()), c.expected) << c.image << " @" << c.offset;
    }
    const uint8_t short_input[4] = {0, 1, 0, 0};
    EXPECT_EQ(testkit::Mutated("abc", short_input, sizeof short_input), "abc");
    EXPECT_EQ(testkit::PickedFile(short_input, sizeof short_input, 3), 3u);
    const auto in = Input(7, 0, "x");
    EXPECT_EQ(testkit::PickedFile(in.data(), in.size(), 3), 1u);
}

TEST(FuzzScratchTest, RestoreWritesTheKeptFilesBackAndRemoveOthersClearsTheRest) {
    testkit::FuzzScratch scratch("fuzz_scratch_test");
    std::filesystem::create_directories(scratch.File("db"));
    testkit::WriteAll(scratch.File("db/a"), "first");
    testkit::WriteAll(scratch.File("db/b"), "second");
    scratch.Keep("db/a");
    scratch.Keep("db/b");
    EXPECT_EQ(scratch.Kept(), (std::vector<std::string>{"db/a", "db/b"}));

    testkit::WriteAll(scratch.File("db/a"), "changed by a run");
    testkit::WriteAll(scratch.File("db/left"), "left by a run");
    std::filesystem::create_directories(scratch.File("db/temp"));
    const auto in = Input(1, 1, "EE");
    scratch.Restore(in.data(), in.size());
    EXPECT_EQ(testkit::ReadAll(scratch.File("db/a")), "first");
    EXPECT_EQ(testkit::ReadAll(scratch.File("db/b")), "sEEond");
    scratch.RemoveOthers("db");
    EXPECT_FALSE(std::filesystem::exists(scratch.File("db/left")));
    EXPECT_FALSE(std::filesystem::exists(scratch.File("db/temp")));
    EXPECT_TRUE(std::filesystem::exists(scratch.File("db/a")));
    scratch.Restore();
    EXPECT_EQ(testkit::ReadAll(scratch.File("db/b")), "second");
    EXPECT_EQ(testkit::ReadAll(scratch.File("missing")), "");
}

}  // namespace
