#pragma once
// A table's field ids, by position, for the field-map builder
// (BuildFieldPairs): the exchange fields of the table of a kind, or a given
// list of them, with their names from that table.
#include <cstdint>

#include "exchange/exchange_session.h"
#include "outside/vault/vault_lists.h"

class CDalDatabase;

class CTableFieldSource : public CFieldNameSource {
public:
    // The fields of the database's table of the kind that travel as values
    // (table order, without the fields computed from others); none for a
    // kind without a table.
    CTableFieldSource(CDalDatabase* database, int kind);
    // The given ids of the table of the kind (0 ids left out).
    CTableFieldSource(CDalDatabase* database, int kind, const CVaultFieldList& ids);

    int GetCount() override { return m_ids.GetSize(); }
    // 0 outside 0 .. GetCount() - 1.
    int GetFieldId(int position) override;
    // The table's name of the field; 0 (and the empty text) when the table has
    // no such field.
    int GetFieldName(int position, CString& out) override;

    int GetKind() const { return m_nKind; }
    const CVaultFieldList& GetFieldIds() const { return m_ids; }

private:
    CDalDatabase* m_pDatabase;
    int32_t m_nKind;
    CVaultFieldList m_ids;
};
