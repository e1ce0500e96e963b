// File handles: dispositions, positioned I/O, sizes, and the errors they report.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <cerrno>

#include "internal.h"
#include "test_util.h"
#include "testkit/temp_dir.h"
#include "win32/win32.h"

namespace {

using namespace win32_test;
// Drives the Win32 file calls against real files in a temporary folder and compares results,
// last-error values and, in several tests, what POSIX calls such as stat see on disk. Paths come
// from File() or dir and go to Open() or OpenFile; the handle that comes back carries the access
// rights and file pointer on which later calls depend. The last error is state shared by
// successive calls, so it is read before another Win32 call can replace it. A handle opened with
// share mode 0 is closed before the same file is opened again.
class Win32Files : public testkit::TempDirTest {};

TEST_F(Win32Files, DispositionsCreateOpenAndTruncate) {
    std::string p = File("a.dat");
    // OPEN_EXISTING on nothing, then CREATE_NEW makes it.
    EXPECT_EQ(Open(p, GENERIC_READ, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    HANDLE h = Open(p, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // A successful create must also leave 0 behind, replacing the ERROR_FILE_NOT_FOUND of the
    // failed open above.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "hello", 5, &n, nullptr));
    EXPECT_EQ(n, 5u);
    ASSERT_TRUE(CloseHandle(h));

    // CREATE_NEW refuses an existing file with ERROR_FILE_EXISTS (80), a different number from the
    // 183 that OPEN_ALWAYS and CREATE_ALWAYS leave on success.
    EXPECT_EQ(Open(p, GENERIC_WRITE, 0, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);

    h = Open(p, GENERIC_READ, 0, OPEN_ALWAYS);  // existing: success with 183, content kept
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(GetFileSize(h, nullptr), 5u);
    CloseHandle(h);

    h = Open(p, GENERIC_WRITE, 0, CREATE_ALWAYS);  // existing: truncated, 183
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(GetFileSize(h, nullptr), 0u);
    CloseHandle(h);

    h = Open(File("b.dat"), GENERIC_WRITE, 0, OPEN_ALWAYS);  // new: success with 0
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(h);

    // CREATE_ALWAYS left the file empty, so it needs content again: without these three bytes, a
    // size of 0 after TRUNCATE_EXISTING would prove nothing.
    testkit::WriteFileBytes(p, "xyz");
    h = Open(p, GENERIC_WRITE, 0, TRUNCATE_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(h, nullptr), 0u);
    CloseHandle(h);
    EXPECT_EQ(Open(File("none"), GENERIC_WRITE, 0, TRUNCATE_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(Win32Files, PathErrorsAreWin32Numbers) {
    struct Case {
        std::string path;
        DWORD error;
    };
    // 300 characters exceed Win32's MAX_PATH of 260 before the folder is even counted; the 256
    // below are one more than the 255 bytes that Linux file systems commonly allow in one name.
    std::string too_long = File(std::string(300, 'x'));
    std::string long_component = File(std::string(256, 'y'));
    // Several rows need more than a translated errno. POSIX open gives ENOENT for a missing file,
    // a missing folder and an empty path alike, yet the first must give 2 and the others 3. It
    // also accepts '|', '*' and '?' in names, and opens a folder for reading.
    const Case cases[] = {
        {File("missing.dat"), ERROR_FILE_NOT_FOUND},
        {File("nofolder/missing.dat"), ERROR_PATH_NOT_FOUND},
        {File("bad|name.dat"), ERROR_INVALID_NAME},
        {File("bad*name.dat"), ERROR_INVALID_NAME},
        {File("bad?name.dat"), ERROR_INVALID_NAME},
        {too_long, ERROR_FILENAME_EXCED_RANGE},
        {long_component, ERROR_FILENAME_EXCED_RANGE},
        {dir.path().string(), ERROR_ACCESS_DENIED},  // a folder is no file
        {"", ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        // Neighbouring rows expect the same number, so a value left by the previous row could pass
        // for this one's if the call set nothing.
        SetLastError(0);
        EXPECT_EQ(Open(c.path, GENERIC_READ, FILE_SHARE_READ), INVALID_HANDLE_VALUE) << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
    SetLastError(0);
    EXPECT_EQ(Open(File("missing2.dat"), GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // No call in this test returned 12345 as a handle. The cast to intptr_t widens the number to
    // pointer size before it becomes a HANDLE.
    EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(static_cast<intptr_t>(12345))));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
}

TEST(Win32Errors, SystemErrorsMapToWin32Numbers) {
    using win32::detail::ErrorFromErrno;
    struct Row {
        int e;
        DWORD error;
    };
    // The expected values are written as numbers, so the check does not lean on the header's
    // constants. The mapping is many to one: EACCES and EPERM both give 5, ENOSPC and EDQUOT both
    // give 112.
    const Row rows[] = {{0, 0},           {ENOENT, 2},   {ENOTDIR, 3},  {EACCES, 5},  {EPERM, 5},
                        {EEXIST, 80},     {ENOSPC, 112}, {EDQUOT, 112}, {EAGAIN, 33}, {ENAMETOOLONG, 206},
                        {ENOTEMPTY, 145}, {EXDEV, 17},   {ENOMEM, 8},   {EBADF, 6},   {EINVAL, 87},
                        {EIO, 1117},      {EMFILE, 4},   {ENOTSOCK, 31}};
    for (const Row& r : rows) EXPECT_EQ(ErrorFromErrno(r.e), r.error) << r.e;
    SetLastError(1234);
    EXPECT_EQ(GetLastError(), 1234u);
    // The last error outlives the test, so 1234 is cleared rather than left for whatever runs next
    // on this thread.
    SetLastError(0);
}

TEST_F(Win32Files, BackslashesAndWindows1252NamesReachTheFileSystem) {
    // "\xe9" is e-acute in Windows-1252; on disk the name is UTF-8.
    std::string p = dir.path().string() + "\\caf\xe9.dat";
    HANDLE h = Open(p, GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    struct stat st;
    // stat bypasses the Win32 layer and sees the raw name. It succeeds if the backslash became a
    // separator and the single byte E9 became the two bytes C3 A9; otherwise the file would lie
    // under another name.
    EXPECT_EQ(stat((dir.path() / "caf\xc3\xa9.dat").c_str(), &st), 0);
}

// The other way round: a folder that the user made in a shell, named in UTF-8,
// is the same folder under its Windows-1252 name, and a search lists it so.
TEST_F(Win32Files, Utf8NamesMadeOutsideAreFoundByTheirWindows1252Names) {
    // Each pair is one name in two encodings: the bytes on disk and the bytes that Win32 callers
    // pass. A-ring is C5 in Windows-1252 and C3 85 in UTF-8. The euro sign is 80 and E2 82 AC, a
    // case that a plain Latin-1 conversion would get wrong. A hex escape swallows all hex digits
    // after it, so the next letter must not be one of a to f.
    struct Name {
        const char* utf8;
        const char* ansi;
    } names[] = {{"\xc3\x85sa", "\xc5sa"}, {"\xe2\x82\xacuro", "\x80uro"}};  // A-ring; the euro sign
    for (const Name& n : names) {
        SCOPED_TRACE(n.ansi);
        ASSERT_EQ(mkdir((dir.path() / n.utf8).c_str(), 0755), 0);
        // This path mixes '/' here with '\\' in the Open below, and both must work as separators
        // in one string.
        const std::string folder = dir.path().string() + "/" + n.ansi;
        HANDLE h = Open(folder + "\\caf\xe9.dat", GENERIC_WRITE, 0, CREATE_NEW);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        CloseHandle(h);
        struct stat st;
        // Both the folder and the file name must have been converted for this UTF-8 path to exist.
        EXPECT_EQ(stat((dir.path() / n.utf8 / "caf\xc3\xa9.dat").c_str(), &st), 0);

        WIN32_FIND_DATAA found;
        // With no wildcard in the pattern, the search yields the folder's own entry, not its
        // contents. Its name has to be converted back from UTF-8 to Windows-1252 to match.
        HANDLE find = FindFirstFile(folder.c_str(), &found);
        ASSERT_NE(find, INVALID_HANDLE_VALUE);
        EXPECT_STREQ(found.cFileName, n.ansi);
        EXPECT_NE(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
        FindClose(find);
        // One folder, whichever name made it.
        EXPECT_FALSE(CreateDirectory(folder.c_str(), nullptr));
        // The errno table maps EEXIST to 80, but creating a folder that exists must report 183, so
        // that table alone does not give this result.
        EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    }
}

TEST_F(Win32Files, ReadWriteSeekAndSize) {
    HANDLE h = Open(File("io.dat"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
    // Moving by 0 from the current position is how the file pointer is queried; it stands at 10
    // after the ten bytes written.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 10u);
    EXPECT_EQ(SetFilePointer(h, 2, nullptr, FILE_BEGIN), 2u);
    char buf[16] = {};
    ASSERT_TRUE(ReadFile(h, buf, 3, &n, nullptr));
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(std::string(buf, 3), "234");
    // One byte before the end of a 10-byte file is offset 9, so the next read asks for 16 bytes
    // and gets just the last one.
    EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_END), 9u);
    ASSERT_TRUE(ReadFile(h, buf, 16, &n, nullptr));  // short read at the end
    EXPECT_EQ(n, 1u);
    ASSERT_TRUE(ReadFile(h, buf, 16, &n, nullptr));  // at the end: success, nothing
    EXPECT_EQ(n, 0u);

    // Writing past the end fills the gap with zeros.
    EXPECT_EQ(SetFilePointer(h, 20, nullptr, FILE_BEGIN), 20u);
    ASSERT_TRUE(WriteFile(h, "Z", 1, &n, nullptr));
    EXPECT_EQ(GetFileSize(h, nullptr), 21u);
    SetFilePointer(h, 12, nullptr, FILE_BEGIN);
    ASSERT_TRUE(ReadFile(h, buf, 2, &n, nullptr));
    // Offset 12 lies in the gap from 10 to 19. buf[0] still held '9' from the earlier one-byte
    // read, so a zero here must have come from the file.
    EXPECT_EQ(buf[0], 0);

    // SetEndOfFile cuts and extends at the file pointer.
    SetFilePointer(h, 4, nullptr, FILE_BEGIN);
    ASSERT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(GetFileSize(h, nullptr), 4u);
    SetFilePointer(h, 100, nullptr, FILE_BEGIN);
    ASSERT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(GetFileSize(h, nullptr), 100u);
    EXPECT_TRUE(FlushFileBuffers(h));

    // Positions before the start fail with 131; 64-bit positions use the high part.
    EXPECT_EQ(SetFilePointer(h, -200, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    // The pointer stood at 100, so moving by -200 would land at -100. INVALID_SET_FILE_POINTER can
    // also be the low half of a valid position, which is why the last error is what settles the
    // failure.
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    LONG high = 1;
    // High 1 and low 5 mean 4294967296 + 5; the return value carries just the low half, and the
    // high half comes back through the pointer.
    EXPECT_EQ(SetFilePointer(h, 5, &high, FILE_BEGIN), 5u);
    EXPECT_EQ(high, 1);
    // The high part is input as well as output. Left at 1, it would turn this query into a move of
    // another 4 GB.
    high = 0;
    EXPECT_EQ(SetFilePointer(h, 0, &high, FILE_CURRENT), 5u);
    EXPECT_EQ(high, 1);
    // Starting at 7 shows that the call really stores the high half. The size is still 100 because
    // moving the pointer past the end does not by itself grow a file.
    DWORD size_high = 7;
    EXPECT_EQ(GetFileSize(h, &size_high), 100u);
    EXPECT_EQ(size_high, 0u);
    CloseHandle(h);
}

// One look gives what GetFileSize and GetFileTime give, and the file's
// identity: the same for every handle of a file, another for another file.
TEST_F(Win32Files, FileInformationAgreesWithSizeAndTimesAndTellsFilesApart) {
    // Both share flags are needed here: the second handle is opened while this one is still open
    // with read and write access.
    HANDLE h = Open(File("info.dat"), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    HANDLE again = Open(File("info.dat"), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    ASSERT_NE(again, INVALID_HANDLE_VALUE);
    HANDLE other = Open(File("other.dat"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    // Joins the two 32-bit halves so that times compare as one number.
    auto as64 = [](const FILETIME& t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    // Sizes on both sides of 4 GB (the file stays sparse).
    for (const uint64_t size : {uint64_t{0}, uint64_t{10}, uint64_t{5} << 30}) {
        SCOPED_TRACE(size);
        // 5 << 30 is 5368709120, which splits into high 1 and low 1073741824. The smaller sizes
        // have a high half of 0.
        LONG high = static_cast<LONG>(size >> 32);
        SetFilePointer(h, static_cast<LONG>(size & 0xFFFFFFFFu), &high, FILE_BEGIN);
        ASSERT_TRUE(SetEndOfFile(h));
        BY_HANDLE_FILE_INFORMATION info{}, seen{}, apart{};
        ASSERT_TRUE(GetFileInformationByHandle(h, &info));
        DWORD size_high = 0;
        const DWORD low = GetFileSize(h, &size_high);
        EXPECT_EQ(info.nFileSizeLow, low);
        EXPECT_EQ(info.nFileSizeHigh, size_high);
        EXPECT_EQ((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow, size);
        FILETIME created{}, accessed{}, written{};
        ASSERT_TRUE(GetFileTime(h, &created, &accessed, &written));
        // The times are compared within one pass, with no change to the file between the two
        // queries; the next SetEndOfFile may move the write time.
        EXPECT_EQ(as64(info.ftLastWriteTime), as64(written));
        EXPECT_EQ(as64(info.ftCreationTime), as64(created));
        EXPECT_EQ(info.nNumberOfLinks, 1u);
        ASSERT_TRUE(GetFileInformationByHandle(again, &seen));
        EXPECT_EQ(seen.nFileIndexLow, info.nFileIndexLow);
        EXPECT_EQ(seen.nFileIndexHigh, info.nFileIndexHigh);
        EXPECT_EQ(seen.dwVolumeSerialNumber, info.dwVolumeSerialNumber);
        EXPECT_EQ(as64(seen.ftLastWriteTime), as64(info.ftLastWriteTime));
        ASSERT_TRUE(GetFileInformationByHandle(other, &apart));
        // Two files may share one half of the index, so just a match in both halves together
        // counts as the same file.
        EXPECT_FALSE(apart.nFileIndexLow == info.nFileIndexLow && apart.nFileIndexHigh == info.nFileIndexHigh);
    }
    EXPECT_FALSE(GetFileInformationByHandle(h, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CloseHandle(other);
    CloseHandle(again);
    CloseHandle(h);
    BY_HANDLE_FILE_INFORMATION info{};
    // Nothing is opened between the close and this call, so the old handle value cannot have been
    // given out again by this test.
    EXPECT_FALSE(GetFileInformationByHandle(h, &info));  // a closed handle
}

TEST_F(Win32Files, AccessIsEnforcedPerHandle) {
    testkit::WriteFileBytes(File("r.dat"), "abc");
    HANDLE r = Open(File("r.dat"), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(r, INVALID_HANDLE_VALUE);
    // A nonzero start makes it visible that a refused write sets the count to 0.
    DWORD n = 9;
    EXPECT_FALSE(WriteFile(r, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(SetEndOfFile(r));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    HANDLE w = Open(File("r.dat"), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(w, INVALID_HANDLE_VALUE);
    char c;
    EXPECT_FALSE(ReadFile(w, &c, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Each handle has its own file pointer.
    ASSERT_TRUE(WriteFile(w, "XY", 2, &n, nullptr));
    char buf[3];
    // The refused write did not move r, so it reads from offset 0 and finds "XY" over "ab", then
    // the old "c". A pointer shared with w would stand at 2 and yield just "c".
    ASSERT_TRUE(ReadFile(r, buf, 3, &n, nullptr));
    EXPECT_EQ(std::string(buf, 3), "XYc");
    CloseHandle(r);
    CloseHandle(w);
}

TEST_F(Win32Files, OpenFileGivesAHandleTheOtherCallsTake) {
    testkit::WriteFileBytes(File("of.dat"), "12345");
    OFSTRUCT of;
    HFILE hf = OpenFile(File("of.dat").c_str(), &of, OF_READWRITE | OF_SHARE_DENY_NONE);
    ASSERT_NE(hf, HFILE_ERROR);
    // HFILE is an int, so it is widened through INT_PTR before it can serve as a HANDLE.
    HANDLE h = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(hf));
    EXPECT_EQ(GetFileSize(h, nullptr), 5u);
    EXPECT_EQ(std::string(of.szPathName), File("of.dat"));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(OpenFile(File("nothere.dat").c_str(), &of, OF_READ), HFILE_ERROR);
    // A failed OpenFile reports its error in two places, the structure and the last error, and
    // both must agree.
    EXPECT_EQ(of.nErrCode, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// Reading a file through a handle leaves its last-access time where it was,
// also right after a write (when the file system would otherwise set it).
TEST_F(Win32Files, ReadsLeaveTheLastAccessTime) {
    const std::string p = File("atime.dat");
    testkit::WriteFileBytes(p, "0123456789");
    // The first entry is the access time, the second the modification time. An access time older
    // than the modification time is the state in which Linux's relatime rule would update it on
    // the next read.
    const struct timespec old[2] = {{978307200, 0}, {UTIME_OMIT, 0}};  // accessed in 2001, written now
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), old, 0), 0);
    HANDLE h = Open(p, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char buf[10];
    DWORD n = 0;
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
    ASSERT_EQ(n, sizeof buf);
    // The pointer is at 10 after the full read, so "ab" is appended and the file still begins with
    // "01", as the second read confirms.
    ASSERT_TRUE(WriteFile(h, "ab", 2, &n, nullptr));
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(std::string(buf, 2), "01");
    CloseHandle(h);
    struct stat st {};
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    // The file is looked at by path after the handle is closed, so an update made as late as the
    // close would show too.
    EXPECT_EQ(st.st_atim.tv_sec, old[0].tv_sec);
    EXPECT_GT(st.st_mtim.tv_sec, old[0].tv_sec);
}

// Only a file's owner may open it without access-time updates: another user
// still opens it (for reading and writing where the permissions let him, for
// reading only where they do not) and reads and writes it.
TEST_F(Win32Files, AFileOfAnotherOwnerStillOpens) {
    if (geteuid() != 0) GTEST_SKIP() << "needs a user to give a file to another: run as root";
    // The other user needs search permission on the folder; without it, his open would fail
    // whatever the file's own mode says.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    struct Case {
        const char* name;
        mode_t mode;
        DWORD access;
    };
    const Case cases[] = {
        {"shared.dat", 0666, GENERIC_READ | GENERIC_WRITE},
        {"readable.dat", 0644, GENERIC_READ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = File(c.name);
        testkit::WriteFileBytes(p, "content");
        // The mode is set explicitly because the umask can strip bits from a newly created file.
        ASSERT_EQ(chmod(p.c_str(), c.mode), 0);
        // The child runs as another user in its own memory, so its result has to travel back
        // through a pipe.
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        const pid_t child = fork();
        if (child == 0) {
            close(ends[0]);
            // 0 read (and written), 1 refused, 2 could not become another user.
            int answer = 2;
            // Groups go first: once setuid has given up root, setgroups and setgid would be
            // refused. Clearing the supplementary groups keeps root's memberships from granting
            // access.
            if (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0) {
                answer = 1;
                HANDLE h = Open(p, c.access, FILE_SHARE_READ | FILE_SHARE_WRITE);
                char buf[7];
                DWORD n = 0;
                // The order matters because WriteFile reuses n: the count and content of the read
                // are checked before it is overwritten. The read leaves the pointer at 7, so the
                // "C" lands after "content".
                if (h != INVALID_HANDLE_VALUE && ReadFile(h, buf, sizeof buf, &n, nullptr) && n == sizeof buf &&
                    std::string(buf, n) == "content" &&
                    ((c.access & GENERIC_WRITE) == 0 || (WriteFile(h, "C", 1, &n, nullptr) && n == 1)))
                    answer = 0;
                if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
            }
            const ssize_t written = write(ends[1], &answer, sizeof answer);
            // _exit keeps the child from running on into the rest of the test and from flushing
            // stdio buffers copied from the parent.
            _exit(written == sizeof answer ? 0 : 1);
        }
        // While the parent holds a write end, the read below could never see end of file. With it
        // closed, a child that dies without answering gives a short read, and answer becomes -1
        // instead of the test hanging.
        close(ends[1]);
        int answer = -1;
        if (read(ends[0], &answer, sizeof answer) != sizeof answer) answer = -1;
        close(ends[0]);
        int waited = 0;
        // Reaps the child, so that no zombie is left and its work is finished before the file is
        // examined.
        waitpid(child, &waited, 0);
        EXPECT_EQ(answer, 0);
    }
    // Read back by the parent, this shows that the child's write reached the file itself.
    EXPECT_EQ(testkit::ReadFileBytes(File("shared.dat")), "contentC");
}

}  // namespace
