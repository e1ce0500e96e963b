#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "mfc/file.h"

IMPLEMENT_DYNAMIC(CMemFile, CFile)

CMemFile::CMemFile(UINT growBytes)
    : m_nGrowBytes(growBytes),
      m_nPosition(0),
      m_nBufferSize(0),
      m_nFileSize(0),
      m_lpBuffer(nullptr),
      m_bAutoDelete(TRUE) {}

CMemFile::CMemFile(BYTE* buffer, UINT size, UINT growBytes) : CMemFile(growBytes) { Attach(buffer, size, growBytes); }

CMemFile::~CMemFile() { Close(); }

void CMemFile::Attach(BYTE* buffer, UINT size, UINT growBytes) {
    Close();
    m_lpBuffer = buffer;
    m_nBufferSize = buffer ? size : 0;
    // A fixed block is the file; a growable one starts empty.
    m_nFileSize = growBytes == 0 ? m_nBufferSize : 0;
    m_nGrowBytes = growBytes;
    m_nPosition = 0;
    m_bAutoDelete = FALSE;
}

BYTE* CMemFile::Detach() {
    BYTE* block = m_lpBuffer;
    m_lpBuffer = nullptr;
    m_nBufferSize = m_nFileSize = m_nPosition = 0;
    m_bAutoDelete = TRUE;
    return block;
}

void CMemFile::Free(BYTE* block) { std::free(block); }

BOOL CMemFile::Open(const char*, UINT, CFileException* error) {
    if (error) *error = CFileException(CFileException::generic, static_cast<LONG>(ERROR_NOT_SUPPORTED));
    return FALSE;
}

void CMemFile::GrowFile(DWORD newLength) {
    if (newLength <= m_nBufferSize) return;
    if (m_nGrowBytes == 0) throw CMemoryException();
    uint64_t size = m_nBufferSize;
    while (size < newLength) size += m_nGrowBytes;
    if (size > 0xFFFFFFFFull) throw CMemoryException();
    BYTE* block;
    if (m_bAutoDelete) {
        block = static_cast<BYTE*>(std::realloc(m_lpBuffer, static_cast<size_t>(size)));
        if (!block) throw CMemoryException();
    } else {
        // The caller's block is not ours to reallocate: continue in a copy.
        block = static_cast<BYTE*>(std::malloc(static_cast<size_t>(size)));
        if (!block) throw CMemoryException();
        if (m_nBufferSize) std::memcpy(block, m_lpBuffer, m_nBufferSize);
        m_bAutoDelete = TRUE;
    }
    m_lpBuffer = block;
    m_nBufferSize = static_cast<DWORD>(size);
}

UINT CMemFile::Read(void* buffer, UINT count) {
    if (m_nPosition >= m_nFileSize) return 0;
    UINT n = std::min<DWORD>(count, m_nFileSize - m_nPosition);
    if (n) std::memcpy(buffer, m_lpBuffer + m_nPosition, n);
    m_nPosition += n;
    return n;
}

void CMemFile::Write(const void* buffer, UINT count) {
    if (count == 0) return;
    uint64_t end = static_cast<uint64_t>(m_nPosition) + count;
    if (end > 0xFFFFFFFFull) throw CMemoryException();
    if (end > m_nBufferSize) GrowFile(static_cast<DWORD>(end));
    if (m_nPosition > m_nFileSize) std::memset(m_lpBuffer + m_nFileSize, 0, m_nPosition - m_nFileSize);
    std::memcpy(m_lpBuffer + m_nPosition, buffer, count);
    m_nPosition = static_cast<DWORD>(end);
    m_nFileSize = std::max(m_nFileSize, m_nPosition);
}

LONG CMemFile::Seek(LONG offset, UINT from) {
    int64_t base = from == begin ? 0 : from == current ? m_nPosition : m_nFileSize;
    int64_t pos = base + offset;
    if (pos < 0) throw CFileException(CFileException::badSeek, static_cast<LONG>(ERROR_NEGATIVE_SEEK));
    if (pos > 0x7FFFFFFF) throw CFileException(CFileException::badSeek, static_cast<LONG>(ERROR_INVALID_PARAMETER));
    m_nPosition = static_cast<DWORD>(pos);
    return static_cast<LONG>(pos);
}

void CMemFile::SetLength(DWORD newLength) {
    if (newLength > m_nBufferSize) GrowFile(newLength);
    if (newLength > m_nFileSize) std::memset(m_lpBuffer + m_nFileSize, 0, newLength - m_nFileSize);
    m_nFileSize = newLength;
    if (m_nPosition > newLength) m_nPosition = newLength;
}

void CMemFile::LockRange(DWORD, DWORD) { throw CNotSupportedException(); }
void CMemFile::UnlockRange(DWORD, DWORD) { throw CNotSupportedException(); }

void CMemFile::Close() {
    if (m_bAutoDelete && m_lpBuffer) std::free(m_lpBuffer);
    m_lpBuffer = nullptr;
    m_nBufferSize = m_nFileSize = m_nPosition = 0;
    m_bAutoDelete = TRUE;
}
