#pragma once
// Brings a partner's contact and group field definitions into line with the
// local ones before the partner's records are applied: the fields of both
// sides are paired (the pairs are kept for the partner user and used again
// next time), and, in modes 1 and 2, missing user fields are created and the
// partner's attributes, indexes and duplicate-check fields are taken. What
// changed locally goes into a notes/history entry. The same comparison serves
// two databases open at once, where drop-down lists are copied directly.
#include <cstdint>

#include "exchange/field_def_source.h"
#include "exchange/field_pairs.h"
#include "mfc/cstring.h"
#include "strata/dal_object.h"

class CDalDatabase;
class CDalFieldDef;
class CDalTableDef;
class CDalUser;

// Modes of the comparison.
enum : int32_t {
    DEFMERGE_PAIR_ONLY = 0,  // pair fields only
    DEFMERGE_NEWER = 1,      // also create user fields and take newer definitions
    DEFMERGE_ALL = 2,        // also create user fields and take every definition
};

class CSyncDefinitionsMerge {
public:
    // syncUser may be null: then no pairs are read or stored.
    CSyncDefinitionsMerge(CDalDatabase* database, CDalUser* syncUser, CFieldPairArray* contactPairs,
                          CFieldPairArray* groupPairs);
    CSyncDefinitionsMerge(const CSyncDefinitionsMerge&) = delete;
    CSyncDefinitionsMerge& operator=(const CSyncDefinitionsMerge&) = delete;

    // Mode 2 when the sync user's set-up takes definitions; then both tables
    // from the received list. 1 on success.
    int MergeReceived(const CReceivedDefinitionList& list);
    // From another open database: the tables, then their drop-down lists
    // (and the activity lists when asked for). 1 on success.
    int MergeFromDatabase(CDalDatabase* source);
    // Contacts, then groups, in one definition edit committed at the end. 1
    // on success; a failure discards the edit.
    int MergeTables(CFieldDefSource& contacts, CFieldDefSource& groups);
    int MergeTable(CFieldPairArray& pairs, CFieldDefSource& source, int kind, CDalArray& changed);
    // 1 when anything of the definition was set.
    int ApplyDefinition(CDalFieldDef* definition, const CFieldDesc& description, int isNew);
    void MergeIndexes(CDalTableDef& own, CFieldPairArray& pairs, CFieldDefSource& source, CDalArray& changed);
    void CopyDropDownLists(CFieldPairArray& pairs, CDalTableDef* source, int kind, CDalArray& changed);
    void CopyActivityLists(CDalTableDef* source);
    // 1 when the definition edit is open.
    int BeginEdit();
    // The report's text ("" when nothing changed).
    CString FormatReport() const;
    // The report as a received-sync notes/history entry, written without change logging.
    void WriteReport();

    void SetMode(int mode) { m_nMode = mode; }
    int GetMode() const { return m_nMode; }
    void SetCopyActivityLists(int on) { m_bCopyActivityLists = on; }
    const CDalArray& GetChangedContactFields() const { return m_changedContacts; }
    const CDalArray& GetChangedGroupFields() const { return m_changedGroups; }
    int GetMatchFieldsChanged() const { return m_bMatchFieldsChanged; }

private:
    CDalUser* SyncUser() const;
    int EndEdit(int commit);

    CDalDatabase* m_pDatabase;
    CString m_strPartner;
    int32_t m_bHasUser;
    int32_t m_bEditOpen = 0;
    CFieldPairArray* m_pContactPairs;
    CFieldPairArray* m_pGroupPairs;
    int32_t m_nMode = DEFMERGE_PAIR_ONLY;
    CDalArray m_changedContacts;
    CDalArray m_changedGroups;
    int32_t m_bMatchFieldsChanged = 0;
    CDalFieldDef* m_pPending = nullptr;
    CBedrockTimeStamp m_pendingStamp;
    int32_t m_bCopyActivityLists = 0;
};

// Pairs incoming fields that have no local partner yet: a standard field
// (below 1000) with the same local id, else the local field of the same name
// (never ids 0, 1, 3 to 6). Each local field is paired once. The number of
// new pairs.
int MatchFieldsByName(CDalTableDef& own, CFieldDefSource& source, const CVaultFieldList& incoming,
                      CVaultFieldList& free, CVaultFieldList& mapped);
// Removes the zeros.
void CompactIds(CVaultFieldList& ids);
// The first index whose key fields start with the field, with its key fields.
CDalObjectRef* FindIndexByFirstField(CDalTableDef& own, int32_t fieldId, CVaultFieldList& fields);
// "\r\n" when the text holds something, the title of the string id, then the
// fields' names joined by the list separator.
void WriteFieldList(CString& text, CDalTableDef* table, const CVaultFieldList& ids, int stringId);
// The lists of one field definition copied to another: slots 0 to 2 for the
// activity regarding field, slot 0 otherwise; then the list stamp. Nothing
// when the source has no list in slot 0.
void CopyFieldLists(const CDalFieldDef& source, CDalFieldDef& target);
