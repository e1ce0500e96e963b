// File mappings: read-only views of a file through mmap(MAP_SHARED, PROT_READ),
// so that a view shows the page cache every handle writes through.
//
// A mapping opens the file once more for itself (through /proc/self/fd), a
// description of its own that carries no share claim and no lock: the views
// outlive the file handle, and closing that handle still ends its claim and
// locks, as on Win32.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal.h"
#include "win32/win32.h"

using namespace win32::detail;

namespace {

struct MappingObject {
    int fd = -1;
    uint64_t size = 0;
};

// Above the file handles' values and below the process handles'.
constexpr uintptr_t kMappingHandleBase = 0x20000000;
constexpr uintptr_t kMappingHandleStep = 4;
// Win32's allocation granularity: view offsets are multiples of it.
constexpr uint64_t kGranularity = 65536;

std::mutex g_mutex;
std::vector<std::unique_ptr<MappingObject>> g_mappings;  // slot -> object (null when free)
std::map<const void*, size_t> g_views;                   // base -> length

// The slot of a mapping handle value; false for any other value. Needs g_mutex.
bool MappingSlot(HANDLE h, size_t* slot) {
    const uintptr_t v = reinterpret_cast<uintptr_t>(h);
    if (v < kMappingHandleBase || (v - kMappingHandleBase) % kMappingHandleStep != 0) return false;
    *slot = (v - kMappingHandleBase) / kMappingHandleStep;
    return *slot < g_mappings.size() && g_mappings[*slot] != nullptr;
}

HANDLE FailNull(DWORD error) {
    SetLastError(error);
    return nullptr;
}

}  // namespace

namespace win32::detail {

bool CloseMappingHandle(HANDLE h) {
    std::unique_ptr<MappingObject> m;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        size_t slot = 0;
        if (!MappingSlot(h, &slot)) return false;
        m = std::move(g_mappings[slot]);
    }
    // The views made from it keep their pages: a mapping of a closed
    // descriptor stays.
    close(m->fd);
    return true;
}

}  // namespace win32::detail

HANDLE CreateFileMapping(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maximum_size_high,
                         DWORD maximum_size_low, LPCSTR name) {
    if (name != nullptr) return FailNull(ERROR_NOT_SUPPORTED);
    // Neither writable mappings nor mappings of the paging file are offered.
    if (protect != PAGE_READONLY || file == INVALID_HANDLE_VALUE) return FailNull(ERROR_INVALID_PARAMETER);
    const int fd = FileDescriptor(file);
    if (fd < 0) return FailNull(ERROR_INVALID_HANDLE);
    if (!FileReadable(file)) return FailNull(ERROR_ACCESS_DENIED);
    struct stat st;
    if (fstat(fd, &st) != 0) {
        FailErrno(errno);
        return nullptr;
    }
    const uint64_t file_size = static_cast<uint64_t>(st.st_size);
    uint64_t size = (static_cast<uint64_t>(maximum_size_high) << 32) | maximum_size_low;
    if (size == 0) {
        if (file_size == 0) return FailNull(ERROR_FILE_INVALID);
        size = file_size;
    } else if (size > file_size) {
        return FailNull(ERROR_NOT_ENOUGH_MEMORY);
    }
    const std::string own = "/proc/self/fd/" + std::to_string(fd);
    const int mapping_fd = open(own.c_str(), O_RDONLY | O_CLOEXEC);
    if (mapping_fd < 0) {
        FailErrno(errno);
        return nullptr;
    }
    auto m = std::make_unique<MappingObject>();
    m->fd = mapping_fd;
    m->size = size;
    std::lock_guard<std::mutex> lock(g_mutex);
    size_t slot = 0;
    while (slot < g_mappings.size() && g_mappings[slot]) ++slot;
    if (slot == g_mappings.size()) g_mappings.emplace_back();
    g_mappings[slot] = std::move(m);
    SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<HANDLE>(kMappingHandleBase + slot * kMappingHandleStep);
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD desired_access, DWORD offset_high, DWORD offset_low, SIZE_T bytes) {
    std::lock_guard<std::mutex> lock(g_mutex);
    size_t slot = 0;
    if (!MappingSlot(mapping, &slot)) return FailNull(ERROR_INVALID_HANDLE);
    const MappingObject& m = *g_mappings[slot];
    // Every mapping here is read-only: no other view of it can be granted.
    if (desired_access != FILE_MAP_READ) return FailNull(ERROR_ACCESS_DENIED);
    const uint64_t offset = (static_cast<uint64_t>(offset_high) << 32) | offset_low;
    if (offset % kGranularity != 0) return FailNull(ERROR_MAPPED_ALIGNMENT);
    if (offset >= m.size) return FailNull(ERROR_ACCESS_DENIED);
    const uint64_t length = bytes != 0 ? bytes : m.size - offset;
    if (length > m.size - offset) return FailNull(ERROR_ACCESS_DENIED);
    void* base = mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_SHARED, m.fd, static_cast<off_t>(offset));
    if (base == MAP_FAILED) {
        FailErrno(errno);
        return nullptr;
    }
    g_views[base] = static_cast<size_t>(length);
    SetLastError(ERROR_SUCCESS);
    return base;
}

BOOL UnmapViewOfFile(LPCVOID base_address) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_views.find(base_address);
    if (it == g_views.end()) return Fail(ERROR_INVALID_ADDRESS);
    if (munmap(const_cast<void*>(base_address), it->second) != 0) return FailErrno(errno);
    g_views.erase(it);
    return TRUE;
}
