// Searches and builders of the interface lists.
#include <cstring>

#include "outside/vault/vault_lists.h"

int CVaultIdArray::Find(const CVaultId& id) const {
    for (int i = 0; i < GetSize(); ++i)
        if (GetAt(i) == id) return i;
    return -1;
}

int CVaultIdArray::Find(const char* idText) const {
    if (idText == nullptr) return -1;
    for (int i = 0; i < GetSize(); ++i)
        if (GetAt(i) == idText) return i;
    return -1;
}

int CVaultFieldList::Find(int32_t value) const {
    for (int i = 0; i < GetSize(); ++i)
        if (GetAt(i) == value) return i;
    return -1;
}

int CVaultNumberList::Find(int32_t value) const {
    for (int i = 0; i < GetSize(); ++i)
        if (GetAt(i) == value) return i;
    return -1;
}

int CVaultFieldDescList::Add(int32_t id, uint32_t type, const char* label, int32_t length, int32_t decimals,
                             uint32_t flags, const char* name) {
    CVaultFieldDesc desc;
    desc.m_nId = id;
    desc.m_nType = type;
    desc.m_strLabel = label ? label : "";
    desc.m_nLength = length;
    desc.m_nDecimals = decimals;
    desc.m_nFlags = flags;
    desc.m_strName = name ? name : "";
    return Add(desc);
}

const CVaultFieldDesc* CVaultFieldDescList::FindId(int32_t id) const {
    for (const CVaultFieldDesc& desc : *this)
        if (desc.m_nId == id) return &desc;
    return nullptr;
}

const CVaultFieldDesc* CVaultFieldDescList::FindName(const char* name) const {
    if (name == nullptr) return nullptr;
    for (const CVaultFieldDesc& desc : *this)
        if (desc.m_strName == name) return &desc;
    return nullptr;
}

int CVaultSortOrder::Add(int32_t fieldId, int32_t order) {
    CVaultSortKey key;
    key.m_nFieldId = fieldId;
    key.m_nOrder = order;
    return Add(key);
}
