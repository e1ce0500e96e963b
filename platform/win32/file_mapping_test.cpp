// File mappings: views show the file as every handle (also another process's)
// writes it, keep the size their mapping had, outlive their handles without
// holding a share claim or a lock, and refuse what Win32 refuses.
#include <gtest/gtest.h>

#include <string>

#include "test_util.h"
#include "testkit/temp_dir.h"
#include "win32/win32.h"

namespace {

using namespace win32_test;

std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

std::string ViewBytes(LPVOID view, size_t offset, size_t n) {
    return std::string(static_cast<const char*>(view) + offset, n);
}

bool WriteAt(HANDLE h, LONG offset, const std::string& text) {
    DWORD n = 0;
    return SetFilePointer(h, offset, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
           WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr) && n == text.size();
}

class Win32Mapping : public testkit::TempDirTest {
protected:
    void SetUp() override {
        path = File("m.dat");
        content = Pattern(200000);
        testkit::WriteFileBytes(path, content);
    }
    HANDLE OpenShared() { return Open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE); }
    std::string path, content;
};

TEST_F(Win32Mapping, ViewsShowWhatEveryHandleWrites) {
    HANDLE h = OpenShared();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    HANDLE m = CreateFileMapping(h, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(m, nullptr) << GetLastError();
    LPVOID view = MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0);
    ASSERT_NE(view, nullptr) << GetLastError();
    EXPECT_EQ(ViewBytes(view, 0, content.size()), content);
    LPVOID part = MapViewOfFile(m, FILE_MAP_READ, 0, 131072, 1000);
    ASSERT_NE(part, nullptr) << GetLastError();
    EXPECT_EQ(ViewBytes(part, 0, 1000), content.substr(131072, 1000));

    // The handle that made the mapping, another handle, another process.
    HANDLE other = OpenShared();
    ASSERT_TRUE(WriteAt(h, 10, "own handle"));
    ASSERT_TRUE(WriteAt(other, 131100, "other handle"));
    Child child;
    ASSERT_EQ(child.Send("open f " + path + " rw rw"), "ok");
    ASSERT_EQ(child.Send("write f child"), "5");
    EXPECT_EQ(ViewBytes(view, 0, 5), "child");
    EXPECT_EQ(ViewBytes(view, 10, 10), "own handle");
    EXPECT_EQ(ViewBytes(view, 131100, 12), "other handle");
    EXPECT_EQ(ViewBytes(part, 28, 12), "other handle");

    // Growth is outside the mapping made before it; a new mapping has it.
    ASSERT_TRUE(WriteAt(h, 200000, "grown"));
    EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ, 0, 0, 200005), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    HANDLE grown = CreateFileMapping(h, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(grown, nullptr);
    LPVOID whole = MapViewOfFile(grown, FILE_MAP_READ, 0, 0, 0);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(ViewBytes(whole, 199995, 10), content.substr(199995, 5) + "grown");
    EXPECT_EQ(ViewBytes(whole, 0, 5), "child");

    for (LPVOID v : {view, part, whole}) EXPECT_TRUE(UnmapViewOfFile(v));
    for (HANDLE x : {m, grown, other, h}) EXPECT_TRUE(CloseHandle(x));
}

TEST_F(Win32Mapping, AViewOutlivesItsHandlesWithoutHoldingTheFile) {
    HANDLE h = OpenShared();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(Lock(h, 0, 10));
    HANDLE m = CreateFileMapping(h, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(m, nullptr);
    LPVOID view = MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(CloseHandle(m));
    EXPECT_FALSE(CloseHandle(m));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    ASSERT_TRUE(CloseHandle(h));

    // The handle's claim and lock ended with it: another process opens the
    // file unshared and takes the range, and its write shows in the view.
    Child child;
    ASSERT_EQ(child.Send("open f " + path + " rw -"), "ok");
    EXPECT_EQ(child.Send("lock f 0 10"), "ok");
    ASSERT_EQ(child.Send("write f after"), "5");
    EXPECT_EQ(ViewBytes(view, 0, 5), "after");
    EXPECT_EQ(ViewBytes(view, 5, content.size() - 5), content.substr(5));

    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_FALSE(UnmapViewOfFile(view));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
}

TEST_F(Win32Mapping, RefusalsAreWin32Errors) {
    testkit::WriteFileBytes(File("empty.dat"), "");
    testkit::WriteFileBytes(File("ten.dat"), "0123456789");
    HANDLE empty = Open(File("empty.dat"), GENERIC_READ, FILE_SHARE_READ);
    HANDLE ten = Open(File("ten.dat"), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    HANDLE write_only = Open(File("ten.dat"), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    for (HANDLE x : {empty, ten, write_only}) ASSERT_NE(x, INVALID_HANDLE_VALUE);
    constexpr DWORD kPageReadWrite = 0x04;
    struct Case {
        const char* what;
        HANDLE file;
        DWORD protect, size;
        const char* name;
        DWORD error;
    };
    const Case cases[] = {
        {"an empty file", empty, PAGE_READONLY, 0, nullptr, ERROR_FILE_INVALID},
        {"more than the file", ten, PAGE_READONLY, 11, nullptr, ERROR_NOT_ENOUGH_MEMORY},
        {"writable", ten, kPageReadWrite, 0, nullptr, ERROR_INVALID_PARAMETER},
        {"named", ten, PAGE_READONLY, 0, "name", ERROR_NOT_SUPPORTED},
        {"the paging file", INVALID_HANDLE_VALUE, PAGE_READONLY, 0, nullptr, ERROR_INVALID_PARAMETER},
        {"no handle", reinterpret_cast<HANDLE>(static_cast<intptr_t>(12345)), PAGE_READONLY, 0, nullptr,
         ERROR_INVALID_HANDLE},
        {"a handle without read access", write_only, PAGE_READONLY, 0, nullptr, ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(CreateFileMapping(c.file, nullptr, c.protect, 0, c.size, c.name), nullptr) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }

    // A mapping of the first four bytes, and views it cannot give.
    HANDLE four = CreateFileMapping(ten, nullptr, PAGE_READONLY, 0, 4, nullptr);
    ASSERT_NE(four, nullptr);
    LPVOID view = MapViewOfFile(four, FILE_MAP_READ, 0, 0, 0);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(ViewBytes(view, 0, 4), "0123");
    constexpr DWORD kFileMapWrite = 0x0002;
    struct ViewCase {
        const char* what;
        HANDLE mapping;
        DWORD access, offset;
        SIZE_T bytes;
        DWORD error;
    };
    const ViewCase views[] = {
        {"writable", four, kFileMapWrite, 0, 0, ERROR_ACCESS_DENIED},
        {"past the mapping", four, FILE_MAP_READ, 0, 5, ERROR_ACCESS_DENIED},
        {"from past the mapping", four, FILE_MAP_READ, 65536, 0, ERROR_ACCESS_DENIED},
        {"off the granularity", four, FILE_MAP_READ, 4096, 0, ERROR_MAPPED_ALIGNMENT},
        {"of a file handle", ten, FILE_MAP_READ, 0, 0, ERROR_INVALID_HANDLE},
    };
    for (const ViewCase& v : views) {
        SetLastError(0);
        EXPECT_EQ(MapViewOfFile(v.mapping, v.access, 0, v.offset, v.bytes), nullptr) << v.what;
        EXPECT_EQ(GetLastError(), v.error) << v.what;
    }
    for (LPCVOID address : {static_cast<LPCVOID>(nullptr), static_cast<LPCVOID>(static_cast<const char*>(view) + 1)}) {
        EXPECT_FALSE(UnmapViewOfFile(address));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
    }
    EXPECT_TRUE(UnmapViewOfFile(view));
    for (HANDLE x : {four, empty, ten, write_only}) EXPECT_TRUE(CloseHandle(x));
}

}  // namespace
