#include "tables/email_table.h"

#include "tables/contact_table.h"
#include "tables/table_services.h"

CDbfEmailTable::CDbfEmailTable(CDbfTableServices* services)
    : CDbfTableT(&services->TableFiles(), DBF_TABLE_EMAIL), m_pServices(services) {}

CDbfEmailTable::~CDbfEmailTable() {
    // Only reorders the table list: always 0.
    if (m_pTableList != nullptr) (void)m_pTableList->MoveTable(this, 2);
    m_pTestCursor.reset();
}

int CDbfEmailTable::AcceptRecord(int32_t recordNumber, const char*, CDbfCursor* cursor, int recheck) {
    if (AskLookupSkip(recordNumber, recheck) == 1) return 0;
    if (cursor == nullptr) {
        if (m_pTestCursor == nullptr) m_pTestCursor.reset(OpenCursor());
        cursor = m_pTestCursor.get();
        if (cursor == nullptr) return 0;
    }
    return EvaluateTree(m_criteria, recordNumber, *cursor, recheck) == 1 ? 1 : 0;
}

CDbfCursor* CDbfEmailTable::OpenCursor() { return DbfNewTableCursor(*m_pServices, DBF_TABLE_EMAIL); }

int CDbfEmailTable::SetNotifyPositionAfter(CVaultEmailTable* other) {
    return NotifyAfter(dynamic_cast<CDbfEmailTable*>(other));
}

int CDbfEmailTable::OpenCursorAt(int position, CVaultEmailCursor** cursor, int window) {
    return OpenCursorInWindowAs<CDbfEmailCursor>(position, cursor, window);
}
