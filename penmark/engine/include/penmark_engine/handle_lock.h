#pragma once
// A Weft block locked for one scope, seen as an array of T.
#include <cstddef>

#include "outside/weft/weft.h"
#include "win32/user.h"

template <class T>
class CHandleLock {
public:
    explicit CHandleLock(HGLOBAL handle)
        : m_handle(handle), m_pData(handle ? static_cast<T*>(WeftLockHandle(handle)) : nullptr) {}
    ~CHandleLock() {
        if (m_pData) (void)GlobalUnlock(m_handle);
    }
    CHandleLock(const CHandleLock&) = delete;
    CHandleLock& operator=(const CHandleLock&) = delete;
    T* Get() const { return m_pData; }
    T* operator->() const { return m_pData; }
    T& operator[](std::ptrdiff_t i) const { return m_pData[i]; }
    explicit operator bool() const { return m_pData != nullptr; }

private:
    HGLOBAL m_handle;
    T* m_pData;
};

// Makes `handle` hold at least `bytes` (never shrinks); the block must be
// unlocked. FALSE, with the block as it was, when memory runs out.
inline BOOL EnsureHandleSize(HGLOBAL handle, long bytes) {
    if (WeftGetHandleSize(handle) >= bytes) return TRUE;
    return WeftSetHandleSize(handle, bytes);
}

// The same for an array that keeps growing by a little: half as much room
// again, so that a run of small additions does not copy it each time.
inline BOOL GrowHandleSize(HGLOBAL handle, long bytes) {
    long size = WeftGetHandleSize(handle);
    if (size >= bytes) return TRUE;
    long roomy = size + size / 2;
    if (roomy > bytes && WeftSetHandleSize(handle, roomy)) return TRUE;
    return WeftSetHandleSize(handle, bytes);
}
