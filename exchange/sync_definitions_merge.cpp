/*
 * Brings another database's contact and group field definitions into the local one and keeps a
 * list that pairs each foreign field id with a local id. Definitions from a received packet and
 * from an open database are wrapped as sources and take the same path: pair the fields, create or
 * update them, then merge indexes and duplicate fields. One definition edit covers both tables; it
 * is opened by the first real change, committed at the end and discarded on failure. Drop-down
 * lists are copied from a database after that commit, in edits of their own. The ids of changed
 * fields gather in two sets, from which the report is written afterwards.
 */
#include "exchange/sync_definitions_merge.h"

#include "exchange/exchange_session.h"
#include "exchange/module_texts.h"
#include "exchange/record_writers.h"
#include "exchange/sync_setup.h"
#include "strata/strata.h"

namespace {

// The fields a partner's packet carries.
constexpr int32_t kSentFieldFlag = 0x1000;
// Bits of a field's rights word.
constexpr int32_t kRightType = 0x02;
// ApplyDefinition leaves a property alone when the local field's bit for it is clear.
constexpr int32_t kRightName = 0x04;
constexpr int32_t kRightLength = 0x08;
constexpr int32_t kRightDecimals = 0x10;

bool IsActivityRegarding(const CDalFieldDef& field) {
    return field.GetId() == FLD_ACTIVITY_REGARDING && field.GetTableDef() &&
           field.GetTableDef()->GetKind() == KIND_ACTIVITY;
}

CString PathText(const CBedrockPath& path) { return CString(static_cast<const char*>(path)); }

// The set's ids in its walk order.
CVaultFieldList IdsOf(const CDalArray& set) {
    CVaultFieldList ids;
    for (POSITION pos = set.GetStartPosition(); pos;) {
        DWORD id;
        BYTE unused;
        set.GetNextAssoc(pos, id, unused);
        ids.Add(static_cast<int32_t>(id));
    }
    return ids;
}

bool SameIds(const CVaultFieldList& a, const CVaultFieldList& b) { return a == b; }

}  // namespace

CSyncDefinitionsMerge::CSyncDefinitionsMerge(CDalDatabase* database, CDalUser* syncUser, CFieldPairArray* contactPairs,
                                             CFieldPairArray* groupPairs)
    : m_pDatabase(database),
      m_strPartner(syncUser ? syncUser->GetName() : CString()),
      m_bHasUser(syncUser ? 1 : 0),
      m_pContactPairs(contactPairs),
      m_pGroupPairs(groupPairs) {}

// A definition edit reloads the users, so the user is found again by name
// whenever it is needed.
CDalUser* CSyncDefinitionsMerge::SyncUser() const {
    // The flag keeps the case of no user apart from a user whose name is empty.
    return m_bHasUser ? FindSyncUser(m_pDatabase, m_strPartner) : nullptr;
}

// The partner's setup can raise the mode so that its definitions win whatever their age. Without
// that flag the mode stays as it was set before.
int CSyncDefinitionsMerge::MergeReceived(const CReceivedDefinitionList& list) {
    if (CDalUser* user = SyncUser()) {
        CSyncSetup setup;
        if (user->GetSyncSetup(setup) >= 0 && (setup.m_nFlags & SYNCSETUP_TAKE_DEFINITIONS)) m_nMode = DEFMERGE_ALL;
    }
    CReceivedDefSource contacts(list, KIND_CONTACT);
    CReceivedDefSource groups(list, KIND_GROUP);
    return MergeTables(contacts, groups);
}

// With no edit open there is nothing to commit, which counts as success. The flag is cleared
// before the edit is ended, so a failed end is not tried twice. The pending field is forgotten
// because ending the edit may reload the definitions it points into.
int CSyncDefinitionsMerge::EndEdit(int commit) {
    if (!m_bEditOpen) return 1;
    m_bEditOpen = 0;
    m_pPending = nullptr;
    return m_pDatabase->EndDefinitionEdit(commit ? TRUE : FALSE) >= 0 ? 1 : 0;
}

// Contacts and groups share one edit, so a failure in the group table also discards the contact
// definitions changed before it.
int CSyncDefinitionsMerge::MergeTables(CFieldDefSource& contacts, CFieldDefSource& groups) {
    m_bEditOpen = 0;
    m_bMatchFieldsChanged = 0;
    if (!m_pDatabase || !m_pContactPairs || !m_pGroupPairs) return 0;
    int ok = MergeTable(*m_pContactPairs, contacts, KIND_CONTACT, m_changedContacts);
    if (ok) ok = MergeTable(*m_pGroupPairs, groups, KIND_GROUP, m_changedGroups);
    if (!ok) {
        (void)EndEdit(0);  // the discarded edit's status changes nothing
        return 0;
    }
    return EndEdit(1);
}

// Works on two parallel lists: mapped holds, at the index of each incoming field, the local field
// it goes to, or 0 for none. A result of 0 makes MergeTables discard the edit.
int CSyncDefinitionsMerge::MergeTable(CFieldPairArray& pairs, CFieldDefSource& source, int kind,
                                      CDalArray& changedSet) {
    pairs.RemoveAll();
    int changed = 0;
    if (CDalUser* user = SyncUser()) (void)user->GetItem(kind, pairs);  // none stored leaves them empty
    CDalTableDef* own = m_pDatabase->GetTableDef(kind);
    if (!own) return 0;

    CVaultFieldList incoming;
    (void)source.GetFieldIds(incoming);
    // Reference fields are taken out on both sides, so they are neither paired nor created.
    RemoveReferenceFields(*own, incoming);
    CVaultFieldList local;
    (void)own->GetFieldIdsByFlags(local, kSentFieldFlag, 0);
    RemoveReferenceFields(*own, local);

    // Pairs whose fields went on either side are forgotten.
    for (int i = pairs.GetSize() - 1; i >= 0; --i) {
        int32_t from, to;
        pairs.GetAt(i, from, to);
        if (!ContainsFieldId(incoming, from) || !ContainsFieldId(local, to)) {
            // The loop runs from the end, so a removal does not shift the entries still to be
            // checked.
            pairs.RemoveAt(i);
            changed = 1;
        }
    }
    CVaultFieldList mapped;
    const int found = pairs.MapIds(incoming, mapped);
    // One incoming field per local field: a second incoming field mapped to
    // the same local field loses its mapping.
    if (pairs.GetSize() > 0 && found > 0) {
        // A claimed field leaves the local list, which ends up holding just the free ones. If 1001
        // and 1002 both map to 1005, the first takes 1005, and the second no longer finds it and
        // becomes 0. MatchFieldsByName can then still find it another field.
        for (int i = 0; i < mapped.GetSize(); ++i) {
            const int32_t m = mapped.GetAt(i);
            if (ContainsFieldId(local, m))
                RemoveFieldId(local, m);
            else
                mapped.SetAt(i, 0);
        }
    }
    if (MatchFieldsByName(*own, source, incoming, local, mapped) > 0) changed = 1;

    if (m_nMode != DEFMERGE_PAIR_ONLY) {
        for (int i = 0; i < incoming.GetSize(); ++i) {
            const int32_t id = incoming.GetAt(i);
            const int32_t m = mapped.GetAt(i);
            const CFieldDesc* found = source.GetFieldDesc(id);
            if (!found) return 0;
            const CFieldDesc desc = *found;  // a table source reuses its description
            if (m == 0) {
                // Standard fields are never created, nor a field whose name is taken.
                if (id < 1000 || !desc.hasName || own->GetFieldDefByName(desc.name)) continue;
                // The edit has to be open before a field is added to the table.
                if (!BeginEdit()) return 0;
                CDalFieldDef* created = own->AddField(0);
                if (!created) return 0;
                // The new field has its own local id, so it goes into the mapping and is stored
                // with the pairs below.
                mapped.SetAt(i, created->GetId());
                changedSet.Add(static_cast<DWORD>(created->GetId()));
                changed = 1;
                (void)ApplyDefinition(created, desc, 1);
            } else {
                CDalFieldDef* definition = own->GetFieldDef(m);
                if (!definition) return 0;
                // A field already present counts as changed just when at least one of its
                // properties was set.
                if (ApplyDefinition(definition, desc, 0)) changedSet.Add(static_cast<DWORD>(m));
            }
            // Without this, a later BeginEdit would give this field's stamp again while another
            // field or an index is being changed.
            m_pPending = nullptr;
        }
    }

    // The stored pairs are rewritten just when a pair was dropped, matched or created, so an
    // unchanged merge leaves the user's record alone.
    if (changed) {
        pairs.RemoveAll();
        pairs.AddLists(incoming, mapped, TRUE);
        if (CDalUser* user = SyncUser()) (void)user->SetItem(kind, pairs);  // recorded by the user
    }
    // Comes after the pairs are rebuilt, because index keys are translated through them and may
    // name fields created just now.
    if (m_nMode != DEFMERGE_PAIR_ONLY) MergeIndexes(*own, pairs, source, changedSet);
    return 1;
}

// Can be called before each change: the edit is opened by the first call, and later calls just
// answer 1. The stamp of the field being worked on is given again once the edit is open, then
// forgotten so that this happens once per field.
int CSyncDefinitionsMerge::BeginEdit() {
    if (!m_bEditOpen) {
        if (m_pDatabase->BeginDefinitionEdit() != 0) return 0;
        m_bEditOpen = 1;
    }
    if (m_pPending && m_pendingStamp.GetValue() != 0) {
        (void)m_pPending->SetDefinitionStamp(m_pendingStamp);
        m_pPending = nullptr;
    }
    return 1;
}

// Copies the properties that the description gives and that differ from the local field. It
// returns 1 when something was set. The field and stamp are noted before anything else, as
// BeginEdit needs them at the first change.
int CSyncDefinitionsMerge::ApplyDefinition(CDalFieldDef* def, const CFieldDesc& d, int isNew) {
    if (!def) return 0;
    m_pPending = def;
    m_pendingStamp = d.stamp;
    if (!d.hasName) return 0;
    const bool hasStamp = d.stamp.GetValue() != 0;
    // Outside the mode that takes all definitions, an existing field changes just for a newer
    // stamp. With a local stamp of 500, an incoming 500 or a missing stamp changes nothing, while
    // 501 goes on.
    if (!isNew && m_nMode != DEFMERGE_ALL) {
        CBedrockTimeStamp own;
        if (!hasStamp || !(def->GetDefinitionStamp(own) < d.stamp)) return 0;
    }
    // Outside an edit this may not take; BeginEdit gives the stamp again.
    if (hasStamp) (void)def->SetDefinitionStamp(d.stamp);

    int set = 0;
    const int32_t rights = def->GetDriverFlags();
    // Each change opens the edit first; when it cannot be opened nothing more is set.
    auto apply = [&](bool condition, const auto& change) {
        if (!condition) return true;
        if (!BeginEdit()) return false;
        (void)change();
        set = 1;
        return true;
    };
    if (!apply((rights & kRightName) && def->GetName() != d.name, [&] { return def->SetName(d.name); })) return 0;
    const int type = def->GetType();
    // Without the type right, a type may still change above its low 16 bits. From 0x00003 to
    // 0x10003 the difference is 0x10000, which the mask turns to 0, so it is allowed; from 3 to 4
    // the difference is 7, so the right is needed.
    if (!apply(d.type != 0 && d.type != type && ((rights & kRightType) || ((d.type ^ type) & 0xFFFF) == 0),
               [&] { return def->SetType(d.type); }))
        return 0;
    // A negative length, and likewise negative decimals or a negative entry rule, means that the
    // source did not give the value.
    if (!apply((rights & kRightLength) && d.length >= 0 && d.length != def->GetLength(),
               [&] { return def->SetLength(d.length); }))
        return 0;
    if (!apply((rights & kRightDecimals) && d.decimals >= 0 && d.decimals != def->GetDecimals(),
               [&] { return def->SetDecimals(d.decimals); }))
        return 0;
    if (!apply(d.entryRule >= 0 && d.entryRule != def->GetEntryRule(), [&] { return def->SetEntryRule(d.entryRule); }))
        return 0;
    if (!apply(d.hasLabel && d.label != def->GetDefaultText(), [&] { return def->SetDefaultText(d.label); })) return 0;
    if (!apply(d.hasDescription && d.description != def->GetFormatText(),
               [&] { return def->SetFormatText(d.description); }))
        return 0;
    if (!apply(d.hasFirstPath && d.firstPath != PathText(def->GetFirstPath()),
               [&] { return def->SetFirstPath(CBedrockPath(d.firstPath)); }))
        return 0;
    if (!apply(d.hasSecondPath && d.secondPath != PathText(def->GetSecondPath()),
               [&] { return def->SetSecondPath(CBedrockPath(d.secondPath)); }))
        return 0;
    // Both sides are reduced to true or false first, so a 2 against a set attribute is no change.
    if (!apply(d.attr0 >= 0 && (d.attr0 != 0) != (def->IsAttr0() != 0),
               [&] { return def->SetAttr0(d.attr0 ? TRUE : FALSE); }))
        return 0;
    if (!apply(d.attr1 >= 0 && (d.attr1 != 0) != (def->IsAttr1() != 0),
               [&] { return def->SetAttr1(d.attr1 ? TRUE : FALSE); }))
        return 0;
    if (d.listSwitch != kListSwitchNotGiven) {
        // An odd switch asks for a list and 0 for none. Another even value, such as 2, leaves the
        // field as it is.
        const BOOL hasList = def->HasDropDownList(0);
        if ((d.listSwitch & 1) && !hasList) {
            if (!BeginEdit()) return 0;
            // A placeholder the partner's lists replace: its stamp 1 is older than any.
            CDalListItemArray placeholder;
            placeholder.Add(CDalListItem("_", "_"));
            (void)def->SetDropDownList(placeholder, 0);
            (void)def->SetListStamp(CBedrockTimeStamp(1));
            set = 1;
        } else if (d.listSwitch == 0 && hasList) {
            if (!BeginEdit()) return 0;
            (void)def->SetDropDownList(CDalListItemArray(), 0);
            set = 1;
        }
    }
    if (!apply(d.hasListMode && d.listMode != def->GetListMode(), [&] { return def->SetListMode(d.listMode); }))
        return 0;
    return set;
}

// Matches indexes by their first local field. With 1001 paired to 2001 and 1002 unpaired, the keys
// 1001, 1002 become 2001 alone, and an own index that starts with 2001 is set to that. Own indexes
// without a counterpart are kept.
void CSyncDefinitionsMerge::MergeIndexes(CDalTableDef& own, CFieldPairArray& pairs, CFieldDefSource& source,
                                         CDalArray& changedSet) {
    const int count = source.GetIndexCount();
    for (int i = 0; i < count; ++i) {
        CVaultFieldList keys, mappedKeys;
        if (!source.GetIndex(i, keys)) continue;
        (void)pairs.MapIds(keys, mappedKeys);
        CompactIds(mappedKeys);
        // None of the keys has a local field, so there is nothing to index.
        if (mappedKeys.IsEmpty()) continue;
        CVaultFieldList ownKeys;
        CDalObjectRef* index = FindIndexByFirstField(own, mappedKeys.GetAt(0), ownKeys);
        if (!index) {
            if (!BeginEdit()) return;
            // The source gives the keys but no index name, so one is made here.
            CString name;
            MakeNumberText(name);
            (void)own.AddIndex(name, mappedKeys);  // a refusal is recorded and shown by the table
            changedSet.Add(static_cast<DWORD>(mappedKeys.GetAt(0)));
        } else if (!SameIds(ownKeys, mappedKeys)) {
            if (!BeginEdit()) return;
            (void)index->SetFieldIds(mappedKeys);
            changedSet.Add(static_cast<DWORD>(mappedKeys.GetAt(0)));
        }
    }
    CVaultFieldList duplicates;
    if (!source.GetDuplicateFields(duplicates)) return;
    CVaultFieldList mappedDuplicates;
    (void)pairs.MapIds(duplicates, mappedDuplicates);
    CompactIds(mappedDuplicates);
    CVaultFieldList ownDuplicates;
    (void)own.GetDuplicateFields(ownDuplicates);  // none reads as an empty list
    // A list with no paired field left does not clear the local duplicate fields.
    if (mappedDuplicates.IsEmpty() || SameIds(ownDuplicates, mappedDuplicates)) return;
    if (!BeginEdit()) return;
    (void)own.SetDuplicateFields(mappedDuplicates);
    m_bMatchFieldsChanged = 1;
}

// The lists are copied once the merge is committed, because they go by the finished pairs and need
// the created fields to exist.
int CSyncDefinitionsMerge::MergeFromDatabase(CDalDatabase* source) {
    if (!source) return 0;
    CTableDefSource contacts(source->GetTableDef(KIND_CONTACT));
    CTableDefSource groups(source->GetTableDef(KIND_GROUP));
    if (!MergeTables(contacts, groups)) return 0;
    CopyDropDownLists(*m_pContactPairs, source->GetTableDef(KIND_CONTACT), KIND_CONTACT, m_changedContacts);
    CopyDropDownLists(*m_pGroupPairs, source->GetTableDef(KIND_GROUP), KIND_GROUP, m_changedGroups);
    if (m_bCopyActivityLists) CopyActivityLists(source->GetTableDef(KIND_ACTIVITY));
    return 1;
}

// Copies the lists field by field along the pairs, all in one edit that is opened for the first
// list to be copied.
void CSyncDefinitionsMerge::CopyDropDownLists(CFieldPairArray& pairs, CDalTableDef* source, int kind,
                                              CDalArray& changedSet) {
    m_bEditOpen = 0;
    if (!source) return;
    for (int i = 0; i < pairs.GetSize(); ++i) {
        int32_t from, to;
        pairs.GetAt(i, from, to);
        // The edit reloads nothing until it ends, so the table stays valid in the loop.
        CDalTableDef* own = m_pDatabase->GetTableDef(kind);
        const CDalFieldDef* sourceField = source->GetFieldDef(from);
        CDalFieldDef* ownField = own ? own->GetFieldDef(to) : nullptr;
        if (!sourceField || !ownField) continue;
        CBedrockTimeStamp ownStamp, sourceStamp;
        (void)ownField->GetListStamp(ownStamp);
        (void)sourceField->GetListStamp(sourceStamp);
        // A list is replaced by a newer one: own 5 against 9 is copied, 9 against 5 is not. An own
        // stamp of 1 marks the placeholder set by ApplyDefinition, which gives way whatever the
        // source's stamp is.
        if (m_nMode != DEFMERGE_ALL && !(ownStamp < sourceStamp) && ownStamp.GetValue() != 1) continue;
        if (!BeginEdit()) break;
        CopyFieldLists(*sourceField, *ownField);
        changedSet.Add(static_cast<DWORD>(to));
    }
    (void)EndEdit(1);  // a refused commit is recorded by the database
}

// The field has the same fixed id on both sides, so no pairs are needed. The change goes into
// neither set of changed fields, and the report does not mention it.
void CSyncDefinitionsMerge::CopyActivityLists(CDalTableDef* source) {
    if (!m_bCopyActivityLists) return;
    m_bEditOpen = 0;
    CDalTableDef* own = m_pDatabase->GetTableDef(KIND_ACTIVITY);
    const CDalFieldDef* sourceField = source ? source->GetFieldDef(FLD_ACTIVITY_REGARDING) : nullptr;
    CDalFieldDef* ownField = own ? own->GetFieldDef(FLD_ACTIVITY_REGARDING) : nullptr;
    if (!sourceField || !ownField) return;
    CBedrockTimeStamp ownStamp, sourceStamp;
    (void)ownField->GetListStamp(ownStamp);
    (void)sourceField->GetListStamp(sourceStamp);
    if (m_nMode == DEFMERGE_ALL || ownStamp < sourceStamp) {
        if (!BeginEdit()) return;
        CopyFieldLists(*sourceField, *ownField);
    }
    (void)EndEdit(1);  // a refused commit is recorded by the database
}

// Gives an empty text when nothing changed, which WriteReport takes as the sign to write nothing.
// The database is used after that check alone, and changes can be noted just when MergeTables had
// one.
CString CSyncDefinitionsMerge::FormatReport() const {
    CString text;
    if (m_changedContacts.IsEmpty() && m_changedGroups.IsEmpty() && !m_bMatchFieldsChanged) return text;
    if (!m_changedContacts.IsEmpty())
        WriteFieldList(text, m_pDatabase->GetTableDef(KIND_CONTACT), IdsOf(m_changedContacts),
                       IDS_EXCHANGE_CONTACT_FIELDS_MODIFIED);
    if (!m_changedGroups.IsEmpty())
        WriteFieldList(text, m_pDatabase->GetTableDef(KIND_GROUP), IdsOf(m_changedGroups),
                       IDS_EXCHANGE_GROUP_FIELDS_MODIFIED);
    if (m_bMatchFieldsChanged) {
        if (!text.IsEmpty()) text += "\r\n";
        text += LoadModuleString(IDS_EXCHANGE_MATCH_FIELDS_MODIFIED);
    }
    return text;
}

void CSyncDefinitionsMerge::WriteReport() {
    const CString text = FormatReport();
    if (text.IsEmpty() || !m_pDatabase) return;
    // Logging is off while the history is written, so the report does not itself become a change
    // to send, and the earlier setting is put back afterwards.
    const int logging = m_pDatabase->GetChangeLogging();
    (void)m_pDatabase->SetChangeLogging(0);
    WriteExchangeHistory(m_pDatabase, HIST_RECEIVED_SYNC,
                         CBedrockBuffer(text.GetString(), static_cast<UINT>(text.GetLength())));
    (void)m_pDatabase->SetChangeLogging(logging);
}

// ------------------------------------------------------------------ helpers

int MatchFieldsByName(CDalTableDef& own, CFieldDefSource& source, const CVaultFieldList& incoming,
                      CVaultFieldList& free, CVaultFieldList& mapped) {
    // Fills the zero entries of the mapping and returns how many it filled. Each match is taken
    // out of the free list, so of two incoming fields with one name the first gets the local field
    // and the second stays 0.
    int matched = 0;
    if (mapped.GetSize() < incoming.GetSize()) mapped.SetSize(incoming.GetSize());
    for (int i = 0; i < incoming.GetSize(); ++i) {
        if (mapped.GetAt(i) != 0) continue;
        const int32_t id = incoming.GetAt(i);
        int32_t local = 0;
        // An id below 1000 goes to the same local id while that is free. Otherwise it is matched
        // by name, like the higher ids.
        if (id < 1000 && ContainsFieldId(free, id)) {
            local = id;
        } else {
            CString name;
            if (source.GetFieldText(id, name)) {
                const int32_t found = own.GetFieldIdByName(name);
                // A result of 0 means the name was not found. Fields 1 and 3 to 6 are not paired
                // through their names, though they can be paired by id above.
                const bool reserved = found == 0 || found == 1 || (found >= 3 && found <= 6);
                if (!reserved && ContainsFieldId(free, found)) local = found;
            }
        }
        if (!local) continue;
        mapped.SetAt(i, local);
        RemoveFieldId(free, local);
        ++matched;
    }
    return matched;
}

// Keeps the order of the remaining ids, which matters because MergeIndexes takes the first one as
// the key to search by.
void CompactIds(CVaultFieldList& ids) {
    for (int i = ids.GetSize() - 1; i >= 0; --i)
        if (ids.GetAt(i) == 0) ids.RemoveAt(i);
}

// On success the list holds the found index's fields for the caller to compare. When none is found
// it is emptied, so that the last index looked at does not show through.
CDalObjectRef* FindIndexByFirstField(CDalTableDef& own, int32_t fieldId, CVaultFieldList& fields) {
    CDalObList2 indexes;
    (void)own.GetIndexes(indexes, 0xFFFF);  // always 0
    for (int i = 0; i < indexes.GetSize(); ++i) {
        CDalObjectRef* index = indexes.GetAt(i);
        fields.RemoveAll();
        if (!index || index->GetFieldIds(fields) < 0) continue;
        if (!fields.IsEmpty() && fields.GetAt(0) == fieldId) return index;
    }
    fields.RemoveAll();
    return nullptr;
}

// Appends to the text, with a line break when an earlier part is there. An empty list adds not
// even the heading.
void WriteFieldList(CString& text, CDalTableDef* table, const CVaultFieldList& ids, int stringId) {
    if (!table || ids.IsEmpty()) return;
    // The international settings' separator and a blank (", " unset).
    const CString separator = g_bedrockIntl.GetListSeparator();
    if (!text.IsEmpty()) text += "\r\n";
    text += LoadModuleString(stringId);
    for (int i = 0; i < ids.GetSize(); ++i) {
        if (i) text += separator;
        text += table->GetFieldName(ids.GetAt(i));
    }
}

void CopyFieldLists(const CDalFieldDef& source, CDalFieldDef& target) {
    // Without a list at the source, the target keeps both its list and its stamp.
    if (!source.HasDropDownList(0)) return;
    // The activity field has three lists, other fields have one.
    const int slots = IsActivityRegarding(target) ? 3 : 1;
    for (int slot = 0; slot < slots; ++slot) {
        CDalListItemArray list;
        if (source.GetDropDownList(list, slot) >= 0) (void)target.SetDropDownList(list, slot);
    }
    // The target takes over the source's stamp after its lists are set. The two stamps are then
    // equal, so the next comparison by age does not copy the lists again.
    CBedrockTimeStamp stamp;
    (void)target.SetListStamp(source.GetListStamp(stamp));
}
