// The user list: users added, renamed and removed under the security lock,
// record and list bytes, keyed values of a user in and out of an edit, and the
// same list used by another process (a real child) at the same time.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "standin/standin_host.h"
#include "store/blob_store.h"
#include "store/collation.h"
#include "store/user_list.h"
#include "store/user_test_support.h"
#include "testkit/binary_path.h"
#include "testkit/child_process.h"
#include "testkit/manual_clock.h"
#include "testkit/temp_dir.h"

namespace {

constexpr char S = USER_SEPARATOR;

// The length comes from the buffer and not from a terminator, which keeps zero bytes inside a
// record or value in the comparison.
std::string Text(const CBedrockBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.GetData()), b.GetLength());
}
CBedrockBuffer Buffer(const std::string& s) { return CBedrockBuffer(s.data(), static_cast<UINT>(s.size())); }

// Fields left out are empty, not unset. A test that passes the result to SetInfo needs a mask for
// the fields it means, or the empty defaults overwrite the rest.
CVaultUserInfo Info(const char* name, const char* second = "", const CVaultId& id = CVaultId()) {
    CVaultUserInfo info;
    info.m_strName = name;
    info.m_strSecondText = second;
    info.m_recordId = id;
    return info;
}

// Going through a set sorts the names by byte value, which frees the expected strings from the
// order in which the list walks its map: Bob, Ann gives "Ann,Bob". Equal names fold into one, so
// this cannot be used to count entries.
std::string Joined(const CStringArray& names) {
    std::set<std::string> sorted;
    for (int i = 0; i < names.GetCount(); ++i) sorted.insert(std::string(names[i]));
    std::string out;
    for (const auto& n : sorted) out += (out.empty() ? "" : ",") + n;
    return out;
}

// Members are destroyed in reverse order: the child processes, then the user objects, then the
// database. A user object points back to its list inside db, so owned has to stay declared after
// db.
class UserListTest : public testkit::TempDirTest {
protected:
    // A failed Create ends the test here, because a fatal failure in SetUp keeps the test body
    // from running.
    void SetUp() override {
        SetEngineCollation(0x0409);
        ASSERT_TRUE(db.Create());
    }
    // Runs before the fixture's destructor, so the children go while the database and the
    // directory they opened still exist.
    void TearDown() override { children.clear(); }
    std::string Dir() const { return dir.path().string(); }
    // Starts one more process and has it open the same directory with the same two blob ids, which
    // makes both sides work on one list. The reference is to the heap object and not to the vector
    // slot, so it stays valid when later calls make the vector grow. The check is an EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    testkit::ChildProcess& Child(const std::string& user = "Carol") {
        children.push_back(std::make_unique<testkit::ChildProcess>(testkit::BinaryPath("users_child")));
        EXPECT_EQ("0", children.back()->Send("open " + Dir() + " " + user + " " + std::to_string(db.list_id) + " " +
                                             std::to_string(db.status_id)));
        return *children.back();
    }
    CDbfUserList& users() { return db.users; }

    // Adds users in one saved edit.
    void AddSaved(std::initializer_list<const char*> names) {
        // AddUser outside an edit is refused, so the whole batch sits between BeginEdit and
        // EndEdit. A failing ASSERT leaves this helper only; the calling test goes on.
        ASSERT_EQ(DAL_OK, users().BeginEdit());
        for (const char* n : names) {
            CVaultUser* u = nullptr;
            ASSERT_EQ(DAL_OK, users().AddUser(Info(n, "pw"), nullptr, 0, &u));
            // The caller owns what AddUser hands out. The fixture keeps the object past the
            // EndEdit that stores it.
            owned.emplace_back(u);
        }
        ASSERT_EQ(DAL_OK, users().EndEdit(1));
    }
    // Each call gives a separate object with its own copy of the record, or null when the user
    // cannot be read. Pass status to learn the reason, as a null pointer alone does not tell an
    // unknown name from a damaged record.
    std::unique_ptr<CVaultUser> Find(const char* name, int* status = nullptr) {
        CVaultUser* u = nullptr;
        int s = users().FindUser(name, &u);
        if (status) *status = s;
        return std::unique_ptr<CVaultUser>(u);
    }
    std::string Names() {
        CStringArray names;
        EXPECT_EQ(DAL_OK, users().GetUserNames(names));
        return Joined(names);
    }
    std::string ListText() {
        CBedrockBuffer b;
        EXPECT_TRUE(db.store.Read(db.list_id, b));
        return Text(b);
    }

    // The order of these three matters: scoped keeps to the clock declared before it, and db is
    // built after both. The directory belongs to the base class and therefore exists by then.
    testkit::ManualClock clock;
    testkit::ScopedManualClock scoped{clock};
    usertest::TestDatabase db{dir.path().string(), "Ann"};
    std::vector<std::unique_ptr<CVaultUser>> owned;
    std::vector<std::unique_ptr<testkit::ChildProcess>> children;
};

// The list blob has no header: zero bytes are a valid list with no users. ListText also checks
// that the read succeeds, which tells an empty blob from an absent one.
TEST_F(UserListTest, NewListIsAnEmptyBlob) {
    EXPECT_EQ("", ListText());
    EXPECT_EQ("", Names());
    EXPECT_EQ(0, users().GetEditState());
}

TEST_F(UserListTest, NamesAreFoldedSoCaseDoesNotMatter) {
    AddSaved({"Mixed Case"});
    EXPECT_EQ("Mixed Case", Names());
    for (const char* name : {"Mixed Case", "MIXED CASE", "mixed case"}) {
        auto u = Find(name);
        ASSERT_TRUE(u) << name;
        CVaultUserInfo info;
        EXPECT_EQ(DAL_OK, u->GetInfo(info, VAULT_USER_ALL));
        EXPECT_STREQ("Mixed Case", info.m_strName);  // as stored, not folded
    }
    int status = 0;
    EXPECT_FALSE(Find("Nobody", &status));
    // The statuses have their own meaning in this interface: DAL_BAD_FIELD_NAME is a name that no
    // user has, while DAL_NOT_FOUND, further down, is a name that is already taken.
    EXPECT_EQ(DAL_BAD_FIELD_NAME, status);

    ASSERT_EQ(DAL_OK, users().BeginEdit());
    CVaultUser* u = nullptr;
    EXPECT_EQ(DAL_NOT_FOUND, users().AddUser(Info("MIXED CASE"), nullptr, 0, &u));
    EXPECT_EQ(nullptr, u);
    // Two new users of one edit cannot share a name either.
    ASSERT_EQ(DAL_OK, users().AddUser(Info("Bob"), nullptr, 0, &u));
    owned.emplace_back(u);
    // The first Bob is already held by owned, so u can be passed again. He has no stored entry
    // yet, which means the name check has to cover users added in the open edit as well.
    EXPECT_EQ(DAL_NOT_FOUND, users().AddUser(Info("bob"), nullptr, 0, &u));
    ASSERT_EQ(DAL_OK, users().EndEdit(1));
    EXPECT_EQ("Bob,Mixed Case", Names());
}

// Fixes the stored layout byte by byte. Records and list are read by other processes too, so a
// change here is a change of format and not just of code.
TEST_F(UserListTest, RecordAndListBytes) {
    CVaultId id;
    // The id is written as twelve digits with leading zeros: 42 becomes 000000000042.
    id.SetNumber(42);
    ASSERT_EQ(DAL_OK, users().BeginEdit());
    CVaultUser* u = nullptr;
    ASSERT_EQ(DAL_OK, users().AddUser(Info("Ann", "secret", id), nullptr, 0, &u));
    owned.emplace_back(u);
    CVaultUser* v = nullptr;
    // The data block ends in the separator byte itself. That is allowed in this last part, because
    // a record is split at its first four separators and the remainder is taken whole.
    ASSERT_EQ(DAL_OK, users().AddUser(Info("Bea"), "\x01\x02\x1f", 3, &v));
    owned.emplace_back(v);
    ASSERT_EQ(DAL_OK, users().EndEdit(1));

    const LONG annRecord = users().FindRecordId("ANN");
    const LONG annValues = static_cast<CDbfUser*>(u)->GetValueListId();
    // Without these two checks a zero id would go on into the reads and the expected text below,
    // and the failure would show up far from its cause.
    ASSERT_NE(0, annRecord);
    ASSERT_NE(0, annValues);
    CBedrockBuffer record;
    ASSERT_TRUE(db.store.Read(annRecord, record));
    // An empty data block: the record ends with the separator after the list id.
    EXPECT_EQ(std::string("Ann") + S + "secret" + S + "000000000042" + S + std::to_string(annValues) + S, Text(record));
    ASSERT_TRUE(db.store.Read(users().FindRecordId("BEA"), record));
    EXPECT_EQ(std::string("\x01\x02\x1f", 3), Text(record).substr(record.GetLength() - 3));

    // The list: folded name, separator, id, separator, in the map's walk order.
    const std::string list = ListText();
    const std::string ann = std::string("ANN") + S + std::to_string(annRecord) + S;
    const std::string bea = std::string("BEA") + S + std::to_string(users().FindRecordId("BEA")) + S;
    EXPECT_TRUE(list == ann + bea || list == bea + ann) << list;

    auto back = Find("ann");
    ASSERT_TRUE(back);
    // length goes in as the room in the buffer and comes out as the number of bytes copied: 10 in
    // and 0 out for Ann, who has no data.
    int length = 10;
    char data[10];
    EXPECT_EQ(DAL_OK, back->GetData(data, &length));
    EXPECT_EQ(0, length);
    auto bea2 = Find("bea");
    // Room for two bytes of a three-byte block: the first two are copied and 2 is returned, not
    // the full size of 3.
    length = 2;
    EXPECT_EQ(DAL_OK, bea2->GetData(data, &length));
    EXPECT_EQ(2, length);
    EXPECT_EQ(std::string("\x01\x02"), std::string(data, 2));
    CVaultUserInfo info;
    EXPECT_EQ(DAL_OK, back->GetInfo(info, VAULT_USER_ALL));
    EXPECT_STREQ("secret", info.m_strSecondText);
    EXPECT_EQ(id, info.m_recordId);
}

TEST_F(UserListTest, ListTextReadsFirstIdOfADuplicateAndStopsAtAnUnfinishedPair) {
    // Read as pairs this is A=5, B=6, a second A=7 that is passed over, and C=8. The last id has
    // no closing separator and counts as unfinished, which leaves two entries.
    const std::string text = std::string("A") + S + "5" + S + "B" + S + "6" + S + "A" + S + "7" + S + "C" + S + "8";
    CDbfUserList::Map map;
    CDbfUserList::ParseListText(reinterpret_cast<const BYTE*>(text.data()), text.size(), map);
    EXPECT_EQ(2, map.GetCount());
    LONG id = 0;
    EXPECT_TRUE(map.Lookup("A", id));
    EXPECT_EQ(5, id);
    EXPECT_TRUE(map.Lookup("B", id));
    EXPECT_EQ(6, id);
    EXPECT_FALSE(map.Lookup("C", id));
}

TEST_F(UserListTest, DamagedRecordFailsFindAndIsLeftOutOfTheNames) {
    AddSaved({"Good", "Bad"});
    // A record needs four separators before its data block. With two, ParseRecord gives up and the
    // find reports DAL_NOT_DATA_FILE.
    const std::string damaged = std::string("Bad") + S + "pw" + S + "000000000000";  // two separators
    // Rewriting keeps the blob's id, so the list still has its BAD entry and the lookup by name
    // succeeds. The failure comes from the record behind it.
    ASSERT_TRUE(db.store.Rewrite(users().FindRecordId("BAD"), damaged.data(), static_cast<LONG>(damaged.size())));
    int status = 0;
    EXPECT_FALSE(Find("Bad", &status));
    EXPECT_EQ(DAL_NOT_DATA_FILE, status);
    // One unreadable record does not fail the whole call: Names also expects DAL_OK.
    EXPECT_EQ("Good", Names());
}

// The list's own methods refuse with DAL_DUPLICATE, the user's with DAL_BAD_STATE. SetValue is not
// among them, since outside an edit it stores its value at once.
TEST_F(UserListTest, ChangesOutsideAnEditAreRefused) {
    AddSaved({"Ann"});
    auto u = Find("Ann");
    CVaultUser* added = nullptr;
    EXPECT_EQ(DAL_DUPLICATE, users().AddUser(Info("New"), nullptr, 0, &added));
    EXPECT_EQ(DAL_DUPLICATE, users().RemoveUser(u.get()));
    EXPECT_EQ(DAL_BAD_STATE, u->SetInfo(Info("Other"), VAULT_USER_NAME));
    EXPECT_EQ(DAL_BAD_STATE, u->SetData("x", 1));
    EXPECT_EQ(DAL_OK, users().EndEdit(1));  // no edit open: nothing happens
    EXPECT_EQ("Ann", Names());
}

TEST_F(UserListTest, TextsWithTheSeparatorAreRefused) {
    ASSERT_EQ(DAL_OK, users().BeginEdit());
    CVaultUser* u = nullptr;
    // The literal is in two pieces because a hex escape takes in all the hex digits that follow:
    // written as one, \x1f5 would be a single escape. Stored in the list, this name would read as
    // a user A with record id 5.
    EXPECT_EQ(DAL_BAD_FIELD_NAME, users().AddUser(Info("A\x1f"
                                                       "5"),
                                                  nullptr, 0, &u));
    // A separator in the second text has a status of its own, DAL_ERROR. It would shift the later
    // parts of the record by one.
    EXPECT_EQ(DAL_ERROR, users().AddUser(Info("A", "p\x1fw"), nullptr, 0, &u));
    ASSERT_EQ(DAL_OK, users().AddUser(Info("A"), nullptr, 0, &u));
    owned.emplace_back(u);
    EXPECT_EQ(DAL_BAD_FIELD_NAME, u->SetInfo(Info("B\x1f"), VAULT_USER_NAME));
    ASSERT_EQ(DAL_OK, users().EndEdit(1));
    EXPECT_EQ("A", Names());
}

TEST_F(UserListTest, RenameMovesTheNameAndRefusesAnotherUsersName) {
    AddSaved({"Ann", "Bob"});
    ASSERT_EQ(DAL_OK, users().BeginEdit());
    auto ann = Find("Ann");
    // The check for a taken name comes before anything is changed, which is why the flags are
    // still 0 afterwards.
    EXPECT_EQ(DAL_NOT_FOUND, ann->SetInfo(Info("BOB"), VAULT_USER_NAME));
    EXPECT_EQ(0u, ann->GetFlags());
    // A change of case alone is the same user.
    EXPECT_EQ(DAL_OK, ann->SetInfo(Info("ANN", "new pw"), VAULT_USER_NAME | VAULT_USER_SECOND_TEXT));
    EXPECT_EQ(DBF_USER_CHANGED, ann->GetFlags());
    // The mask names the name alone, so the empty second text in this Info is ignored and "new pw"
    // is still there after the save.
    EXPECT_EQ(DAL_OK, ann->SetInfo(Info("Anna"), VAULT_USER_NAME));
    ASSERT_EQ(DAL_OK, users().EndEdit(1));

    EXPECT_EQ("Anna,Bob", Names());
    int status = 0;
    // The old name must be free again: a rename moves the list entry from ANN to ANNA and does not
    // add a second one.
    EXPECT_FALSE(Find("Ann", &status));
    EXPECT_EQ(DAL_BAD_FIELD_NAME, status);
    auto anna = Find("anna");
    ASSERT_TRUE(anna);
    CVaultUserInfo info;
    anna->GetInfo(info, VAULT_USER_ALL);
    EXPECT_STREQ("Anna", info.m_strName);
    EXPECT_STREQ("new pw", info.m_strSecondText);
    // Only new and removed users touch their contact records.
    EXPECT_TRUE(db.marks.empty());
}

TEST_F(UserListTest, EndWithoutSavingDropsTheEdit) {
    AddSaved({"Ann"});
    ASSERT_EQ(DAL_OK, users().BeginEdit());
    CVaultUser* u = nullptr;
    ASSERT_EQ(DAL_OK, users().AddUser(Info("Temp"), nullptr, 0, &u));
    owned.emplace_back(u);
    auto ann = Find("Ann");
    // SetInfo moves the entry to the new name in the list's map straight away. Dropping the edit
    // therefore has to bring back the stored names, not merely skip a write.
    ASSERT_EQ(DAL_OK, ann->SetInfo(Info("Renamed"), VAULT_USER_NAME));
    ASSERT_EQ(DAL_OK, ann->SetValue(9, Buffer("pending")));
    ASSERT_EQ(DAL_OK, ann->SetData("d", 1));
    ASSERT_EQ(DAL_OK, users().EndEdit(0));
    EXPECT_EQ(0, users().GetEditState());
    EXPECT_EQ("Ann", Names());
    EXPECT_FALSE(Find("Temp"));
    // The dropped value and data are gone from the object too.
    CBedrockBuffer value;
    EXPECT_EQ(DAL_ABSENT, ann->GetValue(9, value));
    // Goes in as 4 and must come back as 0: Ann was stored without data, and the pending "d" is
    // gone.
    int length = 4;
    char data[4];
    ann->GetData(data, &length);
    EXPECT_EQ(0, length);
    // And the lock is free for the next edit.
    EXPECT_EQ(DAL_OK, users().BeginEdit());
    EXPECT_EQ(DAL_OK, users().EndEdit(0));
}

TEST_F(UserListTest, RemovedUserLosesRecordAndValuesAndMarksItsContact) {
    CVaultId own;
    // A user with a record id has a contact record to be marked when the user is stored or
    // removed. Users made by AddSaved have an empty id and leave no marks.
    own.SetNumber(77);
    ASSERT_EQ(DAL_OK, users().BeginEdit());
    CVaultUser* u = nullptr;
    ASSERT_EQ(DAL_OK, users().AddUser(Info("Ann", "", own), nullptr, 0, &u));
    owned.emplace_back(u);
    ASSERT_EQ(DAL_OK, u->SetValue(1, Buffer("one")));
    ASSERT_EQ(DAL_OK, users().EndEdit(1));
    EXPECT_EQ((std::vector<std::pair<std::string, int>>{{"000000000077", USER_RECORD_MARK_OWN}}), db.marks);
    // Saving clears the flags. If the user were still flagged as new, a later edit would treat it
    // as one that was never stored.
    EXPECT_EQ(0u, u->GetFlags());

    auto ann = Find("Ann");
    auto* user = static_cast<CDbfUser*>(ann.get());
    // The blob ids are collected before the removal, as the user can no longer be asked for them
    // once its record and list are gone.
    const LONG record = users().FindRecordId("ANN");
    const LONG list = user->GetValueListId();
    const LONG value = user->GetValues().Committed().at(1);
    ASSERT_EQ(DAL_OK, ann->SetValue(2, Buffer("two")));  // outside an edit: stored at once
    const LONG value2 = user->GetValues().Committed().at(2);

    ASSERT_EQ(DAL_OK, users().BeginEdit());
    // RemoveUser just flags the user; its blobs are deleted by EndEdit. Until then the object
    // still answers GetInfo with its name but refuses every change.
    ASSERT_EQ(DAL_OK, users().RemoveUser(ann.get()));
    EXPECT_EQ(DBF_USER_REMOVED, ann->GetFlags());
    CVaultUserInfo info;
    EXPECT_EQ(DAL_RECORD_DELETED, ann->GetInfo(info, VAULT_USER_NAME));
    EXPECT_STREQ("Ann", info.m_strName);
    EXPECT_EQ(DAL_RECORD_DELETED, ann->SetInfo(Info("X"), VAULT_USER_NAME));
    EXPECT_EQ(DAL_RECORD_DELETED, ann->SetData("x", 1));
    EXPECT_EQ(DAL_RECORD_DELETED, ann->SetValue(3, Buffer("x")));
    ASSERT_EQ(DAL_OK, users().EndEdit(1));

    EXPECT_EQ("", Names());
    CBedrockBuffer b;
    // Four blobs belong to this user: the record, the value list and two values, one stored by an
    // edit and one outside it.
    for (LONG id : {record, list, value, value2}) {
        EXPECT_FALSE(db.store.Read(id, b)) << id;
        // BLOB_ERR_BAD_ID shows that the blob is really gone, where a failed read alone could have
        // another cause.
        EXPECT_EQ(BLOB_ERR_BAD_ID, db.store.GetError()) << id;
    }
    ASSERT_EQ(2u, db.marks.size());
    EXPECT_EQ(std::make_pair(std::string("000000000077"), USER_RECORD_MARK_REMOVED), db.marks[1]);
}

TEST_F(UserListTest, UserAddedAndRemovedInOneEditIsNeverStored) {
    AddSaved({"Ann"});
    const std::string listBefore = ListText();
    ASSERT_EQ(DAL_OK, users().BeginEdit());
    CVaultUser* u = nullptr;
    ASSERT_EQ(DAL_OK, users().AddUser(Info("Brief"), nullptr, 0, &u));
    owned.emplace_back(u);
    // A new user has a value list blob before it has a record, and SetValue writes a blob for the
    // pending value. Both exist in the store although the user never gets that far, so EndEdit has
    // to delete them.
    const LONG values = static_cast<CDbfUser*>(u)->GetValueListId();
    ASSERT_EQ(DAL_OK, u->SetValue(4, Buffer("gone")));
    const LONG pending = static_cast<CDbfUser*>(u)->GetValues().Pending().at(4);
    ASSERT_EQ(DAL_OK, users().RemoveUser(u));
    ASSERT_EQ(DAL_OK, users().EndEdit(1));
    EXPECT_EQ("Ann", Names());
    // Compares the bytes and not just the names: the list must be exactly what it was.
    EXPECT_EQ(listBefore, ListText());
    CBedrockBuffer b;
    EXPECT_FALSE(db.store.Read(values, b));
    EXPECT_FALSE(db.store.Read(pending, b));
}

TEST_F(UserListTest, FailedContactUpdateStopsTheSaveAndReleasesTheLock) {
    CVaultId own;
    own.SetNumber(5);
    ASSERT_EQ(DAL_OK, users().BeginEdit());
    CVaultUser* first = nullptr;
    CVaultUser* second = nullptr;
    // First has no record id and is stored without a contact update. Second has one and runs into
    // the failure set below, after First has been saved.
    ASSERT_EQ(DAL_OK, users().AddUser(Info("First"), nullptr, 0, &first));
    owned.emplace_back(first);
    ASSERT_EQ(DAL_OK, users().AddUser(Info("Second", "", own), nullptr, 0, &second));
    owned.emplace_back(second);
    db.mark_result = DAL_RECORD_LOCKED;
    EXPECT_EQ(DAL_RECORD_LOCKED, users().EndEdit(1));
    EXPECT_EQ(0, users().GetEditState());
    // What was done stays done, and the list says so.
    EXPECT_EQ("First", Names());
    // Another process can begin an edit only if the failed EndEdit let go of the security lock.
    auto& child = Child();
    EXPECT_EQ("0", child.Send("begin"));
    EXPECT_EQ("0", child.Send("end 0"));
}

TEST_F(UserListTest, SecurityLockHeldByAnotherProcessRefusesTheEdit) {
    AddSaved({"Ann"});
    auto& child = Child("Carol");
    EXPECT_EQ("0", child.Send("begin"));
    EXPECT_EQ(std::to_string(DAL_SECURITY_LOCKED), std::to_string(users().BeginEdit()));
    // A refused BeginEdit must leave no half-open edit behind, or later changes would be accepted
    // without the lock.
    EXPECT_EQ(0, users().GetEditState());
    CString holder;
    EXPECT_EQ(DAL_OK, users().GetSecurityLockHolder(holder));
    EXPECT_STREQ("Carol", holder);

    // The host is told who holds it and may have the lock tried again.
    standin::StandinHost host;
    // Two retries mean three failed tries in all, and the host is told about each one, hence the
    // count of 3 below.
    host.RetryLocks(2);
    db.host = &host;
    EXPECT_EQ(DAL_SECURITY_LOCKED, users().BeginEdit());
    EXPECT_EQ(3, host.CountOf("ReportLocked"));
    EXPECT_EQ("Carol", host.CallsOf("ReportLocked").at(0).text);
    // The host is local to this test while db belongs to the fixture and outlives it, so the
    // pointer is taken back.
    db.host = nullptr;

    // The other process adds a user and saves; this one sees it at once.
    EXPECT_EQ("0", child.Send("add Dave"));
    EXPECT_EQ("0", child.Send("end 1"));
    EXPECT_EQ("Ann,Dave", Names());
    EXPECT_TRUE(Find("dave"));
    // With nobody holding the lock the call still succeeds and the name is empty; callers test the
    // text and not the status.
    EXPECT_EQ(DAL_OK, users().GetSecurityLockHolder(holder));
    EXPECT_STREQ("", holder);

    // Now this process edits and the other one is refused.
    ASSERT_EQ(DAL_OK, users().BeginEdit());
    EXPECT_EQ(std::to_string(DAL_SECURITY_LOCKED), child.Send("begin"));
    // An edit this list already has open gives DAL_BAD_STATE, which tells it apart from a lock
    // held by somebody else.
    EXPECT_EQ(DAL_BAD_STATE, users().BeginEdit());  // already open here
    auto dave = Find("Dave");
    ASSERT_EQ(DAL_OK, users().RemoveUser(dave.get()));
    ASSERT_EQ(DAL_OK, users().EndEdit(1));
    // The child loaded its list before Dave was removed, so this answer shows that names are read
    // afresh from the store.
    EXPECT_EQ("Ann", child.Send("names"));

    // A process that ends without letting go frees the lock with its death.
    EXPECT_EQ("0", child.Send("begin"));
    EXPECT_EQ(DAL_SECURITY_LOCKED, users().BeginEdit());
    children.back()->Kill();
    EXPECT_EQ(DAL_OK, users().BeginEdit());
    EXPECT_EQ(DAL_OK, users().EndEdit(0));
}

TEST_F(UserListTest, ExclusiveUseEditsWithoutTheLock) {
    // The holder stays empty even while the edit is open, which shows that exclusive use does not
    // take the security lock.
    db.state = LOCK_STATE_EXCLUSIVE;
    ASSERT_EQ(DAL_OK, users().BeginEdit());
    CString holder;
    users().GetSecurityLockHolder(holder);
    EXPECT_STREQ("", holder);
    ASSERT_EQ(DAL_OK, users().EndEdit(0));
}

TEST_F(UserListTest, LoggedInUsersAreTheLiveLoginEntries) {
    auto& child = Child("Carol");
    // The answer is the id of the login entry, so here "0" is the failure. AddLogin below follows
    // the same rule.
    EXPECT_NE("0", child.Send("login Carol"));
    ASSERT_NE(0u, db.locks->GetRegistry().AddLogin(USER_LOGIN_ENTRY, "Ann"));
    CStringArray names;
    EXPECT_EQ(DAL_OK, users().GetLoggedInUsers(names));
    EXPECT_EQ("Ann,Carol", Joined(names));
    // The child never logs out. Its entry must drop out because the process behind it is gone.
    children.back()->Kill();
    CStringArray after;
    EXPECT_EQ(DAL_OK, users().GetLoggedInUsers(after));
    EXPECT_EQ("Ann", Joined(after));
}

TEST_F(UserListTest, DataAndValuesPendingInAnEditAreStoredWhenItIsSaved) {
    AddSaved({"Ann"});
    auto ann = Find("Ann");
    ASSERT_EQ(DAL_OK, ann->SetValue(1, Buffer("old")));
    auto* user = static_cast<CDbfUser*>(ann.get());
    // Kept to show later that saving the edit reuses this blob for key 1 and does not give the key
    // a new one.
    const LONG committedId = user->GetValues().Committed().at(1);

    ASSERT_EQ(DAL_OK, users().BeginEdit());
    ASSERT_EQ(DAL_OK, ann->SetValue(1, Buffer("new")));
    ASSERT_EQ(DAL_OK, ann->SetValue(2, Buffer("")));
    ASSERT_EQ(DAL_OK, ann->SetData("block", 5));
    CBedrockBuffer value;
    // The object that made the change sees its pending value ahead of the stored one.
    EXPECT_EQ(DAL_OK, ann->GetValue(1, value));
    EXPECT_EQ("new", Text(value));
    EXPECT_EQ(0, ann->HasValue(2));  // an empty value counts as none
    EXPECT_EQ(1, ann->HasValue(1));
    // Others do not see pending values.
    auto again = Find("Ann");
    EXPECT_EQ(DAL_OK, again->GetValue(1, value));
    EXPECT_EQ("old", Text(value));
    ASSERT_EQ(DAL_OK, users().EndEdit(1));

    auto saved = Find("Ann");
    EXPECT_EQ(DAL_OK, saved->GetValue(1, value));
    EXPECT_EQ("new", Text(value));
    EXPECT_EQ(committedId, static_cast<CDbfUser*>(saved.get())->GetValues().Committed().at(1));
    EXPECT_EQ(DAL_ABSENT, saved->GetValue(3, value));
    char data[8];
    int length = 8;
    saved->GetData(data, &length);
    EXPECT_EQ("block", std::string(data, static_cast<size_t>(length)));
}

TEST_F(UserListTest, ValueOfAUserWithoutAValueListIsRecordedInItsRecord) {
    AddSaved({"Ann"});
    // A record written with no value list ("0").
    const LONG record = users().FindRecordId("ANN");
    // The fourth part is the id of the value list. The tail after it is the data block, which must
    // come through the later rewrite unchanged.
    const std::string bare = std::string("Ann") + S + "pw" + S + "000000000000" + S + "0" + S + "tail";
    ASSERT_TRUE(db.store.Rewrite(record, bare.data(), static_cast<LONG>(bare.size())));
    auto ann = Find("Ann");
    CBedrockBuffer value;
    EXPECT_EQ(DAL_ABSENT, ann->GetValue(1, value));
    EXPECT_EQ(0, ann->HasValue(1));
    // This creates the list blob and writes its id into the user's record, all without an open
    // edit.
    ASSERT_EQ(DAL_OK, ann->SetValue(1, Buffer("kept")));

    auto back = Find("Ann");
    const LONG list = static_cast<CDbfUser*>(back.get())->GetValueListId();
    ASSERT_NE(0, list);
    EXPECT_EQ(DAL_OK, back->GetValue(1, value));
    EXPECT_EQ("kept", Text(value));
    CBedrockBuffer stored;
    ASSERT_TRUE(db.store.Read(record, stored));
    // Nothing but the list id differs from the record written above.
    EXPECT_EQ(std::string("Ann") + S + "pw" + S + "000000000000" + S + std::to_string(list) + S + "tail", Text(stored));
}

TEST_F(UserListTest, SavedNewUserIsNotStoredTwiceByALaterEdit) {
    ASSERT_EQ(DAL_OK, users().BeginEdit());
    CVaultUser* u = nullptr;
    ASSERT_EQ(DAL_OK, users().AddUser(Info("Ann"), nullptr, 0, &u));
    owned.emplace_back(u);
    ASSERT_EQ(DAL_OK, users().EndEdit(1));
    // Both edits use the same object. Its record id must stay the same, and the full list text
    // below shows that there is a single entry.
    const LONG record = users().FindRecordId("ANN");
    ASSERT_EQ(DAL_OK, users().BeginEdit());
    ASSERT_EQ(DAL_OK, u->SetInfo(Info("Ann", "changed"), VAULT_USER_SECOND_TEXT));
    ASSERT_EQ(DAL_OK, users().EndEdit(1));
    EXPECT_EQ(record, users().FindRecordId("ANN"));
    EXPECT_EQ(std::string("ANN") + S + std::to_string(record) + S, ListText());
    CVaultUserInfo info;
    Find("Ann")->GetInfo(info, VAULT_USER_ALL);
    EXPECT_STREQ("changed", info.m_strSecondText);
}

TEST_F(UserListTest, ValuesSetOutsideAnEditByTwoProcessesAreAllKept) {
    AddSaved({"Ann"});
    auto ann = Find("Ann");  // knows no values yet
    auto& child = Child();
    // The child gets a first key and a count, stores the text "v" plus the key for each, and
    // answers with the number stored and a status.
    EXPECT_EQ("1 0", child.Send("setvalues Ann 100 1"));
    // This object does not know key 100. Saving its own map as it stands would drop the child's
    // value, so the stored list has to be merged in first.
    ASSERT_EQ(DAL_OK, ann->SetValue(200, Buffer("mine")));
    auto back = Find("Ann");
    CBedrockBuffer value;
    EXPECT_EQ(DAL_OK, back->GetValue(100, value));
    EXPECT_EQ("v100", Text(value));
    EXPECT_EQ(DAL_OK, back->GetValue(200, value));
    EXPECT_EQ("mine", Text(value));
    // The other process's key, now known here, is rewritten rather than added twice.
    ASSERT_EQ(DAL_OK, ann->SetValue(100, Buffer("changed")));
    // The object returned by Find is a temporary that lives to the end of the statement, long
    // enough for the pointer taken from it.
    EXPECT_EQ(2u, static_cast<CDbfUser*>(Find("Ann").get())->GetValues().Committed().size());
    EXPECT_EQ(DAL_OK, Find("Ann")->GetValue(100, value));
    EXPECT_EQ("changed", Text(value));
}

TEST_F(UserListTest, ValuesSetBySeveralProcessesAtOnceAreNeverLost) {
    AddSaved({"Ann"});
    // The children use the system clock: their waits for the list lock are real.
    constexpr int kChildren = 3;
    // Three children with 20 keys each make 60 values. The ranges start at 1000, 2000 and 3000 and
    // do not overlap, so any key that is missing was lost by a save and not overwritten by another
    // child.
    constexpr int kEach = 20;
    const std::string gate = File("go");
    std::vector<testkit::ChildProcess*> procs;
    for (int i = 0; i < kChildren; ++i) procs.push_back(&Child("P" + std::to_string(i)));
    // Sized before the threads start: each thread writes its own element and the vector never
    // grows, so no lock is needed.
    std::vector<std::string> answers(kChildren);
    std::vector<std::thread> threads;
    for (int i = 0; i < kChildren; ++i) {
        // Send waits for the answer, so each child needs a thread of its own. The index is
        // captured by value because the loop goes on changing it.
        threads.emplace_back([&, i] {
            answers[i] = procs[i]->Send(
                "setvalues Ann " + std::to_string(1000 * (i + 1)) + " " + std::to_string(kEach) + " " + gate, 240000);
        });
    }
    // Gives the threads time to pass on their commands before the gate file appears, so that the
    // children write at the same time and compete for the list.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ofstream(gate).put('1');
    // The answers may be read only after the join.
    for (auto& t : threads) t.join();
    for (const auto& a : answers) EXPECT_EQ(std::to_string(kEach) + " 0", a);

    auto ann = Find("Ann");
    EXPECT_EQ(static_cast<size_t>(kChildren * kEach),
              static_cast<CDbfUser*>(ann.get())->GetValues().Committed().size());
    CBedrockBuffer value;
    for (int i = 0; i < kChildren; ++i) {
        for (int k = 0; k < kEach; ++k) {
            const uint32_t key = static_cast<uint32_t>(1000 * (i + 1) + k);
            ASSERT_EQ(DAL_OK, ann->GetValue(key, value)) << key;
            EXPECT_EQ("v" + std::to_string(key), Text(value));
        }
    }
}

}  // namespace
