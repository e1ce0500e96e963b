// Whole-file reads and byte locks between processes.
#include <gtest/gtest.h>

#include <string>

#include "outside/bedrock/bedrock.h"
#include "testkit/binary_path.h"
#include "testkit/child_process.h"
#include "testkit/temp_dir.h"

namespace {

class BedrockFiles : public testkit::TempDirTest {};

TEST_F(BedrockFiles, ReadFileToBuffer) {
    std::string bytes("\x05hello\0world", 12);
    testkit::WriteFileBytes(File("defs.ddf"), bytes);
    CBedrockBuffer buffer;
    buffer += "stale";
    ASSERT_TRUE(BedrockReadFileToBuffer(File("defs.ddf").c_str(), buffer));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetLength()), bytes);

    testkit::WriteFileBytes(File("empty.ddf"), "");
    EXPECT_TRUE(BedrockReadFileToBuffer(File("empty.ddf").c_str(), buffer));
    EXPECT_EQ(buffer.GetLength(), 0u);

    buffer += "stale";
    SetLastError(0);
    EXPECT_FALSE(BedrockReadFileToBuffer(File("missing.ddf").c_str(), buffer));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(buffer.GetLength(), 0u);
    EXPECT_FALSE(BedrockReadFileToBuffer(File("none/missing.ddf").c_str(), buffer));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(BedrockFiles, ReadFileToBufferBesideTheDatabasesOwnHold) {
    // The database holds its definition file open for reading, denying others
    // write access, and reads it whole through this call.
    testkit::WriteFileBytes(File("defs.ddf"), "abc");
    HANDLE held = CreateFile(File("defs.ddf").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    CBedrockBuffer buffer;
    EXPECT_TRUE(BedrockReadFileToBuffer(File("defs.ddf").c_str(), buffer));
    EXPECT_EQ(buffer.GetLength(), 3u);
    CloseHandle(held);

    // A holder that lets nobody in refuses the read with a sharing violation.
    held = CreateFile(File("defs.ddf").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(BedrockReadFileToBuffer(File("defs.ddf").c_str(), buffer));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(held);
}

TEST_F(BedrockFiles, LockFileRangeBetweenProcessesDoesNotWait) {
    std::string path = File("base.blb");
    testkit::WriteFileBytes(path, "");
    HANDLE mine = CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(mine, INVALID_HANDLE_VALUE);

    testkit::ChildProcess child(testkit::BinaryPath("bedrock_child"));
    ASSERT_EQ(child.Send("open " + path), "1");
    ASSERT_EQ(child.Send("lock 2147483647"), "1");

    EXPECT_FALSE(BedrockLockFileRange(mine, 0x7FFFFFFF, 1));  // held by the child: refused at once
    EXPECT_TRUE(BedrockLockFileRange(mine, 0, 1));            // another byte is free
    EXPECT_EQ(child.Send("lock 0"), "0");

    ASSERT_EQ(child.Send("unlock 2147483647"), "1");
    EXPECT_TRUE(BedrockLockFileRange(mine, 0x7FFFFFFF, 1));
    EXPECT_FALSE(BedrockLockFileRange(mine, 0x7FFFFFFF, 1));  // not twice on one handle
    EXPECT_TRUE(UnlockFile(mine, 0x7FFFFFFF, 0, 1, 0));
    EXPECT_TRUE(UnlockFile(mine, 0, 0, 1, 0));

    // A lock dies with its process.
    ASSERT_EQ(child.Send("lock 0"), "1");
    child.Kill();
    EXPECT_TRUE(BedrockLockFileRange(mine, 0, 1));
    CloseHandle(mine);
}

}  // namespace
