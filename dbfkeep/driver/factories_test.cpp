// The database object's factories, releases, existence test and fast contact
// names, reached through the client's database interface.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "driver/database.h"
#include "driver/entry_points.h"
#include "outside/vault/vault_query.h"
#include "standin/standin_host.h"
#include "store/strings.h"
#include "tables/relation.h"
#include "tables/table_base.h"
#include "testkit/temp_dir.h"
#include "win32/fault_injection.h"
#include "win32/plugin_exports.h"

namespace {

// The same number as kFieldName in the support for the two-process tests, so both name one field
// of a contact.
constexpr int32_t FLD_NAME = 26;

// Gives a test its own temporary folder with a newly created database in it. SetUp registers the
// driver's module before it builds the database object, and TearDown closes and destroys that
// object before it frees the module, so the module is there for the object's whole life. Tests
// call Db() for what the client's interface offers and db for the driver's own members, such as
// the write batch.
class FactoriesTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        // Static, because the module registered with this table's address lives on after SetUp has
        // returned.
        static const Win32PluginExports table = {
            WIN32_PLUGIN_EXPORTS_VERSION, nullptr, 0, g_dbfStringTable, DBF_STRING_COUNT, &DbfDllMain};
        module_ = win32::RegisterStaticModule(&table);
        ASSERT_NE(module_, nullptr);
        db = std::make_unique<CDbfDatabase>(&host);
        ASSERT_EQ(db->Create(Path()), DAL_OK);
    }
    void TearDown() override {
        // A fatal failure in SetUp skips the test body but still runs TearDown, so db may still be
        // null here.
        if (db) db->Close();
        db.reset();
        FreeLibrary(module_);
    }
    CBedrockPath Path() const { return CBedrockPath(File("zel.ddf").c_str()); }
    // Calls through this reference can reach just what the client's interface declares, which
    // keeps the tests to the client's view even though db points to the driver class.
    CVaultDatabase& Db() { return *db; }

    // Alice and Bob, each with an own contact record.
    void AddUsers() {
        alice = AddContact("Alice", ACCESS_PUBLIC);
        // The order matches the loop below: own[0] goes with Alice and own[1] with Bob. alice must
        // be set on the line before, since its text is copied here.
        const std::string own[] = {alice, AddContact("Bob", ACCESS_PUBLIC)};
        CVaultUserList* users = nullptr;
        ASSERT_EQ(Db().GetUserList(&users), DAL_OK);
        ASSERT_EQ(users->BeginEdit(), DAL_OK);
        // The list keeps the users it hands out until the edit ends.
        std::vector<std::unique_ptr<CVaultUser>> made;
        for (int i = 0; i < 2; ++i) {
            CVaultUserInfo info;
            info.m_strName = i == 0 ? "Alice" : "Bob";
            // Ties the user to a contact record by its id. The private contact test depends on
            // this link, because it gives Alice's record id as the owner.
            info.m_recordId.SetKey(own[i].c_str());
            CVaultUser* user = nullptr;
            ASSERT_EQ(users->AddUser(info, nullptr, 0, &user), DAL_OK);
            // The vector owns the user from here and deletes it when the function returns, which
            // is after EndEdit.
            made.emplace_back(user);
        }
        ASSERT_EQ(users->EndEdit(1), DAL_OK);
    }
    // Opens the database anew in a fresh object, logged in as the user.
    void ReopenAs(const char* user) {
        // The new object on the next line is constructed while the old one still exists, so the
        // old one is closed explicitly first and its closing status is checked.
        ASSERT_EQ(db->Close(), DAL_OK);
        db = std::make_unique<CDbfDatabase>(&host);
        ASSERT_EQ(Db().Open(Path()), DAL_OK);
        ASSERT_EQ(Db().Login(user), DAL_OK);
    }

    // A new contact through the factory; its id and record number.
    // The client sets the owner of a record it makes private.
    std::string AddContact(const char* name, int access, int32_t* recordNumber = nullptr,
                           const std::string& owner = "") {
        // The helper returns a string, and the ASSERT macros work only in functions returning
        // void. It therefore uses EXPECT throughout and tests the cursor itself before using it.
        CVaultContactCursor* cursor = nullptr;
        EXPECT_EQ(Db().NewContactCursor(&cursor), DAL_OK);
        if (!cursor) return {};
        EXPECT_EQ(cursor->Edit(), DAL_OK);
        CVaultValue v;
        v.SetId(CVaultId(1));  // the client gives every new record its id
        EXPECT_EQ(cursor->SetFieldValue(FLD_UNIQUE_ID, v), DAL_OK);
        v.SetString(name);
        EXPECT_EQ(cursor->SetFieldValue(FLD_NAME, v), DAL_OK);
        v.SetNumber(access);
        EXPECT_EQ(cursor->SetFieldValue(FLD_ACCESS, v), DAL_OK);
        // Without an owner the field is not touched at all. A private contact needs one: "Alice
        // Secret" is added with Alice's record id here.
        if (!owner.empty()) {
            v.SetId(owner.c_str());
            EXPECT_EQ(cursor->SetFieldValue(FLD_OWNER, v), DAL_OK);
        }
        // The 1 saves the edit; the support code for two processes passes 0 to give an edit up
        // after a failure.
        EXPECT_EQ(cursor->EndEdit(1), DAL_OK);
        CVaultValue id;
        // Read from the cursor after the save, and not looked up in the table. This also works in
        // a batched bulk update, where the record is still pending and RecordExists would not find
        // it.
        EXPECT_EQ(cursor->GetFieldValue(FLD_UNIQUE_ID, id), DAL_OK);
        if (recordNumber) *recordNumber = cursor->GetRecordNumber();
        const std::string text = id.GetIdRef().GetText();
        EXPECT_EQ(Db().ReleaseContactCursor(cursor), DAL_OK);
        return text;
    }
    // Reads a time field as the unsigned number that the cursor factories take as a stamp, so that
    // a test can hand a record's own stamps back to them.
    static uint32_t Stamp(CVaultCursor& cursor, int32_t field) {
        CVaultValue v;
        EXPECT_EQ(cursor.GetFieldValue(field, v), DAL_OK);
        int32_t n = 0;
        v.GetLong(n);
        return static_cast<uint32_t>(n);
    }

    // Record id of Alice's contact, empty until AddUsers has run. AddContact takes an empty owner
    // as none, so a test must call AddUsers before it uses this as an owner.
    std::string alice;
    HMODULE module_ = nullptr;
    // Declared before db, which is built with its address: members are destroyed in reverse order,
    // so the host outlives the database object.
    standin::StandinHost host;
    std::unique_ptr<CDbfDatabase> db;
};

TEST_F(FactoriesTest, CursorsAreMadePositionedAndRefusedAsTheRecordDemands) {
    int32_t recno = 0;
    const std::string id = AddContact("Ada Lovelace", ACCESS_PUBLIC, &recno);
    ASSERT_EQ(id.size(), 12u);
    ASSERT_NE(id, CVaultId::s_pszNull);
    ASSERT_GT(recno, 0);

    // Starts at a made-up address that is not null, so the null check after the refused call
    // proves that the factory cleared the pointer.
    CVaultContactCursor* cursor = reinterpret_cast<CVaultContactCursor*>(1);
    EXPECT_EQ(Db().OpenContactCursorAt(&cursor, 0, nullptr, nullptr), DAL_NO_RECORD);
    EXPECT_EQ(cursor, nullptr);
    // The contact just added is the last record, so the next number lies past the end of the
    // table; 0 above tests the lower end.
    EXPECT_EQ(Db().OpenContactCursorAt(&cursor, recno + 1, nullptr, nullptr), DAL_NO_RECORD);
    EXPECT_EQ(cursor, nullptr);

    // By number and by id, without stamps: positioned and readable.
    ASSERT_EQ(Db().OpenContactCursorAt(&cursor, recno, nullptr, nullptr), DAL_OK);
    ASSERT_NE(cursor, nullptr);
    CVaultValue name;
    EXPECT_EQ(cursor->GetFieldValue(FLD_NAME, name), DAL_OK);
    EXPECT_STREQ(name.GetTextRef().GetString(), "Ada Lovelace");
    // Both stamps come from the stored record, so handing them back unchanged below must count as
    // a match.
    const uint32_t created = Stamp(*cursor, FLD_CTIME);
    const uint32_t edited = Stamp(*cursor, FLD_ETIME);
    EXPECT_EQ(Db().ReleaseContactCursor(cursor), DAL_OK);

    ASSERT_EQ(Db().OpenContactCursorById(&cursor, id.c_str(), &created, &edited), DAL_OK);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->GetRecordNumber(), recno);
    EXPECT_EQ(Db().ReleaseContactCursor(cursor), DAL_OK);

    // A stale edit stamp hands out the positioned cursor with the verdict.
    const uint32_t stale = edited + 1;
    // The creation stamp matches and the edit stamp is off by one, so the verdict comes from the
    // edit stamp alone. A status other than DAL_OK does not mean there is no cursor: this one
    // belongs to the caller and must be released.
    EXPECT_EQ(Db().OpenContactCursorAt(&cursor, recno, &created, &stale), DAL_RECORD_CHANGED);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->GetRecordNumber(), recno);
    EXPECT_EQ(Db().ReleaseContactCursor(cursor), DAL_OK);

    // An id no group has, or a cut id that begins the contact's id.
    CVaultGroupCursor* group = reinterpret_cast<CVaultGroupCursor*>(1);
    EXPECT_EQ(Db().OpenGroupCursorById(&group, "NOSUCHGROUP1", nullptr, nullptr), DAL_NO_RECORD);
    EXPECT_EQ(group, nullptr);
    // Six of the twelve characters must not match as a prefix. The pointer still holds the address
    // of the cursor released above, so the null check shows that it was overwritten.
    EXPECT_EQ(Db().OpenContactCursorById(&cursor, id.substr(0, 6).c_str(), nullptr, nullptr), DAL_NO_RECORD);
    EXPECT_EQ(cursor, nullptr);
}

TEST_F(FactoriesTest, EveryTablesCursorWritesItsOwnTable) {
    // A record written through each kind's new cursor is found again through
    // the same kind's id factory, and exists only for its own kind.
    struct Kind {
        // The number RecordExists takes for the kind: 1 contact, 2 activity, 4 history, 8 email,
        // 16 group.
        int kind;
        std::function<int(CVaultCursor**)> make;
        std::function<int(const char*, CVaultCursor**)> byId;
        std::function<int(CVaultCursor*)> release;
    };
    const Kind kinds[] = {
        {1,
         [&](CVaultCursor** c) {
             // A typed local is needed because the address of a base pointer cannot be passed
             // where the factory wants the address of a derived one. The lambdas for the other
             // kinds do the same, and the release casts back to the type made here.
             CVaultContactCursor* x = nullptr;
             int s = Db().NewContactCursor(&x);
             *c = x;
             return s;
         },
         [&](const char* id, CVaultCursor** c) {
             // Starts null and is copied out whatever the status, so the caller's pointer is
             // replaced even when the lookup is refused.
             CVaultContactCursor* x = nullptr;
             int s = Db().OpenContactCursorById(&x, id, nullptr, nullptr);
             *c = x;
             return s;
         },
         [&](CVaultCursor* c) { return Db().ReleaseContactCursor(static_cast<CVaultContactCursor*>(c)); }},
        {2,
         [&](CVaultCursor** c) {
             CVaultActivityCursor* x = nullptr;
             int s = Db().NewActivityCursor(&x);
             *c = x;
             return s;
         },
         [&](const char* id, CVaultCursor** c) {
             CVaultActivityCursor* x = nullptr;
             int s = Db().OpenActivityCursorById(&x, id, nullptr, nullptr);
             *c = x;
             return s;
         },
         [&](CVaultCursor* c) { return Db().ReleaseActivityCursor(static_cast<CVaultActivityCursor*>(c)); }},
        {4,
         [&](CVaultCursor** c) {
             CVaultHistoryCursor* x = nullptr;
             int s = Db().NewHistoryCursor(&x);
             *c = x;
             return s;
         },
         [&](const char* id, CVaultCursor** c) {
             CVaultHistoryCursor* x = nullptr;
             int s = Db().OpenHistoryCursorById(&x, id, nullptr, nullptr);
             *c = x;
             return s;
         },
         [&](CVaultCursor* c) { return Db().ReleaseHistoryCursor(static_cast<CVaultHistoryCursor*>(c)); }},
        {8,
         [&](CVaultCursor** c) {
             CVaultEmailCursor* x = nullptr;
             int s = Db().NewEmailCursor(&x);
             *c = x;
             return s;
         },
         [&](const char* id, CVaultCursor** c) {
             CVaultEmailCursor* x = nullptr;
             int s = Db().OpenEmailCursorById(&x, id, nullptr, nullptr);
             *c = x;
             return s;
         },
         [&](CVaultCursor* c) { return Db().ReleaseEmailCursor(static_cast<CVaultEmailCursor*>(c)); }},
        {16,
         [&](CVaultCursor** c) {
             CVaultGroupCursor* x = nullptr;
             int s = Db().NewGroupCursor(&x);
             *c = x;
             return s;
         },
         [&](const char* id, CVaultCursor** c) {
             CVaultGroupCursor* x = nullptr;
             int s = Db().OpenGroupCursorById(&x, id, nullptr, nullptr);
             *c = x;
             return s;
         },
         [&](CVaultCursor* c) { return Db().ReleaseGroupCursor(static_cast<CVaultGroupCursor*>(c)); }},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.kind);
        CVaultCursor* cursor = nullptr;
        ASSERT_EQ(k.make(&cursor), DAL_OK);
        ASSERT_NE(cursor, nullptr);
        EXPECT_EQ(cursor->Edit(), DAL_OK);
        CVaultValue id;
        id.SetId(CVaultId(1));
        EXPECT_EQ(cursor->SetFieldValue(FLD_UNIQUE_ID, id), DAL_OK);
        EXPECT_EQ(cursor->EndEdit(1), DAL_OK);
        // The same variable is filled again with the saved id, which is the text the lookups below
        // search for.
        ASSERT_EQ(cursor->GetFieldValue(FLD_UNIQUE_ID, id), DAL_OK);
        const std::string text = id.GetIdRef().GetText();
        const int32_t recno = cursor->GetRecordNumber();
        EXPECT_EQ(k.release(cursor), DAL_OK);

        // Asks for the one id in the five kinds: a single DAL_OK and four DAL_NO_RECORD show that
        // the record went to its own table and no other.
        for (const Kind& other : kinds)
            EXPECT_EQ(Db().RecordExists(other.kind, text.c_str()), other.kind == k.kind ? DAL_OK : DAL_NO_RECORD)
                << other.kind;
        ASSERT_EQ(k.byId(text.c_str(), &cursor), DAL_OK);
        ASSERT_NE(cursor, nullptr);
        EXPECT_EQ(cursor->GetRecordNumber(), recno);
        // Deletes through the cursor found by id. The existence test and the id factory must then
        // both refuse the id.
        EXPECT_EQ(cursor->Delete(), DAL_OK);
        EXPECT_EQ(k.release(cursor), DAL_OK);
        EXPECT_EQ(Db().RecordExists(k.kind, text.c_str()), DAL_NO_RECORD);
        EXPECT_EQ(k.byId(text.c_str(), &cursor), DAL_NO_RECORD);
        EXPECT_EQ(cursor, nullptr);
        EXPECT_EQ(k.release(nullptr), DAL_OK);
    }
}

TEST_F(FactoriesTest, ActivityOpenedAtItsNumberWithoutStamps) {
    CVaultActivityCursor* cursor = nullptr;
    ASSERT_EQ(Db().NewActivityCursor(&cursor), DAL_OK);
    // No field is set between Edit and EndEdit: the record is found by its number here, so it
    // needs no id.
    ASSERT_EQ(cursor->Edit(), DAL_OK);
    ASSERT_EQ(cursor->EndEdit(1), DAL_OK);
    const int32_t recno = cursor->GetRecordNumber();
    const uint32_t created = Stamp(*cursor, FLD_CTIME);
    EXPECT_EQ(Db().ReleaseActivityCursor(cursor), DAL_OK);

    ASSERT_EQ(Db().OpenActivityCursorAt(&cursor, recno, nullptr, nullptr), DAL_OK);
    EXPECT_EQ(cursor->GetRecordNumber(), recno);
    EXPECT_EQ(Db().ReleaseActivityCursor(cursor), DAL_OK);
    // A record deleted since the client read it.
    ASSERT_EQ(Db().OpenActivityCursorAt(&cursor, recno, nullptr, nullptr), DAL_OK);
    ASSERT_EQ(cursor->Delete(), DAL_OK);
    EXPECT_EQ(Db().ReleaseActivityCursor(cursor), DAL_OK);
    // The number still lies within the table, so the answer is DAL_RECORD_DELETED and not the
    // DAL_NO_RECORD of a number past the end. The release after it is right whether or not a
    // cursor came back, since releasing null answers DAL_OK.
    const int status = Db().OpenActivityCursorAt(&cursor, recno, &created, nullptr);
    EXPECT_EQ(status, DAL_RECORD_DELETED);
    EXPECT_EQ(Db().ReleaseActivityCursor(cursor), DAL_OK);
}

TEST_F(FactoriesTest, TablesKeepTheirWindowSizeAndAlarmListsStartEmpty) {
    AddContact("One", ACCESS_PUBLIC);
    AddContact("Two", ACCESS_PUBLIC);
    CVaultContactTable* contacts = nullptr;
    ASSERT_EQ(Db().NewContactTable(&contacts, 7), DAL_OK);
    ASSERT_NE(contacts, nullptr);
    int count = 0;
    // Left without criteria or sort order, so the selection takes in both contacts.
    CVaultQuery query;
    EXPECT_EQ(contacts->Select(&query, &count), DAL_PARTIAL);  // two records in a window of seven
    // The factory set this size before any selection; window 0, opened by Select, must have kept
    // it though only two rows were there to fill it.
    EXPECT_EQ(contacts->GetWindowSize(0), 7);
    EXPECT_EQ(contacts->GetWindowFill(0), 2);
    EXPECT_EQ(Db().ReleaseContactTable(contacts), DAL_OK);

    // Each factory hands out a table of its own kind; a release takes it back.
    CVaultActivityTable* activities = nullptr;
    CVaultHistoryTable* notes = nullptr;
    CVaultEmailTable* addresses = nullptr;
    CVaultGroupTable* groups = nullptr;
    ASSERT_EQ(Db().NewActivityTable(&activities, 5), DAL_OK);
    ASSERT_EQ(Db().NewHistoryTable(&notes, 5), DAL_OK);
    ASSERT_EQ(Db().NewEmailTable(&addresses, 5), DAL_OK);
    ASSERT_EQ(Db().NewGroupTable(&groups, 5), DAL_OK);
    // A cast across from the client's interface to the driver's base class, which works only if
    // the object really is one of the driver's tables.
    EXPECT_NE(dynamic_cast<CDbfTable*>(activities), nullptr);
    // No history record was ever added, so the selection answers DAL_ABSENT, unlike the partly
    // filled window of contacts above.
    EXPECT_EQ(notes->Select(&query, &count), DAL_ABSENT);
    EXPECT_EQ(Db().ReleaseActivityTable(activities), DAL_OK);
    EXPECT_EQ(Db().ReleaseHistoryTable(notes), DAL_OK);
    EXPECT_EQ(Db().ReleaseEmailTable(addresses), DAL_OK);
    EXPECT_EQ(Db().ReleaseGroupTable(groups), DAL_OK);
    // Deleting null does nothing in C++, so a client may release a pointer it never got filled.
    for (int status :
         {Db().ReleaseContactTable(nullptr), Db().ReleaseActivityTable(nullptr), Db().ReleaseHistoryTable(nullptr),
          Db().ReleaseEmailTable(nullptr), Db().ReleaseGroupTable(nullptr), Db().ReleaseAlarmList(nullptr)})
        EXPECT_EQ(status, DAL_OK);

    CVaultAlarmList* alarms = nullptr;
    ASSERT_EQ(Db().NewAlarmList(&alarms), DAL_OK);
    ASSERT_NE(alarms, nullptr);
    EXPECT_EQ(alarms->GetCount(), 0);
    CVaultAlarmItem* item = reinterpret_cast<CVaultAlarmItem*>(1);
    EXPECT_EQ(alarms->GetAt(0, &item), DAL_NO_RECORD);
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(Db().ReleaseAlarmList(alarms), DAL_OK);
}

TEST_F(FactoriesTest, RecordExistsRefusesUnknownKindsAndCutIds) {
    const std::string id = AddContact("Grace Hopper", ACCESS_PUBLIC);
    EXPECT_EQ(Db().RecordExists(1, id.c_str()), DAL_OK);
    // A kind that names no table, 32 or 0, is an error of the call, while a known kind with an id
    // not found is just DAL_NO_RECORD.
    EXPECT_EQ(Db().RecordExists(32, id.c_str()), DAL_ERROR);
    EXPECT_EQ(Db().RecordExists(0, id.c_str()), DAL_ERROR);
    // Eleven of twelve characters, so a search that stops at the first key beginning with the text
    // would wrongly find the contact. Empty and null ids get the same plain answer.
    EXPECT_EQ(Db().RecordExists(1, id.substr(0, 11).c_str()), DAL_NO_RECORD);
    EXPECT_EQ(Db().RecordExists(1, ""), DAL_NO_RECORD);
    EXPECT_EQ(Db().RecordExists(1, nullptr), DAL_NO_RECORD);
}

TEST_F(FactoriesTest, FastNamesHideOtherUsersPrivateContacts) {
    AddUsers();
    ASSERT_EQ(Db().Login("alice"), DAL_OK);
    // The blanks around the name are there on purpose: the cases below expect "Public Person"
    // without them.
    const std::string pub = AddContact("  Public Person ", ACCESS_PUBLIC);
    const std::string mine = AddContact("Alice Secret", ACCESS_PRIVATE, nullptr, alice);

    struct Case {
        const char* user;
        const std::string* id;
        // Expected flag: 1 when the user may see the name, 0 when it is hidden. The status is
        // DAL_OK in both cases, so a caller must look at the flag.
        int visible;
        const char* name;
    };
    const Case cases[] = {
        {"alice", &pub, 1, "Public Person"},
        {"alice", &mine, 1, "Alice Secret"},
        {"bob", &pub, 1, "Public Person"},
        {"bob", &mine, 0, ""},  // found, but its name stays hidden
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + *c.id);
        ReopenAs(c.user);
        // Both outputs start with values the call never gives. For Bob and Alice's private contact
        // the name must change from "untouched" to empty, which shows that it was cleared and not
        // just left alone.
        CString name("untouched");
        int visible = -1;
        ASSERT_EQ(Db().FindContactName(c.id->c_str(), name, &visible), DAL_OK);
        EXPECT_EQ(visible, c.visible);
        EXPECT_STREQ(name.GetString(), c.name);
    }

    CString name("untouched");
    int visible = -1;
    // An id not found leaves both outputs as they were, unlike a hidden contact, which sets the
    // flag to 0 and empties the name. This id has the full twelve characters; the next is a cut
    // one.
    EXPECT_EQ(Db().FindContactName("NOSUCHCONTAC", name, &visible), DAL_ABSENT);
    EXPECT_EQ(Db().FindContactName(pub.substr(0, 5).c_str(), name, &visible), DAL_ABSENT);
    EXPECT_STREQ(name.GetString(), "untouched");
    EXPECT_EQ(visible, -1);
}

TEST_F(FactoriesTest, RelationCursorsThroughTheDatabase) {
    CDbfRelationCursor* cursor = nullptr;
    ASSERT_EQ(db->OpenRelationCursor(&cursor), DAL_OK);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(db->CloseRelationCursor(cursor), DAL_OK);
    // No relation was added to this new database, so even record number 1 does not exist, and the
    // pointer to the cursor just closed must be replaced by null.
    EXPECT_EQ(db->OpenRelationCursorAt(&cursor, 1), DAL_NO_RECORD);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(db->CloseRelationCursor(nullptr), DAL_OK);
}

TEST_F(FactoriesTest, DumpWritesTheDriverValuesToStandardOutput) {
    // The lengths leave out the closing zero: 3 for "1.5" and 7 for "build 7". In the expected
    // line value 10 stands before the row of equal signs and value 20 after it.
    ASSERT_EQ(Db().SetValue(10, CBedrockBuffer("1.5", 3)), DAL_OK);
    ASSERT_EQ(Db().SetValue(20, CBedrockBuffer("build 7", 7)), DAL_OK);
    CDumpContext dc;
    testing::internal::CaptureStdout();
    db->Dump(dc);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Driver Extended1.5 ===== build 7\n");

    // Never created or opened, so it has no values to show and Dump must print nothing, not even
    // the fixed words.
    CDbfDatabase closed(&host);
    testing::internal::CaptureStdout();
    closed.Dump(dc);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace

// In a batched bulk update, a duplicate search's key writes out the batch only
// when a pending contact has that key: others stay batched.
TEST_F(FactoriesTest, BatchedContactsStayPendingForAKeyNoneOfThemHas) {
    ASSERT_EQ(Db().BeginBulkUpdate(CDbfDatabase::BULK_UPDATE_BATCH), DAL_OK);
    const std::string first = AddContact("Ann", 1);
    const std::string second = AddContact("Bob", 1);
    ASSERT_EQ(db->GetWriteBatch().GetPending(), 2);
    // A key of full length that neither pending contact has: the call succeeds and the count stays
    // at 2.
    EXPECT_EQ(db->GetServices().FlushWriteBatchForKey(DBF_TAG_RECORD_ID, "NOBODY000000"), DAL_OK);
    EXPECT_EQ(db->GetWriteBatch().GetPending(), 2);
    // The existence test neither sees pending contacts nor writes them out, so the first contact
    // is not found although it was added.
    EXPECT_EQ(Db().RecordExists(1, first.c_str()), DAL_NO_RECORD);
    // The key belongs to the second contact, yet the whole batch is written: the count falls from
    // 2 to 0 and the first contact can be found as well.
    EXPECT_EQ(db->GetServices().FlushWriteBatchForKey(DBF_TAG_RECORD_ID, second), DAL_OK);
    EXPECT_EQ(db->GetWriteBatch().GetPending(), 0);
    EXPECT_EQ(Db().RecordExists(1, first.c_str()), DAL_OK);
    EXPECT_EQ(Db().RecordExists(1, second.c_str()), DAL_OK);
    EXPECT_EQ(Db().EndBulkUpdate(), DAL_OK);
}

// Contacts still batched when the bulk update ends on a full disk are lost:
// the end says so, with or without the rebuild of the indexes.
TEST_F(FactoriesTest, BatchedContactsThatCannotBeWrittenAtTheEndAreReported) {
    // Both passes run on the same database, so the second also shows that a failed bulk update
    // does not keep a later one from starting.
    for (const uint32_t flags : {uint32_t{CDbfDatabase::BULK_UPDATE_BATCH},
                                 uint32_t{CDbfDatabase::BULK_UPDATE_BATCH | CDbfDatabase::BULK_UPDATE_REINDEX}}) {
        SCOPED_TRACE(flags);
        ASSERT_EQ(Db().BeginBulkUpdate(flags), DAL_OK);
        const std::string lost = AddContact("Lost", 1);
        ASSERT_EQ(db->GetWriteBatch().GetPending(), 1);
        // Set once the contact is pending, so that the fault meets the write at the end of the
        // bulk update and not the adding.
        win32::InjectWriteFault({1, ERROR_DISK_FULL, true, ".dbf"});
        // The status is kept so that the fault can be cleared before any check and cannot reach
        // the writes that follow.
        const int status = Db().EndBulkUpdate();
        win32::ClearWriteFault();
        EXPECT_LT(status, 0);
        // The failed batch is emptied and not kept for another try, so the loss shows only in the
        // negative status.
        EXPECT_EQ(db->GetWriteBatch().GetPending(), 0);
        // With room again, a batch is written and the end answers 0.
        ASSERT_EQ(Db().BeginBulkUpdate(flags), DAL_OK);
        const std::string kept = AddContact("Kept", 1);
        EXPECT_EQ(Db().EndBulkUpdate(), DAL_OK);
        EXPECT_EQ(Db().RecordExists(1, kept.c_str()), DAL_OK);
        // The lost contact must not turn up with the next batch either.
        EXPECT_EQ(Db().RecordExists(1, lost.c_str()), DAL_NO_RECORD);
    }
}
