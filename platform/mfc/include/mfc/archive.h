#pragma once
// The framework archive: a buffered byte stream over a CFile in one direction.
// Byte forms (observable in files):
//   integers        least significant byte first, at their own width;
//   text            length < 255: 1 byte; < 0xFFFF: 0xFF + 16-bit length;
//                   otherwise 0xFF, 0xFFFF and a 32-bit length; then the bytes;
//   element count   < 0xFFFF: 16 bits; otherwise 0xFFFF and a 32-bit count.
// Loading past the end of the data throws CArchiveException(endOfFile).
#include <cstdint>
#include <vector>

#include "mfc/afx_types.h"
#include "mfc/cstring.h"
#include "mfc/exceptions.h"
#include "mfc/file.h"

class CArchive {
public:
    enum Mode : UINT { store = 0, load = 1, bNoFlushOnDelete = 2 };

    CArchive(CFile* file, UINT mode, int bufferSize = 4096);
    // A storing archive still open is flushed here unless bNoFlushOnDelete was
    // given; a failure at that point is swallowed (call Close to see it).
    ~CArchive();
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    BOOL IsLoading() const { return (m_nMode & load) != 0; }
    BOOL IsStoring() const { return (m_nMode & load) == 0; }
    CFile* GetFile() const { return m_pFile; }

    // Raw bytes. Read answers how many bytes it could read (fewer at the end).
    UINT Read(void* buffer, UINT count);
    void Write(const void* buffer, UINT count);

    // Writes buffered bytes to the file (storing) / drops read-ahead (loading).
    void Flush();
    // Flushes and detaches from the file (which stays open).
    void Close();
    // Detaches without flushing.
    void Abort();

    void WriteCount(DWORD count);
    DWORD ReadCount();

    CArchive& operator<<(BYTE v) { return WriteLE(v, 1); }
    CArchive& operator<<(char v) { return WriteLE(static_cast<uint8_t>(v), 1); }
    CArchive& operator<<(signed char v) { return WriteLE(static_cast<uint8_t>(v), 1); }
    CArchive& operator<<(WORD v) { return WriteLE(v, 2); }
    CArchive& operator<<(short v) { return WriteLE(static_cast<uint16_t>(v), 2); }
    CArchive& operator<<(int v) { return WriteLE(static_cast<uint32_t>(v), 4); }
    CArchive& operator<<(unsigned v) { return WriteLE(v, 4); }
    CArchive& operator<<(int64_t v) = delete;  // no 64-bit integers in archives
    CArchive& operator<<(uint64_t v) = delete;
    CArchive& operator<<(float v);
    CArchive& operator<<(double v);
    CArchive& operator<<(const CString& text);
    CArchive& operator<<(const char* text) = delete;  // write a CString

    CArchive& operator>>(BYTE& v);
    CArchive& operator>>(char& v);
    CArchive& operator>>(signed char& v);
    CArchive& operator>>(WORD& v);
    CArchive& operator>>(short& v);
    CArchive& operator>>(int& v);
    CArchive& operator>>(unsigned& v);
    CArchive& operator>>(float& v);
    CArchive& operator>>(double& v);
    CArchive& operator>>(CString& text);

private:
    CArchive& WriteLE(uint64_t v, int width);
    uint64_t ReadLE(int width);
    void ReadExact(void* buffer, UINT count);  // throws endOfFile when short
    void CheckLoading() const;
    void CheckStoring() const;
    void FillBuffer(UINT need);

    CFile* m_pFile;
    UINT m_nMode;
    std::vector<BYTE> m_buffer;
    size_t m_nCur = 0;  // next byte in the buffer
    size_t m_nMax = 0;  // bytes held (loading) / in use (storing)
    bool m_bEndOfFile = false;
};
