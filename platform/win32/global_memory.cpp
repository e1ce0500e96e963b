// Global memory blocks: fixed ones are their address, moveable ones a handle.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "internal.h"
#include "win32/user.h"

namespace {

struct Block {
    void* data = nullptr;
    SIZE_T size = 0;
    bool moveable = false;
    unsigned locks = 0;
};

std::mutex g_mutex;
// By handle (a fixed block's is its address), hashed: a document holds a block per 2 KB of text. Blocks not freed live
// to the end of the process, as on Windows, so the table is never destroyed: a block in use by a static object stays
// reachable until the process ends.
std::unordered_map<HGLOBAL, Block*>& g_blocks = *new std::unordered_map<HGLOBAL, Block*>;

Block* Find(HGLOBAL h) {
    auto it = g_blocks.find(h);
    return it == g_blocks.end() ? nullptr : it->second;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    auto* b = new Block;
    b->size = bytes;
    b->moveable = (flags & GMEM_MOVEABLE) != 0;
    b->data = (flags & GMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
    if (!b->data) {
        delete b;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HGLOBAL h = b->moveable ? static_cast<HGLOBAL>(b) : b->data;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_blocks[h] = b;
    return h;
}

LPVOID GlobalLock(HGLOBAL memory) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Block* b = Find(memory);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (b->moveable) ++b->locks;
    return b->data;
}

BOOL GlobalUnlock(HGLOBAL memory) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Block* b = Find(memory);
    if (!b) return win32::detail::Fail(ERROR_INVALID_HANDLE);
    if (b->locks > 0) --b->locks;
    if (b->locks == 0) {
        SetLastError(ERROR_SUCCESS);
        return FALSE;
    }
    return TRUE;
}

SIZE_T GlobalSize(HGLOBAL memory) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Block* b = Find(memory);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return b->size;
}

HGLOBAL GlobalFree(HGLOBAL memory) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Block* b = Find(memory);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return memory;
    }
    g_blocks.erase(memory);
    std::free(b->data);
    delete b;
    return nullptr;
}

HGLOBAL GlobalReAlloc(HGLOBAL memory, SIZE_T bytes, UINT flags) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Block* b = Find(memory);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!b->moveable || b->locks > 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    void* data = std::realloc(b->data, bytes ? bytes : 1);
    if (!data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if ((flags & GMEM_ZEROINIT) && bytes > b->size) std::memset(static_cast<char*>(data) + b->size, 0, bytes - b->size);
    b->data = data;
    b->size = bytes;
    return memory;
}

UINT GlobalFlags(HGLOBAL memory) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Block* b = Find(memory);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return GMEM_INVALID_HANDLE;
    }
    return std::min(b->locks, 0xFFu);
}
