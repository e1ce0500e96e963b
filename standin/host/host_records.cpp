// The host's notes, groups, e-mail addresses, activities and alarms through
// strata's record families, and the list walk they share with the contacts.
#include "host_session.h"

namespace host {

// A blank field and a failed read both come back empty, so a caller that must tell them apart has
// to call GetField itself. The trim works on the local copy.
std::string TextOf(CDalRecord& record, int32_t field) {
    CString text;
    if (record.GetField(field, text) != 0) return {};
    text.Trim();
    return text.GetString();
}

// The writers below chain their steps on status == 0, so the first failure skips the rest and
// arrives here. A save can fail as well, and then EndEdit's own status is the answer.
int Finish(CDalRecord& record, int status) {
    if (status == 0) return record.EndEdit(TRUE);
    // The step's status is what failed; the abandon only tidies up.
    (void)record.EndEdit(FALSE);
    return status;
}

int WalkList(CDalRecordList& list, const std::function<void(CDalRecord&)>& visit) {
    int status = list.Refresh();
    if (status < 0) return status;
    CDalCursor* cursor = list.GetMainCursor();
    if (!cursor || list.IsEmpty()) return 0;
    status = list.First();
    if (status == DAL_ABSENT) return 0;  // an empty selection
    if (status < 0) return status;
    // A last page that moved less than a page shows again rows the page
    // before showed: they are not visited twice.
    int firstUnread = 0;
    for (;;) {
        const int fill = list.GetCountNow();
        for (int row = firstUnread; row < fill && row < cursor->GetCacheSize(); ++row) {
            // Rows without a record or without a cursor are passed over silently, so visit can use
            // the record without checking it.
            CDalRecord* r = (*cursor)[row];
            if (r && r->HasCursor()) visit(*r);
        }
        const int moved = list.Move(-1);
        if (moved <= 0) break;
        // Worked for ten records in pages of four: the first move goes 4 rows, so the next page is
        // read from row 0; the second moves 2, so 4 - 2 = 2 rows were seen before and reading
        // starts at row 2. The third moves 0 and ends the loop. fill has to be the count taken
        // before the move.
        firstUnread = fill > moved ? fill - moved : 0;
    }
    // The walk ends at the end (2) or on a failure of the driver.
    return CDalObject::s_lastStatus < 0 ? CDalObject::s_lastStatus : 0;
}

// Three statuses mean that the record is not there, and they become 0 with found false. The list
// methods return at once when found is false, so an unknown contact gives an empty list and
// success, while a real read failure keeps its status.
int ReadOwner(CDalRecord& record, const std::string& id, bool& found) {
    const int status = record.Init(id.c_str(), nullptr, nullptr);
    found = status == 0;
    return status == DAL_NO_RECORD || status == DAL_ABSENT || status == DAL_NOT_FOUND ? 0 : status;
}

// The vault answers a status, with 0 for a record that is there. Whatever else it answers, a
// failure included, comes out as false.
bool Session::RecordExists(int kind, const std::string& id) {
    return db_->GetVaultDatabase()->RecordExists(kind, id.c_str()) == 0;
}

// ------------------------------------------------------------------ notes

int Session::AddNote(const std::string& contactId, const std::string& text, std::string& id) {
    CHistoryRecord record(db_.get());
    // Edit without an Init before it starts a new record. A record that got no cursor is turned
    // away first, with the status of a failed creation.
    int status = record.HasCursor() ? record.Edit() : DAL_CREATE_FAILED;
    if (status == 0) status = record.SetContactId(IdOf(contactId));
    if (status == 0) status = record.SetText(text.c_str());
    if (status == 0) status = record.SetAccess(ACCESS_PUBLIC);
    status = Finish(record, status);
    // The id is read after the save, so on a failure the caller's id stays as it was.
    if (status == 0) id = record.GetRecordIdValue().GetText();
    return status;
}

int Session::ListNotes(const std::string& contactId, std::vector<NoteRow>& rows) {
    rows.clear();
    CContactRecord contact(db_.get());
    bool found = false;
    if (int status = ReadOwner(contact, contactId, found); !found) return status;
    CHistoryList list(db_.get(), 4, 1, 100);
    if (int status = contact.FilterHistory(list); status < 0) return status;
    return WalkList(list, [&](CDalRecord& r) {
        // The cast is unchecked and holds because the list is a CHistoryList; list type and record
        // type must change together.
        auto& note = static_cast<CHistoryRecord&>(r);
        CString text;
        note.GetText(text);
        rows.push_back({r.GetRecordIdValue().GetText(), FormatWhen(note.GetDateTimeValue()), text.GetString()});
    });
}

// ------------------------------------------------------------------ groups

int Session::AddGroup(const std::string& name, std::string& id) {
    CGroupRecord record(db_.get());
    int status = record.HasCursor() ? record.Edit() : DAL_CREATE_FAILED;
    if (status == 0) status = record.SetField(FLD_GROUP_NAME, name.c_str());
    if (status == 0) status = record.SetField(FLD_ACCESS, ACCESS_PUBLIC);
    status = Finish(record, status);
    if (status == 0) id = record.GetRecordIdValue().GetText();
    return status;
}

int Session::SetMember(const std::string& groupId, const std::string& contactId, bool join) {
    CGroupRecord record(db_.get());
    // Init comes first, so that Edit changes the existing group instead of starting a new one.
    // Unlike in the list methods, a group that is not there is a failure here.
    int status = record.Init(groupId.c_str(), nullptr, nullptr);
    if (status == 0) status = record.Edit();
    if (status == 0) status = join ? record.AttachMember(IdOf(contactId)) : record.DetachMember(IdOf(contactId));
    return Finish(record, status);
}

int Session::ListGroups(const std::string& contactId, std::vector<GroupRow>& rows) {
    rows.clear();
    CGroupList list(db_.get(), FALSE, TRUE, 4, 1, 100);
    // An empty id skips the filter, and the walk then covers every group.
    if (!contactId.empty()) {
        CContactRecord contact(db_.get());
        bool found = false;
        if (int status = ReadOwner(contact, contactId, found); !found) return status;
        if (int status = contact.FilterGroups(list); status < 0) return status;
    }
    return WalkList(list, [&](CDalRecord& r) {
        auto& group = static_cast<CGroupRecord&>(r);
        rows.push_back({r.GetRecordIdValue().GetText(), TextOf(r, FLD_GROUP_NAME), group.GetMemberCount()});
    });
}

// ------------------------------------------------------------------ e-mail addresses

int Session::AddEmail(const std::string& contactId, const std::string& address, const std::string& carrier,
                      bool primary, std::string& id) {
    CEmailRecord record(db_.get());
    int status = record.HasCursor() ? record.Edit() : DAL_CREATE_FAILED;
    if (status == 0) status = record.SetAddress(address.c_str());
    if (status == 0) status = record.SetCarrier(carrier.c_str());
    if (status == 0) status = record.SetPrimary(primary ? 1 : 0);
    // The link to the contact is part of the same edit, so if it fails the whole address is given
    // up.
    if (status == 0) status = record.SetContactId(IdOf(contactId));
    status = Finish(record, status);
    if (status == 0) id = record.GetRecordIdValue().GetText();
    return status;
}

int Session::ListEmail(const std::string& contactId, std::vector<EmailRow>& rows) {
    rows.clear();
    CContactRecord contact(db_.get());
    bool found = false;
    if (int status = ReadOwner(contact, contactId, found); !found) return status;
    CEmailList list(db_.get(), 4, 1, 100);
    if (int status = contact.FilterEmail(list); status < 0) return status;
    return WalkList(list, [&](CDalRecord& r) {
        auto& mail = static_cast<CEmailRecord&>(r);
        rows.push_back({r.GetRecordIdValue().GetText(), mail.GetAddress().GetString(), mail.GetCarrier().GetString(),
                        mail.GetPrimary()});
    });
}

int Session::PrimaryEmail(const std::string& contactId, std::string& address) {
    CContactRecord record(db_.get());
    int status = record.Init(contactId.c_str());
    CVaultValue value;
    if (status == 0) status = record.GetFieldValue(FLD_CONTACT_PRIMARY_EMAIL_ADDRESS, value);
    CString text;
    // With no text in the value the status is still 0 and address keeps what it held, so the
    // caller should pass it in empty.
    if (status == 0 && value.GetString(text)) address = text.GetString();
    return status;
}

// ------------------------------------------------------------------ activities and alarms

int Session::AddActivity(const std::string& contactId, const std::string& regarding, const CBedrockDateTime& start,
                         const CBedrockDateTime* alarm, std::string& id) {
    CActivityRecord record(db_.get());
    int status = record.HasCursor() ? record.Edit() : DAL_CREATE_FAILED;
    if (status == 0) status = record.SetRegarding(regarding.c_str());
    if (status == 0) status = record.SetStart(start);
    if (status == 0) status = record.SetDuration(CBedrockTimeSpan(3600));
    if (status == 0) status = record.SetAccess(ACCESS_PUBLIC);
    if (status == 0 && alarm) {
        // The lead is whole minutes before the start.
        const LONG lead = (start.GetMinuteNumber() - alarm->GetMinuteNumber()) * 60;
        // For a start at 10:00 and an alarm at 9:45 the lead is 15 * 60 = 900 seconds. An alarm
        // time at or after the start gives 0 or less and is stored as 0.
        status = record.SetAlarmLead(CBedrockTimeSpan(lead > 0 ? lead : 0));
        if (status == 0) status = record.SetAlarmOn(1);
    }
    // AddContact tells a failure by a negative answer, and the status is then taken from
    // s_lastStatus. The link is made before Finish, so a failed one abandons the new activity.
    if (status == 0 && record.AddContact(IdOf(contactId)) < 0) status = CDalObject::s_lastStatus;
    status = Finish(record, status);
    if (status == 0) id = record.GetRecordIdValue().GetText();
    return status;
}

int Session::ListActivities(const std::string& contactId, std::vector<ActivityRow>& rows) {
    rows.clear();
    CContactRecord contact(db_.get());
    bool found = false;
    if (int status = ReadOwner(contact, contactId, found); !found) return status;
    CActivityList list(db_.get());
    if (int status = contact.FilterActivities(list); status < 0) return status;
    return WalkList(list, [&](CDalRecord& r) {
        auto& activity = static_cast<CActivityRecord&>(r);
        rows.push_back(
            {r.GetRecordIdValue().GetText(), FormatWhen(activity.GetStart()), activity.GetRegarding().GetString()});
    });
}

int Session::LoadAlarms(const CBedrockDateTime& limit, std::vector<AlarmRow>& alarms) {
    alarms.clear();
    CDalAlarmList list(db_.get());
    if (!list.LoadForCurrentUser(limit)) return DAL_NO_CURRENT_RECORD;
    for (int i = 0; i < list.GetSize(); ++i) {
        const CDalAlarm& alarm = *list[i];
        if (!alarm.IsValid()) continue;
        // The times come from the alarm itself; regarding and contact start empty and are filled
        // from the activity below. The alarm's contact id goes into the row's user field, not into
        // contact.
        AlarmRow row{FormatWhen(alarm.GetAlarmTime()), FormatWhen(alarm.GetScheduledTime()), "", "",
                     alarm.GetContactId().GetText()};
        CActivityRecord activity(db_.get());
        // An activity that cannot be read costs the row its two texts but not its place: the alarm
        // is still listed.
        if (activity.Init(alarm.GetActivityId().GetText(), nullptr, nullptr) == 0) {
            row.regarding = activity.GetRegarding().GetString();
            const CDalIdSet* contacts = activity.GetLinkedContacts(0);
            // A null set becomes an empty vector, so one test covers both cases.
            const std::vector<CVaultId> ids = contacts ? contacts->GetIds() : std::vector<CVaultId>();
            if (!ids.empty()) (void)ContactName(ids.front().GetText(), row.contact);
        }
        alarms.push_back(row);
    }
    return 0;
}

}  // namespace host
