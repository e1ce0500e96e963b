// Users and log-in on the real driver: the log-in sequence with a scripted
// host, names found without regard to case, renames inside an edit, the item
// bytes, the security lock held by another process, and the mended faults
// (no rewrite of kind flags on a failed log-in, refused separator bytes,
// passwords stored through the one-way conversion).
#include <gtest/gtest.h>

#include <functional>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "outside/vault/vault_archive.h"
#include "strata/strata.h"
#include "testkit/binary_path.h"
#include "testkit/child_process.h"
#include "testkit/temp_dir.h"

namespace {

using Calls = std::vector<std::string>;

// The host of the log-in: every log-in operation is named in `calls`; the
// prompts answer from a script (cancel when it runs out) and the own-record
// editor fills the record's name and company.
class LoginHost : public CDalCallback {
public:
    // One scripted answer to a log-in prompt. The answer may be left out of a script and is then
    // 0, which LogIn takes as go on; any other value cancels.
    struct Prompt {
        std::string name;
        std::string password;
        int answer = 0;
    };
    int BeginLogIn() override {
        calls.push_back("BeginLogIn");
        return beginAnswer;
    }
    int PromptLogIn(CString& name, CString& password, int reason) override {
        calls.push_back("PromptLogIn " + std::to_string(reason));
        // An empty script cancels. LogIn asks again until a user is verified or the prompt answers
        // other than 0, so without this a failing case would never end.
        if (prompts.empty()) return 1;
        Prompt p = prompts.front();
        prompts.pop_front();
        name = p.name.c_str();
        password = p.password.c_str();
        return p.answer;
    }
    int EndLogIn() override {
        calls.push_back("EndLogIn");
        return 0;
    }
    int EditUserRecord(CContactRecord& record, BOOL ask) override {
        calls.push_back("EditUserRecord " + std::to_string(ask));
        // The record is filled only when the answer is 0, because the callers drop a record that
        // was declined.
        if (editAnswer == 0 && record.Valid()) {
            // The fields are set in edit state, and the record is left in it: LinkOwnRecord
            // carries on with the open edit and ends it itself.
            if (!record.IsEditing()) record.Edit();
            record.SetField(FLD_CONTACT_NAME, contactName.c_str());
            record.SetField(FLD_CONTACT_COMPANY, "Acme");
        }
        return editAnswer;
    }
    int ShowMessage(const char* text, int style) override {
        messages.push_back(text ? text : "");
        styles.push_back(style);
        return 0;
    }
    int beginAnswer = 0;
    int editAnswer = 0;
    std::string contactName = "Ann Smith";
    std::deque<Prompt> prompts;
    Calls calls;
    std::vector<std::string> messages;
    std::vector<int> styles;
};

// The database object with a way in that skips the log-in, so a test can look
// at the users of a database nobody can log in to.
class BareDatabase : public CDalDatabase {
public:
    using CDalDatabase::CDalDatabase;
    // Opens the driver directly and skips LogIn, so there is no current user. In that state
    // RightsRefusal lets every change through, which the test without a local user needs in order
    // to take the last local user away.
    int OpenWithoutLogIn(const CBedrockPath& path) {
        int status = GetVaultDatabase()->Open(path);
        if (status == 0) {
            if (!GetUsers()) OnOpened();
            m_nState |= DAL_DB_OPEN;
        }
        return status;
    }
};

// ownRecord counts only from the second user on: Build makes the first one through Create, which
// links a record to it in any case.
struct UserSpec {
    std::string name;
    std::string password;
    int flags;
    bool ownRecord;
};

class UsersTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        // The last status is static and would otherwise carry over from the test before.
        CDalObject::s_lastStatus = 0;
        // Each user built and each password checked can cost a hash, so the cost is set here for
        // the many databases these tests make.
        BedrockSetPasswordHashCost(1, 8);
    }
    CDalDriver Driver() { return CDalDriver(CBedrockPath(testkit::BinaryPath("dbfkeep.so").c_str())); }
    CBedrockPath Path(const std::string& name = "contacts.dbf") { return CBedrockPath(File(name).c_str()); }
    // The database gets the host's address, so the host must outlive it. The tests declare the
    // host first, which destroys it last.
    std::unique_ptr<BareDatabase> Make(CDalCallback& host) { return std::make_unique<BareDatabase>(Driver(), &host); }

    // A database whose first user is the first of the list (made by the
    // first-user sequence, own record included); the others are added in one
    // edit, each with its own record when asked.
    void Build(const std::string& file, const std::vector<UserSpec>& users) {
        LoginHost host;
        host.contactName = users[0].name + " Contact";
        auto db = Make(host);
        ASSERT_EQ(db->Create(Path(file), users[0].name.c_str(), users[0].password.c_str(), nullptr), 0);
        CDalUsers* all = db->GetUsers();
        ASSERT_NE(all->GetCurrentUser(), nullptr);
        ASSERT_EQ(all->BeginEdit(), 0);
        for (size_t i = 0; i < users.size(); ++i) {
            const UserSpec& u = users[i];
            // Create has already made the first user; adding it again would be refused as a name
            // in use.
            CDalUser* user = i == 0 ? all->GetUser(u.name.c_str()) : all->AddUser(u.name.c_str(), u.password.c_str());
            ASSERT_NE(user, nullptr) << u.name;
            // users[0] has to keep SYNC_LOCAL. CreateFirstUser made it the administrator, and with
            // other flags the commit below could leave nobody who is both local and an
            // administrator, which RightsRefusal turns down.
            ASSERT_EQ(user->SetAccessFlags(u.flags), 0);
            if (i > 0 && u.ownRecord) {
                CContactRecord record(db.get());
                ASSERT_EQ(record.Init(), 0);
                ASSERT_EQ(record.Edit(), 0);
                ASSERT_EQ(record.SetField(FLD_CONTACT_NAME, (u.name + " Contact").c_str()), 0);
                // The edit is already open, so LinkOwnRecord neither opens nor ends one. The id it
                // sets on the user is kept by the EndEdit after the loop.
                ASSERT_TRUE(all->LinkOwnRecord(user, record));
            }
        }
        ASSERT_EQ(all->EndEdit(TRUE), 0);
        ASSERT_EQ(db->Close(), 0);
    }

    // Opens without a log-in and hands the users to look at.
    std::unique_ptr<BareDatabase> Inspect(CDalCallback& host, const std::string& file) {
        auto db = Make(host);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and does not
        // compile in a function that returns one.
        EXPECT_EQ(db->OpenWithoutLogIn(Path(file)), 0);
        return db;
    }

    std::unique_ptr<testkit::ChildProcess> Child() {
        return std::make_unique<testkit::ChildProcess>(testkit::BinaryPath("strata_child"));
    }

    static std::string Bytes(const CBedrockBuffer& b) {
        return std::string(reinterpret_cast<const char*>(b.GetData()), b.GetLength());
    }
};

// Two users who may log in here are needed. With only one, LogIn could put that user's name in
// place of the caller's, and the prompt cases would not run as written.
const std::vector<UserSpec> kUsers = {
    {"Ann", "secret", SYNC_LOCAL, true},
    {"Bob", "pw", SYNC_REMOTE, true},  // a partner's user: may not log in here
    {"Cy", "cy", SYNC_LOCAL, false},   // no own record yet
};

// ------------------------------------------------------------------ the log-in sequence

TEST_F(UsersTest, LogInScenarios) {
    const char* kGivenId = "GIVENID00001";
    // One row is a fresh database, a call to Open and the host calls expected in order. The prompt
    // numbers follow from LogIn: 0 at first, then VerifyUser's reason plus 1, so an unknown name
    // gives 1, a wrong password 2 and a user without SYNC_LOCAL 3.
    struct Case {
        const char* what;
        std::vector<UserSpec> users;
        const char* name;
        const char* password;
        const char* recordId;
        std::deque<LoginHost::Prompt> prompts;
        int beginAnswer;
        int editAnswer;
        int status;
        Calls calls;
        const char* current;  // null: nobody
        bool ownRecordMade;   // the current user's own record was made now
    } cases[] = {
        {"name and password given", kUsers, "Ann", "secret", nullptr, {}, 0, 0, 0, {}, "Ann", false},
        {"the password's case does not matter", kUsers, "Ann", "SECRET", nullptr, {}, 0, 0, 0, {}, "Ann", false},
        {"the name's case does not matter", kUsers, "aNN", "secret", nullptr, {}, 0, 0, 0, {}, "Ann", false},
        {"the only local user with an empty password opens without a prompt",
         {{"Ann", "", SYNC_LOCAL, true}, {"Bob", "pw", SYNC_REMOTE, true}},
         "Nobody",
         "whatever",
         nullptr,
         {},
         0,
         0,
         0,
         {},
         "Ann",
         false},
        {"the only local user's name stands for the caller's",
         {{"Ann", "secret", SYNC_LOCAL, true}},
         "Somebody",
         "secret",
         nullptr,
         {},
         0,
         0,
         0,
         {},
         "Ann",
         false},
        {"empty name: prompted",
         kUsers,
         "",
         "",
         nullptr,
         {{"Ann", "secret"}},
         0,
         0,
         0,
         {"BeginLogIn", "PromptLogIn 0", "EndLogIn"},
         "Ann",
         false},
        {"unknown name prompts again with 1",
         kUsers,
         "Zed",
         "x",
         nullptr,
         {{"Zed", "x"}, {"Ann", "secret"}},
         0,
         0,
         0,
         {"BeginLogIn", "PromptLogIn 0", "PromptLogIn 1", "EndLogIn"},
         "Ann",
         false},
        {"wrong password prompts again with 2",
         kUsers,
         "Ann",
         "wrong",
         nullptr,
         {{"Ann", "wrong"}, {"Ann", "secret"}},
         0,
         0,
         0,
         {"BeginLogIn", "PromptLogIn 0", "PromptLogIn 2", "EndLogIn"},
         "Ann",
         false},
        {"a user who may not log in here prompts again with 3",
         kUsers,
         "Bob",
         "pw",
         nullptr,
         {{"Bob", "pw"}, {"Ann", "secret"}},
         0,
         0,
         0,
         {"BeginLogIn", "PromptLogIn 0", "PromptLogIn 3", "EndLogIn"},
         "Ann",
         false},
        {"the host declines to prompt",
         kUsers,
         "",
         "",
         nullptr,
         {},
         2,
         0,
         DAL_CANCELLED,
         {"BeginLogIn"},
         nullptr,
         false},
        {"cancel at the first prompt",
         kUsers,
         "",
         "",
         nullptr,
         {{"Ann", "secret", 1}},
         0,
         0,
         DAL_CANCELLED,
         {"BeginLogIn", "PromptLogIn 0", "EndLogIn"},
         nullptr,
         false},
        {"cancel at a later prompt",
         kUsers,
         "",
         "",
         nullptr,
         {{"Ann", "wrong"}, {"Ann", "secret", 2}},
         0,
         0,
         DAL_CANCELLED,
         {"BeginLogIn", "PromptLogIn 0", "PromptLogIn 2", "EndLogIn"},
         nullptr,
         false},
        {"own record missing: made with the host",
         kUsers,
         "",
         "",
         nullptr,
         {{"Cy", "cy"}},
         0,
         0,
         0,
         {"BeginLogIn", "PromptLogIn 0", "EndLogIn", "EditUserRecord 1"},
         "Cy",
         true},
        {"own record missing: the host declines it",
         kUsers,
         "",
         "",
         nullptr,
         {{"Cy", "cy"}},
         0,
         2,
         DAL_CANCELLED,
         {"BeginLogIn", "PromptLogIn 0", "EndLogIn", "EditUserRecord 1"},
         nullptr,
         false},
        {"own record missing with a record id given: made with that id, not asked",
         kUsers,
         "",
         "",
         kGivenId,
         {{"Cy", "cy"}},
         0,
         0,
         0,
         {"BeginLogIn", "PromptLogIn 0", "EndLogIn", "EditUserRecord 0"},
         "Cy",
         true},
        {"own record missing, user given by the caller: logged in as is",
         kUsers,
         "Cy",
         "cy",
         nullptr,
         {},
         0,
         0,
         0,
         {},
         "Cy",
         false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new file for each row: a log-in can write an own record, which would change the
        // starting point of the next row.
        const std::string file = "login" + std::to_string(++n) + ".dbf";
        Build(file, c.users);
        LoginHost host;
        host.prompts = c.prompts;
        host.beginAnswer = c.beginAnswer;
        host.editAnswer = c.editAnswer;
        // Differs from the names Build gives, such as "Ann Contact", so the check of
        // FLD_CONTACT_NAME proves which host filled the record.
        host.contactName = "Own Record";
        auto db = Make(host);
        EXPECT_EQ(db->Open(Path(file), c.name, c.password, c.recordId), c.status);
        // Compares the whole sequence, so an extra prompt fails as well as a missing one.
        // EditUserRecord after EndLogIn shows that the record comes up only once the prompt is
        // over; its number is the ask argument, 0 when a record id was given.
        EXPECT_EQ(host.calls, c.calls);
        if (!c.current) {
            // A failed LogIn must leave the database closed even when a user was verified, as in
            // the row where the host declines the record.
            EXPECT_FALSE(db->IsOpen());
            EXPECT_EQ(db->GetCurrentUser(), nullptr);
        } else {
            ASSERT_TRUE(db->IsOpen());
            CDalUser* user = db->GetCurrentUser();
            ASSERT_NE(user, nullptr);
            // The stored name counts and not the one typed: the row that logs in as aNN expects
            // Ann, since LogIn passes user->GetName() to SetCurrentUser.
            EXPECT_STREQ(user->GetName(), c.current);
            EXPECT_STREQ(db->GetUsers()->GetCurrentUserName(), c.current);
            // The driver has this session logged in under the name.
            CStringArray names;
            ASSERT_TRUE(db->GetUsers()->GetLoggedInUsers(names, TRUE));
            ASSERT_EQ(names.GetSize(), 1);
            EXPECT_STREQ(names[0], c.current);
            // Taking the current user out of a list of one leaves 0; -1 would mean that the query
            // failed.
            EXPECT_EQ(db->GetUsers()->CountLoggedIn(FALSE), 0);

            const CVaultId id = user->GetUniqueId();
            // Ann has a record from Build. Cy gets one only in the rows that go through the
            // prompt, because LogIn makes a missing record in that branch alone; named directly by
            // the caller, Cy logs in with a null id.
            if (c.ownRecordMade || std::string(c.current) != "Cy") {
                ASSERT_FALSE(id.IsNull());
                if (c.ownRecordMade && c.recordId) {
                    EXPECT_STREQ(id.GetText(), c.recordId);
                }
                CContactRecord own(db.get());
                ASSERT_EQ(own.Init(id.GetText()), 0);
                // Type 2 is what LinkOwnRecord writes, and what it takes on a later call as
                // already linked.
                EXPECT_EQ(own.GetField(FLD_CONTACT_RECORD_TYPE), 2);
                CVaultId owner;
                own.GetField(FLD_OWNER, owner);
                // The record owns itself: LinkOwnRecord puts the same id in the id field and the
                // owner field.
                EXPECT_TRUE(owner == id);
                if (c.ownRecordMade) {
                    CString text;
                    own.GetField(FLD_CONTACT_NAME, text);
                    EXPECT_STREQ(text, "Own Record");
                    own.GetField(FLD_CONTACT_OWNER_NAME, text);
                    // The owner name was empty, so LinkOwnRecord filled in the user's name. The
                    // owner company is copied from the company the host entered.
                    EXPECT_STREQ(text, c.current);
                    own.GetField(FLD_CONTACT_OWNER_COMPANY, text);
                    EXPECT_STREQ(text, "Acme");
                }
            } else {
                EXPECT_TRUE(id.IsNull());
            }
            EXPECT_EQ(db->Close(), 0);
        }
        // Nothing a host shows ever carries a password.
        for (const std::string& m : host.messages) {
            for (const UserSpec& u : c.users)
                if (!u.password.empty()) {
                    EXPECT_EQ(m.find(u.password), std::string::npos) << m;
                }
        }
    }
}

// The first user of a new database: named by the caller or by its own record,
// an administrator who may log in here, whose record is its own.
TEST_F(UsersTest, TheFirstUserOfANewDatabase) {
    LoginHost host;
    host.contactName = "Dana Doe";
    auto db = Make(host);
    // With no name given, CreateFirstUser takes the one the host typed into the record, and the
    // given id keeps LinkOwnRecord from generating one.
    ASSERT_EQ(db->Create(Path(), "", "pw", "FIRSTREC0001"), 0);
    EXPECT_EQ(host.calls, (Calls{"EditUserRecord 0"}));
    CDalUser* user = db->GetCurrentUser();
    ASSERT_NE(user, nullptr);
    EXPECT_STREQ(user->GetName(), "Dana Doe");
    EXPECT_EQ(user->GetSecurityLevel(), SECLEVEL_ADMIN);
    EXPECT_EQ(user->GetAccessFlags(), SYNC_LOCAL);
    EXPECT_STREQ(user->GetUniqueId().GetText(), "FIRSTREC0001");
    EXPECT_TRUE(db->GetUsers()->GetUserById("FIRSTREC0001") == user);
    EXPECT_EQ(db->Close(), 0);

    // Reopened: the only local user with its record; its password is asked for.
    LoginHost again;
    auto other = Make(again);
    // The name x is not looked up: the only local user has its own record, so its name is used
    // instead. Its password is not empty, so PW is still checked, and it matches pw because case
    // is ignored.
    EXPECT_EQ(other->Open(Path(), "x", "PW", nullptr), 0);
    EXPECT_STREQ(other->GetCurrentUser()->GetName(), "Dana Doe");
    EXPECT_EQ(other->Close(), 0);
}

// What exchange relies on: the host's default answer to the own record (2)
// makes a database without users; 1 fails the creation.
TEST_F(UsersTest, DecliningTheFirstUsersRecord) {
    {
        // The plain callback does not override EditUserRecord. Its answer 2 makes CreateFirstUser
        // return TRUE without adding anyone.
        CDalCallback defaults;
        auto db = Make(defaults);
        ASSERT_EQ(db->Create(Path(), "Ann", "pw", nullptr), 0);
        EXPECT_EQ(db->GetCurrentUser(), nullptr);
        EXPECT_EQ(db->GetUsers()->CountUsers(0xFFFF, FALSE), 0);
        EXPECT_EQ(db->Close(), 0);
        // Still without users, it opens as it was made.
        ASSERT_EQ(db->Open(Path(), "", "", nullptr), 0);
        // On opening, LogIn finds an empty list and goes through CreateFirstUser again, which the
        // host declines again.
        EXPECT_EQ(db->GetCurrentUser(), nullptr);
        EXPECT_EQ(db->Close(), 0);
    }
    LoginHost host;
    host.editAnswer = 1;
    auto db = Make(host);
    EXPECT_EQ(db->Create(Path("refused.dbf"), "Ann", "pw", nullptr), DAL_CANCELLED);
    EXPECT_FALSE(db->IsOpen());
}

// ------------------------------------------------------------------ names, renames

TEST_F(UsersTest, NamesAreFoundWithoutRegardToCase) {
    Build("names.dbf", kUsers);
    LoginHost host;
    auto db = Make(host);
    ASSERT_EQ(db->Open(Path("names.dbf"), "ann", "secret", nullptr), 0);
    CDalUsers* users = db->GetUsers();
    CDalUser* ann = users->GetUser("Ann");
    ASSERT_NE(ann, nullptr);
    EXPECT_EQ(users->GetUser("ANN"), ann);
    EXPECT_EQ(users->GetUser("aNn"), ann);
    EXPECT_TRUE(users->HasUser("cy"));
    // Only case is ignored; a trailing space makes another key.
    EXPECT_FALSE(users->HasUser("Ann "));
    EXPECT_EQ(users->VerifyUser("ANN", "Secret", nullptr), ann);

    ASSERT_EQ(users->BeginEdit(), 0);
    // BeginEdit has reloaded the list, so the pointer taken above is dead and is fetched again.
    ann = users->GetUser("Ann");
    // "ADMIN" and "Admin" are one user: a second is refused by the driver.
    EXPECT_EQ(users->AddUser("ANN", "x"), nullptr);
    // A name in use answers DAL_NOT_FOUND in both ways: from the driver when adding, and from
    // Rename when another user holds it.
    EXPECT_EQ(CDalObject::s_lastStatus, DAL_NOT_FOUND);
    EXPECT_EQ(users->GetUser("Cy")->Rename("ANN"), DAL_NOT_FOUND);
    EXPECT_EQ(ann->Rename("aNN"), 0);  // its own name
    EXPECT_EQ(users->RemoveUserByName("Nobody"), DAL_NO_MATCH);
    ASSERT_EQ(users->EndEdit(FALSE), 0);

    // The lists, by kind flags and with an own record.
    EXPECT_EQ(users->CountUsers(SYNC_LOCAL, FALSE), 2);
    // Ann and Cy are local, Bob is remote, and Cy has no own record. That gives 2 local users, 3
    // in all and 2 with an id.
    EXPECT_EQ(users->CountUsers(0xFFFF, FALSE), 3);
    EXPECT_EQ(users->CountUsers(0xFFFF, TRUE), 2);
    CStringArray names;
    users->GetUserNames(names, SYNC_REMOTE, FALSE);
    ASSERT_EQ(names.GetSize(), 1);
    EXPECT_STREQ(names[0], "Bob");
    EXPECT_EQ(db->Close(), 0);
}

TEST_F(UsersTest, RenamingTheCurrentUserThenDiscardingOrCommitting) {
    Build("rename.dbf", kUsers);
    LoginHost host;
    auto db = Make(host);
    ASSERT_EQ(db->Open(Path("rename.dbf"), "Ann", "secret", nullptr), 0);
    CDalUsers* users = db->GetUsers();

    // Outside an edit the driver refuses.
    EXPECT_EQ(users->GetUser("Ann")->Rename("Anna"), DAL_BAD_STATE);

    ASSERT_EQ(users->BeginEdit(), 0);
    EXPECT_TRUE(users->IsEditing());
    EXPECT_EQ(users->GetUser("Ann")->Rename("Anna"), 0);
    // Renamed changes the current name at once, so GetCurrentUser finds the user while the edit is
    // open, though the driver hears of it only at EndEdit.
    EXPECT_STREQ(users->GetCurrentUserName(), "Anna");
    ASSERT_NE(db->GetCurrentUser(), nullptr);
    EXPECT_STREQ(db->GetCurrentUser()->GetName(), "Anna");
    EXPECT_FALSE(users->HasUser("Ann"));
    // A second rename keeps the first old name for a discard.
    EXPECT_EQ(users->GetUser("Anna")->Rename("Annie"), 0);
    // The discard reads the list again and logs in the pending name, which is Ann and not Anna.
    ASSERT_EQ(users->EndEdit(FALSE), 0);
    EXPECT_FALSE(users->IsEditing());
    EXPECT_STREQ(users->GetCurrentUserName(), "Ann");
    EXPECT_STREQ(db->GetCurrentUser()->GetName(), "Ann");
    EXPECT_FALSE(users->HasUser("Annie"));

    ASSERT_EQ(users->BeginEdit(), 0);
    EXPECT_EQ(users->GetUser("Ann")->Rename("Anna"), 0);
    // On the commit the current name, Anna, is logged in again, which the list of logged-in users
    // below confirms on the driver's side.
    ASSERT_EQ(users->EndEdit(TRUE), 0);
    EXPECT_STREQ(db->GetCurrentUser()->GetName(), "Anna");
    CStringArray names;
    ASSERT_TRUE(users->GetLoggedInUsers(names, TRUE));
    ASSERT_EQ(names.GetSize(), 1);
    EXPECT_STREQ(names[0], "Anna");
    EXPECT_EQ(db->Close(), 0);

    ASSERT_EQ(db->Open(Path("rename.dbf"), "anna", "secret", nullptr), 0);
    EXPECT_STREQ(db->GetCurrentUser()->GetName(), "Anna");
    EXPECT_EQ(db->Close(), 0);
}

TEST_F(UsersTest, RemovingAndLevelsGoWithTheCommit) {
    Build("remove.dbf", kUsers);
    LoginHost host;
    auto db = Make(host);
    ASSERT_EQ(db->Open(Path("remove.dbf"), "Ann", "secret", nullptr), 0);
    CDalUsers* users = db->GetUsers();
    ASSERT_EQ(users->BeginEdit(), 0);
    CDalUser* cy = users->GetUser("Cy");
    // The entry has not been touched since the reload, so neither the added nor the changed flag
    // is set.
    EXPECT_EQ(cy->IsChanged(), 0);
    EXPECT_EQ(cy->SetSecurityLevel(SECLEVEL_STANDARD), 0);
    EXPECT_EQ(cy->IsChanged(), 0x02);
    EXPECT_EQ(users->RemoveUser(users->GetUser("Bob")), 0);
    // The user is still found and only marked. It leaves the map with the reload after the commit,
    // as HasUser shows below.
    EXPECT_EQ(users->GetUser("Bob")->IsDeleted(), 0x01);
    ASSERT_EQ(users->EndEdit(TRUE), 0);
    EXPECT_FALSE(users->HasUser("Bob"));
    EXPECT_EQ(users->GetUser("Cy")->GetSecurityLevel(), SECLEVEL_STANDARD);
    CStringArray names;
    users->GetUserNamesByLevel(names, SECLEVEL_ADMIN);
    // Cy was set to standard and Bob is gone, so Ann alone is left at this level.
    ASSERT_EQ(names.GetSize(), 1);
    EXPECT_STREQ(names[0], "Ann");
    CString text;
    EXPECT_STREQ(users->GetUser("Cy")->GetSecurityLevelText(text), CDalText::GetSecurityLevelText(SECLEVEL_STANDARD));
    EXPECT_EQ(db->Close(), 0);
}

// Who may change the list of users: with someone logged in, a change of who
// may log in here or at which level needs an administrator, and no commit
// leaves the database without an administrator who may log in here. A refused
// commit is discarded whole.
TEST_F(UsersTest, ChangesOfRightsNeedAnAdministratorAndOneAlwaysRemains) {
    // edit runs inside the bracket as the user in who; check runs later on a fresh look at the
    // file. Both are void functions, so an ASSERT in them returns only from the lambda, and the
    // loop carries on to EndEdit.
    struct Case {
        const char* name;
        const char* who;
        const char* password;
        std::function<void(CDalUsers*)> edit;
        int status;
        std::function<void(CDalUsers*)> check;
    };
    auto level = [](CDalUsers* u, const char* name) { return u->GetUser(name)->GetSecurityLevel(); };
    const std::vector<Case> cases = {
        {"an administrator adds an administrator", "Ann", "secret",
         [](CDalUsers* u) { ASSERT_EQ(u->AddUser("Eve", "x")->SetSecurityLevel(SECLEVEL_ADMIN), 0); }, 0,
         [&](CDalUsers* u) { EXPECT_EQ(level(u, "Eve"), SECLEVEL_ADMIN); }},
        {"a standard user adds a user", "Dee", "dee", [](CDalUsers* u) { ASSERT_NE(u->AddUser("Eve", "x"), nullptr); },
         DAL_NO_PRIVILEGE, [](CDalUsers* u) { EXPECT_FALSE(u->HasUser("Eve")); }},
        {"a standard user removes the administrator", "Dee", "dee",
         [](CDalUsers* u) { ASSERT_EQ(u->RemoveUserByName("Ann"), 0); }, DAL_NO_PRIVILEGE,
         [](CDalUsers* u) { EXPECT_TRUE(u->HasUser("Ann")); }},
        {"a standard user raises its own level", "Dee", "dee",
         [](CDalUsers* u) { ASSERT_EQ(u->GetUser("Dee")->SetSecurityLevel(SECLEVEL_ADMIN), 0); }, DAL_NO_PRIVILEGE,
         [&](CDalUsers* u) { EXPECT_EQ(level(u, "Dee"), SECLEVEL_STANDARD); }},
        {"a standard user changes its own password", "Dee", "dee",
         [](CDalUsers* u) { ASSERT_EQ(u->GetUser("Dee")->SetPassword("new"), 0); }, 0,
         [](CDalUsers* u) { EXPECT_NE(u->VerifyUser("Dee", "new", nullptr), nullptr); }},
        {"a standard user adds a partner's user", "Dee", "dee",
         [](CDalUsers* u) { ASSERT_EQ(u->AddUser("Far", "")->SetAccessFlags(SYNC_REMOTE), 0); }, 0,
         [](CDalUsers* u) { EXPECT_TRUE(u->HasUser("Far")); }},
        {"the only administrator removes itself", "Ann", "secret",
         [](CDalUsers* u) { ASSERT_EQ(u->RemoveUserByName("Ann"), 0); }, DAL_NO_PRIVILEGE,
         [](CDalUsers* u) { EXPECT_TRUE(u->HasUser("Ann")); }},
        {"the only administrator lowers its level", "Ann", "secret",
         [](CDalUsers* u) { ASSERT_EQ(u->GetUser("Ann")->SetSecurityLevel(SECLEVEL_STANDARD), 0); }, DAL_NO_PRIVILEGE,
         [&](CDalUsers* u) { EXPECT_EQ(level(u, "Ann"), SECLEVEL_ADMIN); }},
        {"the only administrator may no longer log in here", "Ann", "secret",
         [](CDalUsers* u) { ASSERT_EQ(u->GetUser("Ann")->SetAccessFlags(SYNC_REMOTE), 0); }, DAL_NO_PRIVILEGE,
         [](CDalUsers* u) { EXPECT_EQ(u->GetUser("Ann")->GetAccessFlags(), SYNC_LOCAL); }},
        {"an administrator hands over and leaves", "Ann", "secret",
         [](CDalUsers* u) {
             // The order of these two steps does not matter, as RightsRefusal looks at the list
             // only at the commit: one local administrator before, one after.
             ASSERT_EQ(u->GetUser("Dee")->SetSecurityLevel(SECLEVEL_ADMIN), 0);
             ASSERT_EQ(u->RemoveUserByName("Ann"), 0);
         },
         0,
         [&](CDalUsers* u) {
             EXPECT_FALSE(u->HasUser("Ann"));
             EXPECT_EQ(level(u, "Dee"), SECLEVEL_ADMIN);
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = "rights" + std::to_string(n++) + ".dbf";
        Build(file, {{"Ann", "secret", SYNC_LOCAL, true}, {"Dee", "dee", SYNC_LOCAL, true}});
        LoginHost host;
        auto db = Make(host);
        ASSERT_EQ(db->Open(Path(file), "Ann", "secret", nullptr), 0);
        CDalUsers* users = db->GetUsers();
        ASSERT_EQ(users->BeginEdit(), 0);
        // Ann sets Dee's level in an edit of its own, committed before the row proper starts, so
        // each row begins with one administrator and one standard user.
        ASSERT_EQ(users->GetUser("Dee")->SetSecurityLevel(SECLEVEL_STANDARD), 0);
        ASSERT_EQ(users->EndEdit(TRUE), 0);
        ASSERT_EQ(db->Close(), 0);

        ASSERT_EQ(db->Open(Path(file), c.who, c.password, nullptr), 0);
        users = db->GetUsers();
        ASSERT_EQ(users->BeginEdit(), 0);
        // For example, Dee adds Far, who is set to SYNC_REMOTE before the commit: not local
        // before, not local after, so no right has changed. Eve keeps the default flags and counts
        // as a new local user, so Dee's commit is refused and the whole edit discarded.
        c.edit(users);
        EXPECT_EQ(users->EndEdit(TRUE), c.status);
        EXPECT_FALSE(users->IsEditing());
        // This holds in the hand-over row too: the current name keeps the text Ann whether or not
        // the driver takes a log-in for the removed user, because SetCurrentUser replaces it only
        // on success.
        EXPECT_STREQ(users->GetCurrentUserName(), c.who);
        ASSERT_EQ(db->Close(), 0);
        // What the driver kept, read afresh.
        auto look = Inspect(host, file);
        // The file was opened without a log-in, so the check does not depend on who can still log
        // in.
        c.check(look->GetUsers());
        ASSERT_EQ(look->Close(), 0);
    }
}

// ------------------------------------------------------------------ items

TEST_F(UsersTest, ItemsAreStoredByteForByte) {
    Build("items.dbf", kUsers);
    LoginHost host;
    auto db = Make(host);
    ASSERT_EQ(db->Open(Path("items.dbf"), "Ann", "secret", nullptr), 0);
    CDalUser* bob = db->GetUsers()->GetUser("Bob");
    ASSERT_NE(bob, nullptr);

    // Nothing stored yet: status 3 and a cleared object.
    CSyncState state;
    // Filled beforehand, so the checks below prove that ReadItem cleared the object and did not
    // just leave it.
    state.m_nSendCounter = 9;
    state.m_thirdId.SetKey("THIRDID00001");
    EXPECT_EQ(bob->GetSyncState(state), DAL_ABSENT);
    EXPECT_EQ(state.m_nSendCounter, 0);
    EXPECT_TRUE(state.m_thirdId.IsNull());

    CSyncSetup setup;
    setup.m_strText1 = "One";
    setup.m_strText2 = "Two";
    setup.m_nFlags = 0x0A;
    setup.m_id.SetKey("SETUPID00001");
    ASSERT_EQ(bob->SetSyncSetup(setup), 0);
    // A 32-bit 1, two texts each behind a one-byte length, the flags and an id of 12 characters: 4
    // + 4 + 4 + 4 + 12 = 28 bytes. The literals with zero bytes need an explicit length, as they
    // would otherwise end at the first zero.
    const std::string setupBytes = std::string("\x01\x00\x00\x00", 4) + "\x03One" + "\x03Two" +
                                   std::string("\x0A\x00\x00\x00", 4) + "SETUPID00001";

    state.m_syncId.SetKey("SYNCID000001");
    state.m_secondId.SetKey("SECOND000001");
    state.m_nSendCounter = 1;
    state.m_nSendPosition = 2;
    state.m_timeLastSend = CBedrockTime(0x01020304);
    state.m_nPartnerLastReceived = 3;
    state.m_nPartnerPosition = 4;
    state.m_timeThird = CBedrockTime(5);
    state.m_nLastReceived = 6;
    state.m_nPartnerSendPosition = -1;
    state.m_timeLastReceive = CBedrockTime(7);
    state.m_strPartnerName = "Branch";
    // This id and m_nExtra are set but must not show up in the stored bytes; after reading back,
    // the id is null and the number 0.
    state.m_thirdId.SetKey("NOTSTORED001");
    state.m_nExtra[3] = 42;
    ASSERT_EQ(bob->SetSyncState(state), 0);
    // Lowest byte first, built by shifts so that the expected bytes do not depend on the machine:
    // le(1001) is E9 03 00 00.
    auto le = [](uint32_t v) {
        std::string s(4, '\0');
        for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        return s;
    };
    // 71 bytes: version 2, two ids of 12, nine 32-bit values and the partner's name behind its
    // length 6. The send position -1 is stored as FFFFFFFF. The length and Branch are separate
    // literals because B is a hex digit and would join the escape.
    const std::string stateBytes = le(2) + "SYNCID000001" + "SECOND000001" + le(1) + le(2) + le(0x01020304) + le(3) +
                                   le(4) + le(5) + le(6) + le(0xFFFFFFFF) + le(7) + "\x06" + "Branch";

    CVaultIdArray groups;
    groups.Add(CVaultId());
    groups[0].SetKey("GROUP0000001");
    ASSERT_EQ(bob->SetSyncList(groups), 0);
    const std::string listBytes = std::string("\x01\x00", 2) + "GROUP0000001";

    CDalSerialArray contactPairs;
    contactPairs.Add({1001, 26});
    ASSERT_EQ(bob->SetItem(KIND_CONTACT, contactPairs), 0);
    CDalSerialArray groupPairs;
    groupPairs.Add({7, 8});
    groupPairs.Add({-1, 2});
    ASSERT_EQ(bob->SetItem(KIND_GROUP, groupPairs), 0);
    CDalSerialArray other;
    // PairKey knows contacts and groups only; these two tables are refused before the driver is
    // asked.
    EXPECT_EQ(bob->SetItem(KIND_ACTIVITY, other), DAL_BAD_LOG_ENTRY);
    EXPECT_EQ(bob->GetItem(KIND_HISTORY, other), DAL_BAD_LOG_ENTRY);
    EXPECT_EQ(db->Close(), 0);

    // Reopened so that the bytes checked below come from the file and not from objects still in
    // memory; Bob has to be fetched again as well.
    ASSERT_EQ(db->Open(Path("items.dbf"), "Ann", "secret", nullptr), 0);
    bob = db->GetUsers()->GetUser("Bob");
    CBedrockBuffer raw;
    ASSERT_EQ(bob->GetValue(DAL_ITEM_SYNC_SETUP, raw), 0);
    EXPECT_EQ(Bytes(raw), setupBytes);
    ASSERT_EQ(bob->GetValue(DAL_ITEM_SYNC_STATE, raw), 0);
    EXPECT_EQ(Bytes(raw), stateBytes);
    ASSERT_EQ(bob->GetValue(DAL_ITEM_SYNC_LIST, raw), 0);
    EXPECT_EQ(Bytes(raw), listBytes);
    ASSERT_EQ(bob->GetValue(DAL_ITEM_CONTACT_PAIRS, raw), 0);
    EXPECT_EQ(Bytes(raw), le(1) + le(1001) + le(26));
    ASSERT_EQ(bob->GetValue(DAL_ITEM_GROUP_PAIRS, raw), 0);
    EXPECT_EQ(Bytes(raw), le(2) + le(7) + le(8) + le(0xFFFFFFFF) + le(2));
    EXPECT_EQ(bob->HasValue(DAL_ITEM_SYNC_SETUP), 1);

    CSyncSetup setupBack;
    ASSERT_EQ(bob->GetSyncSetup(setupBack), 0);
    EXPECT_STREQ(setupBack.m_strText1, "One");
    EXPECT_STREQ(setupBack.m_strText2, "Two");
    EXPECT_EQ(setupBack.m_nFlags, 0x0A);
    EXPECT_STREQ(setupBack.m_id.GetText(), "SETUPID00001");
    CSyncState stateBack;
    ASSERT_EQ(bob->GetSyncState(stateBack), 0);
    EXPECT_STREQ(stateBack.m_syncId.GetText(), "SYNCID000001");
    EXPECT_EQ(stateBack.m_nPartnerSendPosition, -1);
    EXPECT_EQ(stateBack.m_timeLastSend.GetValue(), 0x01020304u);
    EXPECT_STREQ(stateBack.m_strPartnerName, "Branch");
    EXPECT_TRUE(stateBack.m_thirdId.IsNull());
    EXPECT_EQ(stateBack.m_nExtra[3], 0);
    CVaultIdArray groupsBack;
    ASSERT_EQ(bob->GetSyncList(groupsBack), 0);
    EXPECT_TRUE(groupsBack == groups);
    CDalSerialArray pairsBack;
    ASSERT_EQ(bob->GetItem(KIND_GROUP, pairsBack), 0);
    ASSERT_EQ(pairsBack.GetSize(), 2);
    EXPECT_EQ(pairsBack[1], (CDalPair{-1, 2}));

    // A state of version 1 has no name, and reading one empties it.
    CBedrockBuffer old;
    // Replaces the version with 1 and drops the last 7 bytes, the length byte and the six letters
    // of Branch: 4 + 60 = 64 bytes.
    const std::string oldBytes = le(1) + stateBytes.substr(4, stateBytes.size() - 4 - 7);
    old.SetData(oldBytes.data(), static_cast<UINT>(oldBytes.size()));
    ASSERT_EQ(bob->SetValue(DAL_ITEM_SYNC_STATE, old), 0);
    // Set beforehand, so that a read which left the name alone would be noticed.
    stateBack.m_strPartnerName = "stale";
    ASSERT_EQ(bob->GetSyncState(stateBack), 0);
    EXPECT_TRUE(stateBack.m_strPartnerName.IsEmpty());
    EXPECT_EQ(stateBack.m_nLastReceived, 6);

    // Skipped packet numbers make a version 3 state: the version 2 bytes,
    // then the count of ranges and each range. A count larger than the
    // ranges stored is damage.
    stateBack.m_skipped = {{2, 2}, {5, 9}};
    // The content decides the version: with ranges present the same structure is written as
    // version 3.
    ASSERT_EQ(bob->SetSyncState(stateBack), 0);
    ASSERT_EQ(bob->GetValue(DAL_ITEM_SYNC_STATE, raw), 0);
    // The version 1 read emptied the name, so it is a single zero length byte here. After it come
    // the count 2 and the ranges 2 to 2 and 5 to 9: 4 + 60 + 1 + 20 = 85 bytes.
    const std::string skippedBytes = le(3) + stateBytes.substr(4, stateBytes.size() - 4 - 7) + std::string(1, '\0') +
                                     le(2) + le(2) + le(2) + le(5) + le(9);
    EXPECT_EQ(Bytes(raw), skippedBytes);
    CSyncState skippedBack;
    ASSERT_EQ(bob->GetSyncState(skippedBack), 0);
    EXPECT_EQ(skippedBack.m_skipped, stateBack.m_skipped);
    EXPECT_EQ(skippedBack.m_nLastReceived, 6);
    const std::string tooMany = skippedBytes.substr(0, skippedBytes.size() - 16) + le(0x7FFFFFFF) + le(2) + le(2);
    old.SetData(tooMany.data(), static_cast<UINT>(tooMany.size()));
    ASSERT_EQ(bob->SetValue(DAL_ITEM_SYNC_STATE, old), 0);
    EXPECT_EQ(bob->GetSyncState(skippedBack), DAL_ERROR);
    // ReadItem caught the exception and cleared the object, so no range read before the damage
    // remains.
    EXPECT_TRUE(skippedBack.m_skipped.empty());

    // A damaged item clears the object and answers -6.
    CBedrockBuffer cut;
    // Six bytes end inside the first text: its length says 3 and only the O is there, so the
    // archive runs out and throws.
    cut.SetData(setupBytes.data(), 6);
    ASSERT_EQ(bob->SetValue(DAL_ITEM_SYNC_SETUP, cut), 0);
    EXPECT_EQ(bob->GetSyncSetup(setupBack), DAL_ERROR);
    EXPECT_TRUE(setupBack.m_strText1.IsEmpty());
    EXPECT_EQ(db->Close(), 0);
}

TEST(SyncStructures, CopiesCarryEveryMemberAndClearKeepsTheName) {
    CSyncState state;
    state.m_thirdId.SetKey("THIRDID00001");
    state.m_nExtra[0] = 5;
    state.m_nSendCounter = 3;
    state.m_strPartnerName = "Branch";
    CSyncState copy(state);
    EXPECT_STREQ(copy.m_thirdId.GetText(), "THIRDID00001");
    EXPECT_EQ(copy.m_nExtra[0], 5);
    CSyncState assigned;
    assigned = state;
    EXPECT_EQ(assigned.m_nSendCounter, 3);
    assigned.Clear();
    EXPECT_EQ(assigned.m_nSendCounter, 0);
    EXPECT_EQ(assigned.m_nExtra[0], 0);
    EXPECT_TRUE(assigned.m_thirdId.IsNull());
    // Clear leaves the partner's name, so reading an absent state through ReadItem leaves it in
    // the caller's object too.
    EXPECT_STREQ(assigned.m_strPartnerName, "Branch");

    CDalUserInfo info;
    info.m_strName = "x";
    info.m_nSecurityLevel = 2;
    info.m_nAccessFlags = 6;
    info.Clear();
    EXPECT_TRUE(info.m_strName.IsEmpty());
    EXPECT_EQ(info.m_nSecurityLevel, 0);
    EXPECT_EQ(info.m_nAccessFlags, 1);
}

// ------------------------------------------------------------------ another process

TEST_F(UsersTest, AnotherProcessHoldingTheSecurityLock) {
    Build("lock.dbf", kUsers);
    auto other = Child();
    // Cy is named by the caller, so its missing own record raises no prompt in the child.
    ASSERT_EQ(other->Send("open " + File("lock.dbf") + " Cy cy"), "0");
    ASSERT_EQ(other->Send("user"), "Cy");
    // From here the child holds the bracket open, until it is sent usersend.
    ASSERT_EQ(other->Send("usersedit"), "0");

    LoginHost host;
    auto db = Make(host);
    ASSERT_EQ(db->Open(Path("lock.dbf"), "Ann", "secret", nullptr), 0);
    CDalUsers* users = db->GetUsers();
    // Ann and Cy are logged in; FALSE leaves out Ann, the user of this session.
    EXPECT_EQ(users->CountLoggedIn(FALSE), 1);
    CString holder;
    EXPECT_TRUE(users->GetSecurityLockHolder(holder));
    EXPECT_STREQ(holder, "Cy");
    EXPECT_EQ(users->BeginEdit(), DAL_SECURITY_LOCKED);
    EXPECT_EQ(CDalObject::s_lastStatus, DAL_SECURITY_LOCKED);
    EXPECT_FALSE(users->IsEditing());
    ASSERT_EQ(host.messages.size(), 1u);
    // BeginEdit asked the driver for the holder and put Cy in place of $u in the text.
    EXPECT_EQ(host.messages[0], "The list of users is being changed by Cy.  Try again later.");
    EXPECT_EQ(host.styles[0], 0);
    // Nothing can be added without the bracket.
    EXPECT_EQ(users->AddUser("Dee", "d"), nullptr);

    // Messages off: refused the same, shown to nobody.
    db->EnableMessages(FALSE);
    EXPECT_EQ(users->BeginEdit(), DAL_SECURITY_LOCKED);
    // Still the one from before: ShowSecurityLocked returns early while messages are off.
    EXPECT_EQ(host.messages.size(), 1u);
    db->EnableMessages(TRUE);

    ASSERT_EQ(other->Send("usersend 0"), "0");
    EXPECT_FALSE(users->GetSecurityLockHolder(holder));
    ASSERT_EQ(users->BeginEdit(), 0);
    EXPECT_NE(users->AddUser("Dee", "d"), nullptr);
    ASSERT_EQ(users->EndEdit(TRUE), 0);
    EXPECT_TRUE(users->HasUser("dee"));
    EXPECT_EQ(other->Send("close"), "0");
    EXPECT_EQ(users->CountLoggedIn(FALSE), 0);
    EXPECT_EQ(db->Close(), 0);
}

// ------------------------------------------------------------------ mended faults

// A database where nobody may log in: the attempt fails without prompting and
// without writing; the partners' kind flags stay.
TEST_F(UsersTest, ALogInWithoutALocalUserWritesNothing) {
    Build("nolocal.dbf", {{"Ann", "secret", SYNC_LOCAL, true}, {"Bob", "pw", SYNC_REMOTE, true}});
    {
        LoginHost host;
        auto db = Inspect(host, "nolocal.dbf");
        CDalUsers* users = db->GetUsers();
        ASSERT_EQ(users->BeginEdit(), 0);
        // Nobody is logged in through Inspect, so RightsRefusal lets the last administrator lose
        // the local flag. With a current user this commit would be refused.
        ASSERT_EQ(users->GetUser("Ann")->SetAccessFlags(SYNC_REMOTE | 0x100), 0);
        ASSERT_EQ(users->EndEdit(TRUE), 0);
        EXPECT_EQ(db->Close(), 0);
    }
    LoginHost host;
    auto db = Make(host);
    EXPECT_EQ(db->Open(Path("nolocal.dbf"), "Ann", "secret", nullptr), DAL_CANCELLED);
    // LogIn counts no local user and, since the list is not empty, returns before it turns to the
    // host.
    EXPECT_TRUE(host.calls.empty());
    EXPECT_FALSE(db->IsOpen());
    db.reset();

    LoginHost look;
    auto check = Inspect(look, "nolocal.dbf");
    CDalUsers* users = check->GetUsers();
    ASSERT_EQ(users->CountUsers(0xFFFF, FALSE), 2);
    // The extra flag 0x100 is there to show that the whole value stays, not only the kind flag.
    EXPECT_EQ(users->GetUser("Ann")->GetAccessFlags(), SYNC_REMOTE | 0x100);
    EXPECT_EQ(users->GetUser("Bob")->GetAccessFlags(), SYNC_REMOTE);
    EXPECT_EQ(check->Close(), 0);
}

// Byte 0 and byte 31 never reach the driver in a name or password.
TEST_F(UsersTest, SeparatorBytesAreRefused) {
    Build("bytes.dbf", kUsers);
    LoginHost host;
    auto db = Make(host);
    ASSERT_EQ(db->Open(Path("bytes.dbf"), "Ann", "secret", nullptr), 0);
    CDalUsers* users = db->GetUsers();
    ASSERT_EQ(users->BeginEdit(), 0);
    // The length is given because the text would otherwise end at the zero byte.
    const CString withNul("Ev\0e", 4);
    // Split into two literals: e is a hex digit and would be read as part of the escape before it.
    const CString withUnit(
        "Ev\x1F"
        "e");
    struct Case {
        const char* what;
        CString name;
        CString password;
    } adds[] = {
        {"name with 31", withUnit, "pw"},
        {"name with 0", withNul, "pw"},
        {"password with 31", "Eve", withUnit},
        {"password with 0", "Eve", withNul},
    };
    for (const Case& c : adds) {
        SCOPED_TRACE(c.what);
        CDalUserInfo info;
        info.m_strName = c.name;
        info.m_strPassword = c.password;
        // Reset each time, so that the DAL_BAD_NAME below comes from this call and not from the
        // row before.
        CDalObject::s_lastStatus = 0;
        EXPECT_EQ(users->AddUser(info), nullptr);
        EXPECT_EQ(CDalObject::s_lastStatus, DAL_BAD_NAME);
    }
    // Only byte 31 is tried here: this overload takes plain C strings, and the text with byte 0
    // would arrive as Ev, a permitted name.
    EXPECT_EQ(users->AddUser(withUnit, "pw"), nullptr);
    EXPECT_EQ(CDalObject::s_lastStatus, DAL_BAD_NAME);
    CDalUser* cy = users->GetUser("Cy");
    // Both methods check the text first, so nothing reaches the entry. The returned status is
    // compared, since SetPassword does not record its refusal.
    for (const CString& bad : {withNul, withUnit}) {
        EXPECT_EQ(cy->Rename(bad), DAL_BAD_NAME);
        EXPECT_EQ(cy->SetPassword(bad), DAL_BAD_NAME);
    }
    // Each refusal left the user as it was.
    EXPECT_STREQ(cy->GetName(), "Cy");
    // Checked through PasswordMatches, since the stored text is a salted hash.
    EXPECT_TRUE(users->PasswordMatches("cy", cy->GetPassword()));
    ASSERT_EQ(users->EndEdit(TRUE), 0);
    EXPECT_EQ(users->CountUsers(0xFFFF, FALSE), 3);
    EXPECT_EQ(db->Close(), 0);
}

// New databases store passwords through the one-way conversion; a database
// that keeps them in the clear (form 0), and a clear password left in a newer
// database, still log in.
TEST_F(UsersTest, PasswordsAreStoredOneWay) {
    Build("hash.dbf", kUsers);
    LoginHost host;
    auto db = Make(host);
    ASSERT_EQ(db->Open(Path("hash.dbf"), "Ann", "secret", nullptr), 0);
    EXPECT_EQ(db->GetPasswordForm(), 1);
    CDalUsers* users = db->GetUsers();
    CDalUser* ann = users->GetUser("Ann");
    const CString stored = ann->GetPassword();
    EXPECT_TRUE(BedrockIsPasswordHash(stored));
    EXPECT_EQ(std::string(stored).find("secret"), std::string::npos);
    EXPECT_EQ(std::string(stored).find("SECRET"), std::string::npos);
    for (int i = 0; i < stored.GetLength(); ++i) {
        // Printable bytes only, so a hash cannot contain the two bytes that DalUserTextAllowed
        // refuses in the clear text.
        const unsigned char ch = static_cast<unsigned char>(stored[i]);
        EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << i;
    }
    EXPECT_EQ(users->VerifyUser("Ann", "Secret", nullptr), ann);
    int reason = -1;
    EXPECT_EQ(users->VerifyUser("Ann", stored, &reason), nullptr);  // the stored text is no password
    EXPECT_EQ(reason, 1);

    // A new password is hashed too, and an empty one stays empty.
    ASSERT_EQ(users->BeginEdit(), 0);
    CDalUser* cy = users->GetUser("Cy");
    ASSERT_EQ(cy->SetPassword("Changed"), 0);
    EXPECT_TRUE(BedrockIsPasswordHash(cy->GetPassword()));
    ASSERT_EQ(users->GetUser("Bob")->SetPassword(""), 0);
    // LogIn lets the only local user in without a prompt when the stored password is empty, so an
    // empty one must not become a hash.
    EXPECT_TRUE(users->GetUser("Bob")->GetPassword().IsEmpty());

    // Switch the database to clear passwords, as an older one keeps them.
    CDalDatabaseInfo info = db->GetInfo();
    info.m_nPasswordForm = 0;
    EXPECT_EQ(users->EndEdit(TRUE), 0);
    ASSERT_EQ(db->BeginDefinitionEdit(), 0);
    ASSERT_EQ(db->GetVaultDatabase()->SetDatabaseInfo(&info, sizeof info), 0);
    ASSERT_EQ(db->EndDefinitionEdit(TRUE), 0);
    EXPECT_EQ(db->Close(), 0);

    // The form decides only how new passwords are stored. Cy's hash from before is still checked
    // as a hash, and CHANGED matches Changed.
    ASSERT_EQ(db->Open(Path("hash.dbf"), "cy", "CHANGED", nullptr), 0);
    EXPECT_EQ(db->GetPasswordForm(), 0);
    EXPECT_EQ(db->Close(), 0);
    // Adding a user needs the administrator.
    ASSERT_EQ(db->Open(Path("hash.dbf"), "Ann", "secret", nullptr), 0);
    users = db->GetUsers();
    ASSERT_EQ(users->BeginEdit(), 0);
    ASSERT_NE(users->AddUser("Old", "Legacy"), nullptr);
    ASSERT_EQ(users->EndEdit(TRUE), 0);
    EXPECT_STREQ(users->GetUser("Old")->GetPassword(), "Legacy");
    EXPECT_EQ(db->Close(), 0);

    // Clear passwords check without regard to case.
    ASSERT_EQ(db->Open(Path("hash.dbf"), "Old", "LEGACY", nullptr), 0);
    EXPECT_STREQ(db->GetCurrentUser()->GetName(), "Old");
    info = db->GetInfo();
    info.m_nPasswordForm = 1;
    ASSERT_EQ(db->BeginDefinitionEdit(), 0);
    ASSERT_EQ(db->GetVaultDatabase()->SetDatabaseInfo(&info, sizeof info), 0);
    ASSERT_EQ(db->EndDefinitionEdit(TRUE), 0);
    EXPECT_EQ(db->Close(), 0);

    // Back in form 1, the clear password left from before still logs in.
    ASSERT_EQ(db->Open(Path("hash.dbf"), "old", "legacy", nullptr), 0);
    // The form is 1 again, yet the clear password is accepted: the check goes by whether the
    // stored text is a hash, not by the form.
    EXPECT_EQ(db->GetPasswordForm(), 1);
    EXPECT_STREQ(db->GetCurrentUser()->GetName(), "Old");
    EXPECT_EQ(db->Close(), 0);
    EXPECT_TRUE(host.messages.empty());
}

}  // namespace
