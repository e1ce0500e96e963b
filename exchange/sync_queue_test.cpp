// The sync record queue between a walk and a sink, and the direct sink that
// applies a send run to a second database, on databases of the real driver.
#include "exchange/sync_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "exchange/sync_filter.h"
#include "exchange/sync_sender.h"
#include "exchange/sync_setup.h"
#include "sync_test_support.h"

namespace {

using Lines = std::vector<std::string>;

// Records what it is handed as "<what> <label>", a record with whether its
// collector holds its log entries and among them field changes (which the
// log keeps for contacts and groups).
class RecordingSink : public CSyncRecordSink {
public:
    explicit RecordingSink(const std::map<std::string, std::string>& labels) : m_labels(labels) {}
    int WriteRecord(CDalRecord* record, const CChangeCollector& changes) override {
        const CVaultId id = record->GetRecordIdValue();
        const bool logged = changes.GetState() && changes.GetId() == id;
        const bool fields = logged && changes.GetFieldStamps().GetCount() > 0;
        lines.push_back("record " + Label(id.GetText()) + (logged ? " logged" : " unlogged") +
                        (fields ? " fields" : ""));
        return 1;
    }
    int WriteDeletion(const char* id, int, uint32_t, const COccurrenceInfo*) override {
        lines.push_back("deletion " + Label(id));
        return 1;
    }
    int WriteOccurrence(const char* id, int, uint32_t, const COccurrenceInfo*) override {
        lines.push_back("occurrence " + Label(id));
        return 1;
    }
    int WriteGroupLink(const char* id) override {
        lines.push_back("member " + Label(id));
        return 1;
    }
    int WriteContactLink(const char* id) override {
        lines.push_back("attends " + Label(id));
        return 1;
    }
    int WriteLinkedRecord(CDalRecord* record) override {
        lines.push_back("identity " + Label(record->GetRecordIdValue().GetText()));
        return 1;
    }
    Lines lines;

private:
    std::string Label(const char* id) const {
        auto found = m_labels.find(std::string(id, 12));
        return found == m_labels.end() ? "?" : found->second;
    }
    const std::map<std::string, std::string>& m_labels;
};

std::unique_ptr<CDalRecord> MakeRecord(CDalDatabase* db, int kind) {
    switch (kind) {
        case KIND_CONTACT: return std::make_unique<CContactRecord>(db);
        case KIND_GROUP: return std::make_unique<CGroupRecord>(db);
        case KIND_HISTORY: return std::make_unique<CHistoryRecord>(db);
        case KIND_EMAIL: return std::make_unique<CEmailRecord>(db);
        default: return std::make_unique<CActivityRecord>(db);
    }
}

class SyncQueueTest : public sync_test::SyncRecordTest {
protected:
    void SetUp() override {
        SyncRecordTest::SetUp();
        ASSERT_EQ(EnsureTransactionLog(a.get(), HIST_SENT_SYNC), 1);
    }
    // A contact of the database with the duplicate-check fields company and name.
    CVaultId Named(CDalDatabase& db, const char* company, const char* name) {
        CContactRecord record(&db);
        EXPECT_EQ(record.Edit(), 0);
        EXPECT_EQ(record.SetField(FLD_CONTACT_COMPANY, company), 0);
        EXPECT_EQ(record.SetField(FLD_CONTACT_NAME, name), 0);
        EXPECT_EQ(record.SetField(FLD_ACCESS, ACCESS_PUBLIC), 0);
        EXPECT_EQ(record.EndEdit(TRUE), 0);
        return record.GetRecordIdValue();
    }
    CVaultId Activity(const char* regarding, const std::vector<CVaultId>& attendees) {
        CActivityRecord record(a.get());
        EXPECT_EQ(record.Edit(), 0);
        EXPECT_EQ(record.SetRegarding(regarding), 0);
        EXPECT_EQ(record.SetStart(strata_test::At(2026, 3, 1)), 0);
        for (const CVaultId& contact : attendees) EXPECT_EQ(record.AddContact(contact), 1);
        EXPECT_EQ(record.EndEdit(TRUE), 0);
        return Label(record.GetRecordIdValue(), regarding);
    }
    // The ids of b's records of the kind whose field holds the text.
    std::vector<CVaultId> Having(CDalDatabase& db, int kind, int32_t field, const char* text) {
        struct Walk {
            int32_t field;
            std::string text;
            std::vector<CVaultId> ids;
        } walk{field, text, {}};
        (void)ForEachRecordOfKind(&db, kind, &walk, [](void* data, CDalRecord* record) {
            auto* w = static_cast<Walk*>(data);
            CString value;
            if (record->GetField(w->field, value) == 0 && w->text == static_cast<const char*>(value))
                w->ids.push_back(record->GetRecordIdValue());
            return 1;
        });
        return walk.ids;
    }
};

// Which records the queue hands to the sink, with their log entries, and
// what it counts: a contact only while the sent map does not hold it, the
// other kinds whatever the map holds; never a notes/history entry of the
// sync itself or a record the filter refuses.
TEST_F(SyncQueueTest, TheQueueHandsOnWhatMayTravelWithItsLogEntries) {
    const CVaultId ann = Contact("Ann Co");
    const CVaultId sent = Contact("Sent Co");
    const CVaultId pat = Contact("Pat Co", ACCESS_PRIVATE);
    const CVaultId note = Note("ann-note", ann);
    const CVaultId summary = Note("sync-summary", ann, HIST_SENT_SYNC);
    const CVaultId mail = Label(strata_test::AddEmail(*a, ann, "ann@example.org", "", 1), "ann-mail");
    const CVaultId meeting = Activity("meeting", {ann});
    const CVaultId friends = Group("Friends", {ann});
    struct Case {
        const char* name;
        int kind;
        CVaultId id;
        bool filtered;  // through a filter that keeps private records home
        Lines handed;
    };
    const Case cases[] = {
        {"a contact", KIND_CONTACT, ann, false, {"record Ann Co logged fields"}},
        {"a contact in the sent map", KIND_CONTACT, sent, false, {}},
        {"a private contact without a filter", KIND_CONTACT, pat, false, {"record Pat Co logged fields"}},
        {"a private contact the filter refuses", KIND_CONTACT, pat, true, {}},
        {"a public contact the filter lets go", KIND_CONTACT, ann, true, {"record Ann Co logged fields"}},
        {"a note", KIND_HISTORY, note, false, {"record ann-note logged"}},
        {"the sync's own summary", KIND_HISTORY, summary, false, {}},
        {"an e-mail address in the sent map", KIND_EMAIL, mail, false, {"record ann-mail logged"}},
        {"an activity in the sent map", KIND_ACTIVITY, meeting, false, {"record meeting logged"}},
        {"a group in the sent map", KIND_GROUP, friends, false, {"record Friends logged fields"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSink sink(labels);
        CVaultIdMap sentMap;
        for (const CVaultId& id : {sent, mail, meeting, friends}) sentMap.Add(id);
        CKindCounts counts;
        CSendSelector filter(a.get());
        filter.SetPrivateIncluded(0);
        CSyncRecordQueue queue(a.get(), &sink, &sentMap);
        queue.SetCounts(&counts);
        if (c.filtered) queue.SetFilter(&filter);
        std::unique_ptr<CDalRecord> record = MakeRecord(a.get(), c.kind);
        ASSERT_EQ(record->Init(c.id.GetText(), nullptr, nullptr), 0);
        EXPECT_EQ(queue.PutRecord(*record), 1);
        EXPECT_EQ(sink.lines, c.handed);
        EXPECT_EQ(counts.Total(), static_cast<int>(c.handed.size()));
        EXPECT_EQ(counts.m_counts[KindIndex(c.kind)], static_cast<int>(c.handed.size()));
        // Only a user record joins the map.
        EXPECT_EQ(sentMap.GetCount(), 4);
    }
}

// A user record goes once and joins the sent map with its switch off: an
// activity's link to it is then dropped, a group's is written.
TEST_F(SyncQueueTest, AUserRecordGoesOnceAndTheLinksToItFollowTheSentMap) {
    const CVaultId admin = Label(a->GetCurrentUser()->GetUniqueId(), "Admin");
    const CVaultId ann = Contact("Ann Co");
    const CVaultId bob = Contact("Bob Co");
    RecordingSink sink(labels);
    CVaultIdMap sentMap;
    sentMap[bob] = 1;
    CSyncRecordQueue queue(a.get(), &sink, &sentMap);
    CContactRecord user(a.get());
    ASSERT_EQ(user.Init(admin.GetText()), 0);
    EXPECT_EQ(queue.PutUserRecord(user), 1);
    EXPECT_EQ(queue.PutUserRecord(user), 1);
    EXPECT_TRUE(sentMap.Contains(admin));
    for (const CVaultId& id : {admin, ann, bob}) {
        EXPECT_EQ(queue.AddActivityContact(id), 1);
        EXPECT_EQ(queue.AddGroupMember(id), 1);
    }
    EXPECT_EQ(sink.lines, (Lines{"record Admin unlogged", "member Admin", "attends Ann Co", "member Ann Co"}));
}

// The lists a sender is handed during its run: every record through the
// run's filter (a private contact stays home), a contact's activities and
// groups each with its link, and the links of a list of contacts after
// their identities; outside a run nothing goes.
TEST_F(SyncQueueTest, TheListsASenderIsHandedGoThroughItsRun) {
    CExchangeSyncState state;
    state.Reset();
    ASSERT_NE(AddPartnerUser(a.get(), "Beta", state), nullptr);
    const CVaultId ann = Contact("Ann Co");
    const CVaultId pat = Contact("Pat Co", ACCESS_PRIVATE);
    (void)Activity("visit", {ann});
    const CVaultId friends = Group("Friends", {ann, pat});

    class ListSender : public CSyncSender {
    public:
        using CSyncSender::CSyncSender;
        int EndPacket() override {
            if (during) during(*this);
            return CSyncSender::EndPacket();
        }
        std::function<void(CSyncSender&)> during;
    } sender(a.get());
    sender.SetSendPrivate(0);
    RecordingSink sink(labels);
    CContactList members(a.get(), FALSE, TRUE, 1, 1, 100);
    ASSERT_EQ(members.SetRelatedTo(friends, TRUE), 0);
    CActivityList activities(a.get());
    ASSERT_EQ(activities.SetContactFilter(ann.GetText(), TRUE), 0);
    CGroupList groups(a.get(), FALSE, TRUE, 4, 1, 100);
    ASSERT_EQ(groups.SetFilter(ann, TRUE), 0);

    EXPECT_EQ(sender.SendList(members), 0);
    EXPECT_EQ(sender.SendLinkedRecords(groups, ann), 0);
    EXPECT_EQ(sender.SendGroupMembers(members), 0);
    EXPECT_EQ(sender.SendActivityContacts(members), 0);

    struct Step {
        const char* name;
        std::function<int(CSyncSender&)> call;
        int answer;
        Lines handed;
    };
    const Step steps[] = {
        {"every member", [&](CSyncSender& s) { return s.SendList(members); }, 1, {"record Ann Co logged fields"}},
        {"the contact's activities",
         [&](CSyncSender& s) { return s.SendLinkedRecords(activities, ann); },
         1,
         {"record visit logged", "attends Ann Co"}},
        {"the contact's groups",
         [&](CSyncSender& s) { return s.SendLinkedRecords(groups, ann); },
         1,
         {"record Friends logged fields", "member Ann Co"}},
        {"a list of contacts is no list of linked records",
         [&](CSyncSender& s) { return s.SendLinkedRecords(members, ann); },
         1,
         {}},
        {"attendees",
         [&](CSyncSender& s) { return s.SendActivityContacts(members); },
         1,
         {"identity Ann Co", "attends Ann Co"}},
        {"members, whose identity went already",
         [&](CSyncSender& s) { return s.SendGroupMembers(members); },
         1,
         {"member Ann Co"}},
    };
    sender.during = [&](CSyncSender& s) {
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            sink.lines.clear();
            EXPECT_EQ(step.call(s), step.answer);
            EXPECT_EQ(sink.lines, step.handed);
        }
    };
    ASSERT_EQ(sender.Send(a->GetUsers()->GetUser("Beta"), &sink, "beta"), 1);
}

// A send run through the direct sink: the first send puts the records into
// the second database under their own ids with the group's members and the
// note's contact; the second brings the changes and the deletion, and each
// closed bracket writes its summary there.
TEST_F(SyncQueueTest, ASendThroughTheDirectSinkAppliesTheRecordsToTheOtherDatabase) {
    ASSERT_EQ(EnsureTransactionLog(b.get(), HIST_RECEIVED_SYNC), 1);
    CExchangeSyncState state;
    state.Reset();
    CDalUser* partner = AddPartnerUser(a.get(), "Beta", state);
    ASSERT_NE(partner, nullptr);
    ASSERT_EQ(partner->GetSyncState(state), 0);
    const CVaultId ann = Contact("Ann Co");
    const CVaultId bob = Contact("Bob Co");
    const CVaultId note = Note("ann-note", ann);
    const CVaultId friends = Group("Friends", {ann, bob});

    CSyncSender sender(a.get());
    {
        CDirectRecordSink sink(b.get(), state.m_syncId);
        EXPECT_EQ(sink.GetReceivingDatabase(), b.get());
        ASSERT_EQ(sender.Send(a->GetUsers()->GetUser("Beta"), &sink, "beta"), 1);
        sink.EndReceive("alpha");
    }
    EXPECT_EQ(Having(*b, KIND_CONTACT, FLD_CONTACT_COMPANY, "Ann Co"), std::vector<CVaultId>{ann});
    EXPECT_EQ(Having(*b, KIND_CONTACT, FLD_CONTACT_COMPANY, "Bob Co"), std::vector<CVaultId>{bob});
    CHistoryRecord copied(b.get());
    ASSERT_EQ(copied.Init(note.GetText(), nullptr, nullptr), 0);
    CVaultId linked;
    ASSERT_EQ(copied.GetField(FLD_HIST_CONTACT, linked), 0);
    EXPECT_EQ(linked, ann);
    CVaultIdMap members;
    CollectGroupContactIds(b.get(), friends, members);
    EXPECT_EQ(members.GetCount(), 2);
    EXPECT_TRUE(members.Contains(ann));
    EXPECT_TRUE(members.Contains(bob));
    const Lines first = HistoryTexts(*b, HIST_RECEIVED_SYNC);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0].rfind("Received from alpha: ", 0), 0u) << first[0];

    {
        CContactRecord record(a.get());
        ASSERT_EQ(record.Init(ann.GetText()), 0);
        ASSERT_EQ(record.Edit(), 0);
        ASSERT_EQ(record.SetField(FLD_CONTACT_COMPANY, "Ann Ltd"), 0);
        ASSERT_EQ(record.EndEdit(TRUE), 0);
        ASSERT_EQ(record.Init(bob.GetText()), 0);
        ASSERT_EQ(record.Delete(), 0);
    }
    {
        CDirectRecordSink sink(b.get(), state.m_syncId);
        ASSERT_EQ(sender.Send(a->GetUsers()->GetUser("Beta"), &sink, "beta"), 1);
        sink.EndReceive("alpha");
    }
    EXPECT_EQ(Having(*b, KIND_CONTACT, FLD_CONTACT_COMPANY, "Ann Ltd"), std::vector<CVaultId>{ann});
    const Lines second = HistoryTexts(*b, HIST_RECEIVED_SYNC);
    ASSERT_EQ(second.size(), first.size() + 1);
    EXPECT_NE(second[0].find("Marked For Deletion: 1 Contact"), std::string::npos) << second[0];
}

// The sink's own answers: a contact that matches several of the receiving
// database's is added as new; notices answer what the session answered.
TEST_F(SyncQueueTest, TheDirectSinkAddsARecordMatchingSeveralAsNewAndAnswersForTheSession) {
    ASSERT_EQ(EnsureTransactionLog(b.get(), HIST_RECEIVED_SYNC), 1);
    Named(*b, "Dup Co", "Ann Lee");
    Named(*b, "Dup Co", "Ann Lee");
    const CVaultId incoming = Named(*a, "Dup Co", "Ann Lee");
    const CVaultId otherGroup = Group("Elsewhere", {});
    CDirectRecordSink sink(b.get(), CVaultId(TRUE));
    CContactRecord record(a.get());
    ASSERT_EQ(record.Init(incoming.GetText()), 0);
    CChangeCollector changes;
    EXPECT_EQ(sink.WriteRecord(&record, changes), 1);
    EXPECT_EQ(Having(*b, KIND_CONTACT, FLD_CONTACT_COMPANY, "Dup Co").size(), 3u);

    struct Case {
        const char* name;
        int answer;
        int expected;
    };
    const COccurrenceInfo* none = nullptr;
    const Case cases[] = {
        {"no record", sink.WriteRecord(nullptr, changes), 0},
        {"no linked record", sink.WriteLinkedRecord(nullptr), 0},
        {"deleting a record the database lacks", sink.WriteDeletion(otherGroup.GetText(), KIND_GROUP, 1, none), 0},
        {"deleting an activity without its series", sink.WriteDeletion(incoming.GetText(), KIND_ACTIVITY, 1, none), 0},
        {"an occurrence without its series", sink.WriteOccurrence(incoming.GetText(), KIND_ACTIVITY, 1, none), 0},
        {"a group link without a group", sink.WriteGroupLink(incoming.GetText()), 0},
        {"no id", sink.WriteContactLink(nullptr), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.answer, c.expected) << c.name;
}

}  // namespace
