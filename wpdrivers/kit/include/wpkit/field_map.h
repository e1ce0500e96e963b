#pragma once
// The host's merge fields, kept sorted by name in the kit's own sorted
// pointer array.
#include <string>

#include "win32/win32.h"

// A growable array of pointers kept in the order of CompareElements. The
// element operations are the derived class's; the base does nothing and
// finds every element equal.
class CSortedPtrArray {
public:
    CSortedPtrArray() = default;
    virtual void DestructElements(void** elements, LONG count);
    virtual void ConstructElements(void** elements, LONG count);
    virtual int CompareElements(const void* a, const void* b) const;
    virtual ~CSortedPtrArray();
    CSortedPtrArray(const CSortedPtrArray&) = delete;
    CSortedPtrArray& operator=(const CSortedPtrArray&) = delete;

    LONG GetSize() const { return m_nSize; }
    LONG GetCapacity() const { return m_nMaxSize; }
    LONG GetGrowBy() const { return m_nGrowBy; }
    void* GetAt(LONG index) const { return m_pData[index]; }
    // growBy -1 keeps the current grow step; 0 is automatic (size / 8, 4 to 1024).
    void SetSize(LONG newSize, LONG growBy = -1);
    void RemoveAll() { SetSize(0); }
    // count copies of element from index on.
    void InsertAt(LONG index, void* element, LONG count = 1);
    // Inserts where the binary search puts it; answers that index.
    LONG Add(void* element);
    // The index of an element equal to key (*found set to it), or -1 (*found null).
    LONG Find(const void* key, void** found = nullptr) const;

protected:
    // Where key belongs (*position) and the index of an equal element, or -1.
    LONG Search(const void* key, LONG* position) const;

private:
    void** m_pData = nullptr;
    LONG m_nSize = 0;
    LONG m_nMaxSize = 0;
    LONG m_nGrowBy = 0;
};

struct CFieldMapEntry {
    LONG fieldId = 0;
    std::string name;
    LONG flags = 0;  // non-zero: references to the field carry its id
};

// Compares names without regard to the case of ASCII letters, byte by byte
// (the texts are single-byte Windows-1252).
int CompareFieldNames(const std::string& a, const std::string& b);

class CFieldMap : public CSortedPtrArray {
public:
    void DestructElements(void** elements, LONG count) override;
    void ConstructElements(void** elements, LONG count) override;
    int CompareElements(const void* a, const void* b) const override;
    ~CFieldMap() override;

    // Takes the entry; answers its index.
    LONG AddEntry(LONG fieldId, const std::string& name, LONG flags);
    CFieldMapEntry* GetEntry(LONG index) const { return static_cast<CFieldMapEntry*>(GetAt(index)); }
    // The index of the entry with that name, or -1.
    LONG FindName(const std::string& name) const;
};
