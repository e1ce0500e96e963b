// Path operations: copies, temporary names, folders, searches, full paths,
// volume information and free space.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <set>
#include <string>

#include "test_util.h"
#include "testkit/temp_dir.h"
#include "win32/win32.h"

namespace {

using namespace win32_test;
// Adds nothing of its own: the tests take dir and File() from the base, and build expected paths
// from dir.path().
class Win32FileOps : public testkit::TempDirTest {};

TEST_F(Win32FileOps, CopyFileCopiesContentsAndTimeAndHonoursFailIfExists) {
    std::string a = File("a.dat"), b = File("b.dat");
    // One odd byte deep inside 200000 equal ones makes a copy that stops early or misplaces a
    // block fail the comparison.
    std::string big(200000, 'q');
    big[123456] = 'Z';
    testkit::WriteFileBytes(a, big);
    // The first entry is the access time, the second the modification time; they differ so that
    // the check on st_mtim shows which one was carried over. They are set after the write, which
    // would otherwise move the modification time to now.
    struct timespec times[2] = {{1000000000, 0}, {1200000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, a.c_str(), times, 0), 0);
    ASSERT_TRUE(CopyFile(a.c_str(), b.c_str(), TRUE));
    EXPECT_EQ(testkit::ReadFileBytes(b), big);
    struct stat st;
    ASSERT_EQ(stat(b.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);

    // The source now differs from b, so the refused copy can be seen to leave the old contents in
    // place.
    testkit::WriteFileBytes(a, "short");
    EXPECT_FALSE(CopyFile(a.c_str(), b.c_str(), TRUE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(testkit::ReadFileBytes(b), big);
    EXPECT_TRUE(CopyFile(a.c_str(), b.c_str(), FALSE));
    // Five bytes replace 200000, so an exact match also proves that the old tail is gone.
    EXPECT_EQ(testkit::ReadFileBytes(b), "short");

    EXPECT_FALSE(CopyFile(File("none").c_str(), b.c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // Onto itself: refused by the share modes, nothing truncated.
    EXPECT_FALSE(CopyFile(a.c_str(), a.c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(testkit::ReadFileBytes(a), "short");
    // A destination another process holds is not overwritten.
    Child child;
    ASSERT_EQ(child.Send("open f " + b + " r rw"), "ok");
    EXPECT_FALSE(CopyFile(a.c_str(), b.c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
}

TEST_F(Win32FileOps, GetTempFileNameCreatesTheFileWithThePrefix) {
    char name[MAX_PATH];
    std::set<std::string> seen;
    for (int i = 0; i < 5; ++i) {
        // A zero number asks for a unique name and a file made under it. The files stay in place,
        // so each round has to find another name.
        UINT n = GetTempFileName(dir.path().string().c_str(), "tmpfile", 0, name);
        ASSERT_NE(n, 0u);
        std::string s(name);
        // rfind with position 0 can match only at the start, which makes this a starts-with test.
        EXPECT_EQ(s.rfind(dir.path().string() + "/tmp", 0), 0u) << s;  // prefix cut to 3 characters
        EXPECT_EQ(s.substr(s.size() - 4), ".tmp");
        struct stat st;
        EXPECT_EQ(stat(name, &st), 0);
        EXPECT_EQ(st.st_size, 0);
        EXPECT_TRUE(seen.insert(s).second);
    }
    // With a number it only forms the name.
    EXPECT_EQ(GetTempFileName(dir.path().string().c_str(), "ab", 0x1f3, name), 0x1f3u);
    // The number appears as upper-case hex without padding: "ab" and 0x1f3 give "ab1F3.tmp".
    EXPECT_EQ(std::string(name), dir.path().string() + "/ab1F3.tmp");
    struct stat st;
    EXPECT_NE(stat(name, &st), 0);
    EXPECT_EQ(GetTempFileName(File("missing").c_str(), "x", 0, name), 0u);
}

TEST_F(Win32FileOps, FoldersAreCreatedAndRemoved) {
    std::string d = File("sub");
    EXPECT_TRUE(CreateDirectory(d.c_str(), nullptr));
    EXPECT_FALSE(CreateDirectory(d.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // The parent "a" does not exist, and CreateDirectory makes only the last folder of a path.
    EXPECT_FALSE(CreateDirectory(File("a/b").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    testkit::WriteFileBytes(d + "/f", "x");
    EXPECT_FALSE(RemoveDirectory(d.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    // The folder has to be empty again before the next RemoveDirectory can succeed.
    unlink((d + "/f").c_str());
    EXPECT_TRUE(RemoveDirectory(d.c_str()));
    EXPECT_FALSE(RemoveDirectory(d.c_str()));
    // Here only the last name is missing, so the error differs from the missing parent's
    // ERROR_PATH_NOT_FOUND above.
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// Returns the matches in the order the search gives them. *error is set on both ways out: to the
// reason the search could not start, or to whatever ended the loop, which is ERROR_NO_MORE_FILES
// after a full walk.
std::vector<std::string> FindAll(const std::string& pattern, DWORD* error) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFile(pattern.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return names;
    }
    // FindFirstFile has already filled in the first match, so it is stored before FindNextFile
    // overwrites data.
    do {
        names.push_back(data.cFileName);
    } while (FindNextFile(h, &data));
    *error = GetLastError();
    // The error was read before this call because closing may replace it.
    EXPECT_TRUE(FindClose(h));
    return names;
}

TEST_F(Win32FileOps, FindFirstAndNextFollowWildcards) {
    for (const char* n : {"db.dbf", "db.mdx", "db", "dbx.dbf", "other.txt"}) testkit::WriteFileBytes(File(n), "12");
    CreateDirectory(File("db.dir").c_str(), nullptr);
    using V = std::vector<std::string>;
    struct Case {
        const char* pattern;
        V names;
    };
    // Vectors compare in order, so each list also fixes the sorting. "db.*" matches plain "db"
    // although it has no dot, while "db?.dbf" needs exactly one more character and leaves out
    // "db.dbf".
    const Case cases[] = {
        {"db.*", V{"db", "db.dbf", "db.dir", "db.mdx"}},
        {"*.dbf", V{"db.dbf", "dbx.dbf"}},
        {"db?.dbf", V{"dbx.dbf"}},
        {"*.DBF", V{"db.dbf", "dbx.dbf"}},  // without regard to case
        {"other.txt", V{"other.txt"}},
        {"*", V{".", "..", "db", "db.dbf", "db.dir", "db.mdx", "dbx.dbf", "other.txt"}},
    };
    for (const Case& c : cases) {
        DWORD error = 0;
        // The backslash join checks that Windows separators work in a pattern too.
        EXPECT_EQ(FindAll(dir.path().string() + "\\" + c.pattern, &error), c.names) << c.pattern;
        EXPECT_EQ(error, ERROR_NO_MORE_FILES);
    }
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFile(File("db.d*").c_str(), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(data.cFileName, "db.dbf");
    EXPECT_EQ(data.nFileSizeLow, 2u);
    EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    ASSERT_TRUE(FindNextFile(h, &data));
    EXPECT_STREQ(data.cFileName, "db.dir");
    EXPECT_NE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    FindClose(h);

    DWORD error = 0;
    // An existing folder without a match and a missing folder must give different errors.
    EXPECT_TRUE(FindAll(File("*.none"), &error).empty());
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(FindAll(File("nofolder/*"), &error).empty());
    EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
}

TEST_F(Win32FileOps, GetFullPathNameCompletesAndCleansPaths) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    struct Case {
        std::string in, out;
    };
    // The cases cover dot segments, doubled backslashes, a trailing slash that is kept, ".."
    // stopping at the root, and a relative name joined to the current folder.
    const Case cases[] = {
        {"/a/b/../c/./d.dbf", "/a/c/d.dbf"},        {"\\a\\\\b\\c.dbf", "/a/b/c.dbf"}, {"/a/b/", "/a/b/"}, {"/..", "/"},
        {"rel.dbf", std::string(cwd) + "/rel.dbf"},
    };
    for (const Case& c : cases) {
        char buf[MAX_PATH];
        char* part = nullptr;
        DWORD n = GetFullPathName(c.in.c_str(), MAX_PATH, buf, &part);
        EXPECT_EQ(std::string(buf), c.out) << c.in;
        // On success the count leaves out the NUL: "/a/c/d.dbf" gives 10.
        EXPECT_EQ(n, c.out.size());
    }
    char buf[MAX_PATH];
    char* part = nullptr;
    GetFullPathName("/x/y/name.dbf", MAX_PATH, buf, &part);
    EXPECT_STREQ(part, "name.dbf");
    GetFullPathName("/x/y/", MAX_PATH, buf, &part);
    // A path ending in a slash has no file part, so the pointer left by the previous call must be
    // reset to null.
    EXPECT_EQ(part, nullptr);
    // Too small a buffer: the size needed, with the NUL.
    EXPECT_EQ(GetFullPathName("/abc/def", 4, buf, nullptr), 9u);
}

TEST_F(Win32FileOps, VolumeAndFreeSpaceComeFromTheFileSystem) {
    DWORD serial = 0, longest = 0, flags = 0;
    char fs[32], vol[32];
    ASSERT_TRUE(
        GetVolumeInformation(dir.path().string().c_str(), vol, sizeof vol, &serial, &longest, &flags, fs, sizeof fs));
    EXPECT_EQ(longest, 255u);
    EXPECT_NE(flags & FILE_CASE_SENSITIVE_SEARCH, 0u);
    // Outputs the caller does not want may be null, with zero sizes.
    ASSERT_TRUE(GetVolumeInformation("/", nullptr, 0, nullptr, &longest, nullptr, nullptr, 0));
    EXPECT_FALSE(GetVolumeInformation(File("nofolder").c_str(), nullptr, 0, nullptr, &longest, nullptr, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    DWORD spc = 0, bps = 0, free_clusters = 0, total = 0;
    ASSERT_TRUE(GetDiskFreeSpace(dir.path().string().c_str(), &spc, &bps, &free_clusters, &total));
    struct statvfs vfs;
    ASSERT_EQ(statvfs(dir.path().c_str(), &vfs), 0);
    // Widening comes before multiplying, since the product can pass 32 bits: 2000000 clusters of 8
    // sectors of 512 bytes are 8192000000 bytes.
    uint64_t ours = uint64_t{free_clusters} * spc * bps;
    uint64_t real = uint64_t{vfs.f_bavail} * vfs.f_frsize;
    // The cluster count is a 32-bit value, so a larger volume cannot be reported exactly and is
    // not compared. With 4096-byte clusters the limit is about 16 TiB.
    if (real < uint64_t{0xFFFFFFFF} * spc * bps) {
        // Within a few megabytes: other programs write meanwhile.
        EXPECT_LT(ours > real ? ours - real : real - ours, uint64_t{64} << 20);
    }
    EXPECT_GE(total, free_clusters);
    // Not a folder: 144, so that callers cut the path back to its folder.
    EXPECT_FALSE(GetDiskFreeSpace(File("db.dbf").c_str(), &spc, &bps, &free_clusters, &total));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_ROOT);
}

}  // namespace
