#include "tables/history_table.h"

#include "tables/contact_table.h"
#include "tables/table_services.h"

CDbfHistoryTable::CDbfHistoryTable(CDbfTableServices* services)
    : CDbfTableT(&services->TableFiles(), DBF_TABLE_HISTORY), m_pServices(services) {}

CDbfHistoryTable::~CDbfHistoryTable() {
    // Only reorders the table list: always 0.
    if (m_pTableList != nullptr) (void)m_pTableList->MoveTable(this, 2);
    m_pTestCursor.reset();
}

int CDbfHistoryTable::AcceptRecord(int32_t recordNumber, const char*, CDbfCursor* cursor, int recheck) {
    if (AskLookupSkip(recordNumber, recheck) == 1) return 0;
    if (cursor == nullptr) {
        if (m_pTestCursor == nullptr) m_pTestCursor.reset(OpenCursor());
        cursor = m_pTestCursor.get();
        if (cursor == nullptr) return 0;
    }
    return EvaluateTree(m_criteria, recordNumber, *cursor, recheck) == 1 ? 1 : 0;
}

CDbfCursor* CDbfHistoryTable::OpenCursor() { return DbfNewTableCursor(*m_pServices, DBF_TABLE_HISTORY); }

int CDbfHistoryTable::SetNotifyPositionAfter(CVaultHistoryTable* other) {
    return NotifyAfter(dynamic_cast<CDbfHistoryTable*>(other));
}

int CDbfHistoryTable::OpenCursorAt(int position, CVaultHistoryCursor** cursor, int window) {
    return OpenCursorInWindowAs<CDbfHistoryCursor>(position, cursor, window);
}
