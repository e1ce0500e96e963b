/*
 * Moves bytes between memory and a toolkit file through one buffer. Write gathers bytes and passes
 * on a full buffer in one call, so the last Write must be followed by Flush, or the tail stays in
 * memory. StartReading must come before Read, Skip and Peek: it sets the count of bytes left,
 * against which they check a length before they touch the buffer. Fill then brings in what Read
 * and Peek need.
 */
#include "native_file.h"

#include <algorithm>
#include <cstring>

#include "outside/weft/weft.h"

namespace penmark_engine {

bool CNativeFile::Write(const void* data, long length) {
    if (m_failed || length < 0) return false;
    if (m_buffer.empty()) m_buffer.resize(kBufferSize);
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (length > 0) {
        // A full buffer is flushed only when more bytes come, so after exactly 65536 bytes nothing
        // has reached the file.
        if (m_used == kBufferSize && !Flush()) return false;
        long piece = std::min(length, kBufferSize - m_used);
        std::memcpy(m_buffer.data() + m_used, bytes, static_cast<size_t>(piece));
        m_used += piece;
        bytes += piece;
        length -= piece;
    }
    return true;
}

bool CNativeFile::Flush() {
    if (m_failed) return false;
    if (m_used == 0) return true;
    long written = WeftWriteFile(m_file, m_buffer.data(), m_used);
    // A short write is a full disk: the file would be cut without a word.
    if (written != m_used) {
        m_failed = true;
        return false;
    }
    m_used = 0;
    return true;
}

bool CNativeFile::StartReading() {
    long here = WeftSetFilePos(m_file, WEFT_FROM_CURRENT, 0);
    long end = WeftSetFilePos(m_file, WEFT_FROM_END, 0);
    if (here < 0 || end < 0 || WeftSetFilePos(m_file, WEFT_FROM_START, here) != here) return false;
    m_buffer.resize(kBufferSize);
    m_used = m_at = 0;
    m_remaining = end >= here ? end - here : 0;
    return true;
}

bool CNativeFile::Fill(long wanted) {
    // Keeps the unread bytes and tops the buffer up behind them.
    long unread = m_used - m_at;
    if (unread >= wanted) return true;
    // Moving the unread bytes to the front leaves room for `wanted`, which the callers keep within
    // kBufferSize.
    if (m_at > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_at, static_cast<size_t>(unread));
        m_used = unread;
        m_at = 0;
    }
    while (m_used < wanted) {
        long got = WeftReadFile(m_file, m_buffer.data() + m_used, kBufferSize - m_used);
        if (got <= 0) return false;
        m_used += got;
    }
    return true;
}

bool CNativeFile::Read(void* data, long length) {
    if (length < 0 || length > m_remaining) return false;
    auto* out = static_cast<unsigned char*>(data);
    while (length > 0) {
        long piece = std::min(length, kBufferSize);
        if (!Fill(piece)) return false;
        std::memcpy(out, m_buffer.data() + m_at, static_cast<size_t>(piece));
        m_at += piece;
        m_remaining -= piece;
        out += piece;
        length -= piece;
    }
    return true;
}

bool CNativeFile::Skip(long length) {
    if (length < 0 || length > m_remaining) return false;
    // The file's own position is already past the buffered bytes, so only the rest is sought: with
    // 100 buffered and 250 to skip, the file moves by 150.
    long buffered = std::min(length, m_used - m_at);
    m_at += buffered;
    m_remaining -= buffered;
    length -= buffered;
    if (length == 0) return true;
    if (WeftSetFilePos(m_file, WEFT_FROM_CURRENT, length) < 0) return false;
    m_used = m_at = 0;
    m_remaining -= length;
    return true;
}

bool CNativeFile::Peek(void* data, long length) {
    if (length < 0 || length > m_remaining || length > kBufferSize) return false;
    if (!Fill(length)) return false;
    std::memcpy(data, m_buffer.data() + m_at, static_cast<size_t>(length));
    return true;
}

}  // namespace penmark_engine
