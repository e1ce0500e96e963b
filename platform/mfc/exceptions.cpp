#include "mfc/exceptions.h"

const char* CArchiveException::what() const noexcept {
    switch (m_cause) {
        case endOfFile: return "archive: read past the end of the data";
        case readOnly: return "archive: storing into a loading archive";
        case writeOnly: return "archive: loading from a storing archive";
        case badIndex: return "archive: bad index";
        case badClass: return "archive: bad class";
        case badSchema: return "archive: bad schema";
        default: return "archive: failure";
    }
}

const char* CFileException::what() const noexcept {
    switch (m_cause) {
        case fileNotFound: return "file: not found";
        case badPath: return "file: bad path";
        case accessDenied: return "file: access denied";
        case sharingViolation: return "file: sharing violation";
        case lockViolation: return "file: lock violation";
        case diskFull: return "file: disk full";
        case endOfFile: return "file: end of file";
        default: return "file: failure";
    }
}

int CFileException::OsErrorToException(LONG osError) {
    switch (static_cast<DWORD>(osError)) {
        case ERROR_SUCCESS: return none;
        case ERROR_FILE_NOT_FOUND: return fileNotFound;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_FILENAME_EXCED_RANGE: return badPath;
        case ERROR_TOO_MANY_OPEN_FILES: return tooManyOpenFiles;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return accessDenied;
        case ERROR_INVALID_HANDLE: return invalidFile;
        case ERROR_NEGATIVE_SEEK: return badSeek;
        case ERROR_GEN_FAILURE:
        case ERROR_IO_DEVICE: return hardIO;
        case ERROR_SHARING_VIOLATION: return sharingViolation;
        case ERROR_LOCK_VIOLATION:
        case ERROR_NOT_LOCKED:
        case ERROR_LOCK_FAILED: return lockViolation;
        case ERROR_DISK_FULL: return diskFull;
        case ERROR_HANDLE_EOF: return endOfFile;
        default: return generic;
    }
}
