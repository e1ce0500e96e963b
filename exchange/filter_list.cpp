// The filter list: describing, caching, loading and unloading filter modules.
#include <algorithm>
#include <new>

#include "exchange/filter_protocol.h"

namespace {

// GetName and GetExtension answer by reference, so their empty answer must be an object that
// outlives the call.
const CString kEmpty;

// Looks an entry up by number and gives null if the module does not export it, so callers test the
// result before calling. The cast is unchecked: Fn must match the real signature.
template <typename Fn>
Fn Bind(HMODULE module, WORD ordinal) {
    return reinterpret_cast<Fn>(GetProcAddress(module, MAKEINTRESOURCE(ordinal)));
}

// The kind of a loaded module that passes the version check, or 0.
int CheckedKind(HMODULE module) {
    auto version = reinterpret_cast<PFN_FILTER_VERSION>(GetProcAddress(module, FILTER_VERSION_ENTRY));
    // The version is asked first, and a missing or different one ends the check before the
    // module's kind entry is called.
    if (!version || version() != FILTER_INTERFACE_VERSION) return 0;
    auto kind = Bind<PFN_FILTER_KIND>(module, FILTER_ORDINAL_KIND);
    if (!kind) return 0;
    int answer = kind();
    return IsFilterKind(answer) ? answer : 0;
}

}  // namespace

// The result serves only for calling the description. An export object at 0x1000 is described at
// 0x1008 with 8-byte pointers, but must still be destroyed from 0x1000.
CFilterDescription* FilterDescriptionOf(void* object, int kind) {
    if (!object || !IsFilterKind(kind)) return nullptr;
    // An export object is a sink first; its description follows one word in.
    if (kind == FILTER_KIND_EXPORT) return reinterpret_cast<CFilterDescription*>(static_cast<void**>(object) + 1);
    return static_cast<CFilterDescription*>(object);
}

// Loads the module just long enough to copy out its kind, name and extensions. A null answer means
// the module is left out of the list.
void* CFilterList::DescribeFile(const char* path) {
    HMODULE module = LoadLibraryA(path);
    if (!module) return nullptr;
    FilterDescriptor* descriptor = nullptr;
    try {
        int kind = CheckedKind(module);
        auto create = Bind<PFN_CREATE_FILTER>(module, FILTER_ORDINAL_CREATE);
        auto destroy = Bind<PFN_DESTROY_FILTER>(module, FILTER_ORDINAL_DESTROY);
        // Nothing is created unless the kind is accepted and both entries exist, so no object is
        // made that the module could not destroy.
        void* object = kind && create && destroy ? create() : nullptr;
        if (object) {
            CItemList items;
            FilterDescriptionOf(object, kind)->Describe(&items);
            auto* made = new FilterDescriptor;
            made->kind = kind;
            // A flag rather than a test for an empty name: an empty first name also counts, and
            // later names are ignored.
            bool named = false;
            for (int i = 0; i < items.GetCount(); ++i) {
                const TaggedItem* item = items.GetAt(i);
                // Items of another type are passed over before their text and length are read.
                if (item->type != ITEM_TEXT) continue;
                CString text;
                AssignCountedText(text, item->text, item->length);
                if (item->tag == TAG_FILTER_EXT) {
                    made->extensions.push_back(text);
                } else if (item->tag == TAG_FILTER_NAME && !named) {
                    made->name = text;
                    named = true;
                }
            }
            destroy(object);  // the address create gave, not the description's
            descriptor = made;
        }
    } catch (const std::bad_alloc&) {
        delete descriptor;
        descriptor = nullptr;
    }
    FreeLibrary(module);
    return descriptor;
}

// Reads fields in exactly the order WriteDescriptor puts them: kind, name, a one-byte count, then
// that many extensions.
void* CFilterList::ReadDescriptor(CArchive& ar) {
    auto* descriptor = new FilterDescriptor;
    try {
        BYTE count = 0;
        ar >> descriptor->kind >> descriptor->name >> count;
        descriptor->extensions.resize(count);
        for (CString& extension : descriptor->extensions) ar >> extension;
    } catch (...) {
        // The half-read record is freed here, since the caller gets the exception and no pointer.
        delete descriptor;
        throw;
    }
    if (!IsFilterKind(descriptor->kind)) {
        // Not a record this list wrote: the module is described afresh.
        delete descriptor;
        return nullptr;
    }
    return descriptor;
}

void CFilterList::WriteDescriptor(CArchive& ar, void* entry) {
    const auto* descriptor = static_cast<const FilterDescriptor*>(entry);
    // The count is stored in one byte. Uncapped, 300 would be written as 44, and the reader would
    // take the other 256 strings for the next record. The descriptor in memory keeps them all.
    int count = std::min(static_cast<int>(descriptor->extensions.size()), FILTER_CACHED_EXTENSIONS_MAX);
    ar << descriptor->kind << descriptor->name << static_cast<BYTE>(count);
    for (int j = 0; j < count; ++j) ar << descriptor->extensions[static_cast<size_t>(j)];
}

// One FreeLibrary is enough whatever refCount says, because Acquire loads a module once for all
// its objects.
void CFilterList::FreeDescriptor(void* entry) {
    auto* descriptor = static_cast<FilterDescriptor*>(entry);
    if (descriptor && descriptor->module) FreeLibrary(descriptor->module);
    delete descriptor;
}

CFilterList::CFilterList(const char* folder)
    : m_plugins(&DescribeFile, &ReadDescriptor, &WriteDescriptor, &FreeDescriptor) {
    m_bFolderRead = m_plugins.Init(folder, "*.flt", "flt.lst");
}

// Calls destroy directly, as Release would erase entries from the map being walked.
CFilterList::~CFilterList() {
    // Objects still alive cannot outlive their module's code: they go with it.
    for (const auto& [object, index] : m_objects) At(index)->destroy(object);
    m_objects.clear();
    m_plugins.Clear(TRUE);
}

int CFilterList::GetKind(int index) const {
    const FilterDescriptor* d = GetDescriptor(index);
    return d ? d->kind : 0;
}

const CString& CFilterList::GetName(int index) const {
    const FilterDescriptor* d = GetDescriptor(index);
    return d ? d->name : kEmpty;
}

int CFilterList::GetExtensionCount(int index) const {
    const FilterDescriptor* d = GetDescriptor(index);
    return d ? static_cast<int>(d->extensions.size()) : 0;
}

const CString& CFilterList::GetExtension(int index, int j) const {
    const FilterDescriptor* d = GetDescriptor(index);
    if (!d || j < 0 || j >= static_cast<int>(d->extensions.size())) return kEmpty;
    return d->extensions[static_cast<size_t>(j)];
}

// The range check the other getters rely on; At is reached only with a valid index.
const FilterDescriptor* CFilterList::GetDescriptor(int index) const {
    return index >= 0 && index < GetCount() ? At(index) : nullptr;
}

BOOL CFilterList::GetPath(int index, CBedrockPath& path) const { return m_plugins.GetInfo(index, path); }

// Loads the module for its first object and reuses it for later ones. The address returned is the
// key Release needs.
void* CFilterList::Acquire(int index) {
    if (index < 0 || index >= GetCount()) return nullptr;
    FilterDescriptor* d = At(index);
    if (!d->module) {
        CBedrockPath path;
        if (!GetPath(index, path)) return nullptr;
        HMODULE module = LoadLibraryA(path);
        if (!module) return nullptr;
        auto create = Bind<PFN_CREATE_FILTER>(module, FILTER_ORDINAL_CREATE);
        auto destroy = Bind<PFN_DESTROY_FILTER>(module, FILTER_ORDINAL_DESTROY);
        if (!create || !destroy) {
            FreeLibrary(module);
            return nullptr;
        }
        // Stored only once both entries are found, so a failed load leaves the descriptor
        // unloaded.
        d->module = module;
        d->create = create;
        d->destroy = destroy;
    }
    void* object = d->create();
    if (!object) {
        // A module loaded for this call alone does not stay loaded.
        if (d->refCount == 0) {
            FreeLibrary(d->module);
            d->module = nullptr;
        }
        return nullptr;
    }
    try {
        m_objects[object] = index;
    } catch (const std::bad_alloc&) {
        d->destroy(object);
        return nullptr;
    }
    // Counted only after the object is recorded, so refCount matches its entries in m_objects.
    ++d->refCount;
    return object;
}

// Gives 0 for null or an unknown address, the number of objects left, or FreeLibrary's answer
// after the last one. A 1 can therefore mean one object left or a module unloaded.
int CFilterList::Release(void* object) {
    if (!object) return 0;
    auto it = m_objects.find(object);
    if (it == m_objects.end()) return 0;
    FilterDescriptor* d = At(it->second);
    m_objects.erase(it);
    int before = d->refCount;
    d->destroy(object);
    int after = --d->refCount;
    // With two objects, before is 2 and after is 1, so 1 is returned. With one, before is 1 and
    // the module is unloaded.
    if (before != 1 && after >= 0) return after;
    BOOL freed = FreeLibrary(d->module);
    // Null makes the next Acquire load the module again and keeps FreeDescriptor from freeing it
    // twice.
    d->module = nullptr;
    return freed;
}
