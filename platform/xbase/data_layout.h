#pragma once
// Byte layout of the .dbf header and the lock-byte scheme, shared by the data
// file's parts.
#include <cstdint>

namespace xbase::detail {

constexpr int kHeaderFixed = 32;  // bytes before the first field descriptor
constexpr int kDescriptorSize = 32;
constexpr uint8_t kHeaderEnd = 0x0D;  // ends the descriptor array
constexpr uint8_t kEofByte = 0x1A;    // optional byte after the last record
constexpr uint8_t kVersionNoMemo = 0x03;
constexpr uint8_t kCodePage1252 = 0x03;  // code page mark: Windows ANSI
constexpr int kMaxFields = 255;
constexpr int kMaxWidth = 65500;
constexpr int kMaxCharLength = 254;
constexpr int kMaxNumLength = 20;

// Lock bytes, counted down from a fixed top as in FoxPro-style locking:
// record n is the byte kLockTop - n; the append (header) lock is the byte
// kLockTop itself ("record 0"); the file lock covers kFileLockLength bytes
// ending at kLockTop, so it meets every record lock and the append lock.
constexpr uint64_t kLockTop = 0x7FFFFFFEull;
constexpr uint64_t kFileLockLength = 0x07FFFFFFull;
constexpr uint64_t kFileLockStart = kLockTop + 1 - kFileLockLength;
constexpr int32_t kMaxLockableRecord = static_cast<int32_t>(kFileLockLength - 1);

inline uint64_t LockByteOf(int32_t recno) { return kLockTop - static_cast<uint64_t>(recno); }

// FoxPro-compatible tools lock a table without a structural index flag (as
// ours are) at another place: the header at kFoxLockBase, a record at
// kFoxLockBase plus its offset in the file, the whole file as every such
// byte. Each lock of ours is taken there too, so that theirs and ours meet;
// records whose byte there would reach the top-down range (files near a
// gigabyte, past what that scheme addresses) have only their top-down byte.
constexpr uint64_t kFoxLockBase = 0x40000000ull;
// The file lock covers both ranges as one: from kFoxLockBase to kLockTop.
constexpr uint64_t kWholeLockStart = kFoxLockBase;

inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The date of last update as the header keeps it: year within the century, month, day.
void TodayBytes(uint8_t out[3]);

}  // namespace xbase::detail
