// Group memberships and deleting a group with its dependent records.
#include "tables/group_cursor.h"

#include <algorithm>

#include "outside/vault/dal_status.h"
#include "store/file_set.h"
#include "tables/history_cursor.h"

int CDbfGroupCursor::Delete() {
    return DeleteWithCascade([this] { return Cascade(); });
}

namespace {

// Only a note of the group alone (no contact) goes with the group.
int IsNoteOfGroupAlone(CDbfCursor& note, int* yes) {
    CVaultId contact;
    if (int status = DbfReadIdField(note, FLD_HIST_CONTACT, contact); status != DAL_OK) return status;
    *yes = contact.IsNull() ? 1 : 0;
    return DAL_OK;
}

}  // namespace

int CDbfGroupCursor::Cascade() {
    CDbfRelationAccess relations(*this);
    if (!relations) return DAL_ERROR;
    const CDbfTableFiles& files = relations.Files();
    CVaultId groupId;
    if (int status = DbfReadIdField(*this, FLD_UNIQUE_ID, groupId); status != DAL_OK) return status;
    const std::string groupKey = DbfIdKey(groupId);

    // 1. The group's notes, locked together before any is deleted.
    std::vector<int32_t> notes;
    // Collects what the tag holds (nothing when it is missing): always DAL_OK.
    (void)files.CollectKeyMatches(DBF_TABLE_HISTORY, groupKey.c_str(), DBF_TAG_HIST_GROUP, notes);
    std::sort(notes.begin(), notes.end());
    notes.erase(std::unique(notes.begin(), notes.end()), notes.end());
    CDbfSchema* historySchema = nullptr;
    CDbfDataSlot* historyData = nullptr;
    CDbfIndexSlot* historyIndex = nullptr;
    // Only hands out the table's slots: always DAL_OK.
    (void)files.GetTableFiles(DBF_TABLE_HISTORY, &historySchema, &historyData, &historyIndex);
    CLockManager* locks = Services() != nullptr ? Services()->lockManager : nullptr;
    CDbfCascadeLock historyLock;
    if (int status =
            historyLock.Lock(historyData != nullptr ? historyData->get() : nullptr, locks, DBF_TABLE_HISTORY, notes);
        status != DAL_OK) {
        historyLock.Release();
        if (status == DAL_RECORD_LOCKED) DbfShowDependentLocked(Services());
        return status;
    }
    CDbfCascadeSettle settle(Services(), files);

    // 2. The notes of the group alone; notes that also name a contact stay.
    if (!notes.empty()) {
        xbase::Tag* noteTag = DbfFindTableTag(files, DBF_TABLE_HISTORY, DBF_TAG_HIST_GROUP);
        if (noteTag == nullptr) return DAL_ERROR;
        CDbfHistoryCursor note(historyData, historyIndex, historySchema, relations.RecordList(DBF_TABLE_HISTORY));
        if (int status = DbfDeleteListedRecords(note, *noteTag, groupKey, notes,
                                                relations.RecordList(DBF_TABLE_HISTORY), &settle, IsNoteOfGroupAlone);
            status != DAL_OK)
            return status;
    }
    historyLock.Release();

    // 3. The memberships.
    return DbfRemoveRelationsByPrefix(files, DBF_TAG_GRP_CONT, groupKey, nullptr);
}

int CDbfGroupCursor::AddMembers(const char* contactId) {
    if ((GetStatus() & CURSOR_STATUS_EDITING) == 0) return DAL_BAD_STATE;
    CDbfRelationAccess relations(*this);
    if (!relations) return DAL_ERROR;
    CVaultId contact;
    contact.SetKey(contactId);
    CVaultId groupId;
    if (int status = DbfLinkContactCounted(*this, relations.Files(), DBF_TAG_GRP_CONT, REL_GROUP_CONTACT,
                                           FLD_GROUP_MEMBER_COUNT, contact, groupId);
        status != DAL_OK)
        return status;
    relations.NotifyRelationAdded(DBF_TABLE_CONTACT, contact.GetText(), groupId.GetText());
    relations.NotifyRelationAdded(DBF_TABLE_GROUP, groupId.GetText(), contact.GetText());
    return DAL_OK;
}

int CDbfGroupCursor::RemoveMembers(const char* contactId) {
    if ((GetStatus() & CURSOR_STATUS_EDITING) == 0) return DAL_BAD_STATE;
    CDbfRelationAccess relations(*this);
    if (!relations) return DAL_ERROR;
    const CDbfTableFiles& files = relations.Files();
    CVaultId groupId;
    if (int status = DbfReadIdField(*this, FLD_UNIQUE_ID, groupId); status != DAL_OK) return status;
    CVaultId contact;
    contact.SetKey(contactId);
    int removed = 0;
    const int status =
        DbfRemoveRelationsByPrefix(files, DBF_TAG_GRP_CONT, DbfIdKey(groupId) + DbfIdKey(contact), &removed);
    // Only a membership that really went lowers the count and is reported.
    if (removed > 0) {
        int members = 0;
        if (int read = DbfReadNumberField(*this, FLD_GROUP_MEMBER_COUNT, &members); read != DAL_OK) return read;
        if (members > 0) {
            if (int written = DbfWriteNumberField(*this, FLD_GROUP_MEMBER_COUNT, members - 1); written != DAL_OK)
                return written;
        }
        relations.NotifyRelationRemoved(DBF_TABLE_CONTACT, contact.GetText(), groupId.GetText());
        relations.NotifyRelationRemoved(DBF_TABLE_GROUP, groupId.GetText(), contact.GetText());
    }
    return status;
}

int CDbfGroupCursor::GetMemberCount(int* count) {
    CDbfRelationAccess relations(*this);
    if (!relations) return DAL_ERROR;
    CVaultId groupId;
    if (int status = DbfReadIdField(*this, FLD_UNIQUE_ID, groupId); status != DAL_OK) return status;
    xbase::Tag* tag = DbfRelationTag(relations.Files(), DBF_TAG_GRP_CONT);
    if (tag == nullptr) return DAL_ERROR;
    const std::string key = DbfIdKey(groupId);
    const int members = DbfCountByPrefix(*tag, key);
    if (members == 0) return DAL_ABSENT;
    if (count != nullptr) *count = members;
    return DAL_OK;
}
