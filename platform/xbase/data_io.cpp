#include "data_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "xbase/engine.h"

namespace xbase::detail {

FileIo::~FileIo() { Close(); }

bool FileIo::is_open() const { return fd_ >= 0; }

int FileIo::Create(const std::string& path, bool replace_existing) {
    Close();
    int flags = O_RDWR | O_CREAT | O_CLOEXEC | (replace_existing ? O_TRUNC : O_EXCL);
    fd_ = ::open(path.c_str(), flags, 0666);
    return fd_ >= 0 ? kOk : kErrCreate;
}

int FileIo::Open(const std::string& path) {
    Close();
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) return kErrOpen;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        Close();
        return kErrOpen;
    }
    return kOk;
}

int FileIo::Close() {
    if (fd_ < 0) return kOk;
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? kOk : kErrClose;
}

int FileIo::ReadAt(uint64_t offset, void* data, size_t size) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = ::pread(fd_, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return kErrRead;
        p += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return kOk;
}

int FileIo::WriteAt(uint64_t offset, const void* data, size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::pwrite(fd_, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return kErrWrite;
        p += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return kOk;
}

int FileIo::Size(uint64_t* size) {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return kErrRead;
    *size = static_cast<uint64_t>(st.st_size);
    return kOk;
}

int FileIo::Truncate(uint64_t size) {
    return ::ftruncate(fd_, static_cast<off_t>(size)) == 0 ? kOk : kErrWrite;
}

int FileIo::TryLock(uint64_t offset, uint64_t length) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0) return kOk;
    return (errno == EAGAIN || errno == EACCES) ? kLocked : kErrLock;
}

int FileIo::Unlock(uint64_t offset, uint64_t length) {
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    return ::fcntl(fd_, F_OFD_SETLK, &fl) == 0 ? kOk : kErrUnlock;
}

}  // namespace xbase::detail
