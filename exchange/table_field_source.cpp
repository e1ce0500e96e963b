#include "exchange/table_field_source.h"

#include "exchange/record_writers.h"
#include "strata/strata.h"

CTableFieldSource::CTableFieldSource(CDalDatabase* database, int kind) : m_pDatabase(database), m_nKind(kind) {
    if (const CDalTableDef* table = database ? database->GetTableDef(kind) : nullptr)
        (void)GetExchangeFieldIds(*table, m_ids);
}

CTableFieldSource::CTableFieldSource(CDalDatabase* database, int kind, const CVaultFieldList& ids)
    : m_pDatabase(database), m_nKind(kind) {
    for (int32_t id : ids)
        if (id != 0) m_ids.Add(id);
}

int CTableFieldSource::GetFieldId(int position) {
    return position >= 0 && position < m_ids.GetSize() ? m_ids[position] : 0;
}

int CTableFieldSource::GetFieldName(int position, CString& out) {
    out.Empty();
    const CDalTableDef* table = m_pDatabase ? m_pDatabase->GetTableDef(m_nKind) : nullptr;
    const int32_t id = GetFieldId(position);
    if (!table || id == 0 || !table->GetFieldDef(id)) return 0;
    out = table->GetFieldName(id);
    return 1;
}
