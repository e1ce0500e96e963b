// The write-fault hook for tests.
#include <atomic>
#include <mutex>

#include "internal.h"
#include "win32/fault_injection.h"

namespace {
std::atomic<bool> g_active{false};
std::mutex g_mutex;
win32::WriteFault g_fault;
uint64_t g_counted = 0;

bool SuffixMatches(const std::string& path) {
    const std::string& s = g_fault.path_suffix;
    return s.empty() || (path.size() >= s.size() && path.compare(path.size() - s.size(), s.size(), s) == 0);
}
}  // namespace

namespace win32 {

void InjectWriteFault(const WriteFault& fault) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_fault = fault;
    g_counted = 0;
    g_active = fault.nth != 0;
}

void ClearWriteFault() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_fault = WriteFault();
    g_counted = 0;
    g_active = false;
}

uint64_t CountedWrites() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_counted;
}

namespace detail {

WriteFaultAction WriteFaultHits(const std::string& native_path) {
    if (!g_active.load(std::memory_order_relaxed)) return WriteFaultAction::kNone;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_fault.nth == 0 || !SuffixMatches(native_path)) return WriteFaultAction::kNone;
    ++g_counted;
    if (g_counted == g_fault.nth && g_fault.action == WriteFault::Action::kKill) return WriteFaultAction::kKill;
    if (g_counted == g_fault.nth && g_fault.action == WriteFault::Action::kKillTorn) return WriteFaultAction::kKillTorn;
    if (g_fault.action == WriteFault::Action::kFail &&
        (g_counted == g_fault.nth || (g_fault.sticky && g_counted > g_fault.nth))) {
        SetLastError(g_fault.error);
        return WriteFaultAction::kFail;
    }
    return WriteFaultAction::kNone;
}

bool ExtendFaultHits(const std::string& native_path) {
    if (!g_active.load(std::memory_order_relaxed)) return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_fault.nth == 0 || !g_fault.sticky || g_fault.action != WriteFault::Action::kFail ||
        !SuffixMatches(native_path))
        return false;
    if (g_counted >= g_fault.nth) {
        SetLastError(g_fault.error);
        return true;
    }
    return false;
}

}  // namespace detail
}  // namespace win32
