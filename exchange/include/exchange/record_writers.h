#pragma once
// The database side as tagged items: a field value as one item, a record as a
// record group, a table's definition as definition groups; the map between
// record kinds and the stream's table codes, the per-kind counters and the
// field-list helpers that choose which fields travel as plain values.
#include <cstdint>
#include <iosfwd>

#include "exchange/field_pairs.h"
#include "exchange/item_stream.h"
#include "outside/vault/vault_lists.h"
#include "outside/vault/vault_value.h"

class CDalDatabase;
class CDalRecord;
class CDalTableDef;

// Kind bit to the stream's table code (XTABLE_); -1 for anything else.
int TableCodeFromKind(int kind);
// The stream's table code to a kind; 0 (kind untouched) for an unknown code.
int KindFromTableCode(int code, int* kind);
// Per-kind arrays of five: contact 0, notes/history 1, e-mail 2, group 3,
// activity 4 (an unknown kind gives 0), and back.
int KindIndex(int kind);
int KindAtIndex(int index);
inline int KindToIndex(int kind) { return KindIndex(kind); }
inline int IndexToKind(int index) { return KindAtIndex(index); }
inline int TableCodeToKind(int code, int* kind) { return KindFromTableCode(code, kind); }

// Five counters by kind index.
class CKindCounts {
public:
    CKindCounts() { (void)Reset(); }
    int Reset();
    int Total() const;
    // " 3 Contacts 1 Group": a blank, the count and a blank before the table
    // name of each kind counted above 0; the number of kinds written.
    int WriteText(std::ostream& out) const;

    int32_t m_counts[5];
};

// One item from a value: tag and flag as given, type by the value's type;
// PutItem's answer.
int ValueToItem(CItemSink* sink, const CVaultValue& value, int tag, int flag);
int WriteValueItem(CItemStreamWriter* writer, const CVaultValue& value, int tag, int flag);
// BeginGroup with the kind's table code; 1 whatever the writer answered.
int BeginRecordGroup(CItemStreamWriter* writer, int kind);
// The items of a record without group markers: one per field of the list that
// reads (tag = field id, flag 0; or with positional the field's position in
// the list as tag and positional as flag). Fields that do not read are left
// out. 1 whatever the writer answered.
int WriteRecordFields(CItemStreamWriter* writer, CDalRecord& record, const CVaultFieldList& fields, int positional);
// The same through {field id, tag} pairs, flag 0.
int WriteMappedRecordFields(CItemStreamWriter* writer, CDalRecord& record, const CFieldPairArray& map);
// The fields in a record group of the record's kind.
int WriteRecordGroup(CItemStreamWriter* writer, CDalRecord& record, const CVaultFieldList& fields, int positional);
int WriteMappedRecordGroup(CItemStreamWriter* writer, CDalRecord& record, const CFieldPairArray& map);

// The definition groups of a table: one GRP_FIELD_DEF per listed field (full
// adds the entry rule, texts, paths, attribute bits, list switch and mode;
// altIds, when given, an alternative id per position), then its indexes and
// its duplicate-check fields. 1.
int WriteTableDefinitions(CItemStreamWriter* writer, CDalTableDef& table, const CVaultFieldList& fields, int full,
                          const CVaultFieldList* altIds);
// The table's exchange fields, not full.
int WriteTableDefinition(CItemStreamWriter* writer, CDalTableDef& table);
// The database's table of that kind; 0 for another kind or a missing table.
int WriteKindDefinition(CItemStreamWriter* writer, CDalDatabase& db, int kind);
inline int WriteTableDefinitions(CItemStreamWriter* writer, CDalDatabase& db, int kind) {
    return WriteKindDefinition(writer, db, kind);
}
// Contact, group, notes/history, e-mail and activity, in this order. 1.
int WriteAllDefinitions(CItemStreamWriter* writer, CDalDatabase& db);

// The table's fields in table order that are not deleted, carry some flag and
// not 0x4000.
int GetExchangeFieldIds(const CDalTableDef& table, CVaultFieldList& out);
// Non-zero for a field that does not travel as a plain value: ids below 7,
// fields flagged 0x4000 and the table's links to other records.
int IsReferenceField(const CDalTableDef& table, int fieldId);
inline int IsReservedField(const CDalTableDef& table, int fieldId) { return IsReferenceField(table, fieldId); }
void RemoveReferenceFields(const CDalTableDef& table, CVaultFieldList& ids);
// Ascending as unsigned numbers.
void SortFieldIds(CVaultFieldList& ids);
int ContainsFieldId(const CVaultFieldList& ids, int id);
// Removes the first occurrence, if any.
void RemoveFieldId(CVaultFieldList& ids, int id);

// Loads the logged-in user's own contact record into record; 1 when loaded,
// 0 when nobody is logged in or the load failed.
int LoadOwnRecord(CDalRecord& record);
