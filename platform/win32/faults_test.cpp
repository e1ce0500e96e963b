// The write-fault hook: the nth write fails, a full disk stays full, a suffix
// picks the file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "test_util.h"
#include "testkit/binary_path.h"
#include "testkit/child_process.h"
#include "testkit/temp_dir.h"
#include "win32/fault_injection.h"
#include "win32/win32.h"

namespace {

using namespace win32_test;

class Win32Faults : public testkit::TempDirTest {
protected:
    void TearDown() override { win32::ClearWriteFault(); }
};

TEST_F(Win32Faults, TheNthWriteFailsOnceWithTheGivenError) {
    HANDLE h = Open(File("f.dat"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    win32::WriteFault fault;
    fault.nth = 3;
    win32::InjectWriteFault(fault);
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(h, "a", 1, &n, nullptr));
    EXPECT_TRUE(WriteFile(h, "b", 1, &n, nullptr));
    n = 7;
    EXPECT_FALSE(WriteFile(h, "c", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(WriteFile(h, "d", 1, &n, nullptr));
    EXPECT_EQ(win32::CountedWrites(), 4u);
    CloseHandle(h);
    EXPECT_EQ(testkit::ReadFileBytes(File("f.dat")), "abd");  // the failed write wrote nothing
}

TEST_F(Win32Faults, AStickyFullDiskRefusesLaterWritesAndGrowth) {
    HANDLE h = Open(File("f.dat"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    win32::WriteFault fault;
    fault.nth = 2;
    fault.sticky = true;
    win32::InjectWriteFault(fault);
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(h, "abcd", 4, &n, nullptr));
    EXPECT_FALSE(WriteFile(h, "e", 1, &n, nullptr));
    EXPECT_FALSE(WriteFile(h, "f", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    SetFilePointer(h, 4096, nullptr, FILE_BEGIN);
    EXPECT_FALSE(SetEndOfFile(h));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    SetFilePointer(h, 2, nullptr, FILE_BEGIN);
    EXPECT_TRUE(SetEndOfFile(h));  // cutting still works
    EXPECT_EQ(GetFileSize(h, nullptr), 2u);
    win32::ClearWriteFault();
    EXPECT_TRUE(WriteFile(h, "g", 1, &n, nullptr));
    CloseHandle(h);
}

TEST_F(Win32Faults, ASuffixLimitsTheFaultToOneFileAndCopiesCountBlocks) {
    HANDLE other = Open(File("f.dat"), GENERIC_WRITE, 0, CREATE_NEW);
    HANDLE blob = Open(File("f.blb"), GENERIC_WRITE, 0, CREATE_NEW);
    win32::WriteFault fault;
    fault.nth = 1;
    fault.error = ERROR_IO_DEVICE;
    fault.path_suffix = ".blb";
    win32::InjectWriteFault(fault);
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(other, "x", 1, &n, nullptr));
    EXPECT_FALSE(WriteFile(blob, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_IO_DEVICE);
    CloseHandle(other);
    CloseHandle(blob);

    // A copy whose write fails leaves no partial destination behind.
    testkit::WriteFileBytes(File("src.dat"), std::string(300000, 'c'));
    fault.nth = 2;
    fault.error = ERROR_DISK_FULL;
    fault.path_suffix = "copy.blb";
    win32::InjectWriteFault(fault);
    EXPECT_FALSE(CopyFile(File("src.dat").c_str(), File("copy.blb").c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    struct stat st;
    EXPECT_NE(stat(File("copy.blb").c_str(), &st), 0);
}

// A kill at the nth write ends the process there: before the write, or with
// half of its bytes written.
TEST_F(Win32Faults, AKillAtTheNthWriteEndsTheProcessThere) {
    struct Case {
        const char* action;
        const char* left;
    } cases[] = {{"kill", "first"}, {"torn", "firstsecon"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        const std::string path = File(std::string(c.action) + ".dat");
        testkit::ChildProcess child(testkit::BinaryPath("win32_child"));
        ASSERT_EQ(child.Send("open f " + path + " rw rw new"), "ok");
        ASSERT_EQ(child.Send(std::string("fault 2 ") + c.action), "ok");
        ASSERT_EQ(child.Send("write f first"), "5");
        EXPECT_THROW(child.Send("write f secondpart"), std::runtime_error);
        child.Kill();
        EXPECT_EQ(testkit::ReadFileBytes(path), c.left);
    }
}

}  // namespace
