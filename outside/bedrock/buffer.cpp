#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "outside/bedrock/bedrock.h"

CBedrockBuffer& CBedrockBuffer::operator=(const CBedrockBuffer& other) {
    if (this != &other) SetData(other.GetData(), other.GetLength());
    return *this;
}

CBedrockBuffer::~CBedrockBuffer() { std::free(data_); }

void CBedrockBuffer::Reserve(UINT size) {
    // One byte more than asked for the zero that follows the contents.
    if (data_ && size <= capacity_) return;
    uint64_t room = std::max<uint64_t>(size, static_cast<uint64_t>(capacity_) + capacity_ / 2);
    if (room + 1 > 0xFFFFFFFFull) room = 0xFFFFFFFEull;
    if (room < size) throw std::bad_alloc();
    BYTE* block = static_cast<BYTE*>(std::realloc(data_, static_cast<size_t>(room) + 1));
    if (!block) throw std::bad_alloc();
    data_ = block;
    capacity_ = static_cast<UINT>(room);
}

void CBedrockBuffer::SetData(const void* data, UINT length) {
    if (length == 0) {
        SetLength(0);
        return;
    }
    if (data_ && data >= data_ && static_cast<const BYTE*>(data) < data_ + capacity_) {
        // A piece of our own bytes: move it to the front.
        std::memmove(data_, data, length);
    } else {
        Reserve(length);
        std::memcpy(data_, data, length);
    }
    length_ = length;
    data_[length_] = 0;
}

void CBedrockBuffer::SetLength(UINT length) {
    if (length == 0) {
        std::free(data_);
        data_ = nullptr;
        length_ = capacity_ = 0;
        return;
    }
    Reserve(length);
    if (length > length_) std::memset(data_ + length_, 0, length - length_);
    length_ = length;
    data_[length_] = 0;
}

void CBedrockBuffer::SetSize(UINT size) {
    if (size == 0) {
        SetLength(0);
        return;
    }
    if (size > capacity_) {
        BYTE* block = static_cast<BYTE*>(std::realloc(data_, static_cast<size_t>(size) + 1));
        if (!block) throw std::bad_alloc();
        if (!data_) block[0] = 0;
        data_ = block;
        capacity_ = size;
    }
    if (length_ > size) length_ = size;
    data_[length_] = 0;
}

void CBedrockBuffer::Truncate(UINT length) {
    if (length < length_) {
        length_ = length;
        data_[length_] = 0;
    }
}

void CBedrockBuffer::Append(const void* data, UINT length) {
    if (length == 0) return;
    uint64_t total = static_cast<uint64_t>(length_) + length;
    if (total >= 0xFFFFFFFFull) throw std::bad_alloc();
    if (data_ && data >= data_ && static_cast<const BYTE*>(data) < data_ + capacity_) {
        // Appending a piece of ourselves: copy it out before the block moves.
        std::string copy(static_cast<const char*>(data), length);
        Reserve(static_cast<UINT>(total));
        std::memcpy(data_ + length_, copy.data(), length);
    } else {
        Reserve(static_cast<UINT>(total));
        std::memcpy(data_ + length_, data, length);
    }
    length_ = static_cast<UINT>(total);
    data_[length_] = 0;
}

CBedrockBuffer& CBedrockBuffer::operator+=(const char* text) {
    if (text) Append(text, static_cast<UINT>(std::strlen(text)));
    return *this;
}

void CBedrockBuffer::AppendChar(char ch) { Append(&ch, 1); }

void CBedrockBuffer::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << static_cast<DWORD>(length_);
        if (length_) ar.Write(data_, length_);
    } else {
        DWORD n = 0;
        ar >> n;
        // Read in pieces so a damaged length fails at the end of the data
        // instead of asking for a huge block up front.
        SetLength(0);
        BYTE chunk[4096];
        while (n > 0) {
            UINT take = std::min<DWORD>(n, sizeof chunk);
            if (ar.Read(chunk, take) != take) throw CArchiveException(CArchiveException::endOfFile);
            Append(chunk, take);
            n -= take;
        }
    }
}

CBedrockMemFile::CBedrockMemFile(const CBedrockBuffer& buffer)
    : CMemFile(const_cast<BYTE*>(buffer.GetData()), buffer.GetLength(), 0) {}

void CBedrockMemFile::Write(const void*, UINT) {
    throw CFileException(CFileException::accessDenied, static_cast<LONG>(ERROR_ACCESS_DENIED));
}

void CBedrockMemFile::SetLength(DWORD) {
    throw CFileException(CFileException::accessDenied, static_cast<LONG>(ERROR_ACCESS_DENIED));
}
