// The registry calls over the store files of the session.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "internal.h"
#include "registry_store.h"
#include "win32/registry.h"
#include "win32/session.h"

using namespace win32::detail;

namespace {

// Carries out the registry calls on two text files, one per root. A handle holds a root and a
// path, so a call that touches keys resolves the handle, splits the subkey, opens a Store, which
// locks and parses the file, and walks the tree by name. Changes edit that tree and reach the file
// through Save while the Store still holds its lock. Tree pointers die with the Store, while
// g_keys, guarded by g_mutex, lasts across calls and decides which handles are valid.
enum class Root { kMachine, kUser };

constexpr uint32_t kKeyMark = 0x52454B59u;

}  // namespace

// A handle names its key by path and holds no pointer into a tree. If the key is deleted, here or
// in another process, the handle stays open and gives ERROR_KEY_DELETED; if the same path is made
// again, it works again.
struct HKEY__ {
    uint32_t mark = kKeyMark;
    Root root = Root::kUser;
    std::vector<std::string> path;
};

namespace {

std::mutex g_mutex;
// Owns the open handles: NewHandle adds them, RegCloseKey removes and frees them. The predefined
// keys are not in it.
std::set<HKEY__*> g_keys;

const char* StoreName(Root root) { return root == Root::kUser ? "registry/user.reg" : "registry/machine.reg"; }

// The root and path a handle names; false for an unknown handle.
bool Resolve(HKEY key, Root* root, std::vector<std::string>* path) {
    if (key == HKEY_CURRENT_USER) {
        *root = Root::kUser;
        path->clear();
        return true;
    }
    if (key == HKEY_LOCAL_MACHINE) {
        *root = Root::kMachine;
        path->clear();
        return true;
    }
    if (key == HKEY_CLASSES_ROOT) {
        *root = Root::kMachine;
        *path = {"SOFTWARE", "Classes"};
        return true;
    }
    // The set is searched before the pointer is followed, so a closed or made-up handle is refused
    // without reading its memory. Root and path are copied under the lock, so a RegCloseKey on
    // another thread cannot free them during the file work that follows.
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_keys.count(key)) return false;
    *root = key->root;
    *path = key->path;
    return true;
}

bool IsPredefined(HKEY key) {
    return key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE || key == HKEY_CLASSES_ROOT;
}

// Splits a subkey path; a leading "\" or an empty key on the way is refused (161).
LONG Split(LPCSTR subkey, std::vector<std::string>* parts) {
    parts->clear();
    // Null and empty both give no parts, which means the handle's own key.
    if (subkey == nullptr) return ERROR_SUCCESS;
    std::string s(subkey);
    if (!s.empty() && s[0] == '\\') return ERROR_BAD_PATHNAME;
    size_t i = 0;
    while (i < s.size()) {
        size_t j = s.find('\\', i);
        if (j == std::string::npos) j = s.size();
        // A doubled backslash leaves j equal to i and is refused. A single trailing one passes:
        // for "A\" i becomes 2, the length, and the loop ends with just "A".
        if (j == i) return ERROR_BAD_PATHNAME;
        if (j - i > 255) return ERROR_INVALID_PARAMETER;
        parts->push_back(s.substr(i, j - i));
        i = j + 1;
    }
    return ERROR_SUCCESS;
}

// One call's view of a store: locked (shared for reading, exclusively for
// changing), read, and for changes written back by replacing the file, so that
// a process killed in the middle leaves the old store or the new one.
class Store {
public:
    // One lock file serves both roots. lock_ is the first member, so it is taken before the file
    // is read and held until the Store goes out of scope; read, edit and Save are thus one step to
    // other processes.
    Store(Root root, bool change)
        : lock_(win32::SessionPath("registry/lock"), change ? LockedFile::Mode::kWrite : LockedFile::Mode::kShared),
          path_(win32::SessionPath(StoreName(root))) {
        if (!lock_.ok() || path_.empty()) return;
        std::string bytes;
        LockedFile file(path_, LockedFile::Mode::kRead);
        // A file that does not open leaves bytes empty, which parses to a bare root, so a session
        // can start without a store file. A failed read keeps tree_ null, so no partial tree can
        // be saved.
        if (file.ok() && !file.Read(&bytes)) return;
        tree_ = ParseRegistry(bytes);
    }
    bool ok() const { return tree_ != nullptr; }
    // An empty path gives the root. The pointer belongs to tree_ and must not outlive the Store.
    RegistryKey* Walk(const std::vector<std::string>& path) const {
        RegistryKey* k = tree_.get();
        for (const std::string& part : path) {
            if (!(k = k->Find(part))) return nullptr;
        }
        return k;
    }
    RegistryKey* root() const { return tree_.get(); }
    // Needs ok() and a Store opened with change set: the exclusive lock keeps two writers from
    // using the one ".new" name together.
    LONG Save() {
        std::string bytes = SerializeRegistry(*tree_);
        std::string temp = path_ + ".new";
        int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return static_cast<LONG>(ErrorFromErrno(errno));
        size_t done = 0;
        // write may take part of the bytes, so done advances by what was accepted. An interrupted
        // call is repeated, and a return of 0, which sets no errno, is reported as a full disk.
        while (done < bytes.size()) {
            ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                int e = n < 0 ? errno : ENOSPC;
                close(fd);
                unlink(temp.c_str());
                return static_cast<LONG>(ErrorFromErrno(e));
            }
            done += static_cast<size_t>(n);
        }
        close(fd);
        // The new file lies beside the old one, so the rename stays in one directory and swaps the
        // content in as a whole.
        if (rename(temp.c_str(), path_.c_str()) != 0) return static_cast<LONG>(ErrorFromErrno(errno));
        return ERROR_SUCCESS;
    }

private:
    LockedFile lock_;
    std::string path_;
    std::unique_ptr<RegistryKey> tree_;
};

// Call it right after a Store fails, before the last error changes. If none was set, access denied
// stands in, so the failure is not taken for success.
LONG StoreError() {
    DWORD e = GetLastError();
    return static_cast<LONG>(e == ERROR_SUCCESS ? ERROR_ACCESS_DENIED : e);
}

HKEY NewHandle(Root root, std::vector<std::string> path) {
    auto* h = new HKEY__;
    h->root = root;
    h->path = std::move(path);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_keys.insert(h);
    return h;
}

// The key a handle and a subkey name, for reading: the handle's own key must
// still exist (1018), the subkey (2).
LONG Locate(const Store& store, HKEY key, const std::vector<std::string>& base, const std::vector<std::string>& sub,
            RegistryKey** found) {
    RegistryKey* k = store.Walk(base);
    // For a predefined key this can only be SOFTWARE\Classes not made yet; the other two have an
    // empty path, which Walk finds at once.
    if (!k) return IsPredefined(key) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    for (const std::string& part : sub) {
        if (!(k = k->Find(part))) return ERROR_FILE_NOT_FOUND;
    }
    *found = k;
    return ERROR_SUCCESS;
}

// Copies a text and its NUL into a buffer of *size bytes; *size becomes the size
// needed.
LONG CopyText(const std::string& text, LPBYTE data, LPDWORD size) {
    DWORD needed = static_cast<DWORD>(text.size() + 1);
    if (data == nullptr) {
        if (size) *size = needed;
        return ERROR_SUCCESS;
    }
    if (size == nullptr) return ERROR_INVALID_PARAMETER;
    // room saves the caller's size before *size is overwritten. "Word" needs 5: with room 3, *size
    // becomes 5 and the buffer is left untouched.
    DWORD room = *size;
    *size = needed;
    if (room < needed) return ERROR_MORE_DATA;
    std::memcpy(data, text.c_str(), needed);
    return ERROR_SUCCESS;
}

LONG OpenCommon(HKEY key, LPCSTR subkey, PHKEY result, bool create, LPDWORD disposition) {
    // Past this check *result is cleared first, so a failed call leaves null and not an old
    // handle.
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Root root;
    std::vector<std::string> base, sub;
    if (!Resolve(key, &root, &base)) return ERROR_INVALID_HANDLE;
    if (LONG e = Split(subkey, &sub)) return e;
    Store store(root, create);
    if (!store.ok()) return StoreError();
    RegistryKey* k = store.Walk(base);
    // Creating under a handle whose key was deleted fails and does not bring that key back. Only a
    // predefined key may have its base path made on the way.
    if (!k && !(create && IsPredefined(key))) return IsPredefined(key) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    bool made = false;
    if (create) {
        k = store.root();
        for (const std::string& part : base) k = k->FindOrAdd(part, nullptr);
        for (const std::string& part : sub) {
            bool added = false;
            k = k->FindOrAdd(part, &added);
            // Below a key just added everything is new, so made tells whether the last part was
            // added: with A present, creating A\B\C adds B and C. If nothing was added, the file
            // is not rewritten.
            made = made || added;
        }
        if (made) {
            if (LONG e = store.Save()) return e;
        }
    } else {
        for (const std::string& part : sub) {
            if (!(k = k->Find(part))) return ERROR_FILE_NOT_FOUND;
        }
    }
    if (disposition) *disposition = made ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    // The path keeps the caller's spelling, which is enough because lookups ignore case.
    base.insert(base.end(), sub.begin(), sub.end());
    *result = NewHandle(root, std::move(base));
    return ERROR_SUCCESS;
}

}  // namespace

LONG RegOpenKey(HKEY key, LPCSTR subkey, PHKEY result) { return OpenCommon(key, subkey, result, false, nullptr); }

LONG RegOpenKeyEx(HKEY key, LPCSTR subkey, DWORD options, REGSAM access, PHKEY result) {
    (void)options;
    (void)access;
    return OpenCommon(key, subkey, result, false, nullptr);
}

LONG RegCreateKey(HKEY key, LPCSTR subkey, PHKEY result) { return OpenCommon(key, subkey, result, true, nullptr); }

LONG RegCreateKeyEx(HKEY key, LPCSTR subkey, DWORD reserved, LPSTR key_class, DWORD options, REGSAM access,
                    LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition) {
    (void)reserved;
    (void)key_class;
    (void)options;
    (void)access;
    (void)security;
    return OpenCommon(key, subkey, result, true, disposition);
}

LONG RegCloseKey(HKEY key) {
    // Predefined keys are not in g_keys, so without this test closing one would be refused.
    if (IsPredefined(key)) return ERROR_SUCCESS;
    std::lock_guard<std::mutex> lock(g_mutex);
    // erase is check and removal in one, so of two closes of the same handle just one reaches
    // delete.
    if (!g_keys.erase(key)) return ERROR_INVALID_HANDLE;
    delete key;
    return ERROR_SUCCESS;
}

LONG RegQueryValueEx(HKEY key, LPCSTR value_name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
    (void)reserved;
    Root root;
    std::vector<std::string> base;
    if (!Resolve(key, &root, &base)) return ERROR_INVALID_HANDLE;
    if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
    Store store(root, false);
    if (!store.ok()) return StoreError();
    RegistryKey* k = nullptr;
    if (LONG e = Locate(store, key, base, {}, &k)) return e;
    RegistryValue* v = k->FindValue(value_name ? value_name : "");
    if (!v) return ERROR_FILE_NOT_FOUND;
    // Set before the size checks, so the caller learns the type even when the buffer is too small.
    if (type) *type = v->type;
    if (v->type == REG_SZ) return CopyText(v->data, data, size);
    DWORD needed = static_cast<DWORD>(v->data.size());
    if (data == nullptr) {
        if (size) *size = needed;
        return ERROR_SUCCESS;
    }
    DWORD room = *size;
    *size = needed;
    if (room < needed) return ERROR_MORE_DATA;
    std::memcpy(data, v->data.data(), needed);
    return ERROR_SUCCESS;
}

LONG RegSetValueEx(HKEY key, LPCSTR value_name, DWORD reserved, DWORD type, LPCBYTE data, DWORD size) {
    (void)reserved;
    RegistryValue value;
    value.name = value_name ? value_name : "";
    value.type = type;
    if (type == REG_SZ) {
        if (data == nullptr && size != 0) return ERROR_INVALID_PARAMETER;
        const char* text = reinterpret_cast<const char*>(data);
        // Text ends at the first NUL or at size, whichever comes first: "Word" with size 5 stores
        // 4 bytes, with size 3 it stores "Wor". Null data with size 0 stores an empty text.
        value.data.assign(text ? text : "", text ? strnlen(text, size) : 0);
    } else if (type == REG_DWORD) {
        if (data == nullptr || size != 4) return ERROR_INVALID_PARAMETER;
        value.data.assign(reinterpret_cast<const char*>(data), 4);
    } else {
        return ERROR_INVALID_PARAMETER;
    }
    Root root;
    std::vector<std::string> base;
    if (!Resolve(key, &root, &base)) return ERROR_INVALID_HANDLE;
    Store store(root, true);
    if (!store.ok()) return StoreError();
    RegistryKey* k = store.Walk(base);
    // The path behind HKEY_CLASSES_ROOT may not exist yet and is made here; for an opened handle a
    // missing key means it was deleted.
    if (!k && IsPredefined(key)) {
        k = store.root();
        for (const std::string& part : base) k = k->FindOrAdd(part, nullptr);
    }
    if (!k) return ERROR_KEY_DELETED;
    // Overwriting keeps the stored name's spelling and place. A new name goes to the end, which
    // gives RegEnumValue its order.
    if (RegistryValue* old = k->FindValue(value.name)) {
        old->type = value.type;
        old->data = std::move(value.data);
    } else {
        k->values.push_back(std::move(value));
    }
    return store.Save();
}

LONG RegQueryValue(HKEY key, LPCSTR subkey, LPSTR data, PLONG size) {
    Root root;
    std::vector<std::string> base, sub;
    if (!Resolve(key, &root, &base)) return ERROR_INVALID_HANDLE;
    if (LONG e = Split(subkey, &sub)) return e;
    Store store(root, false);
    if (!store.ok()) return StoreError();
    RegistryKey* k = nullptr;
    if (LONG e = Locate(store, key, base, sub, &k)) return e;
    RegistryValue* v = k->FindValue("");
    // The caller's size is a LONG, so CopyText works on a DWORD copy, written back even on
    // ERROR_MORE_DATA. A null size stays null, so that CopyText can refuse a buffer without one.
    DWORD n = size ? static_cast<DWORD>(*size) : 0;
    LONG e =
        CopyText(v && v->type == REG_SZ ? v->data : std::string(), reinterpret_cast<LPBYTE>(data), size ? &n : nullptr);
    if (size) *size = static_cast<LONG>(n);
    return e;
}

LONG RegSetValue(HKEY key, LPCSTR subkey, DWORD type, LPCSTR data, DWORD size) {
    (void)size;  // the text's own length counts, as on Windows
    if (type != REG_SZ || data == nullptr) return ERROR_INVALID_PARAMETER;
    // Creating and setting lock the store separately: if another process deletes the key in
    // between, the second step returns ERROR_KEY_DELETED.
    HKEY sub = nullptr;
    if (LONG e = RegCreateKey(key, subkey, &sub)) return e;
    LONG e = RegSetValueEx(sub, nullptr, 0, REG_SZ, reinterpret_cast<LPCBYTE>(data),
                           static_cast<DWORD>(std::strlen(data) + 1));
    (void)RegCloseKey(sub);  // our own handle, just made
    return e;
}

LONG RegEnumKeyEx(HKEY key, DWORD index, LPSTR name, LPDWORD name_size, LPDWORD reserved, LPSTR key_class,
                  LPDWORD class_size, FILETIME* last_write) {
    (void)reserved;
    if (name == nullptr || name_size == nullptr) return ERROR_INVALID_PARAMETER;
    Root root;
    std::vector<std::string> base;
    if (!Resolve(key, &root, &base)) return ERROR_INVALID_HANDLE;
    Store store(root, false);
    if (!store.ok()) return StoreError();
    RegistryKey* k = nullptr;
    // While SOFTWARE\Classes does not exist, HKEY_CLASSES_ROOT lists as an empty key. A deleted
    // key still gives ERROR_KEY_DELETED.
    if (LONG e = Locate(store, key, base, {}, &k)) return e == ERROR_FILE_NOT_FOUND ? ERROR_NO_MORE_ITEMS : e;
    // The store is read afresh for each call, so index counts in the tree as it is now: once
    // subkey 0 is deleted, the former subkey 1 answers to 0.
    if (index >= k->subkeys.size()) return ERROR_NO_MORE_ITEMS;
    const std::string& n = k->subkeys[index]->name;
    // *name_size counts the NUL going in but not coming out: a name of 7 bytes needs 8 and returns
    // 7. If it is too small, it stays unchanged.
    if (n.size() + 1 > *name_size) return ERROR_MORE_DATA;
    std::memcpy(name, n.c_str(), n.size() + 1);
    *name_size = static_cast<DWORD>(n.size());
    if (key_class && class_size && *class_size > 0) key_class[0] = '\0';
    if (class_size) *class_size = 0;
    if (last_write) *last_write = FILETIME{0, 0};
    return ERROR_SUCCESS;
}

LONG RegEnumKey(HKEY key, DWORD index, LPSTR name, DWORD name_size) {
    // The name's length stays in this copy, since the caller gave its size by value.
    DWORD n = name_size;
    return RegEnumKeyEx(key, index, name, &n, nullptr, nullptr, nullptr, nullptr);
}

LONG RegEnumValue(HKEY key, DWORD index, LPSTR name, LPDWORD name_size, LPDWORD reserved, LPDWORD type, LPBYTE data,
                  LPDWORD data_size) {
    (void)reserved;
    if (name == nullptr || name_size == nullptr) return ERROR_INVALID_PARAMETER;
    Root root;
    std::vector<std::string> base;
    if (!Resolve(key, &root, &base)) return ERROR_INVALID_HANDLE;
    Store store(root, false);
    if (!store.ok()) return StoreError();
    RegistryKey* k = nullptr;
    if (LONG e = Locate(store, key, base, {}, &k)) return e == ERROR_FILE_NOT_FOUND ? ERROR_NO_MORE_ITEMS : e;
    if (index >= k->values.size()) return ERROR_NO_MORE_ITEMS;
    const RegistryValue& v = k->values[index];
    if (v.name.size() + 1 > *name_size) return ERROR_MORE_DATA;
    std::memcpy(name, v.name.c_str(), v.name.size() + 1);
    *name_size = static_cast<DWORD>(v.name.size());
    if (type) *type = v.type;
    // By now name, *name_size and *type are filled in, so ERROR_MORE_DATA from here on concerns
    // the data; a name that does not fit leaves them untouched.
    if (v.type == REG_SZ) return CopyText(v.data, data, data_size);
    if (data_size) {
        DWORD room = *data_size;
        *data_size = static_cast<DWORD>(v.data.size());
        if (data && room < v.data.size()) return ERROR_MORE_DATA;
        if (data) std::memcpy(data, v.data.data(), v.data.size());
    }
    return ERROR_SUCCESS;
}

LONG RegDeleteKey(HKEY key, LPCSTR subkey) {
    Root root;
    std::vector<std::string> base, sub;
    if (!Resolve(key, &root, &base)) return ERROR_INVALID_HANDLE;
    if (LONG e = Split(subkey, &sub)) return e;
    if (sub.empty()) return ERROR_ACCESS_DENIED;  // a key is deleted through its parent
    Store store(root, true);
    if (!store.ok()) return StoreError();
    RegistryKey* parent = nullptr;
    // For "A\B", up is {"A"} and the key to delete is "B". A single name leaves up empty, and the
    // parent is the handle's own key.
    std::vector<std::string> up(sub.begin(), sub.end() - 1);
    if (LONG e = Locate(store, key, base, up, &parent)) return e;
    RegistryKey* k = parent->Find(sub.back());
    if (!k) return ERROR_FILE_NOT_FOUND;
    // A tree has to be deleted from its leaves up; a key's values go with it.
    if (!k->subkeys.empty()) return ERROR_ACCESS_DENIED;
    parent->Remove(sub.back());
    return store.Save();
}

LONG RegDeleteValue(HKEY key, LPCSTR value_name) {
    Root root;
    std::vector<std::string> base;
    if (!Resolve(key, &root, &base)) return ERROR_INVALID_HANDLE;
    Store store(root, true);
    if (!store.ok()) return StoreError();
    RegistryKey* k = nullptr;
    if (LONG e = Locate(store, key, base, {}, &k)) return e;
    std::string n = value_name ? value_name : "";
    // erase makes the iterator invalid, so the loop must return at once. Names are unique without
    // regard to case, so there is no second match to look for.
    for (auto it = k->values.begin(); it != k->values.end(); ++it) {
        if (EqualNoCase(it->name, n)) {
            k->values.erase(it);
            return store.Save();
        }
    }
    return ERROR_FILE_NOT_FOUND;
}

// Counts the handles not yet closed in this process, not the keys in the store.
size_t win32::OpenRegistryKeyCount() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_keys.size();
}
