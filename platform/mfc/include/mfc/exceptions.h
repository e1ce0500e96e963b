#pragma once
// The framework's exception types. They are thrown and caught by value
// (catch by reference), never as heap pointers.
#include <exception>

#include "mfc/afx_types.h"
#include "mfc/cstring.h"

class CException : public std::exception {
public:
    ~CException() override = default;
    const char* what() const noexcept override { return "framework exception"; }
};

class CMemoryException : public CException {
public:
    const char* what() const noexcept override { return "out of memory"; }
};

class CNotSupportedException : public CException {
public:
    const char* what() const noexcept override { return "operation not supported"; }
};

// A check of the user's input failed and was reported already.
class CUserException : public CException {
public:
    const char* what() const noexcept override { return "input refused"; }
};

class CArchiveException : public CException {
public:
    enum Cause {
        none = 0,
        generic = 1,
        readOnly = 2,   // storing into a loading archive
        endOfFile = 3,  // loading past the end of the data
        writeOnly = 4,  // loading from a storing archive
        badIndex = 5,
        badClass = 6,
        badSchema = 7,
    };
    explicit CArchiveException(int cause = none, const CString& fileName = CString())
        : m_cause(cause), m_strFileName(fileName) {}
    const char* what() const noexcept override;

    int m_cause;
    CString m_strFileName;
};

class CFileException : public CException {
public:
    enum Cause {
        none = 0,
        generic = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        removeCurrentDir = 7,
        directoryFull = 8,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
        endOfFile = 14,
    };
    explicit CFileException(int cause = none, LONG osError = -1, const CString& fileName = CString())
        : m_cause(cause), m_lOsError(osError), m_strFileName(fileName) {}
    const char* what() const noexcept override;

    // The cause that a system last-error code stands for.
    static int OsErrorToException(LONG osError);

    int m_cause;
    LONG m_lOsError;  // the system's last-error code, -1 when none
    CString m_strFileName;
};
