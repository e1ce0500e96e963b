#include "mfc/file.h"

IMPLEMENT_DYNAMIC(CFile, CObject)

const HANDLE CFile::hFileNull = INVALID_HANDLE_VALUE;

CFile::CFile() : m_hFile(hFileNull), m_bCloseOnDelete(FALSE) {}

CFile::CFile(HANDLE file) : m_hFile(file), m_bCloseOnDelete(FALSE) {}

CFile::CFile(const char* fileName, UINT openFlags) : CFile() {
    CFileException error;
    if (!Open(fileName, openFlags, &error)) throw error;
}

CFile::~CFile() {
    if (m_hFile != hFileNull && m_bCloseOnDelete) Abort();
}

void CFile::ThrowLastError() const {
    LONG os = static_cast<LONG>(GetLastError());
    throw CFileException(CFileException::OsErrorToException(os), os, m_strFileName);
}

BOOL CFile::Open(const char* fileName, UINT openFlags, CFileException* error) {
    if (m_hFile != hFileNull) Abort();
    m_strFileName = fileName;

    DWORD access = 0;
    switch (openFlags & 0x3) {
        case modeRead: access = GENERIC_READ; break;
        case modeWrite: access = GENERIC_WRITE; break;
        case modeReadWrite: access = GENERIC_READ | GENERIC_WRITE; break;
        default:
            if (error)
                *error =
                    CFileException(CFileException::generic, static_cast<LONG>(ERROR_INVALID_PARAMETER), m_strFileName);
            return FALSE;
    }
    DWORD share = 0;
    switch (openFlags & 0x70) {
        case shareDenyWrite: share = FILE_SHARE_READ; break;
        case shareDenyRead: share = FILE_SHARE_WRITE; break;
        case shareDenyNone: share = FILE_SHARE_READ | FILE_SHARE_WRITE; break;
        default: share = 0; break;  // compatibility and exclusive: nobody else
    }
    DWORD disposition = OPEN_EXISTING;
    if (openFlags & modeCreate) disposition = (openFlags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;

    HANDLE h = CreateFile(fileName, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (error) {
            LONG os = static_cast<LONG>(GetLastError());
            *error = CFileException(CFileException::OsErrorToException(os), os, m_strFileName);
        }
        return FALSE;
    }
    m_hFile = h;
    m_bCloseOnDelete = TRUE;
    return TRUE;
}

UINT CFile::Read(void* buffer, UINT count) {
    if (count == 0) return 0;
    DWORD got = 0;
    if (!ReadFile(m_hFile, buffer, count, &got, nullptr)) ThrowLastError();
    return got;
}

void CFile::Write(const void* buffer, UINT count) {
    if (count == 0) return;
    DWORD written = 0;
    if (!WriteFile(m_hFile, buffer, count, &written, nullptr)) ThrowLastError();
    if (written != count) {
        throw CFileException(CFileException::diskFull, static_cast<LONG>(ERROR_DISK_FULL), m_strFileName);
    }
}

LONG CFile::Seek(LONG offset, UINT from) {
    DWORD method = from == begin ? FILE_BEGIN : from == current ? FILE_CURRENT : FILE_END;
    SetLastError(ERROR_SUCCESS);
    DWORD pos = SetFilePointer(m_hFile, offset, nullptr, method);
    if (pos == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) ThrowLastError();
    return static_cast<LONG>(pos);
}

DWORD CFile::GetPosition() const {
    SetLastError(ERROR_SUCCESS);
    DWORD pos = SetFilePointer(m_hFile, 0, nullptr, FILE_CURRENT);
    if (pos == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) ThrowLastError();
    return pos;
}

DWORD CFile::GetLength() const {
    SetLastError(ERROR_SUCCESS);
    DWORD size = GetFileSize(m_hFile, nullptr);
    if (size == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) ThrowLastError();
    return size;
}

void CFile::SetLength(DWORD newLength) {
    Seek(static_cast<LONG>(newLength), begin);
    if (!SetEndOfFile(m_hFile)) ThrowLastError();
}

void CFile::LockRange(DWORD position, DWORD count) {
    if (!LockFile(m_hFile, position, 0, count, 0)) ThrowLastError();
}

void CFile::UnlockRange(DWORD position, DWORD count) {
    if (!UnlockFile(m_hFile, position, 0, count, 0)) ThrowLastError();
}

void CFile::Flush() {
    if (m_hFile == hFileNull) return;
    if (!FlushFileBuffers(m_hFile)) ThrowLastError();
}

void CFile::Close() {
    BOOL ok = TRUE;
    if (m_hFile != hFileNull) ok = CloseHandle(m_hFile);
    m_hFile = hFileNull;
    m_bCloseOnDelete = FALSE;
    m_strFileName.Empty();
    if (!ok) ThrowLastError();
}

void CFile::Abort() {
    if (m_hFile != hFileNull) CloseHandle(m_hFile);
    m_hFile = hFileNull;
    m_bCloseOnDelete = FALSE;
    m_strFileName.Empty();
}

CString CFile::GetFileName() const {
    int cut = -1;
    for (int i = 0; i < m_strFileName.GetLength(); ++i)
        if (m_strFileName[i] == '/' || m_strFileName[i] == '\\') cut = i;
    return m_strFileName.Mid(cut + 1);
}
