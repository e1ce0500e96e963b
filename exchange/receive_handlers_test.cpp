// The kind handlers of the exchange session on databases of the real driver:
// activities matched inside their series, deletions and cleared occurrences,
// link notices against local link changes, activities that lose their last
// contact, and additions beside a matched record.
#include <gtest/gtest.h>

#include "exchange/exchange_session.h"
#include "exchange/occurrences.h"
#include "exchange_session_test_support.h"
#include "outside/bedrock/bedrock_intset.h"

namespace {

using exchange_test::MapSource;
using exchange_test::SessionTest;
using strata_test::At;

// Drives the receiving side of an exchange session against a real database. The helpers first
// build local records. The tests then play the sender, handing map-backed records and notices to a
// session, and read the outcome back through freshly opened records and lists. Order matters:
// local edits come first, then the clock is moved with Tick, then the receive runs, because most
// outcomes depend on how an incoming stamp compares with a local edit time.
class HandlerTest : public SessionTest {
protected:
    // Commits a new activity on the given day of March 2026 and returns its id. With an empty
    // contact list it makes an activity that was never linked, which the link tests treat
    // differently from one that lost its links.
    CVaultId Activity(const char* regarding, const std::vector<CVaultId>& contacts, int day = 2) {
        CActivityRecord record(db.get());
        EXPECT_EQ(record.Edit(), 0);
        EXPECT_EQ(record.SetRegarding(regarding), 0);
        EXPECT_EQ(record.SetStart(At(2026, 3, day)), 0);
        // AddContact answers 1 for a contact it added, unlike the calls around it, which answer 0
        // for success.
        for (const CVaultId& contact : contacts) EXPECT_EQ(record.AddContact(contact), 1);
        EXPECT_EQ(record.EndEdit(TRUE), 0);
        return record.GetRecordIdValue();
    }
    // A daily series from March 2 to March 9; its series id in series.
    CVaultId Series(const char* regarding, CVaultId& series) {
        CActivityRecord record(db.get());
        EXPECT_EQ(record.Edit(), 0);
        EXPECT_EQ(record.SetRegarding(regarding), 0);
        EXPECT_EQ(record.SetStart(At(2026, 3, 2)), 0);
        EXPECT_EQ(record.SetDuration(CBedrockTimeSpan(30 * 60)), 0);
        CVaultRecurrence daily;
        daily.SetDaily(1);
        EXPECT_EQ(record.SetRecurrenceUntil(daily, At(2026, 3, 9)), 0);
        EXPECT_EQ(record.EndEdit(TRUE), 0);
        // The series id is read after the commit. It is a separate value from the returned record
        // id: tests use the record id to open the master and the series id to address its
        // occurrences.
        EXPECT_EQ(record.GetSeriesId(series), 0);
        return record.GetRecordIdValue();
    }
    int CountActivities() {
        CActivityList list(db.get());
        EXPECT_GE(list.AllRecords(), 0);
        return list.GetRecordCount(0);
    }
    int ContactsOf(const CVaultId& activity) {
        CContactList list(db.get(), FALSE, TRUE, 1, 1, 100);
        // A failed selection answers -1, so it cannot pass for an activity with zero contacts.
        if (list.SetRelatedToOne(activity, TRUE) < 0) return -1;
        return list.GetRecordCount(0);
    }
    bool Excludes(const CVaultId& activity, const CBedrockDateTime& day) {
        CActivityRecord record(db.get());
        CBedrockIntSet days;
        // A record that cannot be opened also answers false, so a check for false carries weight
        // beside a check for true on the same activity.
        if (record.Init(activity.GetText(), nullptr, nullptr) != 0) return false;
        (void)record.GetExcludedDays(days);
        return days.Contains(CActivityRecord::DayNumber(day));
    }
    // Prepares the fixture's shared session for one receive, with sync mode set before
    // BeginReceive. Tests that need several independent receives build their own CExchangeSession
    // with the same two calls.
    CExchangeSession& SyncSession() {
        EXPECT_EQ(Session().SetSyncMode(1), 1);
        EXPECT_EQ(Session().BeginReceive(CVaultId(TRUE)), 1);
        return Session();
    }
    // An incoming copy of a local record: its id and a later edit time.
    MapSource Later(const CVaultId& id, int32_t textField, const char* text) {
        MapSource source;
        // The stamp lies 100 ahead of the clock, so the copy counts as newer than what was edited
        // here up to now. A test that needs another time stamps FLD_ETIME again on the same
        // source, and the later value stands.
        source.Id(FLD_UNIQUE_ID, id).Text(textField, text).Stamp(FLD_ETIME, Now() + 100);
        source.Number(FLD_ACCESS, ACCESS_PUBLIC);
        return source;
    }
    // A notice about a record; the occurrence given for activities.
    static CExchangeNotice Notice(int kind, const CVaultId& id, uint32_t stamp, const COccurrenceInfo* occurrence,
                                  int flag = 0) {
        CExchangeNotice notice;
        notice.kind = kind;
        // The notice holds the address of the caller's id and of the occurrence, not copies. A
        // temporary id works when the notice is built inside the receiving call, since it lives to
        // the end of that full expression; a notice kept in a variable would be left pointing at a
        // dead id.
        notice.id = &id;
        notice.stamp = CBedrockTimeStamp(stamp);
        notice.occurrence = occurrence;
        notice.flag = flag;
        return notice;
    }
};

// ------------------------------------------------------------ series

TEST_F(HandlerTest, InSyncModeAnActivityMatchesTheSeriesOfItsSeriesFields) {
    CVaultId series;
    const CVaultId master = Series("Daily stand-up", series);
    ASSERT_FALSE(series.IsNull());
    Tick();
    CExchangeSession& receiver = SyncSession();

    // The sender's copy of the master under an id of its own.
    MapSource copy = Later(CVaultId(TRUE), FLD_ACTIVITY_REGARDING, "Daily stand-up, moved");
    // The copy's id is unknown here, so it cannot match by id. The series id together with an
    // empty occurrence date leads to the master, whose text changes while the number of activities
    // stays at 1.
    copy.Id(FLD_ACTIVITY_SERIES_ID, series).Date(FLD_ACTIVITY_OCCURRENCE_DATE, CBedrockDateTime());
    EXPECT_EQ(receiver.ReceiveRecord(copy, KIND_ACTIVITY), 1);
    EXPECT_EQ((Text<CActivityRecord>(master, FLD_ACTIVITY_REGARDING)), "Daily stand-up, moved");
    EXPECT_EQ(CountActivities(), 1);

    // A copy that is not newer leaves the series and its edit time alone.
    const uint32_t edited = EditTime<CActivityRecord>(master);
    Tick();
    // Answering 1 does not mean something was written: this copy is stamped 50 before the master's
    // edit time and changes nothing, yet the updated count rises to 2, one for each of the two
    // copies matched so far.
    MapSource older = copy;
    older.Text(FLD_ACTIVITY_REGARDING, "stale").Stamp(FLD_ETIME, edited - 50);
    EXPECT_EQ(receiver.ReceiveRecord(older, KIND_ACTIVITY), 1);
    EXPECT_EQ((Text<CActivityRecord>(master, FLD_ACTIVITY_REGARDING)), "Daily stand-up, moved");
    EXPECT_EQ(EditTime<CActivityRecord>(master), edited);
    EXPECT_EQ(receiver.GetUpdatedCount(KIND_ACTIVITY), 2);

    struct Case {
        const char* name;
        bool withSeriesField;
        int result;
        int activitiesAfter;
    };
    // The counts build on each other, so the order of the cases matters: the skipped activity
    // leaves the single master, then the plain one makes 2. Both answer 1, so the number of
    // activities is what tells them apart.
    for (const Case& c : {Case{"without a series field the activity is skipped", false, 1, 1},
                          Case{"a null series id is a new plain activity", true, 1, 2}}) {
        SCOPED_TRACE(c.name);
        MapSource plain = Later(CVaultId(TRUE), FLD_ACTIVITY_REGARDING, c.name);
        // A field holding a null id is not the same as an absent field: the null id says the
        // activity belongs to no series, while absence leaves the question open.
        if (c.withSeriesField) plain.Id(FLD_ACTIVITY_SERIES_ID, CVaultId());
        EXPECT_EQ(receiver.ReceiveRecord(plain, KIND_ACTIVITY), c.result);
        EXPECT_EQ(CountActivities(), c.activitiesAfter);
    }

    // Matched by id without a series field: nothing is applied.
    MapSource bare = Later(master, FLD_ACTIVITY_REGARDING, "bare");
    // Here the id does match, and the missing series field gives 0, where the unmatched activity
    // without that field gave 1.
    EXPECT_EQ(receiver.ReceiveRecord(bare, KIND_ACTIVITY), 0);
    EXPECT_EQ((Text<CActivityRecord>(master, FLD_ACTIVITY_REGARDING)), "Daily stand-up, moved");
    receiver.EndReceive("Bob");
}

// ------------------------------------------------------------ deletions, clearing

TEST_F(HandlerTest, ADeletedActivityOrOccurrenceIsCountedOnlyWhenSomethingWent) {
    const CVaultId old = Activity("old call", {});
    const CVaultId newer = Activity("newer call", {});
    CVaultId series;
    const CVaultId master = Series("series", series);
    // The notice time falls between two local edits. The first activity was last edited before it
    // and may go; Tick(20) then carries the clock beyond it, so the edit of the second activity is
    // later than the deletion and wins.
    const uint32_t noticeTime = Now() + 5;
    Tick(20);
    Edit<CActivityRecord>(newer, FLD_ACTIVITY_REGARDING, "changed here later");

    CExchangeSession& receiver = SyncSession();
    COccurrenceHolder none;
    COccurrenceHolder thirdDay;
    // The series starts on March 2, so March 4 is its third day. The occurrence has no record of
    // its own here, and the series id with this date is the way to find it.
    thirdDay.Set(series, CBedrockDateTime(2026, 3, 4, 9, 0, 0));
    EXPECT_EQ(receiver.ReceiveDeletion(Notice(KIND_ACTIVITY, old, noticeTime, &none)), 1);
    // The activity edited later is kept, but the notice still answers 1, so the answer alone does
    // not show a deletion.
    EXPECT_EQ(receiver.ReceiveDeletion(Notice(KIND_ACTIVITY, newer, noticeTime, &none)), 1);
    // The same id again, now without an occurrence, answers 0 and must not add to the count
    // checked below.
    EXPECT_EQ(receiver.ReceiveDeletion(Notice(KIND_ACTIVITY, old, noticeTime, nullptr)), 0);
    // An occurrence that is here only as part of its series: the master
    // excludes its day.
    const CVaultId occurrenceId(TRUE);
    EXPECT_EQ(receiver.ReceiveDeletion(Notice(KIND_ACTIVITY, occurrenceId, noticeTime, &thirdDay)), 1);
    receiver.EndReceive("Bob");

    EXPECT_FALSE(Exists<CActivityRecord>(old));
    EXPECT_TRUE(Exists<CActivityRecord>(newer));
    EXPECT_TRUE(Excludes(master, At(2026, 3, 4)));
    // The next day stays in the series, which shows that one occurrence was taken out and not the
    // rest of the run.
    EXPECT_FALSE(Excludes(master, At(2026, 3, 5)));
    // Three notices answered 1, but the history counts two: the old activity and the excluded
    // occurrence. The activity that was kept is left out.
    EXPECT_EQ(Histories(HIST_RECEIVED_SYNC), std::vector<std::string>{"Deleted: 2 Activities"});
    int logged = 0;
    for (const CVaultId& id : {old, newer, occurrenceId})
        for (const CVaultLogEntry& entry : EntriesInBracket(id)) logged += entry.GetCode() == 42;
    EXPECT_EQ(logged, 2);
}

// A deletion stamped at the activity's last edit here deletes it, as it does
// a note: the sender, which deleted it in that second, would not take the
// activity back, and the two sides would differ for good.
TEST_F(HandlerTest, AnActivityDeletedInTheSecondOfItsLastEditHereGoes) {
    const CVaultId activity = Activity("same second", {});
    // Read before the clock moves, so the value equals the activity's edit time. Taken after Tick
    // it would be newer than the edit, and the tie would go untested.
    const uint32_t editedAt = Now();
    Tick();
    CExchangeSession& receiver = SyncSession();
    COccurrenceHolder none;
    EXPECT_EQ(receiver.ReceiveDeletion(Notice(KIND_ACTIVITY, activity, editedAt, &none)), 1);
    receiver.EndReceive("Bob");
    EXPECT_FALSE(Exists<CActivityRecord>(activity));
}

TEST_F(HandlerTest, ClearingAnOccurrenceOfASeriesMakesAClearedOccurrenceAndKeepsTheMastersEditTime) {
    CVaultId series;
    const CVaultId master = Series("series", series);
    const uint32_t masterEdited = EditTime<CActivityRecord>(master);
    const CVaultId single = Activity("single", {});
    // This time lies before the moment of receiving, because Tick(20) follows. The later check can
    // therefore tell whether the cleared occurrence carries the notice's stamp or the clock's
    // time.
    const uint32_t noticeTime = Now() + 5;
    Tick(20);

    CExchangeSession& receiver = SyncSession();
    COccurrenceHolder fifthDay;
    // March 6 is the fifth day of a series starting on March 2. The notice brings a fresh id, so
    // the occurrence is reached through the series and the date.
    fifthDay.Set(series, CBedrockDateTime(2026, 3, 6, 9, 0, 0));
    EXPECT_EQ(receiver.ReceiveOccurrenceChange(Notice(KIND_ACTIVITY, CVaultId(TRUE), noticeTime, &fifthDay)), 1);
    COccurrenceHolder none;
    EXPECT_EQ(receiver.ReceiveOccurrenceChange(Notice(KIND_ACTIVITY, single, noticeTime, &none)), 1);
    // The same notice under the contact kind is turned down with 0; clearing is for activities.
    EXPECT_EQ(receiver.ReceiveOccurrenceChange(Notice(KIND_CONTACT, single, noticeTime, &none)), 0);
    receiver.EndReceive(nullptr);

    // The day decides the lookup: the notice named 9:00 and the search uses midnight of the same
    // date. A null id would mean the occurrence was never split off from its series.
    const CVaultId detached = FindOccurrence(db.get(), series, At(2026, 3, 6, 0, 0));
    ASSERT_FALSE(detached.IsNull());
    CActivityRecord occurrence(db.get());
    ASSERT_EQ(occurrence.Init(detached.GetText(), nullptr, nullptr), 0);
    EXPECT_EQ(occurrence.IsCleared(), 1);
    EXPECT_EQ(EditTime<CActivityRecord>(detached), noticeTime);
    // The master's edit time must not move, or clearing one day would make the whole series look
    // newer than the sender's copy.
    EXPECT_EQ(EditTime<CActivityRecord>(master), masterEdited);
    CActivityRecord cleared(db.get());
    ASSERT_EQ(cleared.Init(single.GetText(), nullptr, nullptr), 0);
    EXPECT_EQ(cleared.IsCleared(), 1);
}

// ------------------------------------------------------------ links

TEST_F(HandlerTest, AnActivityGoesOnlyWhenThisReceiveRemovedItsLastContact) {
    const CVaultId ann = Contact("Ann Co");
    const CVaultId bo = Contact("Bo Co");
    const CVaultId meeting = Activity("meeting", {ann, bo});
    const CVaultId alone = Activity("no contacts at all", {});
    ASSERT_EQ(ContactsOf(meeting), 2);
    Tick(20);

    // Each call is a whole receive with its own session, so what one receive unlinked is not
    // carried into the next. The contacts are located first, then the activity is received, then
    // the notices follow.
    auto receive = [&](const CVaultId& activity, const std::vector<CVaultId>& unlinked) {
        CExchangeSession receiver(db.get());
        EXPECT_EQ(receiver.SetSyncMode(1), 1);
        EXPECT_EQ(receiver.BeginReceive(CVaultId(TRUE)), 1);
        for (const CVaultId& contact : {ann, bo}) {
            MapSource identity;
            identity.Id(FLD_UNIQUE_ID, contact);
            EXPECT_EQ(receiver.LocateRecord(identity, KIND_CONTACT), 1);
        }
        MapSource copy = Later(activity, FLD_ACTIVITY_REGARDING, "received");
        // The null series id marks a plain activity. Without the field, an activity matched by id
        // would answer 0 and nothing would be applied.
        copy.Id(FLD_ACTIVITY_SERIES_ID, CVaultId());
        EXPECT_EQ(receiver.ReceiveRecord(copy, KIND_ACTIVITY), 1);
        // The notice names the contact, not the activity; the other end of the link is the
        // activity received just before. Its stamp is ahead of the clock, so it is newer than the
        // local link.
        for (const CVaultId& contact : unlinked)
            EXPECT_EQ(receiver.ReceiveLinkNotice(Notice(KIND_ACTIVITY, contact, Now() + 50, nullptr, 0)), 1);
        receiver.EndReceive("Bob");
    };
    receive(alone, {});
    EXPECT_TRUE(Exists<CActivityRecord>(alone));  // never linked: a committed edit keeps it
    // The meeting starts with two contacts. Removing Ann leaves one and the meeting stays; the
    // next receive removes Bo, the last one, and the meeting goes with him.
    receive(meeting, {ann});
    EXPECT_TRUE(Exists<CActivityRecord>(meeting));
    EXPECT_EQ(ContactsOf(meeting), 1);
    // The previous copy was stamped 100 ahead of the clock. Moving the clock by as much lets the
    // next copy carry a later stamp than that one.
    Tick(100);
    receive(meeting, {bo});
    EXPECT_FALSE(Exists<CActivityRecord>(meeting));
}

TEST_F(HandlerTest, ALinkNoticeOlderThanTheLocalLinkChangeIsIgnored) {
    const CVaultId ann = Contact("Ann Co");
    const CVaultId group = strata_test::AddRecord<CGroupRecord>(*db, {{FLD_GROUP_NAME, "Team"}});
    Tick();
    // Taken between two ticks, so it is later than the group's creation but earlier than the
    // commit that links Ann.
    const uint32_t before = Now();
    Tick();
    {
        CGroupRecord record(db.get(), group.GetText(), nullptr, nullptr);
        ASSERT_EQ(record.Edit(), 0);
        ASSERT_EQ(record.AttachMember(ann), 0);
        ASSERT_EQ(record.EndEdit(TRUE), 0);
    }
    const uint32_t linked = Now();
    Tick();
    auto members = [&] {
        CContactList list(db.get(), FALSE, TRUE, 1, 1, 100);
        EXPECT_GE(list.SetRelatedTo(group, TRUE), 0);
        return list.GetRecordCount(0);
    };
    ASSERT_EQ(members(), 1);
    struct Case {
        const char* name;
        uint32_t stamp;
        int membersAfter;
    };
    // A tie keeps the link, unlike a deletion, where a tie removes the activity. The cases share
    // one group, so the case that unlinks has to come last: the first two need the member still
    // there.
    for (const Case& c : {Case{"older than the local link", before, 1}, Case{"at the local link", linked, 1},
                          Case{"newer than the local link", linked + 5, 0}}) {
        SCOPED_TRACE(c.name);
        CExchangeSession receiver(db.get());
        ASSERT_EQ(receiver.SetSyncMode(1), 1);
        ASSERT_EQ(receiver.BeginReceive(CVaultId(TRUE)), 1);
        MapSource identity;
        identity.Id(FLD_UNIQUE_ID, ann);
        EXPECT_EQ(receiver.LocateRecord(identity, KIND_CONTACT), 1);
        MapSource copy = Later(group, FLD_GROUP_NAME, "Team");
        EXPECT_EQ(receiver.ReceiveRecord(copy, KIND_GROUP), 1);
        // The notice answers 1 even when it is ignored, so the member count afterwards is the real
        // check.
        EXPECT_EQ(receiver.ReceiveLinkNotice(Notice(KIND_GROUP, ann, c.stamp, nullptr, 0)), 1);
        receiver.EndReceive(nullptr);
        EXPECT_EQ(members(), c.membersAfter);
    }
}

TEST_F(HandlerTest, LinkItemsAttachContactsToTheGroupJustReceived) {
    const CVaultId ann = Contact("Ann Co");
    const CVaultId stranger(TRUE);
    CExchangeSession receiver(db.get());
    CVaultId none;
    // A link item needs a group received earlier in the same session; before that it answers 0.
    EXPECT_EQ(receiver.AddGroupMember(ann), 0);  // no group yet
    MapSource identity;
    identity.Id(FLD_UNIQUE_ID, ann);
    EXPECT_EQ(receiver.LocateRecord(identity, KIND_CONTACT), 1);
    EXPECT_EQ(receiver.HasCurrentRecord(0), 1);
    const CVaultId group(TRUE);
    MapSource incoming;
    incoming.Id(FLD_UNIQUE_ID, group).Text(FLD_GROUP_NAME, "Linked").Number(FLD_ACCESS, ACCESS_PUBLIC);
    // The group is new here and is stored under the id the sender gave it, which is why the list
    // below can look it up by that id.
    EXPECT_EQ(receiver.ReceiveRecord(incoming, KIND_GROUP), 1);
    EXPECT_EQ(receiver.AddGroupMember(ann), 1);
    // An unknown contact answers 1 as well, so the member count of 1 at the end is what shows it
    // was not attached.
    EXPECT_EQ(receiver.AddGroupMember(stranger), 1);  // unknown here: ignored
    receiver.EndReceive(nullptr);
    CContactList list(db.get(), FALSE, TRUE, 1, 1, 100);
    ASSERT_GE(list.SetRelatedTo(group, TRUE), 0);
    EXPECT_EQ(list.GetRecordCount(0), 1);
}

// A link item carries no stamp: it adds a member, but never one unlinked
// here.
TEST_F(HandlerTest, InSyncALinkItemNeverUndoesAnUnlinkMadeHere) {
    const CVaultId ann = Contact("Ann Co");
    const CVaultId bob = Contact("Bob Co");
    const CVaultId group = strata_test::AddRecord<CGroupRecord>(*db, {{FLD_GROUP_NAME, "Team"}});
    // Attaching and detaching are committed separately, with a tick after each, so Ann ends up
    // outside the group as someone unlinked here. Bob was never a member, so nothing speaks
    // against adding him.
    for (const bool attach : {true, false}) {
        CGroupRecord record(db.get(), group.GetText(), nullptr, nullptr);
        ASSERT_EQ(record.Edit(), 0);
        ASSERT_EQ(attach ? record.AttachMember(ann) : record.DetachMember(ann), 0);
        ASSERT_EQ(record.EndEdit(TRUE), 0);
        Tick();
    }
    CExchangeSession& receiver = SyncSession();
    for (const CVaultId& id : {ann, bob}) {
        MapSource identity;
        identity.Id(FLD_UNIQUE_ID, id);
        EXPECT_EQ(receiver.LocateRecord(identity, KIND_CONTACT), 1);
    }
    MapSource copy = Later(group, FLD_GROUP_NAME, "Team");
    EXPECT_EQ(receiver.ReceiveRecord(copy, KIND_GROUP), 1);
    // Both items answer 1, whether or not a member is added; the collected ids below show the
    // difference.
    EXPECT_EQ(receiver.AddGroupMember(ann), 1);
    EXPECT_EQ(receiver.AddGroupMember(bob), 1);
    receiver.EndReceive(nullptr);
    CVaultIdMap members;
    CollectGroupContactIds(db.get(), group, members);
    EXPECT_FALSE(members.Contains(ann));
    EXPECT_TRUE(members.Contains(bob));
}

// Packets that arrive late: a deletion of a note not here yet is kept, once,
// so the note's late packet does not bring it back unless it was changed
// after the deletion; a note naming a contact whose packet is late keeps
// that link, one naming a contact deleted here is dropped.
TEST_F(HandlerTest, InSyncALatePacketBringsBackNothingDeletedAndKeepsLinksToWhatItBrings) {
    const CVaultId kept = Contact("Kept Co");
    const CVaultId gone = Contact("Gone Co");
    ASSERT_EQ(CContactRecord::DeleteById(db.get(), gone.GetText()), 0);
    Tick();
    const CVaultId late(TRUE), awaited(TRUE);
    const uint32_t deletedAt = Now();
    {
        CExchangeSession& receiver = SyncSession();
        // The answer is 0 because there is no such note to delete. The repeated notice must not
        // leave a second entry, which the count of deletion entries in the log checks.
        for (int twice = 0; twice < 2; ++twice)
            EXPECT_EQ(receiver.ReceiveDeletion(Notice(KIND_HISTORY, late, deletedAt, nullptr)), 0);
        receiver.EndReceive(nullptr);
        // Closes the fixture's session so that the cases below, each with its own receiver, depend
        // on what the database kept and not on what this session remembered.
        session.reset();
    }
    int logged = 0;
    for (const CVaultLogEntry& entry : EntriesFor(late)) logged += entry.GetType() == DAL_LOG_DELETED ? 1 : 0;
    EXPECT_EQ(logged, 1);
    Tick();

    struct Case {
        const char* name;
        CVaultId note;
        CVaultId contact;
        uint32_t edited;
        bool applied;
    };
    // The first two cases share one note id, so the refused copy must come first: once the newer
    // one is applied, the note exists. With the deletion at D, a note edited at D - 5 stays away
    // and one edited at D + 5 is added.
    for (const Case& c : {Case{"changed before its deletion", late, kept, deletedAt - 5, false},
                          Case{"changed after its deletion", late, kept, deletedAt + 5, true},
                          Case{"of a contact whose packet is late", CVaultId(TRUE), awaited, deletedAt, true},
                          Case{"of a contact deleted here", CVaultId(TRUE), gone, deletedAt, false}}) {
        SCOPED_TRACE(c.name);
        CExchangeSession receiver(db.get());
        ASSERT_EQ(receiver.SetSyncMode(1), 1);
        ASSERT_EQ(receiver.BeginReceive(CVaultId(TRUE)), 1);
        // A packet sends the identity of the contact a note names first.
        MapSource identity;
        identity.Id(FLD_UNIQUE_ID, c.contact);
        // Locating answers 1 even for a contact that is not here yet or was deleted here, so the
        // verdict on the link falls when the note itself is received.
        EXPECT_EQ(receiver.LocateRecord(identity, KIND_CONTACT), 1);
        MapSource note;
        note.Id(FLD_UNIQUE_ID, c.note).Text(FLD_HIST_TEXT, c.name).Stamp(FLD_ETIME, c.edited);
        note.Id(FLD_HIST_CONTACT, c.contact);
        EXPECT_EQ(receiver.ReceiveRecord(note, KIND_HISTORY), c.applied ? 1 : 0);
        receiver.EndReceive(nullptr);
        EXPECT_EQ(Exists<CHistoryRecord>(c.note), c.applied);
        // For the awaited contact this compares the link with an id that has no record in the
        // database yet, so the link must be stored as sent.
        if (c.applied) {
            EXPECT_EQ(IdField<CHistoryRecord>(c.note, FLD_HIST_CONTACT), c.contact);
        }
    }
}

// ------------------------------------------------------------ additions beside

class AddNewCallback : public CReceiveCallback {
public:
    // Answers every match by asking for an addition, and keeps the incoming company so the test
    // can prove it was asked about the sender's record and not the local one.
    int ConfirmUpdate(CDalRecord&, CRecordSource& incoming) override {
        CVaultValue company;
        if (incoming.GetValue(FLD_CONTACT_COMPANY, company) == 0) (void)company.GetString(seen);
        return RECEIVE_ADD_NEW;
    }
    // A copy sent down the duplicate path would be skipped, so the test would then find no added
    // record.
    int ChooseDuplicate(CDalRecordList&, CRecordSource&, CVaultId&) override { return RECEIVE_SKIP; }
    CString seen;
};

TEST_F(HandlerTest, ARecordMatchedByIdIsAddedBesideItWithAnIdOfItsOwn) {
    const CVaultId contact = Contact("Beside Co");
    CHistoryRecord original(db.get());
    ASSERT_EQ(original.Edit(), 0);
    ASSERT_EQ(original.SetText("original"), 0);
    ASSERT_EQ(original.SetContactId(contact), 0);
    ASSERT_EQ(original.EndEdit(TRUE), 0);
    const CVaultId note = original.GetRecordIdValue();
    ASSERT_EQ(Having(KIND_HISTORY, FLD_HIST_TEXT, "original"), std::vector<CVaultId>{note});
    Tick();
    AddNewCallback callback;
    CExchangeSession receiver(db.get(), &callback);
    MapSource copy = Later(contact, FLD_CONTACT_COMPANY, "Beside Co, again");
    EXPECT_EQ(receiver.ReceiveRecord(copy, KIND_CONTACT), 1);
    EXPECT_STREQ(callback.seen, "Beside Co, again");
    // The matched contact keeps its own text. The addition gets a new id because the incoming one
    // already belongs to this record.
    EXPECT_EQ(Text(contact, FLD_CONTACT_COMPANY), "Beside Co");
    const std::vector<CVaultId> added = Having(KIND_CONTACT, FLD_CONTACT_COMPANY, "Beside Co, again");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_NE(added[0], contact);

    ASSERT_EQ(receiver.SetRules(KIND_HISTORY, 3, 3), 1);
    MapSource identity;
    identity.Id(FLD_UNIQUE_ID, contact);
    // The sender's contact id now has two candidates here, the original and the record added
    // beside it. After locating it again, the note copy must hang on the original, as the last
    // check confirms.
    EXPECT_EQ(receiver.LocateRecord(identity, KIND_CONTACT), 1);
    MapSource noteCopy = Later(note, FLD_HIST_TEXT, "copy");
    noteCopy.Id(FLD_HIST_CONTACT, contact);
    EXPECT_EQ(receiver.ReceiveRecord(noteCopy, KIND_HISTORY), 1);
    EXPECT_EQ(Having(KIND_HISTORY, FLD_HIST_TEXT, "original"), std::vector<CVaultId>{note});
    const std::vector<CVaultId> copies = Having(KIND_HISTORY, FLD_HIST_TEXT, "copy");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_NE(copies[0], note);
    EXPECT_EQ(IdField<CHistoryRecord>(copies[0], FLD_HIST_CONTACT), contact);
}

}  // namespace
namespace {

// A list walked with pages larger than its selection: the first move answers
// that it stopped at the end of the set, with the records loaded.
TEST_F(HandlerTest, TheContactsOfAGroupAreCollectedWhateverThePageHolds) {
    std::vector<CVaultId> members;
    for (const char* company : {"Ann Co", "Bo Co", "Cy Co"}) members.push_back(Contact(company));
    const CVaultId group = strata_test::AddRecord<CGroupRecord>(*db, {{FLD_GROUP_NAME, "Team"}});
    {
        CGroupRecord record(db.get(), group.GetText(), nullptr, nullptr);
        ASSERT_EQ(record.Edit(), 0);
        for (const CVaultId& member : members) ASSERT_EQ(record.AttachMember(member), 0);
        ASSERT_EQ(record.EndEdit(TRUE), 0);
    }
    (void)Contact("Not a member");
    CVaultIdMap ids;
    CollectGroupContactIds(db.get(), group, ids);
    // Exactly three ids means that the records loaded by a first move that also reaches the end
    // are not lost, and that the contact outside the group is not picked up.
    EXPECT_EQ(ids.GetCount(), 3);
    for (const CVaultId& member : members) EXPECT_TRUE(ids.Contains(member));
    CVaultIdMap none;
    // A group id unknown here leaves the map empty.
    CollectGroupContactIds(db.get(), CVaultId(TRUE), none);
    EXPECT_EQ(none.GetCount(), 0);
}

// In sync mode an owner is a user of this database: a contact named as owner
// becomes the own record of a new user, any other id the default owner.
TEST_F(HandlerTest, InSyncModeAContactNamedAsOwnerBecomesAUsersOwnRecord) {
    const CVaultId carol = Contact("Carol Co", "Carol Cole");
    const uint32_t carolEdited = EditTime(carol);
    Tick();
    CExchangeSession& receiver = SyncSession();
    struct Case {
        const char* company;
        CVaultId owner;
        CVaultId expected;
    };
    const CVaultId stranger(TRUE);
    // Both contacts are added whoever the owner is; what differs is the owner stored. Carol's id
    // is kept because she becomes a user, while the stranger's id is replaced by the default
    // owner.
    for (const Case& c : {Case{"Owned by Carol", carol, carol}, Case{"Owned by a stranger", stranger, admin}}) {
        SCOPED_TRACE(c.company);
        MapSource incoming = Later(CVaultId(TRUE), FLD_CONTACT_COMPANY, c.company);
        incoming.Id(FLD_OWNER, c.owner);
        EXPECT_EQ(receiver.ReceiveRecord(incoming, KIND_CONTACT), 1);
        const std::vector<CVaultId> added = Having(KIND_CONTACT, FLD_CONTACT_COMPANY, c.company);
        ASSERT_EQ(added.size(), 1u);
        EXPECT_EQ(IdField(added[0], FLD_OWNER), c.expected);
    }
    receiver.EndReceive(nullptr);
    // The new user carries the contact's own id, so it is looked up by that id, and it takes its
    // name from the contact.
    CDalUser* user = db->GetUsers()->GetUserById(carol.GetText());
    ASSERT_NE(user, nullptr);
    EXPECT_STREQ(user->GetName(), "Carol Cole");
    EXPECT_EQ(user->GetAccessFlags(), SYNC_NONE);
    EXPECT_EQ(Text(carol, FLD_CONTACT_RECORD_TYPE), "2");
    // Becoming a user's own record must not count as an edit of the contact, or it would look
    // newer than the sender's copy.
    EXPECT_EQ(EditTime(carol), carolEdited);
    EXPECT_EQ(db->GetUsers()->GetUserById(stranger.GetText()), nullptr);
}

}  // namespace
