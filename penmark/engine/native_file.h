#pragma once
// A toolkit file read or written through a buffer: a document is hundreds of
// thousands of small fields, and one toolkit call per field would be as many
// system calls.
#include <cstdint>
#include <vector>

namespace penmark_engine {

class CNativeFile {
public:
    static constexpr long kBufferSize = 64 * 1024;

    explicit CNativeFile(int file) : m_file(file) {}
    CNativeFile(const CNativeFile&) = delete;
    CNativeFile& operator=(const CNativeFile&) = delete;

    // ---- writing: bytes collect in the buffer; a failed toolkit write, or
    // one that wrote less than asked (a full disk), fails every later call.
    bool Write(const void* data, long length);
    bool Flush();

    // ---- reading: from the current position of the file to its end.
    // Measures the file first; false when it cannot be measured.
    bool StartReading();
    // False, with nothing copied, when fewer than `length` bytes are left.
    bool Read(void* data, long length);
    bool Skip(long length);
    // Bytes left between the read position and the file's end.
    int64_t Remaining() const { return m_remaining; }
    // The next `length` bytes without moving past them; false when the file
    // holds fewer.
    bool Peek(void* data, long length);

private:
    bool Fill(long wanted);

    int m_file;
    std::vector<unsigned char> m_buffer;
    long m_used = 0;  // writing: bytes waiting; reading: bytes in the buffer
    long m_at = 0;    // reading: the next byte in the buffer
    bool m_failed = false;
    int64_t m_remaining = 0;  // reading: buffered and unread bytes together
};

}  // namespace penmark_engine
