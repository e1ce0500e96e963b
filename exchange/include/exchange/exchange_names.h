#pragma once
// The second names of the module's classes and helpers, as the host and the
// filters know them: each is the class or the function named beside it, so
// code written to either set of names compiles.
#include <cstdint>

#include "exchange/exchange_helpers.h"
#include "exchange/exchange_session.h"
#include "exchange/field_pairs.h"
#include "exchange/id_maps.h"
#include "exchange/item_records.h"
#include "exchange/progress_scope.h"
#include "exchange/record_writers.h"
#include "outside/vault/vault_id.h"
#include "strata/dal_recordlist.h"

using CExchangeSessionHandle = CExchangeSession;  // a handle already: copies share one core
using CHostQuietGuard = CHostProgressOff;
using CBusyGuard = CProgressScope;
using CIdSet = CVaultIdMap;
using CIdMapHolder = CIdPairMap;
using CPairMap = CFieldPairArray;
using CRecordEncoder = CItemRecordWriter;
using CRecordBuilder = CItemRecordReader;

// A table list of the record kind, on one record-wide window.
class CKindRecordList : public CDalTableList {
public:
    CKindRecordList(CDalDatabase* database, int kind) : CDalTableList(database, kind, FALSE, FALSE, 1, 0, 100) {}
};

// A set of field ids, filled from a list.
class CFieldIdMap : public CMap<int32_t, int32_t, BYTE, BYTE> {
public:
    CFieldIdMap() : CMap(10) {}
    // Adds every id of the list (each once).
    void Fill(const CVaultFieldList& ids) {
        for (int32_t id : ids) (void)(*this)[id];
    }
    void Empty() { RemoveAll(); }
    BOOL Contains(int32_t id) const {
        BYTE unused;
        return Lookup(id, unused);
    }
};

// The record as one group of its kind's table code, an item per listed field.
inline int WriteRecordItems(CItemStreamWriter* writer, CDalRecord& record, const CVaultFieldList& fields,
                            int positional) {
    return WriteRecordGroup(writer, record, fields, positional);
}

inline int MakeFieldPairMap(CDalDatabase* database, int kind, CFieldNameSource& incoming, CFieldPairArray& pairs) {
    return BuildFieldPairs(database, kind, incoming, pairs);
}
inline void RaiseCancel() { CancelTransfer(); }
// At most the first 12 bytes, as an id's key.
inline void TextToId(const char* bytes, int length, CVaultId& out) {
    char text[13] = {};
    IdTextFromBytes(bytes, length, text);
    out.SetKey(text);
}
inline CDalUser* CreateUniqueUser(CDalUsers* users, CString& name, int reuseSyncUser) {
    return FindOrAddUser(users, name, reuseSyncUser);
}
inline void GetExclusionList(CDalDatabase* database, int kind, CVaultIdMap& ids) {
    AddSavedSelection(database, ids, kind);
}
inline int GetAllFieldIds(const CDalTableDef& table, CVaultFieldList& out) { return GetExchangeFieldIds(table, out); }
