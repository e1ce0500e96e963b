// Movable and fixed blocks over the win32 layer's global memory, and the test
// switch that makes the nth allocation fail.
#include <atomic>
#include <cstring>

#include "outside/weft/weft.h"
#include "weft_internal.h"
#include "win32/user.h"

namespace {

// Hands out zeroed blocks, as movable handles or fixed pointers, and passes new blocks and growing
// resizes through one counter that can refuse them. WeftFailAllocation arms the switch and
// restarts the count; AllocationAllowed numbers the requests from 1, and its callers turn a
// refusal into nullptr or FALSE before they reach the heap. The state is process-wide, so a switch
// left on affects later callers too.
std::atomic<long> g_failAt{0};  // 0: off
std::atomic<bool> g_failSticky{false};
std::atomic<long> g_counted{0};

}  // namespace

void WeftFailAllocation(long nth, bool sticky) {
    g_failSticky = sticky;
    g_counted = 0;
    g_failAt = nth > 0 ? nth : 0;
}

long WeftCountedAllocations() { return g_counted; }

bool weft::detail::AllocationAllowed() {
    long n = ++g_counted;
    long at = g_failAt;
    if (at == 0) return true;
    // With at = 3, a one-shot switch refuses request 3 alone; a sticky one allows 1 and 2 and
    // refuses from 3 on.
    return g_failSticky ? n < at : n != at;
}

HGLOBAL WeftNewHandle(long size) {
    if (size < 0 || !weft::detail::AllocationAllowed()) return nullptr;
    return GlobalAlloc(GHND, static_cast<SIZE_T>(size));
}

BOOL WeftSetHandleSize(HGLOBAL handle, long size) {
    if (!handle || size < 0) return FALSE;
    long before = WeftGetHandleSize(handle);
    // Only growth asks the switch, so shrinking or keeping the size neither fails by injection nor
    // moves the count.
    if (size > before && !weft::detail::AllocationAllowed()) return FALSE;
    return GlobalReAlloc(handle, static_cast<SIZE_T>(size), GMEM_MOVEABLE | GMEM_ZEROINIT) != nullptr;
}

void* WeftLockHandle(HGLOBAL handle) { return handle ? GlobalLock(handle) : nullptr; }
long WeftGetHandleSize(HGLOBAL handle) { return handle ? static_cast<long>(GlobalSize(handle)) : 0; }

HGLOBAL WeftDuplicateHandle(HGLOBAL handle) {
    if (!handle) return nullptr;
    long size = WeftGetHandleSize(handle);
    // Counts as one allocation, since WeftNewHandle asks the switch.
    HGLOBAL copy = WeftNewHandle(size);
    if (!copy) return nullptr;
    const void* from = GlobalLock(handle);
    void* to = GlobalLock(copy);
    if (from && to && size > 0) std::memcpy(to, from, static_cast<size_t>(size));
    (void)GlobalUnlock(copy);  // an unlock answers the lock count, not a failure
    (void)GlobalUnlock(handle);
    return copy;
}

void WeftDisposeHandle(HGLOBAL handle) { (void)GlobalFree(handle); }  // a freed block has nothing to report
void WeftDisposeIfHandle(HGLOBAL handle) {
    if (handle) WeftDisposeHandle(handle);
}
void* WeftNewPointer(long size) {
    if (size < 0 || !weft::detail::AllocationAllowed()) return nullptr;
    return GlobalAlloc(GPTR, static_cast<SIZE_T>(size == 0 ? 1 : size));
}
void WeftDisposePointer(void* pointer) {
    if (pointer) (void)GlobalFree(static_cast<HGLOBAL>(pointer));  // as WeftDisposeHandle
}
