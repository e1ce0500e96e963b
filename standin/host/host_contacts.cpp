// The host's contact operations through strata's contact record and list.
#include "host_session.h"

namespace host {

namespace {

// Sets the fields one after another and stops at the first failure: later fields are skipped,
// though the loop runs on, and that first status is returned. An empty set of fields returns 0.
int WriteFields(CDalRecord& record, const Fields& fields) {
    int status = 0;
    for (const auto& [field, text] : fields)
        if (status == 0) status = record.SetField(field, text.c_str());
    return status;
}

}  // namespace

// Public access is set before the caller's fields, and a failure at one step skips the later
// writes. Finish is called either way and has the last word on the status; id is assigned only
// when that is 0.
int Session::AddContact(const Fields& fields, std::string& id) {
    CContactRecord record(db_.get());
    // A constructor cannot return a status, so a record without a cursor takes its error from the
    // static s_lastStatus, read before another call can change it.
    int status = record.HasCursor() ? record.Edit() : CDalObject::s_lastStatus;
    if (status == 0) status = record.SetField(FLD_ACCESS, ACCESS_PUBLIC);
    if (status == 0) status = WriteFields(record, fields);
    status = Finish(record, status);
    if (status == 0) id = record.GetRecordIdValue().GetText();
    return status;
}

// Unlike AddContact, the record is first loaded by its id; an id that Init does not accept skips
// the edit and the writes.
int Session::EditContact(const std::string& id, const Fields& fields) {
    CContactRecord record(db_.get());
    int status = record.Init(id.c_str());
    if (status == 0) status = record.Edit();
    if (status == 0) status = WriteFields(record, fields);
    return Finish(record, status);
}

int Session::DeleteContact(const std::string& id) { return CContactRecord::DeleteById(db_.get(), id.c_str()); }

int Session::ContactExists(const std::string& id) {
    return db_->GetVaultDatabase()->RecordExists(KIND_CONTACT, id.c_str());
}

// On failure name keeps what the caller had in it.
int Session::ContactName(const std::string& id, std::string& name) {
    CContactRecord record(db_.get());
    const int status = record.Init(id.c_str());
    if (status == 0) name = TextOf(record, FLD_CONTACT_NAME);
    return status;
}

// Rows are emptied before the walk, so a caller may pass the same vector again and again.
int Session::ReadContactRows(CDalRecordList& list, std::vector<ContactRow>& rows, const std::vector<int32_t>& fields) {
    rows.clear();
    return WalkList(list, [&](CDalRecord& r) {
        rows.push_back({r.GetRecordIdValue().GetText(),
                        TextOf(r, FLD_CONTACT_COMPANY),
                        TextOf(r, FLD_CONTACT_LNAME),
                        TextOf(r, FLD_CONTACT_FNAME),
                        TextOf(r, FLD_CONTACT_CITY),
                        {}});
        // The texts follow the order of the ids asked for, so fields[i] of a row belongs to the
        // i-th id.
        for (int32_t field : fields) rows.back().fields.push_back(TextOf(r, field));
    });
}

// The host's own words win over the names in the table definition. Without a database only those
// words are known, and 0 means not found.
int32_t Session::ContactFieldId(const std::string& name) const {
    const auto word = ContactFields().find(name);
    if (word != ContactFields().end()) return word->second;
    const CDalTableDef* table = db_ ? db_->GetTableDef(KIND_CONTACT) : nullptr;
    const int32_t id = table ? table->GetFieldIdByName(name.c_str()) : 0;
    return id > 0 ? id : 0;
}

int Session::ListContacts(const std::string& sort, int32_t filterField, const std::string& prefix,
                          std::vector<ContactRow>& rows, int pageSize, const std::vector<int32_t>& fields) {
    CContactList list(db_.get(), FALSE, TRUE, pageSize, 1, 100);
    (void)list.ClearSortOrder();
    // An unknown sort word is no error: the sort order just stays cleared.
    auto it = ContactSorts().find(sort);
    if (it != ContactSorts().end())
        for (int32_t field : it->second) list.GetSortOrder().Add(field, 1);
    if (filterField != 0) {
        CVaultValue operand;
        operand.SetString(prefix.c_str());
        list.AddCriterion(filterField, operand, COND_BEGINS_WITH, 0, FALSE);
    }
    return ReadContactRows(list, rows, fields);
}

// When the group is not found or the filter fails, rows is left as it was, because only
// ReadContactRows empties it.
int Session::ListMembers(const std::string& groupId, std::vector<ContactRow>& rows) {
    CGroupRecord group(db_.get());
    bool found = false;
    if (int status = ReadOwner(group, groupId, found); !found) return status;
    CContactList list(db_.get(), FALSE, TRUE, 4, 1, 100);
    // Only a negative status stops here; a positive one goes on to the reading.
    if (int status = group.FilterContacts(list); status < 0) return status;
    return ReadContactRows(list, rows);
}

}  // namespace host
