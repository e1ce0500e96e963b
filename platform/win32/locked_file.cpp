// Whole-file reads and in-place rewrites under flock, for the layer's stores.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "internal.h"

namespace win32::detail {

// Holds one descriptor and its flock for the object's lifetime, so under kWrite a caller can Read,
// change the bytes and Rewrite them while others that use flock wait. The constructor opens, then
// blocks for the lock; fd_ is set only once both succeed.
LockedFile::LockedFile(const std::string& native_path, Mode mode, int create_mode) {
    int flags = O_CLOEXEC | (mode == Mode::kWrite ? O_RDWR : O_RDONLY);
    int fd = open(native_path.c_str(), flags);
    if (fd >= 0) {
        exists_ = true;
    } else if (errno == ENOENT && mode != Mode::kRead) {
        fd = open(native_path.c_str(), flags | O_CREAT, create_mode);
    }
    if (fd < 0) {
        FailErrno(errno, native_path);
        return;
    }
    int rc;
    do {
        rc = flock(fd, mode == Mode::kWrite ? LOCK_EX : LOCK_SH);  // kShared too
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        FailErrno(errno, native_path);
        close(fd);
        return;
    }
    fd_ = fd;
}

LockedFile::~LockedFile() {
    if (fd_ >= 0) close(fd_);  // releases the lock
}

bool LockedFile::Read(std::string* bytes) {
    bytes->clear();
    char buf[65536];
    off_t at = 0;
    for (;;) {
        // The explicit offset leaves the file position unused, so each Read starts at byte 0.
        ssize_t n = pread(fd_, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return FailErrno(errno);
        if (n == 0) return true;
        bytes->append(buf, static_cast<size_t>(n));
        at += n;
    }
}

bool LockedFile::Rewrite(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes sets no errno, so ENOSPC stands in and the loop ends.
        if (n <= 0) return FailErrno(n < 0 ? errno : ENOSPC);
        done += static_cast<size_t>(n);
    }
    // Cuts the old tail: 10 bytes written over 25 would otherwise leave 15 stale ones. Empty input
    // skips the loop and just empties the file.
    if (ftruncate(fd_, static_cast<off_t>(bytes.size())) != 0) return FailErrno(errno);
    return true;
}

}  // namespace win32::detail
