// Loading default drop-down lists from list resources.
#include "strata/dal_lists.h"

#include <string>

#include "outside/bedrock/bedrock.h"
#include "strata/dal_module.h"

namespace {

// UTF-16 to the ANSI code page through a 1024-byte buffer; a text that does
// not convert (too long for the buffer) becomes empty.
CString Ansi(const std::u16string& wide) {
    if (wide.empty()) return CString();
    char buffer[1024];
    int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), buffer, sizeof buffer, nullptr,
                                nullptr);
    return n > 0 ? CString(buffer, n) : CString();
}

}  // namespace

HRESULT ReadListResource(CDalListTarget* target, BOOL twoParts, int slot, HMODULE module, LPCSTR type, LPCSTR name,
                         WORD language) {
    if (!target || !type || !name) return E_INVALIDARG;
    HRSRC found = FindResourceExA(module, type, name, language);
    if (!found) return E_UNEXPECTED;
    DWORD size = SizeofResource(module, found);
    HGLOBAL loaded = size ? LoadResource(module, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) return E_UNEXPECTED;
    CBedrockListFile* file = BedrockOpenListFile(bytes, size);
    if (!file) return E_UNEXPECTED;

    CDalListItemArray list;
    std::u16string first, second;
    int answer;
    while ((answer = BedrockReadListEntry(file, twoParts ? 2 : 1, first, second)) == BEDROCK_LIST_ENTRY) {
        list.Add(CDalListItem(Ansi(first), twoParts ? static_cast<const char*>(Ansi(second)) : ""));
    }
    BedrockCloseListFile(file);
    // What was read is handed over even when the list turned out damaged.
    target->SetDropDownList(list, slot);
    return answer >= 0 ? S_OK : static_cast<HRESULT>(answer);
}

void LoadDefaultList(CDalListTarget* target, int listId, BOOL twoParts, int slot) {
    CDalResourceScope scope;
    if (ReadListResource(target, twoParts, slot, AfxGetResourceHandle(), RT_RCDATA, MAKEINTRESOURCE(listId), 0) == S_OK)
        return;
    ReadListResource(target, twoParts, slot, DalIntlHandle(), RT_RCDATA, MAKEINTRESOURCE(listId), 0);
}
