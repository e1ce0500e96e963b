// Deleting a contact with its dependent records.
#include "tables/contact_cursor.h"

#include <algorithm>
#include <map>

#include "outside/vault/dal_status.h"
#include "store/file_set.h"
#include "tables/activity_cursor.h"
#include "tables/email_cursor.h"
#include "tables/history_cursor.h"

int CDbfContactCursor::Delete() {
    int recordType = 0;
    if (int status = DbfReadNumberField(*this, FLD_CONTACT_USER_RECORD, &recordType); status != DAL_OK) return status;
    if (recordType == USER_RECORD_MARK_OWN) return DAL_MY_RECORD;
    // A save that failed before writing leaves the edit open: it is cancelled too.
    return DeleteWithCascade([this] { return Cascade(); });
}

namespace {

void SortUnique(std::vector<int32_t>& records) {
    std::sort(records.begin(), records.end());
    records.erase(std::unique(records.begin(), records.end()), records.end());
}

}  // namespace

int CDbfContactCursor::Cascade() {
    CDbfRelationAccess relations(*this);
    if (!relations) return DAL_ERROR;
    const CDbfTableFiles& files = relations.Files();
    CVaultId contactId;
    if (int status = DbfReadIdField(*this, FLD_UNIQUE_ID, contactId); status != DAL_OK) return status;
    const std::string contactKey = DbfIdKey(contactId);

    // 1. Activities linked to this contact alone, and every link of the contact.
    std::vector<int32_t> activities, links;
    std::map<int32_t, std::string> activityOf;  // record number -> the id it was found by
    xbase::Tag* contactActivities = DbfRelationTag(files, DBF_TAG_CONT_ACT);
    xbase::Tag* activityContacts = DbfRelationTag(files, DBF_TAG_ACT_CONT);
    if (contactActivities != nullptr && activityContacts != nullptr) {
        std::vector<std::string> linkedActivities;
        if (contactActivities->Seek(contactKey) >= 0) {
            while (contactActivities->HasCurrent()) {
                const std::string key = contactActivities->CurrentKey();
                if (key.compare(0, contactKey.size(), contactKey) != 0) break;
                if (key.size() >= 2 * CVaultId::LENGTH)
                    linkedActivities.push_back(key.substr(CVaultId::LENGTH, CVaultId::LENGTH));
                links.push_back(static_cast<int32_t>(contactActivities->RecordNumber()));
                int64_t moved = 0;
                if (contactActivities->Skip(1, &moved) != 0 || moved != 1) break;
            }
        }
        // Counted after the walk: a seek in the other tag never disturbs it.
        for (const std::string& activityId : linkedActivities) {
            if (DbfCountByPrefix(*activityContacts, activityId) >= 2) continue;
            std::vector<int32_t> found;
            // Collects what the tag holds (nothing when it is missing): always DAL_OK.
            (void)files.CollectKeyMatches(DBF_TABLE_ACTIVITY, activityId.c_str(), DBF_TAG_RECORD_ID, found);
            for (int32_t record : found) {
                activityOf[record] = activityId;
                activities.push_back(record);
            }
        }
    }
    // 2. Notes of the contact.
    std::vector<int32_t> notes;
    // Collects what the tag holds (nothing when it is missing): always DAL_OK.
    (void)files.CollectKeyMatches(DBF_TABLE_HISTORY, contactKey.c_str(), DBF_TAG_HIST_CONTACT, notes);

    // 3. Every dependent activity and note is locked before any is deleted.
    SortUnique(activities);
    SortUnique(notes);
    CDbfSchema* activitySchema = nullptr;
    CDbfDataSlot* activityData = nullptr;
    CDbfIndexSlot* activityIndex = nullptr;
    // Only hands out the table's slots: always DAL_OK.
    (void)files.GetTableFiles(DBF_TABLE_ACTIVITY, &activitySchema, &activityData, &activityIndex);
    CDbfSchema* historySchema = nullptr;
    CDbfDataSlot* historyData = nullptr;
    CDbfIndexSlot* historyIndex = nullptr;
    // Only hands out the table's slots: always DAL_OK.
    (void)files.GetTableFiles(DBF_TABLE_HISTORY, &historySchema, &historyData, &historyIndex);
    CLockManager* locks = Services() != nullptr ? Services()->lockManager : nullptr;
    CDbfCascadeLock activityLock, historyLock;
    int status = activityLock.Lock(activityData != nullptr ? activityData->get() : nullptr, locks, DBF_TABLE_ACTIVITY,
                                   activities);
    if (status == DAL_OK)
        status =
            historyLock.Lock(historyData != nullptr ? historyData->get() : nullptr, locks, DBF_TABLE_HISTORY, notes);
    if (status != DAL_OK) {
        activityLock.Release();
        historyLock.Release();
        if (status == DAL_RECORD_LOCKED) DbfShowDependentLocked(Services());
        return status;
    }

    // Whatever happens from here, the tables written directly are flushed and
    // their counters raised (declared after the locks, so it settles first).
    CDbfCascadeSettle settle(Services(), files);

    // 4. The sole-linked activities, as records only.
    if (!activities.empty()) {
        xbase::Tag* idTag = DbfFindTableTag(files, DBF_TABLE_ACTIVITY, DBF_TAG_RECORD_ID);
        if (idTag == nullptr) return DAL_ERROR;
        CDbfActivityCursor activity(activityData, activityIndex, activitySchema,
                                    relations.RecordList(DBF_TABLE_ACTIVITY));
        for (int32_t record : activities) {
            // Each record still has to carry the id it was found by.
            if (int deleted = DbfDeleteListedRecords(activity, *idTag, activityOf[record], {record},
                                                     relations.RecordList(DBF_TABLE_ACTIVITY), &settle);
                deleted != DAL_OK)
                return deleted;
        }
    }
    // 5. The contact's links to activities.
    if (contactActivities != nullptr && !links.empty()) {
        if (int removed = DbfRemoveRelations(files, *contactActivities, contactKey, links, nullptr); removed != DAL_OK)
            return removed;
    }
    activityLock.Release();

    // 6. The notes.
    if (!notes.empty()) {
        xbase::Tag* noteTag = DbfFindTableTag(files, DBF_TABLE_HISTORY, DBF_TAG_HIST_CONTACT);
        if (noteTag == nullptr) return DAL_ERROR;
        CDbfHistoryCursor note(historyData, historyIndex, historySchema, relations.RecordList(DBF_TABLE_HISTORY));
        if (int deleted = DbfDeleteListedRecords(note, *noteTag, contactKey, notes,
                                                 relations.RecordList(DBF_TABLE_HISTORY), &settle);
            deleted != DAL_OK)
            return deleted;
    }
    historyLock.Release();

    // 7. Group memberships.
    if (int removed = DbfRemoveRelationsByPrefix(files, DBF_TAG_CONT_GRP, contactKey, nullptr); removed != DAL_OK)
        return removed;

    // 8. E-mail addresses, each deleted with its own edit under its record lock.
    std::vector<int32_t> addresses;
    // Collects what the tag holds (nothing when it is missing): always DAL_OK.
    (void)files.CollectKeyMatches(DBF_TABLE_EMAIL, contactKey.c_str(), DBF_TAG_EMAIL_CONTACT, addresses);
    if (!addresses.empty()) {
        xbase::Tag* emailTag = DbfFindTableTag(files, DBF_TABLE_EMAIL, DBF_TAG_EMAIL_CONTACT);
        if (emailTag == nullptr) return DAL_ERROR;
        CDbfSchema* emailSchema = nullptr;
        CDbfDataSlot* emailData = nullptr;
        CDbfIndexSlot* emailIndex = nullptr;
        // Only hands out the table's slots: always DAL_OK.
        (void)files.GetTableFiles(DBF_TABLE_EMAIL, &emailSchema, &emailData, &emailIndex);
        CDbfEmailCursor email(emailData, emailIndex, emailSchema, relations.RecordList(DBF_TABLE_EMAIL));
        for (int32_t record : addresses) {
            if (email.GoToRecord(record, 0) != DAL_OK) continue;
            if (!DbfRecordMatchesTag(email, *emailTag, contactKey)) continue;
            if (email.IsHeldByAnotherEdit(record)) return DAL_RECORD_LOCKED;
            if (int deleted = email.Delete(); deleted != DAL_OK) return deleted;
        }
    }
    return DAL_OK;
}
