// The activity cursor: links to contacts, alarms, the visibility test and
// deleting an activity with its relation records.
#include "tables/activity_cursor.h"

#include <cstring>

#include "outside/vault/dal_status.h"

int CDbfActivityCursor::Delete() {
    return DeleteWithCascade([this] { return Cascade(); });
}

int CDbfActivityCursor::Cascade() {
    CDbfRelationAccess relations(*this);
    if (!relations) return DAL_ERROR;
    const CDbfTableFiles& files = relations.Files();
    CVaultId activityId;
    if (int status = DbfReadIdField(*this, FLD_UNIQUE_ID, activityId); status != DAL_OK) return status;
    const std::string activityKey = DbfIdKey(activityId);

    // Everything is collected first, then removed tag by tag.
    struct Found {
        xbase::Tag* tag;
        std::vector<int32_t> records;
    };
    std::vector<Found> found;
    for (const char* name : {DBF_TAG_ACT_CONT, DBF_TAG_ACT_GRP, DBF_TAG_ALARM2}) {
        xbase::Tag* tag = DbfRelationTag(files, name);
        if (tag == nullptr) continue;
        Found entry{tag, {}};
        DbfCollectByPrefix(*tag, activityKey, entry.records);
        found.push_back(std::move(entry));
    }
    for (const Found& entry : found) {
        if (int status = DbfRemoveRelations(files, *entry.tag, activityKey, entry.records, nullptr); status != DAL_OK)
            return status;
    }
    return DAL_OK;
}

int CDbfActivityCursor::LinkContacts(const char* contactId) {
    if ((GetStatus() & CURSOR_STATUS_EDITING) == 0) return DAL_BAD_STATE;
    CDbfRelationAccess relations(*this);
    if (!relations) return DAL_ERROR;
    CVaultId contact;
    contact.SetKey(contactId);
    CVaultId activityId;
    return DbfLinkContactCounted(*this, relations.Files(), DBF_TAG_ACT_CONT, REL_CONTACT_ACTIVITY,
                                 FLD_ACTIVITY_CONTACT_COUNT, contact, activityId);
}

int CDbfActivityCursor::UnlinkContacts(const char* contactId) {
    if ((GetStatus() & CURSOR_STATUS_EDITING) == 0) return DAL_BAD_STATE;
    CDbfRelationAccess relations(*this);
    if (!relations) return DAL_ERROR;
    const CDbfTableFiles& files = relations.Files();
    CVaultId activityId;
    if (int status = DbfReadIdField(*this, FLD_UNIQUE_ID, activityId); status != DAL_OK) return status;
    CVaultId contact;
    contact.SetKey(contactId);
    int removed = 0;
    const int status =
        DbfRemoveRelationsByPrefix(files, DBF_TAG_ACT_CONT, DbfIdKey(activityId) + DbfIdKey(contact), &removed);
    int counted = DAL_OK;
    // Only a link that really went lowers the count.
    if (removed > 0) {
        int linked = 0;
        counted = DbfReadNumberField(*this, FLD_ACTIVITY_CONTACT_COUNT, &linked);
        if (counted == DAL_OK && linked > 0)
            counted = DbfWriteNumberField(*this, FLD_ACTIVITY_CONTACT_COUNT, linked - 1);
    }
    if (status != DAL_OK) return status;
    if (counted != DAL_OK) return counted;
    // The contact's alarms go with its link.
    return ClearAlarm(contact.GetText());
}

int CDbfActivityCursor::CheckUser(const char* userId) {
    int access = 0;
    if (int status = DbfReadNumberField(*this, FLD_ACTIVITY_ACCESS, &access); status != DAL_OK) return status;
    CVaultId user2, scheduledFor;
    if (int status = DbfReadIdField(*this, FLD_ACTIVITY_USER2, user2); status != DAL_OK) return status;
    if (int status = DbfReadIdField(*this, FLD_ACTIVITY_SCHEDULED_FOR, scheduledFor); status != DAL_OK) return status;
    if (access == ACCESS_PUBLIC) return 1;
    const char* user = userId != nullptr ? userId : "";
    if (std::strcmp(user, user2.GetText()) == 0 || std::strcmp(user, scheduledFor.GetText()) == 0) return 1;
    if (access != ACCESS_PRIVATE) return 0;
    // A private activity is also seen by a user whose own contact record it is linked to.
    CVaultId activityId;
    if (int status = DbfReadIdField(*this, FLD_UNIQUE_ID, activityId); status != DAL_OK) return status;
    CDbfRelationAccess relations(*this);
    xbase::Tag* tag = relations ? DbfRelationTag(relations.Files(), DBF_TAG_ACT_CONT) : nullptr;
    if (tag == nullptr) return 0;
    return DbfCountByPrefix(*tag, DbfIdKey(activityId) + std::string(user)) > 0 ? 1 : 0;
}

int CDbfActivityCursor::SetAlarm(const char* contactId, const CBedrockDateTime* alarmTime,
                                 const CBedrockDateTime* scheduledTime) {
    CDbfRelationAccess relations(*this);
    if (!relations) return DAL_ERROR;
    CVaultId activityId;
    if (int status = DbfReadIdField(*this, FLD_UNIQUE_ID, activityId); status != DAL_OK) return status;
    CVaultId contact;
    contact.SetKey(contactId);
    const CBedrockDateTime none;
    return DbfWriteRelation(relations.Files(), contact, activityId, REL_ALARM, alarmTime != nullptr ? alarmTime : &none,
                            scheduledTime != nullptr ? scheduledTime : &none);
}

int CDbfActivityCursor::ClearAlarm(const char* contactId) {
    if (Services() != nullptr && (Services()->BulkUpdateFlags() & BULK_UPDATE_REINDEX) != 0) return DAL_OK;
    CDbfRelationAccess relations(*this);
    if (!relations) return DAL_ERROR;
    CVaultId activityId;
    if (int status = DbfReadIdField(*this, FLD_UNIQUE_ID, activityId); status != DAL_OK) return status;
    std::string prefix = DbfIdKey(activityId);
    if (contactId != nullptr && !CVaultId::IsNullText(contactId)) prefix += DbfIdKey(contactId);
    return DbfRemoveRelationsByPrefix(relations.Files(), DBF_TAG_ALARM2, prefix, nullptr);
}
