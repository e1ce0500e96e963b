// Files published whole: until Publish the path keeps what it held, a
// dropped file leaves nothing behind, and a file that cannot be published
// leaves the path as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "outside/bedrock/published_file.h"
#include "testkit/temp_dir.h"
#include "testkit/temp_folder.h"

namespace {

class BedrockPublishedFileTest : public testkit::TempDirTest {
protected:
    size_t FilesInFolder() const {
        size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) count += entry.is_regular_file();
        return count;
    }
};

TEST_F(BedrockPublishedFileTest, ThePathChangesOnlyWhenTheWholeFileIsPublished) {
    const std::string path = File("packet.syn");
    testkit::WriteFileBytes(path, "old");
    {
        CBedrockPublishedFile file;
        ASSERT_TRUE(file.Open(path.c_str()));
        ASSERT_TRUE(file.Write("new ", 4));
        EXPECT_EQ(testkit::ReadFileBytes(path), "old");
        EXPECT_TRUE(std::filesystem::exists(file.GetTempPath().GetString()));
        ASSERT_TRUE(file.Write("bytes", 5));
        ASSERT_TRUE(file.Publish());
        EXPECT_FALSE(file.IsOpen());
    }
    EXPECT_EQ(testkit::ReadFileBytes(path), "new bytes");
    EXPECT_EQ(FilesInFolder(), 1u);

    // Dropped, by Discard or by going out of scope: the path keeps its bytes.
    for (bool discard : {true, false}) {
        CBedrockPublishedFile file;
        ASSERT_TRUE(file.Open(path.c_str()));
        ASSERT_TRUE(file.Write("lost", 4));
        if (discard) file.Discard();
    }
    EXPECT_EQ(testkit::ReadFileBytes(path), "new bytes");
    EXPECT_EQ(FilesInFolder(), 1u);

    EXPECT_TRUE(BedrockPublishFile(path.c_str(), "whole", 5));
    EXPECT_EQ(testkit::ReadFileBytes(path), "whole");
}

TEST_F(BedrockPublishedFileTest, AFileThatCannotBePublishedLeavesNothing) {
    CBedrockPublishedFile file;
    EXPECT_FALSE(file.Open(File("no-such-folder/packet.syn").c_str()));
    EXPECT_FALSE(file.Write("x", 1));
    EXPECT_FALSE(file.Publish());
    // A folder under the final name: the rename fails and the temporary file goes.
    std::filesystem::create_directory(File("taken"));
    std::filesystem::create_directory(File("taken/inside"));
    ASSERT_TRUE(file.Open(File("taken").c_str()));
    ASSERT_TRUE(file.Write("x", 1));
    EXPECT_FALSE(file.Publish());
    EXPECT_TRUE(std::filesystem::is_directory(File("taken")));
    EXPECT_EQ(FilesInFolder(), 0u);
}

}  // namespace
