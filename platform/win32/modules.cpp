// Module loading over dlopen, with ordinal binding and string tables through
// the export table of win32/plugin_exports.h.
#include <dlfcn.h>
#include <link.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "internal.h"
#include "win32/plugin_exports.h"
#include "win32/win32.h"

// A plug-in links its own copy of this layer, so a handle made by the loader's
// copy reaches the plug-in's copy (DllMain, LoadString): the handle carries its
// table itself and a mark that tells it from a stray pointer.
constexpr uint32_t kModuleMark = 0x4D4F444Cu;

struct HINSTANCE__ {
    uint32_t mark = kModuleMark;
    void* dl = nullptr;  // null for a table linked into the program
    const Win32PluginExports* table = nullptr;
    int count = 0;
};

using namespace win32::detail;

namespace {

constexpr DWORD ERROR_DLL_INIT_FAILED = 1114;

std::recursive_mutex g_mutex;                  // DllMain may load further modules
std::map<const void*, HINSTANCE__*> g_by_key;  // dl handle or static table -> module
std::set<HINSTANCE__*> g_modules;
// Unloaded modules' records are kept (unmarked) and reused, so that a stale
// handle reads as unknown instead of touching freed memory.
// (Never destroyed: the records must outlive every static that may hold a handle.)
std::vector<HINSTANCE__*>& g_retired = *new std::vector<HINSTANCE__*>;

HINSTANCE__* Known(HMODULE h) { return g_modules.count(h) ? h : nullptr; }

// Also a module of another copy of the layer in this process.
HINSTANCE__* Readable(HMODULE h) {
    if (Known(h)) return h;
    return h != nullptr && h->mark == kModuleMark ? h : nullptr;
}

std::string ProgramFolder() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    std::string exe(buf, static_cast<size_t>(n));
    return exe.substr(0, exe.find_last_of('/'));
}

DWORD TableForm(const Win32PluginExports* table) { return table->version & ~WIN32_PLUGIN_NAMES_ANY_CASE; }

// A version-2 table is the plain table followed by the resources.
const Win32PluginExports* ValidTable(const Win32PluginExports* table) {
    return table && (TableForm(table) == WIN32_PLUGIN_EXPORTS_VERSION ||
                     TableForm(table) == WIN32_PLUGIN_RESOURCE_EXPORTS_VERSION)
               ? table
               : nullptr;
}

const Win32PluginResourceExports* ResourceTable(const Win32PluginExports* table) {
    if (!table || TableForm(table) != WIN32_PLUGIN_RESOURCE_EXPORTS_VERSION) return nullptr;
    return reinterpret_cast<const Win32PluginResourceExports*>(table);
}

HMODULE Attach(const void* key, void* dl, const Win32PluginExports* table) {
    auto it = g_by_key.find(key);
    if (it != g_by_key.end()) {
        ++it->second->count;
        if (dl) dlclose(dl);  // dlopen counted it too; our count is the one that matters
        return it->second;
    }
    HINSTANCE__* m = nullptr;
    if (!g_retired.empty()) {
        m = g_retired.back();
        g_retired.pop_back();
    } else {
        m = new HINSTANCE__;
    }
    m->mark = kModuleMark;
    m->dl = dl;
    m->table = table;
    m->count = 1;
    g_by_key[key] = m;
    g_modules.insert(m);
    if (table && table->dll_main && !table->dll_main(m, DLL_PROCESS_ATTACH, nullptr)) {
        g_by_key.erase(key);
        g_modules.erase(m);
        if (dl) dlclose(dl);
        m->mark = 0;
        g_retired.push_back(m);
        SetLastError(ERROR_DLL_INIT_FAILED);
        return nullptr;
    }
    return m;
}

}  // namespace

HMODULE LoadLibrary(LPCSTR file_name) {
    std::string native;
    if (!NativePath(file_name, &native)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    void* dl = nullptr;
    if (native.find('/') == std::string::npos) {
        // The program's own folder first, as Win32 searches it first.
        std::string beside = ProgramFolder() + "/" + native;
        struct stat st;
        if (stat(beside.c_str(), &st) == 0) dl = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (!dl) dl = dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    auto* table = ValidTable(static_cast<const Win32PluginExports*>(dlsym(dl, WIN32_PLUGIN_EXPORTS_SYMBOL)));
    HMODULE m = Attach(dl, dl, table);
    if (m) SetLastError(ERROR_SUCCESS);
    return m;
}

namespace win32 {
HMODULE RegisterStaticModule(const Win32PluginExports* table) {
    if (!ValidTable(table)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return Attach(table, nullptr, table);
}
}  // namespace win32

FARPROC GetProcAddress(HMODULE module, LPCSTR proc_name) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    HINSTANCE__* m = Readable(module);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (proc_name == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    bool by_ordinal = IS_INTRESOURCE(proc_name);
    WORD ordinal = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(proc_name));
    if (m->table) {
        const bool any_case = (m->table->version & WIN32_PLUGIN_NAMES_ANY_CASE) != 0;
        for (size_t i = 0; i < m->table->export_count; ++i) {
            const Win32ExportEntry& e = m->table->exports[i];
            bool hit = by_ordinal ? (e.ordinal != 0 && e.ordinal == ordinal)
                                  : (e.name != nullptr && (any_case ? strcasecmp(e.name, proc_name) == 0
                                                                    : std::strcmp(e.name, proc_name) == 0));
            if (hit && e.proc) return e.proc;
        }
    } else if (!by_ordinal && m->dl) {
        // A library without a table exports its plain C symbols by name.
        if (void* sym = dlsym(m->dl, proc_name)) {
            FARPROC proc;
            static_assert(sizeof proc == sizeof sym);
            std::memcpy(&proc, &sym, sizeof proc);
            return proc;
        }
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

BOOL FreeLibrary(HMODULE module) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    HINSTANCE__* m = Known(module);
    if (!m) return Fail(ERROR_INVALID_HANDLE);
    if (--m->count > 0) return TRUE;
    if (m->table && m->table->dll_main) m->table->dll_main(m, DLL_PROCESS_DETACH, nullptr);
    for (auto it = g_by_key.begin(); it != g_by_key.end(); ++it) {
        if (it->second == m) {
            g_by_key.erase(it);
            break;
        }
    }
    g_modules.erase(m);
    if (m->dl) dlclose(m->dl);
    *m = HINSTANCE__();
    m->mark = 0;
    g_retired.push_back(m);
    return TRUE;
}

int LoadString(HINSTANCE instance, UINT id, LPSTR buffer, int buffer_size) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    HINSTANCE__* m = Readable(instance);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (buffer == nullptr || buffer_size <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    buffer[0] = '\0';
    if (m->table) {
        for (size_t i = 0; i < m->table->string_count; ++i) {
            const Win32StringEntry& s = m->table->strings[i];
            if (s.id != id || s.text == nullptr) continue;
            size_t n = std::min(std::strlen(s.text), static_cast<size_t>(buffer_size - 1));
            std::memcpy(buffer, s.text, n);
            buffer[n] = '\0';
            return static_cast<int>(n);
        }
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
}

HRSRC FindResourceEx(HMODULE module, LPCSTR type, LPCSTR name, WORD language) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    HINSTANCE__* m = Readable(module);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!type || !name || !IS_INTRESOURCE(type) || !IS_INTRESOURCE(name)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    WORD type_id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(type));
    WORD name_id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
    const Win32ResourceEntry* exact = nullptr;
    const Win32ResourceEntry* neutral = nullptr;
    const Win32ResourceEntry* first = nullptr;
    bool any_of_type = false;
    WORD wanted = language != 0 ? language : static_cast<WORD>(GetUserDefaultLCID() & 0xFFFF);
    if (const Win32PluginResourceExports* t = ResourceTable(m->table); t && t->resources) {
        for (size_t i = 0; i < t->resource_count; ++i) {
            const Win32ResourceEntry& r = t->resources[i];
            if (r.type != type_id) continue;
            any_of_type = true;
            if (r.id != name_id) continue;
            if (r.language == wanted && !exact) exact = &r;
            if (r.language == 0 && !neutral) neutral = &r;
            if (!first) first = &r;
        }
    }
    const Win32ResourceEntry* found = exact;
    if (!found && language == 0) found = neutral ? neutral : first;
    if (!found) {
        SetLastError(any_of_type ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    // The handle is the entry itself: it lives in the module's table.
    return reinterpret_cast<HRSRC>(const_cast<Win32ResourceEntry*>(found));
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
    if (!resource || !Readable(module)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return const_cast<void*>(reinterpret_cast<const Win32ResourceEntry*>(resource)->data);
}

LPVOID LockResource(HGLOBAL loaded) { return loaded; }

DWORD SizeofResource(HMODULE module, HRSRC resource) {
    if (!resource || !Readable(module)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return reinterpret_cast<const Win32ResourceEntry*>(resource)->size;
}

DWORD GetModuleFileName(HMODULE module, LPSTR buffer, DWORD size) {
    std::string native;
    if (module == nullptr) {
        char buf[4096];
        ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n <= 0) return FailErrno(errno);
        native.assign(buf, static_cast<size_t>(n));
    } else {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        HINSTANCE__* m = Known(module);
        if (!m) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        if (m->dl == nullptr) return GetModuleFileName(nullptr, buffer, size);
        link_map* map = nullptr;
        if (dlinfo(m->dl, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        native = map->l_name;
    }
    std::string path = AnsiFromNative(native);
    if (size == 0 || buffer == nullptr) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (path.size() + 1 > size) {
        std::memcpy(buffer, path.data(), size - 1);
        buffer[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}
