#pragma once
// What the contact, notes/history, e-mail and group families share: a record
// that opens its table's driver cursors without recording or showing the
// status, and a list that makes its own table, main cursor and query holder.
#include <cstdint>

#include "strata/dal_record.h"
#include "strata/dal_recordlist.h"

class CDalCursor;

// The bit of a family list's filter flags that marks filters changed since
// the last query.
inline constexpr int32_t DAL_FILTERS_CHANGED = static_cast<int32_t>(0x80000000u);

class CDalFamilyRecord : public CDalTableRecord {
public:
    CDalFamilyRecord(CDalDatabase* database, int tableCode) : CDalTableRecord(database, tableCode) {}

    // The opening forms: the driver's status, neither recorded nor shown. A
    // cursor held before is given back only once the new one was obtained
    // (the new one goes again when that fails).
    using CDalTableRecord::Init;
    int Init(int32_t recordNumber, const uint32_t* createStamp, const uint32_t* editStamp) override;
    int Init(const char* id, const uint32_t* createStamp, const uint32_t* editStamp) override;
    int Init() override;

protected:
    int Adopt(CVaultCursor* cursor, int status, BOOL isNew);
};

class CDalFamilyList : public CDalRecordList {
public:
    // The table of the table code with windows of windowSize records.
    CDalFamilyList(CDalDatabase* database, int tableCode, BOOL keepPrevious, BOOL keepEmpty, BOOL makeQuerySpec,
                   int windowSize);
    // Closes the windows and gives the driver table back.
    ~CDalFamilyList() override;

    int GetKind() const override { return m_nTableCode; }
    CVaultTable* NewTable() override;
    int ReleaseTable(CVaultTable* table) override;

protected:
    // Run by the family's constructor, where its cursor class is known: the
    // driver table, the main cursor (window 0) and the list as the table's
    // owner at the head of its change notifications.
    void MakeTableAndCursor(int pageSize, int scrollLow, int scrollHigh);
    // Puts the table the last Query made back to the old one (a failed
    // filter after the selection started).
    int DropPendingTable(int status);
    // The driver's text search over the list's table in the list's order (the
    // lookups of the contact and group lists).
    int SearchText(const char* text, int flags, int option);

private:
    int m_nTableCode;
    int m_nWindowSize;
};

// The driver cursor at a position of a window of a family table; null when
// there is none.
CVaultCursor* DalFamilyOpenCursorAt(CVaultTable* table, int tableCode, int position, int window);
