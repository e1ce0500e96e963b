// Last error and the one table from errno to Win32 error numbers.
#include <sys/stat.h>

#include <cerrno>

#include "internal.h"

namespace {
thread_local DWORD g_last_error = ERROR_SUCCESS;

struct ErrnoRow {
    int errno_value;
    DWORD error;
};
// Anything not listed is a general failure (31).
constexpr ErrnoRow kErrnoTable[] = {
    {0, ERROR_SUCCESS},
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {ELOOP, ERROR_PATH_NOT_FOUND},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},
    {EROFS, ERROR_WRITE_PROTECT},
    {EEXIST, ERROR_FILE_EXISTS},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {EXDEV, ERROR_NOT_SAME_DEVICE},
    {EBUSY, ERROR_SHARING_VIOLATION},
    {ETXTBSY, ERROR_SHARING_VIOLATION},
    {EAGAIN, ERROR_LOCK_VIOLATION},
    {ENOLCK, ERROR_LOCK_FAILED},
    {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_FULL},
    {EFBIG, ERROR_FILE_TOO_LARGE},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {EILSEQ, ERROR_INVALID_NAME},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EBADF, ERROR_INVALID_HANDLE},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {ENOSYS, ERROR_NOT_SUPPORTED},
    {EOPNOTSUPP, ERROR_NOT_SUPPORTED},
    {EIO, ERROR_IO_DEVICE},
};
}  // namespace

DWORD GetLastError() { return g_last_error; }
void SetLastError(DWORD error) { g_last_error = error; }

namespace win32::detail {

DWORD ErrorFromErrno(int e) {
    for (const ErrnoRow& row : kErrnoTable) {
        if (row.errno_value == e) return row.error;
    }
    return ERROR_GEN_FAILURE;
}

DWORD MissingFileError(const std::string& native_path) {
    std::string::size_type slash = native_path.find_last_of('/');
    if (slash == std::string::npos) return ERROR_FILE_NOT_FOUND;  // relative: the current folder exists
    std::string parent = slash == 0 ? "/" : native_path.substr(0, slash);
    struct stat st;
    if (stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ERROR_FILE_NOT_FOUND;
    return ERROR_PATH_NOT_FOUND;
}

BOOL FailErrno(int e, const std::string& native_path) {
    if (e == ENOENT && !native_path.empty()) return Fail(MissingFileError(native_path));
    return Fail(ErrorFromErrno(e));
}

}  // namespace win32::detail
