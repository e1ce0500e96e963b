#pragma once
// A bookmark on a record list's selection: a driver snapshot of one position,
// registered with its list so that a new selection can detach it.
#include <cstdint>

#include "outside/vault/vault_interfaces.h"
#include "strata/dal_object.h"

class CDalRecordList;

class CDalListLink : public CDalObject {
public:
    // With takeSnapshot the list's table gives a snapshot (none when it
    // refuses). Registers with the list.
    CDalListLink(CDalRecordList* list, BOOL takeSnapshot);
    // Gives the snapshot back and leaves the list, unless detached.
    ~CDalListLink() override;
    CDalListLink(const CDalListLink&) = delete;
    CDalListLink& operator=(const CDalListLink&) = delete;

    CDalDatabase* GetOwnerDatabase() const override;

    // This link's snapshot takes the other's position.
    void Assign(const CDalListLink& other);
    // A new link on the same list at the same position; null when the copy fails.
    CDalListLink* Clone() const;
    // Negative, 0 or positive as this position comes before, at or after the other's.
    int Compare(const CDalListLink& other) const;
    // 0 without a snapshot.
    int32_t GetRecordNumber() const;
    // Step to the next / previous record: TRUE when the driver answers 0.
    BOOL operator++();
    BOOL operator--();
    BOOL GetNext(CDalListLink& out) const;
    BOOL GetPrevious(CDalListLink& out) const;
    CVaultTable* GetTable() const;
    // Forgets list and snapshot without giving anything back; 1.
    int Detach();
    CVaultSnapshot* GetSnapshot() const { return m_pSnapshot; }
    operator CVaultSnapshot*() const { return m_pSnapshot; }
    CDalRecordList* GetList() const { return m_pList; }

private:
    CDalRecordList* m_pList;
    CVaultSnapshot* m_pSnapshot = nullptr;
};
