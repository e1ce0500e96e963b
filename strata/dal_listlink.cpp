// Bookmarks on a record list's selection over the driver's snapshots.
#include "strata/dal_listlink.h"

#include "strata/dal_recordlist.h"

// The link registers with the list whether or not a snapshot was obtained. Without one it stays
// usable but empty: moves return FALSE and the record number is 0.
CDalListLink::CDalListLink(CDalRecordList* list, BOOL takeSnapshot) : m_pList(list) {
    CVaultTable* table = GetTable();
    if (takeSnapshot && table) {
        CVaultSnapshot* snapshot = nullptr;
        if (table->NewSnapshot(&snapshot) == 0) m_pSnapshot = snapshot;
    }
    if (m_pList) m_pList->AddLink(this);
}

// The snapshot goes back through the list's table, so this comes before the link leaves the list.
// After Detach both pointers are null and nothing is done.
CDalListLink::~CDalListLink() {
    if (m_pSnapshot) {
        if (CVaultTable* table = GetTable()) (void)table->ReleaseSnapshot(m_pSnapshot);
    }
    if (m_pList) m_pList->RemoveLink(this);
}

CDalDatabase* CDalListLink::GetOwnerDatabase() const { return m_pList ? m_pList->GetDatabase() : nullptr; }

CVaultTable* CDalListLink::GetTable() const { return m_pList ? m_pList->GetTable() : nullptr; }

// Copies the position into the snapshot this link already has; if either side has none, nothing
// changes.
void CDalListLink::Assign(const CDalListLink& other) {
    if (m_pSnapshot && other.m_pSnapshot) (void)m_pSnapshot->AssignSnapshot(other.m_pSnapshot);
}

// The caller owns the result. Deleting the half-built copy on failure also unregisters it from the
// list.
CDalListLink* CDalListLink::Clone() const {
    auto* copy = new CDalListLink(m_pList, FALSE);
    CVaultSnapshot* snapshot = nullptr;
    if (!m_pSnapshot || m_pSnapshot->CopySnapshot(&snapshot) != 0 || !snapshot) {
        delete copy;
        return nullptr;
    }
    copy->m_pSnapshot = snapshot;
    return copy;
}

// 0 also results when either link has no snapshot.
int CDalListLink::Compare(const CDalListLink& other) const {
    if (!m_pSnapshot || !other.m_pSnapshot) return 0;
    return m_pSnapshot->CompareSnapshot(other.m_pSnapshot);
}

int32_t CDalListLink::GetRecordNumber() const { return m_pSnapshot ? m_pSnapshot->GetRecordNumber() : 0; }

BOOL CDalListLink::operator++() {
    CVaultTable* table = GetTable();
    // Source and target are the same snapshot, so the link moves in place.
    return m_pSnapshot && table && table->NextSnapshot(m_pSnapshot, m_pSnapshot) == 0;
}

BOOL CDalListLink::operator--() {
    CVaultTable* table = GetTable();
    return m_pSnapshot && table && table->PreviousSnapshot(m_pSnapshot, m_pSnapshot) == 0;
}

// This link stays put; out must already hold a snapshot to receive the position.
BOOL CDalListLink::GetNext(CDalListLink& out) const {
    CVaultTable* table = GetTable();
    return m_pSnapshot && out.m_pSnapshot && table && table->NextSnapshot(m_pSnapshot, out.m_pSnapshot) == 0;
}

BOOL CDalListLink::GetPrevious(CDalListLink& out) const {
    CVaultTable* table = GetTable();
    return m_pSnapshot && out.m_pSnapshot && table && table->PreviousSnapshot(m_pSnapshot, out.m_pSnapshot) == 0;
}

// Only forgets the pointers, so the destructor then touches neither list nor table.
int CDalListLink::Detach() {
    m_pList = nullptr;
    m_pSnapshot = nullptr;
    return 1;
}
