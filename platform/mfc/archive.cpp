/*
 * Moves typed values between memory and a CFile through one buffer, with every number in
 * little-endian order. The operators go through WriteLE and ReadLE to Write and ReadExact, which
 * touch the file only when the buffer is full or empty. When storing, the bytes up to m_nMax wait
 * to be written; when loading, those from m_nCur to m_nMax are still unread. A null m_pFile marks
 * a closed archive, which reading and writing refuse. Call Close after storing, because the
 * destructor swallows a failed write.
 */
#include "mfc/archive.h"

#include <algorithm>
#include <cstring>

CArchive::CArchive(CFile* file, UINT mode, int bufferSize) : m_pFile(file), m_nMode(mode) {
    if (!file) throw CArchiveException(CArchiveException::generic);
    // The minimum also covers zero and negative sizes; with an empty buffer Write could never
    // advance.
    m_buffer.resize(static_cast<size_t>(std::max(bufferSize, 128)));
}

CArchive::~CArchive() {
    // After Close or Abort the file pointer is null, so nothing is written twice or against the
    // caller's wish.
    if (m_pFile && IsStoring() && !(m_nMode & bNoFlushOnDelete)) {
        try {
            Flush();
        } catch (...) {
            // A destructor cannot report; Close is the place to see the failure.
        }
    }
    m_pFile = nullptr;
}

void CArchive::CheckLoading() const {
    if (!m_pFile) throw CArchiveException(CArchiveException::generic);
    if (!IsLoading()) throw CArchiveException(CArchiveException::writeOnly);
}

void CArchive::CheckStoring() const {
    if (!m_pFile) throw CArchiveException(CArchiveException::generic);
    if (!IsStoring()) throw CArchiveException(CArchiveException::readOnly);
}

void CArchive::Flush() {
    if (!m_pFile) return;
    if (IsStoring()) {
        if (m_nMax > 0) {
            m_pFile->Write(m_buffer.data(), static_cast<UINT>(m_nMax));
            m_nMax = 0;
        }
        m_pFile->Flush();
    } else {
        // Give unread bytes back so the file stands just after what was consumed.
        size_t unread = m_nMax - m_nCur;
        // With 100 bytes buffered and 30 consumed, the file moves back by 70.
        if (unread > 0) m_pFile->Seek(-static_cast<LONG>(unread), CFile::current);
        m_nCur = m_nMax = 0;
        m_bEndOfFile = false;
    }
}

void CArchive::Close() {
    if (!m_pFile) return;
    // When loading, nothing is given back here: the file stays behind the buffered bytes unless
    // Flush was called first.
    if (IsStoring()) Flush();
    m_pFile = nullptr;
}

// Pending bytes are dropped, and the destructor finds no file to flush to.
void CArchive::Abort() { m_pFile = nullptr; }

void CArchive::FillBuffer(UINT need) {
    // Keep the unread bytes at the front, then read more behind them.
    size_t unread = m_nMax - m_nCur;
    if (m_nCur > 0) {
        // The two ranges can overlap, which memcpy does not allow.
        std::memmove(m_buffer.data(), m_buffer.data() + m_nCur, unread);
        m_nCur = 0;
        m_nMax = unread;
    }
    if (m_buffer.size() < need) m_buffer.resize(need);
    // A read may deliver less than asked, so only zero bytes count as the end. The mark stays
    // until Flush clears it.
    while (m_nMax < need && !m_bEndOfFile) {
        UINT got = m_pFile->Read(m_buffer.data() + m_nMax, static_cast<UINT>(m_buffer.size() - m_nMax));
        if (got == 0) m_bEndOfFile = true;
        m_nMax += got;
    }
}

// Returns fewer bytes than asked at the end of the file; callers that need all of them use
// ReadExact.
UINT CArchive::Read(void* buffer, UINT count) {
    CheckLoading();
    BYTE* out = static_cast<BYTE*>(buffer);
    UINT done = 0;
    while (done < count) {
        if (m_nCur == m_nMax) {
            if (m_bEndOfFile) break;
            FillBuffer(1);
            if (m_nCur == m_nMax) break;
        }
        size_t take = std::min<size_t>(count - done, m_nMax - m_nCur);
        std::memcpy(out + done, m_buffer.data() + m_nCur, take);
        m_nCur += take;
        done += static_cast<UINT>(take);
    }
    return done;
}

void CArchive::ReadExact(void* buffer, UINT count) {
    if (Read(buffer, count) != count) {
        throw CArchiveException(CArchiveException::endOfFile, m_pFile ? m_pFile->GetFilePath() : CString());
    }
}

void CArchive::Write(const void* buffer, UINT count) {
    CheckStoring();
    const BYTE* in = static_cast<const BYTE*>(buffer);
    while (count > 0) {
        // A full buffer is written only when more bytes follow, so the last ones always wait for
        // Flush.
        if (m_nMax == m_buffer.size()) {
            m_pFile->Write(m_buffer.data(), static_cast<UINT>(m_nMax));
            m_nMax = 0;
        }
        size_t take = std::min<size_t>(count, m_buffer.size() - m_nMax);
        std::memcpy(m_buffer.data() + m_nMax, in, take);
        m_nMax += take;
        in += take;
        count -= static_cast<UINT>(take);
    }
}

// The lowest byte goes first: 0x1234 with width 2 gives 34 12. The width may be at most 8.
CArchive& CArchive::WriteLE(uint64_t v, int width) {
    BYTE bytes[8];
    for (int i = 0; i < width; ++i) bytes[i] = static_cast<BYTE>(v >> (8 * i));
    Write(bytes, static_cast<UINT>(width));
    return *this;
}

uint64_t CArchive::ReadLE(int width) {
    BYTE bytes[8];
    ReadExact(bytes, static_cast<UINT>(width));
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) v |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    return v;
}

void CArchive::WriteCount(DWORD count) {
    // 0xFFFF is the mark for the long form, so a count of exactly 65535 must use it too.
    if (count < 0xFFFF) {
        WriteLE(count, 2);
    } else {
        WriteLE(0xFFFF, 2);
        WriteLE(count, 4);
    }
}

DWORD CArchive::ReadCount() {
    DWORD n = static_cast<DWORD>(ReadLE(2));
    if (n != 0xFFFF) return n;
    return static_cast<DWORD>(ReadLE(4));
}

CArchive& CArchive::operator<<(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return WriteLE(bits, 4);
}

CArchive& CArchive::operator<<(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    return WriteLE(bits, 8);
}

CArchive& CArchive::operator<<(const CString& text) {
    DWORD n = static_cast<DWORD>(text.GetLength());
    // A length of 254 is stored as FE, 255 as FF FF 00, and 65535 as FF, FF FF and then four
    // bytes. No terminator is written.
    if (n < 0xFF) {
        WriteLE(n, 1);
    } else if (n < 0xFFFF) {
        WriteLE(0xFF, 1);
        WriteLE(n, 2);
    } else {
        WriteLE(0xFF, 1);
        WriteLE(0xFFFF, 2);
        WriteLE(n, 4);
    }
    Write(static_cast<const char*>(text), n);
    return *this;
}

CArchive& CArchive::operator>>(BYTE& v) {
    v = static_cast<BYTE>(ReadLE(1));
    return *this;
}
CArchive& CArchive::operator>>(char& v) {
    v = static_cast<char>(ReadLE(1));
    return *this;
}
CArchive& CArchive::operator>>(signed char& v) {
    v = static_cast<signed char>(ReadLE(1));
    return *this;
}
CArchive& CArchive::operator>>(WORD& v) {
    v = static_cast<WORD>(ReadLE(2));
    return *this;
}
CArchive& CArchive::operator>>(short& v) {
    // Going through the unsigned type keeps the sign: FF FF becomes -1.
    v = static_cast<short>(static_cast<uint16_t>(ReadLE(2)));
    return *this;
}
CArchive& CArchive::operator>>(int& v) {
    v = static_cast<int>(static_cast<uint32_t>(ReadLE(4)));
    return *this;
}
CArchive& CArchive::operator>>(unsigned& v) {
    v = static_cast<unsigned>(ReadLE(4));
    return *this;
}

CArchive& CArchive::operator>>(float& v) {
    uint32_t bits = static_cast<uint32_t>(ReadLE(4));
    std::memcpy(&v, &bits, 4);
    return *this;
}

CArchive& CArchive::operator>>(double& v) {
    uint64_t bits = ReadLE(8);
    std::memcpy(&v, &bits, 8);
    return *this;
}

CArchive& CArchive::operator>>(CString& text) {
    DWORD n = static_cast<DWORD>(ReadLE(1));
    if (n == 0xFF) {
        n = static_cast<DWORD>(ReadLE(2));
        if (n == 0xFFFF) n = static_cast<DWORD>(ReadLE(4));
    }
    // Read in pieces so a damaged length cannot ask for a huge block up front.
    std::string s;
    BYTE chunk[4096];
    while (n > 0) {
        UINT take = std::min<DWORD>(n, sizeof chunk);
        ReadExact(chunk, take);
        s.append(reinterpret_cast<const char*>(chunk), take);
        n -= take;
    }
    // Assigned only after every piece has arrived; a short file throws before this and leaves the
    // caller's text alone.
    text = CString(s);
    return *this;
}
