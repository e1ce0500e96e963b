#pragma once
// Growable lists that cross the driver interface: ids, 32-bit field ids and index
// numbers, field descriptions and sort keys. Indexes are int, as callers count.
#include <cstdint>
#include <string>
#include <vector>

#include "outside/vault/vault_id.h"

template <class T>
class CVaultArray {
public:
    int GetSize() const { return static_cast<int>(m_items.size()); }
    int GetCount() const { return GetSize(); }
    bool IsEmpty() const { return m_items.empty(); }
    int GetUpperBound() const { return GetSize() - 1; }

    const T& GetAt(int index) const { return m_items.at(static_cast<size_t>(index)); }
    T& ElementAt(int index) { return m_items.at(static_cast<size_t>(index)); }
    void SetAt(int index, const T& item) { m_items.at(static_cast<size_t>(index)) = item; }
    const T& operator[](int index) const { return GetAt(index); }
    T& operator[](int index) { return ElementAt(index); }
    const T* GetData() const { return m_items.data(); }
    T* GetData() { return m_items.data(); }

    // Appends and returns the new element's index.
    int Add(const T& item) {
        m_items.push_back(item);
        return GetSize() - 1;
    }
    void InsertAt(int index, const T& item) { m_items.insert(m_items.begin() + index, item); }
    void RemoveAt(int index, int count = 1) { m_items.erase(m_items.begin() + index, m_items.begin() + index + count); }
    void RemoveAll() { m_items.clear(); }
    // Grows with default elements or shrinks to the count.
    void SetSize(int count) { m_items.resize(count < 0 ? 0 : static_cast<size_t>(count)); }
    void Append(const CVaultArray& other) { m_items.insert(m_items.end(), other.m_items.begin(), other.m_items.end()); }
    void Copy(const CVaultArray& other) { m_items = other.m_items; }
    bool operator==(const CVaultArray& other) const { return m_items == other.m_items; }

    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }
    auto begin() { return m_items.begin(); }
    auto end() { return m_items.end(); }

private:
    std::vector<T> m_items;
};

// A growable array of record ids.
class CVaultIdArray : public CVaultArray<CVaultId> {
public:
    // Index of the first equal id, or -1.
    int Find(const CVaultId& id) const;
    int Find(const char* idText) const;
};

// Field ids, in the order the caller gives.
class CVaultFieldList : public CVaultArray<int32_t> {
public:
    int Find(int32_t value) const;
};

// Index numbers and other 32-bit values.
class CVaultNumberList : public CVaultArray<int32_t> {
public:
    int Find(int32_t value) const;
};

// One field as the host describes it when a table is created.
struct CVaultFieldDesc {
    int32_t m_nId = 0;
    uint32_t m_nType = 0;    // VAL_ type low 16 bits, subtype high 16
    std::string m_strLabel;  // display name
    int32_t m_nLength = 0;
    int32_t m_nDecimals = 0;
    uint32_t m_nFlags = 0;  // field flags as the data access layer defines them
    std::string m_strName;  // xBase field name, at most 10 characters

    bool operator==(const CVaultFieldDesc& other) const = default;
};

class CVaultFieldDescList : public CVaultArray<CVaultFieldDesc> {
public:
    int Add(const CVaultFieldDesc& desc) { return CVaultArray<CVaultFieldDesc>::Add(desc); }
    int Add(int32_t id, uint32_t type, const char* label, int32_t length, int32_t decimals, uint32_t flags,
            const char* name);
    // The description with the id, or nullptr.
    const CVaultFieldDesc* FindId(int32_t id) const;
    const CVaultFieldDesc* FindName(const char* name) const;
};

// One field the library adds to a table definition beside the driver's: a
// computed field (its id, display name and value type).
struct CVaultEntry {
    int32_t m_nId = 0;
    std::string m_strName;
    uint32_t m_nType = 0;

    bool operator==(const CVaultEntry& other) const = default;
};

class CVaultEntryList : public CVaultArray<CVaultEntry> {};

// Sort direction of a key: 2 is descending, anything else ascending.
enum { VAULT_SORT_ASCENDING = 1, VAULT_SORT_DESCENDING = 2 };

struct CVaultSortKey {
    int32_t m_nFieldId = 0;
    int32_t m_nOrder = VAULT_SORT_ASCENDING;

    bool IsDescending() const { return m_nOrder == VAULT_SORT_DESCENDING; }
    bool operator==(const CVaultSortKey& other) const = default;
};

class CVaultSortOrder : public CVaultArray<CVaultSortKey> {
public:
    // Appends a key; returns its index.
    int Add(int32_t fieldId, int32_t order);
    int Add(const CVaultSortKey& key) { return CVaultArray<CVaultSortKey>::Add(key); }
};
