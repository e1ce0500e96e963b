#include "testkit/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>

#include "testkit/binary_path.h"
#include "testkit/process_watch.h"
#include "testkit/temp_dir.h"

namespace {

using testkit::ChildProcess;

class ChildProcessTest : public testkit::TempDirTest {};

TEST_F(ChildProcessTest, AnswersBuiltInCommandsInOrder) {
    ChildProcess child(testkit::BinaryPath("kit_child"));
    EXPECT_EQ(child.Send("ping"), "pong");
    EXPECT_EQ(child.Send("echo a b  c"), "a b c");
    EXPECT_EQ(child.Send("pid"), std::to_string(child.pid()));
    EXPECT_NE(child.pid(), getpid());
    EXPECT_EQ(child.Send("nosuch"), "error unknown command nosuch");
    EXPECT_EQ(child.Wait(), 0);
}

TEST_F(ChildProcessTest, ChildAndParentSeeTheSameFile) {
    ChildProcess child(testkit::BinaryPath("kit_child"));
    std::string path = File("shared.txt");
    EXPECT_EQ(child.Send("append " + path + " one"), "ok");
    std::ofstream(path, std::ios::app) << "two\n";
    EXPECT_EQ(child.Send("lines " + path), "2");
}

TEST_F(ChildProcessTest, ExitCodeAndKill) {
    {
        ChildProcess child(testkit::BinaryPath("kit_child"));
        EXPECT_THROW(child.Send("exit 7"), std::runtime_error);  // ends without answering
        EXPECT_EQ(child.Wait(), 7);
    }
    ChildProcess child(testkit::BinaryPath("kit_child"));
    ASSERT_EQ(child.Send("ping"), "pong");
    pid_t pid = child.pid();
    child.Kill();
    EXPECT_FALSE(child.running());
    EXPECT_NE(::kill(pid, 0), 0);  // reaped: no such process any more
}

TEST_F(ChildProcessTest, TimesOutWhenChildIsBusy) {
    ChildProcess child(testkit::BinaryPath("kit_child"));
    EXPECT_THROW(child.Send("sleep 2000", 100), std::runtime_error);
}

TEST_F(ChildProcessTest, WatchSeesAnEndBeforeTheReap) {
    ChildProcess child(testkit::BinaryPath("kit_child"));
    ASSERT_EQ(child.Send("ping"), "pong");
    const pid_t pid = child.pid();
    EXPECT_TRUE(testkit::ProcessRuns(pid));
    EXPECT_FALSE(testkit::ProcessEndsWithin(pid, 50));
    EXPECT_THROW(child.Send("exit 0"), std::runtime_error);
    // Not reaped yet: a zombie counts as ended.
    EXPECT_TRUE(testkit::ProcessEndsWithin(pid, 5000));
    EXPECT_FALSE(testkit::ProcessRuns(pid));
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_FALSE(testkit::ProcessRuns(pid));
}

TEST(TempDir, FreshAndRemoved) {
    std::filesystem::path kept;
    {
        testkit::TempDir a, b;
        EXPECT_NE(a.path(), b.path());
        EXPECT_TRUE(std::filesystem::is_empty(a.path()));
        testkit::WriteFileBytes(a.File("x"), std::string("a\0b", 3));
        EXPECT_EQ(testkit::ReadFileBytes(a.File("x")), std::string("a\0b", 3));
        kept = a.path();
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(TempDir, NamedByItsStem) {
    testkit::TempDir named("kit_stem");
    EXPECT_EQ(named.path().filename().string().rfind("kit_stem-", 0), 0u) << named.path();
    EXPECT_TRUE(std::filesystem::is_directory(named.path()));
}

}  // namespace
