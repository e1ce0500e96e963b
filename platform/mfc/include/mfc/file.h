#pragma once
// The framework's files: CFile over the win32 layer's file handles (so share
// modes and byte-range locks behave as the driver expects between processes),
// and CMemFile over a block of memory.
#include <cstdint>

#include "mfc/afx_types.h"
#include "mfc/cstring.h"
#include "mfc/exceptions.h"
#include "mfc/object.h"

class CFile : public CObject {
    DECLARE_DYNAMIC(CFile)
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
    };
    enum SeekPosition : UINT { begin = 0x0, current = 0x1, end = 0x2 };

    static const HANDLE hFileNull;

    CFile();
    explicit CFile(HANDLE file);                  // wraps an open handle; not closed by us
    CFile(const char* fileName, UINT openFlags);  // throws CFileException
    ~CFile() override;                            // closes an open file; never throws
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // FALSE on failure, with the cause and last-error code in *error when given.
    virtual BOOL Open(const char* fileName, UINT openFlags, CFileException* error = nullptr);

    // Reading and writing throw CFileException on a system failure.
    virtual UINT Read(void* buffer, UINT count);
    virtual void Write(const void* buffer, UINT count);
    virtual LONG Seek(LONG offset, UINT from);
    void SeekToBegin() { Seek(0, begin); }
    DWORD SeekToEnd() { return static_cast<DWORD>(Seek(0, end)); }
    virtual DWORD GetPosition() const;
    virtual DWORD GetLength() const;
    virtual void SetLength(DWORD newLength);
    virtual void LockRange(DWORD position, DWORD count);
    virtual void UnlockRange(DWORD position, DWORD count);
    virtual void Flush();
    virtual void Close();  // throws on failure
    virtual void Abort();  // closes, ignoring failures

    BOOL IsOpen() const { return m_hFile != hFileNull; }
    const CString& GetFilePath() const { return m_strFileName; }
    CString GetFileName() const;

    HANDLE m_hFile;

protected:
    BOOL m_bCloseOnDelete;
    CString m_strFileName;

    [[noreturn]] void ThrowLastError() const;
};

class CMemFile : public CFile {
    DECLARE_DYNAMIC(CMemFile)
public:
    // A growing file in memory of its own (grown `growBytes` at a time).
    explicit CMemFile(UINT growBytes = 1024);
    // A file over the caller's bytes; growBytes 0 means it cannot grow, and a
    // write past its end throws CMemoryException.
    CMemFile(BYTE* buffer, UINT size, UINT growBytes = 0);
    ~CMemFile() override;

    void Attach(BYTE* buffer, UINT size, UINT growBytes = 0);
    // Hands out the bytes (owned by the caller only when the file allocated them:
    // free with CMemFile::Free) and leaves the file empty.
    BYTE* Detach();
    static void Free(BYTE* block);

    BOOL Open(const char*, UINT, CFileException* error = nullptr) override;  // not supported
    UINT Read(void* buffer, UINT count) override;
    void Write(const void* buffer, UINT count) override;
    LONG Seek(LONG offset, UINT from) override;
    DWORD GetPosition() const override { return m_nPosition; }
    DWORD GetLength() const override { return m_nFileSize; }
    void SetLength(DWORD newLength) override;
    void LockRange(DWORD, DWORD) override;    // not supported
    void UnlockRange(DWORD, DWORD) override;  // not supported
    void Flush() override {}
    void Close() override;
    void Abort() override { Close(); }

    const BYTE* GetData() const { return m_lpBuffer; }

protected:
    void GrowFile(DWORD newLength);

    UINT m_nGrowBytes;
    DWORD m_nPosition;
    DWORD m_nBufferSize;
    DWORD m_nFileSize;
    BYTE* m_lpBuffer;
    BOOL m_bAutoDelete;
};
