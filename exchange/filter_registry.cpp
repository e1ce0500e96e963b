// The process's filter list and the filter selectors.
#include "exchange/filter_registry.h"

#include <memory>
#include <new>
#include <string>

namespace {

// The process-wide state: the folder and the one list, deleted with the
// library.
struct FilterRegistry {
    CString folder;
    std::unique_ptr<CFilterList> list;
};

FilterRegistry& Registry() {
    static FilterRegistry registry;
    return registry;
}

// A path that names its folder without a search: absolute, or on a drive.
bool IsAbsolute(const char* path) {
    if (!path || !*path) return false;
    if (path[0] == '/' || path[0] == '\\') return true;
    return ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':' &&
           (path[2] == '\\' || path[2] == '/');
}

// The running program's folder, with its final separator.
CString ProgramFolder() {
    char file[4096];
    DWORD n = GetModuleFileName(nullptr, file, sizeof file);
    if (n == 0 || n >= sizeof file) return CString();
    std::string path(file, n);
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? CString() : CString(path.substr(0, slash + 1).c_str());
}

// The extension of a path without its dot; empty when the name has none.
CString ExtensionOf(const char* path) {
    CString extension = CBedrockPath(path).GetExtension();
    return extension.IsEmpty() ? extension : extension.Mid(1);
}

}  // namespace

void SetFilterFolder(const char* folder) { Registry().folder = folder ? folder : ""; }

CFilterList* EnsureFilterList() {
    FilterRegistry& r = Registry();
    if (r.list) return r.list.get();
    CString folder = r.folder.IsEmpty() ? ProgramFolder() : r.folder;
    if (!IsAbsolute(folder)) return nullptr;
    try {
        auto list = std::make_unique<CFilterList>(folder);
        if (!list->IsFolderRead()) return nullptr;
        r.list = std::move(list);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return r.list.get();
}

void UnloadFilterList() {
    FilterRegistry& r = Registry();
    r.list.reset();
    r.folder.Empty();
}

int CFilterSelector::CountFilters() const {
    CFilterList* list = EnsureFilterList();
    if (!list) return 0;
    int count = 0;
    for (int i = 0; i < list->GetCount(); ++i) count += AcceptsKind(list->GetKind(i)) ? 1 : 0;
    return count;
}

int CFilterSelector::FindFilter(int n) const {
    CFilterList* list = EnsureFilterList();
    if (!list || n < 0) return -1;
    for (int i = 0; i < list->GetCount(); ++i) {
        if (AcceptsKind(list->GetKind(i)) && n-- == 0) return i;
    }
    return -1;
}

BOOL CFilterSelector::GetFilterName(CString& out, int n) const {
    int index = FindFilter(n);
    out = index < 0 ? CString() : EnsureFilterList()->GetName(index);
    return index >= 0;
}

int CFilterSelector::GetFilterExtensionCount(int n) const {
    int index = FindFilter(n);
    return index < 0 ? 0 : EnsureFilterList()->GetExtensionCount(index);
}

BOOL CFilterSelector::GetFilterExtension(CString& out, int n, int j) const {
    int index = FindFilter(n);
    out = index < 0 ? CString() : EnsureFilterList()->GetExtension(index, j);
    return index >= 0 && j >= 0 && j < EnsureFilterList()->GetExtensionCount(index);
}

void* CFilterSelector::AcquireFilter(int n, int* listIndex) const {
    int index = FindFilter(n);
    if (listIndex) *listIndex = index;
    return index < 0 ? nullptr : EnsureFilterList()->Acquire(index);
}

int CFilterSelector::ReleaseFilter(void* object) {
    CFilterList* list = Registry().list.get();
    return list ? list->Release(object) : 0;
}

BOOL CFilterSelector::CanRead(const char* path, int n) const {
    int index = -1;
    void* object = AcquireFilter(n, &index);
    if (!object) return FALSE;
    BOOL opened = FALSE;
    if (EnsureFilterList()->GetKind(index) == FILTER_KIND_IMPORT) {
        auto* filter = static_cast<CImportFilter*>(object);
        opened = filter->Open(path ? path : "") != 0;
        if (opened) (void)filter->Close();  // a filter's close always succeeds; only the open answers
    }
    (void)ReleaseFilter(object);  // the answer is the module's count, not a failure
    return opened;
}

int CFilterSelector::Probe(const char* path, int n) const {
    int index = -1;
    void* object = AcquireFilter(n, &index);
    if (!object) return 0;
    int answer = 0;
    if (EnsureFilterList()->GetKind(index) == FILTER_KIND_SOURCE) {
        answer = static_cast<CPreviousVersionReader*>(object)->Probe(path ? path : "");
    }
    (void)ReleaseFilter(object);  // the answer is the module's count, not a failure
    return answer;
}

CFilterSource::~CFilterSource() { (void)Close(); }  // Close always answers 1

int CFilterSource::StartSource(CPreviousVersionReader* filter, const char* path, CItemForwarder* sink) {
    int answer = filter->Open(path ? path : "", sink);
    if (sink && sink->InGroup()) (void)sink->EndGroup();  // closing what the reader left open
    return answer;
}

BOOL CFilterSource::OpenSource(const char* path, int n, CItemForwarder* sink) {
    (void)Close();  // a reader still open would stay acquired for good; Close always answers 1
    m_pFilter = nullptr;
    m_bFilterHandedIn = FALSE;
    void* object = AcquireFilter(n);
    if (!object) return FALSE;
    auto* filter = static_cast<CPreviousVersionReader*>(object);
    if (StartSource(filter, path, sink)) {
        m_pFilter = filter;
        m_bOpen = TRUE;
        return TRUE;
    }
    (void)ReleaseFilter(object);  // the answer is the module's count, not a failure
    return FALSE;
}

BOOL CFilterSource::OpenSourceByExtension(const char* path, CItemForwarder* sink) {
    (void)Close();  // always 1
    if (m_bFilterHandedIn && m_pFilter) {
        m_bOpen = StartSource(m_pFilter, path, sink) ? TRUE : FALSE;
        return m_bOpen;
    }
    CString extension = ExtensionOf(path);
    int count = CountFilters();
    for (int n = 0; n < count; ++n) {
        int extensions = GetFilterExtensionCount(n);
        for (int j = 0; j < extensions; ++j) {
            CString candidate;
            if (!GetFilterExtension(candidate, n, j) || candidate.CompareNoCase(extension) != 0) continue;
            if (OpenSource(path, n, sink)) return TRUE;
            break;  // this filter does not open the file: the next one may
        }
    }
    return FALSE;
}

int CFilterSource::Close() {
    if (!m_bOpen) return 1;
    m_bOpen = FALSE;
    if (m_pFilter) (void)m_pFilter->Close();  // nothing is left to do when a reader's close fails
    if (!m_bFilterHandedIn && m_pFilter) {
        (void)ReleaseFilter(m_pFilter);  // the answer is the module's count, not a failure
        m_pFilter = nullptr;
    }
    return 1;
}
