// Lock and unlock of one byte, and open and close with a share mode, through the
// Win32 layer and through the bare POSIX calls, in the same run. The layer should
// cost at most twice the bare call.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "win32/win32.h"

namespace {

// Puts a ten-byte file under TMPDIR, or /tmp when that is unset or empty. The process id makes the
// name, so every call in one run gives the same path; each benchmark makes the file again and
// unlinks it after its loop. When the open fails the path is still returned, and the caller's own
// open or lock then reports the failure.
std::string BenchFile() {
    const char* base = std::getenv("TMPDIR");
    std::string path = std::string(base && *base ? base : "/tmp") + "/win32-bench-" + std::to_string(getpid());
    int fd = open(path.c_str(), O_CREAT | O_RDWR, 0644);
    if (fd >= 0) {
        if (write(fd, "0123456789", 10) != 10) std::abort();
        close(fd);
    }
    return path;
}

int OfdLock(int fd, short type, off_t start) {
    struct flock fl;
    // Open file description locks require l_pid to be zero, which this clearing provides.
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = 1;
    // The lock belongs to the open file description rather than to the process. F_OFD_SETLK does
    // not wait: a conflicting lock gives -1 at once.
    return fcntl(fd, F_OFD_SETLK, &fl);
}

void BM_LockUnlockOneByte_Win32(benchmark::State& state) {
    std::string path = BenchFile();
    HANDLE h = CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        state.SkipWithError("open failed");
        return;
    }
    for (auto _ : state) {
        // The byte lies far past the file's ten bytes; a range lock needs no data beneath it.
        // UnlockFile runs only after LockFile succeeded.
        if (!LockFile(h, 0x7FFFFFFF, 0, 1, 0) || !UnlockFile(h, 0x7FFFFFFF, 0, 1, 0)) {
            state.SkipWithError("lock failed");
            break;
        }
    }
    CloseHandle(h);
    unlink(path.c_str());
}
BENCHMARK(BM_LockUnlockOneByte_Win32);

void BM_LockUnlockOneByte_Posix(benchmark::State& state) {
    std::string path = BenchFile();
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    for (auto _ : state) {
        // There is no check after the open: with fd at -1 the first fcntl fails and the run ends
        // here.
        if (OfdLock(fd, F_WRLCK, 0x7FFFFFFF) != 0 || OfdLock(fd, F_UNLCK, 0x7FFFFFFF) != 0) {
            state.SkipWithError("lock failed");
            break;
        }
    }
    close(fd);
    unlink(path.c_str());
}
BENCHMARK(BM_LockUnlockOneByte_Posix);

// A database file's usual open: read and write, shared for reading and writing.
void BM_OpenCloseShared_Win32(benchmark::State& state) {
    std::string path = BenchFile();
    for (auto _ : state) {
        HANDLE h = CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            state.SkipWithError("open failed");
            break;
        }
        CloseHandle(h);
    }
    unlink(path.c_str());
}
BENCHMARK(BM_OpenCloseShared_Win32);

void BM_OpenCloseShared_Posix(benchmark::State& state) {
    std::string path = BenchFile();
    for (auto _ : state) {
        // The bare call has no share mode to record or check, so the difference from the Win32 run
        // is the layer's own cost.
        int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            state.SkipWithError("open failed");
            break;
        }
        close(fd);
    }
    unlink(path.c_str());
}
BENCHMARK(BM_OpenCloseShared_Posix);

}  // namespace
