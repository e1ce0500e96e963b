#pragma once
// What the message fuzz targets deliver a rebuilt message to: a window
// procedure that trusts its message as every real one does (reads a text to
// its NUL, fills a buffer of wParam bytes, takes DDE memory and frees it), so
// that a value rebuilt wrongly shows as a bad access under the sanitizers.
#include <cstdlib>
#include <cstring>

#include "win32/dde.h"
#include "win32/user.h"
#include "win32/windows.h"

namespace win32_fuzz {

// Reads a DDE block whole and frees it, as its receiver must.
inline void TakeBlock(HGLOBAL block) {
    if (!block) return;
    const SIZE_T size = GlobalSize(block);
    const auto* p = static_cast<const unsigned char*>(GlobalLock(block));
    if (size && !p) std::abort();
    volatile unsigned sum = 0;
    for (SIZE_T i = 0; i < size; ++i) sum = sum + p[i];
    GlobalUnlock(block);
    GlobalFree(block);
}

inline LRESULT TrustingProc(HWND, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_SETTEXT:
        case WM_WININICHANGE: return lparam ? static_cast<LRESULT>(std::strlen(reinterpret_cast<LPCSTR>(lparam))) : 0;
        case WM_GETTEXT: {
            if (wparam == 0) return 0;
            char* out = reinterpret_cast<char*>(lparam);
            std::memset(out, 'w', wparam);
            out[wparam - 1] = '\0';
            return static_cast<LRESULT>(wparam - 1);
        }
        case WM_CREATE: {
            // A creation structure: the first field read as a real one would be.
            volatile auto first = *reinterpret_cast<const uintptr_t*>(lparam);
            (void)first;
            return 0;
        }
        case WM_TIMER:
            if (lparam) reinterpret_cast<TIMERPROC>(lparam)(nullptr, message, wparam, 0);
            return 0;
        case WM_DDE_EXECUTE: TakeBlock(reinterpret_cast<HGLOBAL>(lparam)); return 0;
        case WM_DDE_ACK:
        case WM_DDE_DATA:
        case WM_DDE_POKE:
        case WM_DDE_ADVISE: {
            UINT_PTR low = 0, high = 0;
            if (!UnpackDDElParam(message, lparam, &low, &high)) return 0;
            FreeDDElParam(message, lparam);
            TakeBlock(reinterpret_cast<HGLOBAL>(message == WM_DDE_ACK ? high : low));
            return 0;
        }
        default: return 0;
    }
}

}  // namespace win32_fuzz
