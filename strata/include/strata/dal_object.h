#pragma once
// The base of every strata object that belongs to a database, with the
// process-wide last status, and the collections the layer and exchange build
// on: typed pointer arrays, a set of 32-bit values, an array of 32-bit pairs
// and the drop-down list items.
#include <cstdint>

#include "mfc/archive.h"
#include "mfc/collections.h"
#include "mfc/cstring.h"
#include "mfc/object.h"

class CDalDatabase;
class CDalFieldDef;
class CDalObjectRef;
class CDalUser;

class CDalObject : public CObject {
public:
    CDalObject() = default;
    CDalObject(const CDalObject&) = default;
    CDalObject& operator=(const CDalObject&) = default;
    ~CDalObject() override = default;

    void Serialize(CArchive& ar) override;
    void AssertValid() const override;
    void Dump(CDumpContext& dc) const override;
    // Whether the object is usable; the base always is.
    virtual BOOL Valid() const;
    // The database the object belongs to; the base belongs to none.
    virtual CDalDatabase* GetOwnerDatabase() const;

    static int GetLastStatus() { return s_lastStatus; }
    // Stores the status in the register; a negative status is reported by the
    // owner database (CDalDatabase::HandleStatus) when there is one. Returns
    // the status.
    int SetStatus(int status) const;

    // The status of the last driver call of the process (0 at load). It is
    // unguarded: the system calls strata from one thread.
    static int s_lastStatus;
};

// A pointer array whose elements are of one type; it never owns them.
template <class T>
class CDalTypedPtrArray : public CPtrArray {
public:
    T* GetAt(int i) const { return static_cast<T*>(CPtrArray::GetAt(i)); }
    T* operator[](int i) const { return GetAt(i); }
    int Add(T* element) { return CPtrArray::Add(element); }
    void SetAt(int i, T* element) { CPtrArray::SetAt(i, element); }
};

// Field definitions of a table definition's field query.
class CDalObList : public CDalTypedPtrArray<CDalFieldDef> {};
// Index definition holders of a table definition's index query.
class CDalObList2 : public CDalTypedPtrArray<CDalObjectRef> {};
// Users of a database.
class CDalObList3 : public CDalTypedPtrArray<CDalUser> {};

// A set of 32-bit values (the changed field ids of a record, collected values):
// a map from the value to a byte that the program always sets to 0. 17 buckets
// (made at the first insert, never rehashed), bucket = (value >> 4) mod 17,
// associations taken 10 at a time, each new value at the head of its bucket.
class CDalArray : public CMap<DWORD, DWORD, BYTE, BYTE> {
public:
    CDalArray() = default;
    CDalArray(const CDalArray&) = delete;
    // Empties this set, then inserts every value of the other in its walk
    // order, each with the byte 0.
    CDalArray& operator=(const CDalArray& other);

    // Inserts a value with the byte 0; a value already present is left alone.
    void Add(DWORD value);
    BOOL Contains(DWORD value) const;

    // Archive form: the framework's element count, then in walk order each
    // value as 32 bits and its byte. Loading inserts what it reads into the
    // set as it stands.
    void Serialize(CArchive& ar) override;
};

// Two signed 32-bit ints.
struct CDalPair {
    int32_t first;
    int32_t second;
    bool operator==(const CDalPair&) const = default;
};
static_assert(sizeof(CDalPair) == 8, "a pair is two 32-bit ints");

// Writes or reads count pairs, first then second of each.
void SerializeElements(CArchive& ar, CDalPair* pairs, int count);

// An array of pairs. New pairs are zero.
class CDalSerialArray : public CArray<CDalPair, const CDalPair&> {
public:
    CDalSerialArray() = default;
    CDalSerialArray(const CDalSerialArray&) = default;
    CDalSerialArray& operator=(const CDalSerialArray&) = default;
    ~CDalSerialArray() override = default;

    // The framework's element count, then the pairs.
    void Serialize(CArchive& ar) override;
};

// The stand-alone archive form: a plain 32-bit count, then the pairs.
CArchive& operator<<(CArchive& ar, const CDalSerialArray& pairs);
CArchive& operator>>(CArchive& ar, CDalSerialArray& pairs);

// One entry of a drop-down list: its text and, for lists of two texts per
// entry, a second text (empty otherwise).
class CDalListItem {
public:
    CDalListItem() = default;
    CDalListItem(const char* text, const char* description) : m_strText(text), m_strDescription(description) {}
    CDalListItem(const CDalListItem&) = default;
    CDalListItem& operator=(const CDalListItem&) = default;
    virtual ~CDalListItem() = default;

    const CString& GetText() const { return m_strText; }
    const CString& GetDescription() const { return m_strDescription; }
    CString& GetText() { return m_strText; }
    CString& GetDescription() { return m_strDescription; }

    // Construct count items in place with two empty texts / destroy them.
    static void ConstructElements(CDalListItem* items, int count);
    static void DestructElements(CDalListItem* items, int count);

    bool operator==(const CDalListItem& other) const {
        return m_strText == other.m_strText && m_strDescription == other.m_strDescription;
    }

    CString m_strText;
    CString m_strDescription;
};

// A drop-down list: how a field definition hands out and takes its list.
class CDalListItemArray : public CArray<CDalListItem, const CDalListItem&> {
public:
    CDalListItemArray() = default;
    CDalListItemArray(const CDalListItemArray&) = default;
    CDalListItemArray& operator=(const CDalListItemArray&) = default;
    ~CDalListItemArray() override = default;
};

// The list's archive form: a plain 32-bit count, then each item's two texts in
// the framework's string form.
CArchive& operator<<(CArchive& ar, const CDalListItemArray& items);
CArchive& operator>>(CArchive& ar, CDalListItemArray& items);
