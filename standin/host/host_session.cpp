// The host's session: the driver from the driver list, the database object,
// its log-in and users, the change log, and what the host shows of a failure.
#include "host_session.h"

#include <cstdio>

namespace host {

// There is no driver and no database until Create or Open; methods that use db_ without a test,
// such as AddUser, must come after one of them.
Session::Session(bool yes, bool verbose) : host_(yes, verbose), yes_(yes) {}

// The close's status is lost here, so a caller that needs it calls Close first. The reset of db_
// in Close also lets the database go before the driver and the callback it was built with.
Session::~Session() { (void)Close(); }

int Session::FindDriver() {
    if (driver_) return 0;
    CDalDriverList list(CBedrockPath(DalDriverFolder()), "so");
    list.Load();
    for (int i = 0; i < list.GetCount(); ++i) {
        if (list[i]->GetInternalName() == "dbfkeep") {
            // The entry is copied because the list is local and ends with this method. The copy
            // also serves later calls, which return at the top.
            driver_ = std::make_unique<CDalDriver>(*list[i]);
            return 0;
        }
    }
    std::fprintf(stderr, "standin_host: the driver list of %s has no database driver\n",
                 static_cast<const char*>(DalDriverFolder()));
    return DAL_ERROR;
}

int Session::Create(const std::string& folder, const std::string& user, const std::string& password) {
    if (int status = FindDriver(); status != 0) return status;
    db_ = std::make_unique<CDalDatabase>(*driver_, &host_);
    if (!db_->Valid()) return DAL_CREATE_FAILED;
    // The name is set just for the length of db_->Create and cleared before the status is looked
    // at, so a failure does not leave it behind for a later step.
    host_.SetOwnName(user);
    int status = db_->Create(CBedrockPath(PathIn(folder).c_str()), user.c_str(), password.c_str(), nullptr);
    host_.SetOwnName("");
    // db_ is kept on a failure, so that Explain can still ask strata about the status.
    if (status != 0) return status;
    // A creation that logged nobody in counts as failed, even with status 0.
    if (!db_->GetCurrentUser()) return DAL_CREATE_FAILED;
    // Every change is logged for the users who read the database's changes.
    status = db_->BeginDefinitionEdit();
    if (status != 0) return status;
    status = db_->SetTransactionLogOn(1);
    // The edit is ended on both paths: status 0 commits it, anything else drops it. The status of
    // the end is returned only when switching the log on succeeded, so the first failure is the
    // one told.
    const int ended = db_->EndDefinitionEdit(status == 0);
    return status != 0 ? status : ended;
}

int Session::Open(const std::string& folder, const std::string& user, const std::string& password) {
    if (int status = FindDriver(); status != 0) return status;
    db_ = std::make_unique<CDalDatabase>(*driver_, &host_);
    if (!db_->Valid()) return DAL_OPEN_FAILED;
    // A database whose users were lost asks for its administrator: with
    // --yes the user logging in becomes it.
    if (yes_) host_.SetOwnName(user);
    int status = db_->Open(CBedrockPath(PathIn(folder).c_str()), user.c_str(), password.c_str(), nullptr);
    host_.SetOwnName("");
    // An open without a user is a database whose users were lost: the host
    // works on it only once somebody was made its administrator.
    if (status == 0 && !db_->GetCurrentUser()) {
        (void)db_->Close();
        // To the caller this open is a failure although the driver answered 0. The object stays in
        // db_, closed, for Explain.
        status = DAL_CANCELLED;
    }
    return status;
}

int Session::Close() {
    if (!db_) return 0;
    // A failed Create or Open can leave an object that is not open, so it is asked first. The
    // object goes whatever the close answered, and a second Close returns 0.
    const int status = db_->IsOpen() ? db_->Close() : 0;
    db_.reset();
    return status;
}

std::string Session::Explain(int status) {
    // Mark stored the message count at the start of the step. If it was 5 and is still 5, the host
    // was shown nothing, and HandleStatus is called to have strata tell the status; at 6 the step
    // already had its message and a second would repeat it. Without a Mark before the step, an
    // older message would be taken for this one's.
    if (status != 0 && host_.CountMessages() == mark_ && db_) (void)CDalDatabase::HandleStatus(db_.get(), status);
    std::string told = host_.TakeHeld();
    // Meant for failures: for status 0 with nothing held, the answer would be "failed".
    return told.empty() ? StatusText(status) : told;
}

// A number without a name gives just "(status N)", since the blank is added together with the
// name.
std::string StatusShown(int status) {
    const std::string name = StatusName(status);
    return "(status " + std::to_string(status) + (name.empty() ? "" : " " + name) + ")";
}

// ------------------------------------------------------------------ users

bool Session::IsAdministrator() const {
    const CDalUsers* users = db_ ? db_->GetUsers() : nullptr;
    const CDalUser* current = users ? users->GetCurrentUser() : nullptr;
    return current && current->GetSecurityLevel() == SECLEVEL_ADMIN;
}

int Session::AddUser(const std::string& name, const std::string& password, int level) {
    CDalUsers* users = db_->GetUsers();
    if (!users) return DAL_ERROR;
    // strata refuses the commit as well, but by then the own record is written.
    if (!IsAdministrator()) return DAL_NO_PRIVILEGE;
    // Once this edit is open, each path has to reach EndEdit, so the steps below set status
    // instead of returning.
    if (int status = users->BeginEdit(); status != 0) return status;
    int status = DAL_ERROR;
    if (CDalUser* user = users->AddUser(name.c_str(), password.c_str())) {
        status = user->SetSecurityLevel(level);
        if (status == 0) status = user->SetAccessFlags(SYNC_LOCAL);
        CContactRecord own(db_.get());
        // The own record is a new contact. It does not go through Finish: LinkOwnRecord is given
        // it with its edit still open.
        if (status == 0) status = own.Edit();
        if (status == 0) status = own.SetField(FLD_CONTACT_NAME, name.c_str());
        if (status == 0) status = own.SetField(FLD_ACCESS, ACCESS_PUBLIC);
        if (status == 0 && !users->LinkOwnRecord(user, own))
            status = CDalObject::s_lastStatus ? CDalObject::s_lastStatus : DAL_ERROR;
    } else {
        // A null user with no status recorded still becomes DAL_ERROR; a 0 here would commit the
        // edit and report success.
        status = CDalObject::s_lastStatus ? CDalObject::s_lastStatus : DAL_ERROR;
    }
    const int ended = users->EndEdit(status == 0);
    return status != 0 ? status : ended;
}

int Session::RemoveUser(const std::string& name) {
    CDalUsers* users = db_->GetUsers();
    if (!users) return DAL_ERROR;
    if (int status = users->BeginEdit(); status != 0) return status;
    const int status = users->RemoveUserByName(name.c_str());
    // As in AddUser, a failed step discards the edit and its own status goes before that of the
    // end.
    const int ended = users->EndEdit(status == 0);
    return status != 0 ? status : ended;
}

int Session::ListUsers(std::vector<UserRow>& rows) {
    rows.clear();
    CDalUsers* users = db_->GetUsers();
    if (!users) return DAL_ERROR;
    CStringArray loggedIn;
    if (!users->GetLoggedInUsers(loggedIn, TRUE)) return CDalObject::s_lastStatus;
    CDalObList3 list;
    users->GetUserList(list, 0xFFFF, FALSE);
    for (int i = 0; i < list.GetSize(); ++i) {
        CDalUser* user = list[i];
        UserRow row{std::string(user->GetName()), user->GetUniqueId().GetText(), user->GetSecurityLevel(), false};
        // Both names are turned into the user map's key before they are compared, so they match by
        // the map's rule and not by their raw spelling. The or keeps a match found earlier in the
        // loop.
        for (int j = 0; j < loggedIn.GetSize(); ++j)
            row.loggedIn = row.loggedIn || CDalUserMap::Key(loggedIn[j]) == CDalUserMap::Key(user->GetName());
        rows.push_back(row);
    }
    return 0;
}

std::string Session::CurrentUser() const {
    CDalUser* user = db_ ? db_->GetCurrentUser() : nullptr;
    return user ? std::string(user->GetName()) : std::string();
}

// The same id that ListUsers puts into ownRecord for this user; empty without a database or with
// nobody logged in.
std::string Session::CurrentUserId() const {
    CDalUser* user = db_ ? db_->GetCurrentUser() : nullptr;
    return user ? std::string(user->GetUniqueId().GetText()) : std::string();
}

// ------------------------------------------------------------------ the change log

int Session::ReadChanges(std::vector<ChangeRow>& rows) {
    rows.clear();
    CDalChangeLog* log = db_->GetChangeLog();
    if (!log || !log->Valid()) return DAL_ERROR;
    if (!log->StartReading(0, nullptr)) return CDalObject::s_lastStatus ? CDalObject::s_lastStatus : DAL_ERROR;
    CVaultLogEntry entry;
    // The driver answers a failure past the last entry: the end of the log.
    while (log->ReadNext(&entry)) {
        // Progress of a long read comes as pseudo-entries of code 1.
        if (entry.GetCode() != 1) rows.push_back({entry.GetCode(), entry.GetRecordId().GetText(), entry.GetFieldId()});
    }
    // Running past the last entry can leave a failure in the shared s_lastStatus. WalkList reads
    // that status when a walk ends and could report the old failure as its own.
    CDalObject::s_lastStatus = 0;
    return 0;
}

// Returns string literals, so the pointer stays valid and is never null. StatusShown relies on the
// empty string of the default to leave the name out, so a status without a case here is shown as a
// bare number.
const char* StatusName(int status) {
    switch (status) {
        case DAL_OK: return "DAL_OK";
        case DAL_PARTIAL: return "DAL_PARTIAL";
        case DAL_ABSENT: return "DAL_ABSENT";
        case DAL_COUNT_UNKNOWN: return "DAL_COUNT_UNKNOWN";
        case DAL_COUNT_PROVISIONAL: return "DAL_COUNT_PROVISIONAL";
        case DAL_POSITION_UNKNOWN: return "DAL_POSITION_UNKNOWN";
        case DAL_POSITION_PROVISIONAL: return "DAL_POSITION_PROVISIONAL";
        case DAL_CANCELLED: return "DAL_CANCELLED";
        case DAL_FAILED: return "DAL_FAILED";
        case DAL_NONE: return "DAL_NONE";
        case DAL_NO_MEMORY: return "DAL_NO_MEMORY";
        case DAL_NOT_SUPPORTED: return "DAL_NOT_SUPPORTED";
        case DAL_DISK_FULL: return "DAL_DISK_FULL";
        case DAL_ERROR: return "DAL_ERROR";
        case DAL_ENGINE_FAILED: return "DAL_ENGINE_FAILED";
        case DAL_NOT_CLOSED: return "DAL_NOT_CLOSED";
        case DAL_ALREADY_OPEN: return "DAL_ALREADY_OPEN";
        case DAL_DB_LOCKED: return "DAL_DB_LOCKED";
        case DAL_BAD_NAME: return "DAL_BAD_NAME";
        case DAL_IN_USE: return "DAL_IN_USE";
        case DAL_NO_PRIVILEGE: return "DAL_NO_PRIVILEGE";
        case DAL_NOT_FOUND: return "DAL_NOT_FOUND";
        case DAL_INCOMPATIBLE: return "DAL_INCOMPATIBLE";
        case DAL_OPEN_FAILED: return "DAL_OPEN_FAILED";
        case DAL_CREATE_FAILED: return "DAL_CREATE_FAILED";
        case DAL_DISK_ERROR: return "DAL_DISK_ERROR";
        case DAL_LOCK_FAILED: return "DAL_LOCK_FAILED";
        case DAL_CANNOT_OPEN: return "DAL_CANNOT_OPEN";
        case DAL_CANNOT_CREATE: return "DAL_CANNOT_CREATE";
        case DAL_INDEX_ERROR: return "DAL_INDEX_ERROR";
        case DAL_NOT_DATA_FILE: return "DAL_NOT_DATA_FILE";
        case DAL_FILE_ERROR: return "DAL_FILE_ERROR";
        case DAL_NO_MATCH: return "DAL_NO_MATCH";
        case DAL_TOO_LONG: return "DAL_TOO_LONG";
        case DAL_DUPLICATE: return "DAL_DUPLICATE";
        case DAL_BAD_DEFINITION: return "DAL_BAD_DEFINITION";
        case DAL_BAD_FIELD_NAME: return "DAL_BAD_FIELD_NAME";
        case DAL_READ_ONLY: return "DAL_READ_ONLY";
        case DAL_NO_RECORD: return "DAL_NO_RECORD";
        case DAL_BAD_VALUE_TYPE: return "DAL_BAD_VALUE_TYPE";
        case DAL_BAD_FIELD_TYPE: return "DAL_BAD_FIELD_TYPE";
        case DAL_BAD_STATE: return "DAL_BAD_STATE";
        case DAL_ACCESS_DENIED: return "DAL_ACCESS_DENIED";
        case DAL_LIMIT_EXCEEDED: return "DAL_LIMIT_EXCEEDED";
        case DAL_BUSY: return "DAL_BUSY";
        case DAL_RECORD_CHANGED: return "DAL_RECORD_CHANGED";
        case DAL_RECORD_DELETED: return "DAL_RECORD_DELETED";
        case DAL_NO_LOOKUP: return "DAL_NO_LOOKUP";
        case DAL_NO_CURRENT_RECORD: return "DAL_NO_CURRENT_RECORD";
        case DAL_ALREADY_EDITING: return "DAL_ALREADY_EDITING";
        case DAL_RECORD_LOCKED: return "DAL_RECORD_LOCKED";
        case DAL_NOT_EDITABLE: return "DAL_NOT_EDITABLE";
        case DAL_MY_RECORD: return "DAL_MY_RECORD";
        case DAL_SECURITY_LOCKED: return "DAL_SECURITY_LOCKED";
        case DAL_BAD_LOG_ENTRY: return "DAL_BAD_LOG_ENTRY";
        default: return "";
    }
}

// The last resort of Explain, used when no message was held for the step. Statuses without words
// of their own end in the default.
const char* StatusText(int status) {
    switch (status) {
        case DAL_NOT_FOUND: return "not found";
        case DAL_ACCESS_DENIED: return "access denied";
        case DAL_NO_PRIVILEGE: return "not allowed for this user";
        case DAL_DB_LOCKED: return "the database is locked by another user";
        case DAL_IN_USE: return "a file of the database is in use by another program";
        case DAL_LOCK_FAILED: return "a lock could not be taken";
        case DAL_RECORD_LOCKED: return "the record is locked by another user";
        case DAL_BAD_NAME: return "the name cannot be used";
        // The Add methods for notes, groups, addresses and activities also answer this when a new
        // record got no cursor, so it need not concern a file.
        case DAL_CREATE_FAILED: return "a file could not be created";
        case DAL_OPEN_FAILED: return "a file could not be opened";
        case DAL_INCOMPATIBLE: return "not a database of this driver";
        case DAL_DISK_FULL: return "the disk is full";
        case DAL_NO_RECORD: return "no such record";
        case DAL_READ_ONLY: return "the database is read-only";
        // Open also gives this when a database opened without a user.
        case DAL_CANCELLED: return "cancelled";
        // A test looks for "needs repair" in this text, so the phrase has to stay when the wording
        // changes.
        case DAL_INDEX_ERROR: return "an index of the database is damaged: the database needs repair";
        case DAL_NOT_DATA_FILE: return "a data file of the database is damaged: the database needs repair";
        case DAL_FILE_ERROR: return "a file of the database cannot be read";
        case DAL_BAD_VALUE_TYPE: return "not a value the field can hold";
        default: return "failed";
    }
}

}  // namespace host
