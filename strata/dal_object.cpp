// The object base and the collections.
#include "strata/dal_object.h"

#include "mfc/exceptions.h"
#include "outside/vault/vault_archive.h"
#include "strata/dal_database.h"

// Gives objects do-nothing defaults and one shared status slot, and moves the collections to and
// from an archive. SetStatus stores its code in the static s_lastStatus, shared by every object,
// and hands a negative code to the database that GetOwnerDatabase names. Each collection writes
// its count before its elements and reads them back in the same order, so the storing and loading
// halves must change together.
int CDalObject::s_lastStatus = 0;

void CDalObject::Serialize(CArchive&) {}
void CDalObject::AssertValid() const {}
void CDalObject::Dump(CDumpContext&) const {}
BOOL CDalObject::Valid() const { return 1; }
CDalDatabase* CDalObject::GetOwnerDatabase() const { return nullptr; }

// Returns the code unchanged, so a caller can end with return SetStatus(status). The base
// GetOwnerDatabase returns null, so a class that does not override it only has its code stored.
int CDalObject::SetStatus(int status) const {
    s_lastStatus = status;
    if (status < 0) {
        if (CDalDatabase* db = GetOwnerDatabase()) CDalDatabase::HandleStatus(db, status);
    }
    return status;
}

// ------------------------------------------------------------------ set

CDalArray& CDalArray::operator=(const CDalArray& other) {
    // Without this test, assigning a set to itself would empty it before the copy loop.
    if (this == &other) return *this;
    RemoveAll();
    for (POSITION pos = other.GetStartPosition(); pos;) {
        DWORD key = 0;
        BYTE value = 0;
        other.GetNextAssoc(pos, key, value);
        // Only the keys are carried over: Add stores 0 as the value, whatever the source held.
        Add(key);
    }
    return *this;
}

void CDalArray::Add(DWORD value) {
    // SetAt would overwrite, so the lookup lets a key already present keep its value.
    BYTE present = 0;
    if (!Lookup(value, present)) SetAt(value, 0);
}

BOOL CDalArray::Contains(DWORD value) const {
    BYTE present = 0;
    return Lookup(value, present) ? 1 : 0;
}

void CDalArray::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD>(GetCount()));
        for (POSITION pos = GetStartPosition(); pos;) {
            DWORD key = 0;
            BYTE value = 0;
            GetNextAssoc(pos, key, value);
            VaultWriteLong(ar, static_cast<int32_t>(key));
            ar << value;
        }
    } else {
        DWORD count = ar.ReadCount();
        // Loaded keys join those already in the map; an equal key takes the archived value.
        for (DWORD i = 0; i < count; ++i) {
            int32_t key = 0;
            BYTE value = 0;
            VaultReadLong(ar, key);
            ar >> value;
            SetAt(static_cast<DWORD>(key), value);
        }
    }
}

// ------------------------------------------------------------------ pairs

void SerializeElements(CArchive& ar, CDalPair* pairs, int count) {
    for (int i = 0; i < count; ++i) {
        if (ar.IsStoring()) {
            ar << static_cast<int>(pairs[i].first) << static_cast<int>(pairs[i].second);
        } else {
            int first = 0, second = 0;
            ar >> first >> second;
            pairs[i].first = first;
            pairs[i].second = second;
        }
    }
}

void CDalSerialArray::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD>(GetSize()));
    } else {
        // The array must have its size before GetData is called, since resizing can move the
        // elements.
        SetSize(static_cast<int>(ar.ReadCount()));
    }
    SerializeElements(ar, GetData(), GetSize());
}

CArchive& operator<<(CArchive& ar, const CDalSerialArray& pairs) {
    ar << static_cast<int>(pairs.GetSize());
    // SerializeElements takes a mutable pointer because it serves both directions; when storing it
    // only reads the pairs.
    SerializeElements(ar, const_cast<CDalPair*>(pairs.GetData()), pairs.GetSize());
    return ar;
}

CArchive& operator>>(CArchive& ar, CDalSerialArray& pairs) {
    int count = 0;
    ar >> count;
    // Refused before SetSize, which cannot use a negative size.
    if (count < 0) throw CArchiveException(CArchiveException::badIndex);
    pairs.SetSize(count);
    SerializeElements(ar, pairs.GetData(), count);
    return ar;
}

// ------------------------------------------------------------------ list items

void CDalListItem::ConstructElements(CDalListItem* items, int count) {
    // Placement new builds the items in memory that is already allocated; DestructElements ends
    // them without freeing that memory.
    for (int i = 0; i < count; ++i) new (&items[i]) CDalListItem();
}

void CDalListItem::DestructElements(CDalListItem* items, int count) {
    for (int i = 0; i < count; ++i) items[i].~CDalListItem();
}

CArchive& operator<<(CArchive& ar, const CDalListItemArray& items) {
    ar << static_cast<int>(items.GetSize());
    for (int i = 0; i < items.GetSize(); ++i) ar << items[i].m_strText << items[i].m_strDescription;
    return ar;
}

CArchive& operator>>(CArchive& ar, CDalListItemArray& items) {
    int count = 0;
    ar >> count;
    if (count < 0) throw CArchiveException(CArchiveException::badIndex);
    items.SetSize(count);
    for (int i = 0; i < count; ++i) ar >> items[i].m_strText >> items[i].m_strDescription;
    return ar;
}
