// Records passed directly between two open databases of the real driver, the
// options a direct session gives its sender, the record source's user name,
// and the pair enumerator base.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "exchange/pair_enumerator.h"
#include "exchange/record_source.h"
#include "exchange/transfer_sessions.h"
#include "sync_test_support.h"

namespace {

using Lines = std::vector<std::string>;

class DirectTransferTest : public sync_test::SyncRecordTest {
protected:
    // The companies of a group's members in the database.
    static Lines Members(CDalDatabase& db, const CVaultId& group) { return RelatedCompanies(db, group, false); }
};

// Each transfer brings what it names into the session's database: the
// contacts with their notes, the groups with their members linked; the
// session's id maps tell where each record of the source went.
TEST_F(DirectTransferTest, TransfersBringContactsGroupsLinksAndNotes) {
    const CVaultId ann = Contact("Ann Co");
    const CVaultId bob = Contact("Bob Co");
    (void)Contact("Cid Co");
    const CVaultId friends = Group("Friends", {ann, bob});
    const CVaultId empty = Group("Empty", {});
    (void)Note("ann-note", ann);
    {
        CHistoryRecord record(a.get());
        ASSERT_EQ(record.Edit(), 0);
        ASSERT_EQ(record.SetText("friends-note"), 0);
        ASSERT_EQ(record.SetField(FLD_HIST_TYPE, HIST_NOTE), 0);
        ASSERT_EQ(record.SetGroupId(friends), 0);
        ASSERT_EQ(record.EndEdit(TRUE), 0);
    }

    enum Run { ALL, CONTACTS, GROUPS };
    struct Case {
        Run run;
        int answer;
        Lines contacts, groups, friendsMembers, notes;
    };
    const Case cases[] = {
        {ALL,
         1,
         {"Ann Co", "Bob Co", "Cid Co"},
         {"Empty", "Friends"},
         {"Ann Co", "Bob Co"},
         {"ann-note", "friends-note"}},
        {CONTACTS, 1, {"Ann Co", "Bob Co", "Cid Co"}, {}, {}, {"ann-note"}},
        {GROUPS, 1, {"Ann Co", "Bob Co"}, {"Empty", "Friends"}, {"Ann Co", "Bob Co"}, {"ann-note", "friends-note"}},
    };
    sync_test::SyncHost hostT;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.run);
        std::unique_ptr<CDalDatabase> target = Make(("t" + std::to_string(n++) + ".dbf").c_str(), hostT);
        CDirectSession session(target.get(), nullptr);
        const int answer = c.run == ALL        ? session.TransferAll(a.get())
                           : c.run == CONTACTS ? session.TransferContacts(a.get())
                                               : session.TransferGroups(a.get());
        EXPECT_EQ(answer, c.answer);
        session.EndReceive(nullptr);
        EXPECT_EQ(Texts(*target, KIND_CONTACT, FLD_CONTACT_COMPANY), c.contacts);
        EXPECT_EQ(Texts(*target, KIND_GROUP, FLD_GROUP_NAME), c.groups);
        Lines notes = HistoryTexts(*target, HIST_NOTE);
        std::sort(notes.begin(), notes.end());
        EXPECT_EQ(notes, c.notes);
        if (!c.groups.empty()) {
            CVaultId local;
            ASSERT_TRUE(session.GetGroupIdMap().Lookup(friends, local));
            EXPECT_EQ(Members(*target, local), c.friendsMembers);
            ASSERT_TRUE(session.GetGroupIdMap().Lookup(empty, local));
            EXPECT_EQ(Members(*target, local), Lines{});
        }
        // Every contact that went is found under the id the map gives.
        CVaultId local;
        ASSERT_TRUE(session.GetContactIdMap().Lookup(ann, local));
        CContactRecord record(target.get());
        ASSERT_EQ(record.Init(local.GetText(), nullptr, nullptr), 0);
        CString company;
        ASSERT_EQ(record.GetField(FLD_CONTACT_COMPANY, company), 0);
        EXPECT_STREQ(company, "Ann Co");
        ASSERT_EQ(target->Close(), 0);
    }
    // Without a source nothing runs.
    CDirectSession session(b.get(), nullptr);
    EXPECT_EQ(session.TransferAll(nullptr), 0);
    EXPECT_EQ(session.TransferContacts(nullptr), 0);
    EXPECT_EQ(session.TransferGroups(nullptr), 0);
}

// The sender of a direct session brings removed links while an incoming
// activity may win (conflict rule 0 or 1), and keeps to own activities while
// the switch is set.
TEST_F(DirectTransferTest, TheSendersOptionsFollowTheActivityRuleAndTheSwitch) {
    struct Case {
        int conflict, ownOnly;
        int removedLinks, ownActivities;
    };
    const Case cases[] = {{0, 0, 1, 0}, {1, 0, 1, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {1, 1, 1, 1}, {2, 1, 0, 1}};
    for (const Case& c : cases) {
        CDirectSession session(b.get(), nullptr);
        ASSERT_EQ(session.SetRulesOf(KIND_ACTIVITY, c.conflict, 0), 1);
        (void)session.SetOwnActivitiesOnly(c.ownOnly);
        CChangeScanner sender(*a);
        // Options set beforehand are replaced or, for option 11, left alone.
        sender.SetOption(SCAN_REMOVED_LINKS, 1 - c.removedLinks);
        sender.SetOption(SCAN_OWN_ACTIVITIES, 0);
        session.ConfigureSender(sender);
        EXPECT_EQ(sender.GetOption(SCAN_REMOVED_LINKS), c.removedLinks) << c.conflict << c.ownOnly;
        EXPECT_EQ(sender.GetOption(SCAN_OWN_ACTIVITIES), c.ownActivities) << c.conflict << c.ownOnly;
    }
}

// TAG_USER_NAME reads the name of the user that owns a contact; a contact
// owned by no user answers -1, and any other record reads the field of that
// number like any other.
TEST_F(DirectTransferTest, TheRecordSourceGivesAContactsOwnerByName) {
    const CVaultId admin = a->GetUsers()->GetUser("Admin")->GetUniqueId();
    const CVaultId owned = Contact("Owned Co");
    const CVaultId orphan = Contact("Orphan Co");
    const CVaultId group = Group("Friends", {});
    struct Case {
        const CVaultId* id;
        int kind;
        const CVaultId* owner;
        int status;
        const char* name;
    };
    const CVaultId nobody(1);
    for (const Case& c : {Case{&owned, KIND_CONTACT, &admin, 0, "Admin"}, Case{&orphan, KIND_CONTACT, &nobody, -1, ""},
                          Case{&group, KIND_GROUP, &admin, -1, ""}}) {
        CKindRecordSet records(a.get(), c.kind);
        CDalRecord* record = records.GetCurrent();
        ASSERT_EQ(record->Init(c.id->GetText(), nullptr, nullptr), 0);
        ASSERT_EQ(record->Edit(), 0);
        ASSERT_EQ(record->SetField(FLD_OWNER, *c.owner), 0);
        ASSERT_EQ(record->EndEdit(TRUE), 0);
        CRecordFieldSource source(record);
        CVaultValue value;
        const int status = source.GetValue(TAG_USER_NAME, value);
        if (c.status == 0) {
            EXPECT_EQ(status, 0);
            CString name;
            ASSERT_TRUE(value.GetString(name));
            EXPECT_STREQ(name, c.name);
        } else {
            EXPECT_LT(status, 0);
        }
        // A copy reads the same record.
        CRecordFieldSource copy(source);
        EXPECT_EQ(copy.GetRecord(), record);
        EXPECT_EQ(copy.GetValue(TAG_USER_NAME, value) < 0, status < 0);
    }
}

// The pair enumerator starts its walk on the first Next (one Rewind, one
// OnStart with what Start kept) and hands each fetched pair to the callback.
TEST(PairEnumeratorTest, NextStartsTheWalkOnceAndHandsOverEachPair) {
    struct Enumerator : CPairEnumerator {
        void Rewind() override {
            calls.push_back("rewind");
            at = 0;
        }
        int OnStart(const char* text, int value) override {
            calls.push_back(std::string("start ") + text + " " + std::to_string(value));
            return 7;
        }
        BOOL Fetch(CString& key, CString& value) override {
            if (at >= pairs) return FALSE;
            key = ("k" + std::to_string(at)).c_str();
            value = ("v" + std::to_string(at)).c_str();
            ++at;
            return TRUE;
        }
        int pairs = 0;
        int at = 0;
        Lines calls;
    };
    auto collect = [](void* context, const char* key, const char* value) {
        static_cast<Lines*>(context)->push_back(std::string(key) + "=" + value);
    };
    struct Case {
        int pairs;
        Lines got;
    };
    for (const Case& c : {Case{0, {}}, Case{2, {"k0=v0", "k1=v1"}}}) {
        Enumerator e;
        e.pairs = c.pairs;
        EXPECT_EQ(e.Start("Company", 3), 7);
        EXPECT_EQ(e.GetText(), CString("Company"));
        EXPECT_EQ(e.GetValue(), 3);
        Lines got;
        int nexts = 0;
        while (e.Next(&got, collect)) ASSERT_LT(++nexts, 10);
        EXPECT_FALSE(e.Next(&got, collect));
        EXPECT_EQ(got, c.got);
        EXPECT_EQ(e.calls, (Lines{"start Company 3", "rewind", "start Company 3"})) << c.pairs;
        EXPECT_TRUE(e.IsStarted());
    }
    // The base fetches nothing: false at once.
    CPairEnumerator base;
    Lines got;
    EXPECT_FALSE(base.IsStarted());
    EXPECT_FALSE(base.Next(&got, collect));
    EXPECT_TRUE(base.IsStarted());
    EXPECT_EQ(base.Start(nullptr, 0), 1);
    CPairEnumerator copy(base);
    EXPECT_TRUE(copy.IsStarted());
    EXPECT_TRUE(got.empty());
}

}  // namespace
