// The change scanner over the real driver: the calls a recording target
// receives, in order, for the options, limits, since/until, the pending pass,
// progress and cancel.
#include "exchange/change_scanner.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "exchange/id_maps.h"
#include "exchange/item_records.h"
#include "exchange_db_test_support.h"
#include "strata_family_test_support.h"

namespace {

using exchange_test::ExchangeDbTest;

// Records each call as "<what> <label>", the label the test gave the record.
class RecordingTarget : public CRecordTarget {
public:
    // The reference, not a copy, lets the target see labels added after it was built, so a record
    // created in the middle of a test still gets its name. The map has to outlive the target.
    explicit RecordingTarget(std::map<std::string, std::string>& labels) : m_labels(labels) {}

    using CRecordTarget::PutRecord;
    // The record's kind supplies the first word of the line. A contact handed over here reads
    // "contact Admin", while the same person handed over through PutUserRecord reads "user Admin",
    // so tests can tell the two calls apart.
    int PutRecord(CDalRecord& record) override { return Note(KindName(record.GetKind()), record.GetRecordIdValue()); }
    int AddGroupMember(const CVaultId& contact) override { return Note("member", contact); }
    int AddActivityContact(const CVaultId& contact) override { return Note("attends", contact); }
    // Answers 1 whatever the kind and bypasses Note, so refuse has no effect on it. The number
    // stays raw: "wants 4" precedes the histories and "wants 8" the emails in the expected lines.
    int WantsKind(int kind) override {
        lines.push_back("wants " + std::to_string(kind));
        return 1;
    }
    int PutUserRecord(CContactRecord& record) override { return Note("user", record.GetRecordIdValue()); }
    // The id arrives as text. Passing it through a CVaultId and reading it back with GetText gives
    // the spelling the label map uses as its key.
    int PutUnlink(const char* id) override {
        CVaultId linked;
        linked.SetKey(id);
        return Note("unlink", linked);
    }

    std::vector<std::string> lines;
    // A line with this text answers 0.
    std::string refuse;

private:
    // A kind without a case is written as "kind" plus its number, so an unexpected record shows up
    // as a mismatch in the compared lines instead of vanishing.
    static std::string KindName(int kind) {
        switch (kind) {
            case KIND_CONTACT: return "contact";
            case KIND_ACTIVITY: return "activity";
            case KIND_HISTORY: return "history";
            case KIND_EMAIL: return "email";
            case KIND_GROUP: return "group";
            default: return "kind" + std::to_string(kind);
        }
    }
    // The line is stored before the answer is chosen, so a refused call still appears in lines. An
    // id without a label becomes "?". The refusal compares the whole line: refusing "contact Ann"
    // lets "attends Ann" or "member Ann" through.
    int Note(const std::string& what, const CVaultId& id) {
        auto found = m_labels.find(id.GetText());
        const std::string line = what + " " + (found == m_labels.end() ? std::string("?") : found->second);
        lines.push_back(line);
        return line == refuse ? 0 : 1;
    }
    std::map<std::string, std::string>& m_labels;
};

using Lines = std::vector<std::string>;

// Each helper stores a record through the driver and labels its id with the same text, so expected
// lines can be written in plain names. The scanner starts with its default options, and tests
// switch off what would add lines they do not look at.
class ChangeScannerTest : public ExchangeDbTest {
protected:
    // The base set-up comes first because both the Admin lookup and the scanner need its database.
    // Admin gets a label because he turns up in the output as the owner of records ("user Admin")
    // and as a contact in whole-table scans.
    void SetUp() override {
        ExchangeDbTest::SetUp();
        labels[Admin()->GetUniqueId().GetText()] = "Admin";
        scanner = std::make_unique<CChangeScanner>(*db, &target);
    }
    // The scanner was built on *db, so it is released before the base fixture takes the database
    // down.
    void TearDown() override {
        scanner.reset();
        ExchangeDbTest::TearDown();
    }

    CVaultId Contact(const char* label) { return Label(AddContact(label), label); }
    // AddContact is expected to answer 1, unlike the setters and Edit/EndEdit, which answer 0 on
    // success. The day places the start in March 2026, which keeps several activities of one
    // contact apart.
    CVaultId Activity(const char* label, const std::vector<CVaultId>& attendees, int day = 1) {
        CActivityRecord record(db.get());
        EXPECT_EQ(record.Edit(), 0);
        EXPECT_EQ(record.SetRegarding(label), 0);
        EXPECT_EQ(record.SetStart(strata_test::At(2026, 3, day)), 0);
        for (const CVaultId& contact : attendees) EXPECT_EQ(record.AddContact(contact), 1);
        EXPECT_EQ(record.EndEdit(TRUE), 0);
        return Label(record.GetRecordIdValue(), label);
    }
    // Done in two steps: the row is added with its name, then reopened by id so that the members
    // can be attached within an edit of its own.
    CVaultId Group(const char* label, const std::vector<CVaultId>& members) {
        const CVaultId id = strata_test::AddRecord<CGroupRecord>(*db, {{FLD_GROUP_NAME, label}});
        CGroupRecord group(db.get(), id.GetText(), nullptr, nullptr);
        EXPECT_EQ(group.Edit(), 0);
        for (const CVaultId& member : members) EXPECT_EQ(group.AttachMember(member), 0);
        EXPECT_EQ(group.EndEdit(TRUE), 0);
        return Label(id, label);
    }
    // A null contact or group skips its setter, so one helper makes entries of a contact, of a
    // group, or of both. An entry of both is the shared case that the scanner defers.
    CVaultId History(const char* label, const CVaultId& contact, const CVaultId& group, int day = 1) {
        CHistoryRecord record(db.get());
        EXPECT_EQ(record.Edit(), 0);
        EXPECT_EQ(record.SetText(label), 0);
        EXPECT_EQ(record.SetDateTime(strata_test::At(2026, 2, day)), 0);
        if (!contact.IsNull()) {
            EXPECT_EQ(record.SetContactId(contact), 0);
        }
        if (!group.IsNull()) {
            EXPECT_EQ(record.SetGroupId(group), 0);
        }
        EXPECT_EQ(record.EndEdit(TRUE), 0);
        return Label(record.GetRecordIdValue(), label);
    }
    CVaultId Email(const char* label, const CVaultId& contact) {
        return Label(strata_test::AddEmail(*db, contact, label, "", 0), label);
    }
    // Returns the id it was given, so creating and labelling fit in one expression. Labelling an
    // id again replaces its earlier text.
    CVaultId Label(const CVaultId& id, const char* label) {
        labels[id.GetText()] = label;
        return id;
    }
    // Edits one field of a stored record so that its edit stamp moves on.
    template <class TRecord>
    void Touch(const CVaultId& id, int32_t field, const char* text) {
        TRecord record(db.get());
        ASSERT_EQ(record.Init(id.GetText(), nullptr, nullptr), 0);
        ASSERT_EQ(record.Edit(), 0);
        ASSERT_EQ(record.SetField(field, text), 0);
        ASSERT_EQ(record.EndEdit(TRUE), 0);
    }
    // The labels of ids in the walk order of an id set, which is the order
    // the scanner's sets hand them back in.
    std::vector<std::string> InSetOrder(const std::vector<CVaultId>& ids) {
        CVaultIdMap set;
        for (const CVaultId& id : ids) set.Add(id);
        std::vector<std::string> out;
        // GetNextAssoc moves pos on and fills in the id, and a null pos ends the walk, so an empty
        // set gives an empty list. The byte stored with each id plays no part here.
        for (POSITION pos = set.GetStartPosition(); pos;) {
            CVaultId id;
            BYTE unused;
            set.GetNextAssoc(pos, id, unused);
            out.push_back(labels[id.GetText()]);
        }
        return out;
    }

    // Must stay declared above target: members are built in declaration order, and target binds a
    // reference to this map.
    std::map<std::string, std::string> labels;
    RecordingTarget target{labels};
    std::unique_ptr<CChangeScanner> scanner;
};

TEST_F(ChangeScannerTest, PrimaryContactBringsItsRecordsAndItsActivitiesWaitForThePendingPass) {
    const CVaultId ann = Contact("Ann");
    History("ann-note", ann, CVaultId());
    Email("ann@example.org", ann);
    Activity("meeting", {ann});

    // With the default options the owner's user record goes first, then the contact, and each
    // related kind is asked for through WantsKind before its records follow. The meeting is
    // missing from these lines because it is only remembered for the pending pass.
    EXPECT_EQ(scanner->SendContactById(ann), 1);
    EXPECT_EQ(target.lines,
              (Lines{"user Admin", "contact Ann", "wants 4", "history ann-note", "wants 8", "email ann@example.org"}));
    target.lines.clear();
    EXPECT_EQ(scanner->FlushPending(), 1);
    // The activity comes with a link to its attendee, who is not sent again.
    EXPECT_EQ(target.lines, (Lines{"activity meeting", "attends Ann"}));
    target.lines.clear();
    // A second pass right after the first finds nothing, which shows that the pass empties what it
    // has handed over.
    EXPECT_EQ(scanner->FlushPending(), 1);
    EXPECT_TRUE(target.lines.empty());
}

TEST_F(ChangeScannerTest, OptionsSwitchOffTheRelatedRecords) {
    const CVaultId ann = Contact("Ann");
    History("ann-note", ann, CVaultId());
    Email("ann@example.org", ann);
    Activity("meeting", {ann});
    scanner->SetOption(SCAN_HISTORIES, 0);
    scanner->SetOption(SCAN_EMAILS, 0);
    scanner->SetOption(SCAN_ACTIVITIES, 0);
    scanner->SetOption(SCAN_OWNERS, 0);
    scanner->SetOption(SCAN_OPTION_COUNT, 0);  // ignored
    scanner->SetOption(-1, 0);                 // ignored
    // With histories and emails off the target is not even asked "wants 4" or "wants 8", and with
    // owners off no "user Admin" comes first. The pending pass adds nothing either, as no activity
    // was deferred.
    EXPECT_EQ(scanner->SendContactById(ann), 1);
    EXPECT_EQ(scanner->FlushPending(), 1);
    EXPECT_EQ(target.lines, Lines{"contact Ann"});
}

TEST_F(ChangeScannerTest, ContactAttendingTwoActivitiesIsPutBeforeEachLinkButBringsItsRecordsOnce) {
    const CVaultId ann = Contact("Ann");
    History("ann-note", ann, CVaultId());
    const CVaultId first = Activity("first", {ann}, 1);
    const CVaultId second = Activity("second", {ann}, 2);
    scanner->SetOption(SCAN_OWNERS, 0);
    scanner->SetOption(SCAN_EMAILS, 0);

    // For a primary activity each attendee is put, then linked, and only then followed by its own
    // records. On the second activity Ann is put and linked again, but the "wants 4" question and
    // her history do not come back.
    EXPECT_EQ(scanner->SendActivityById(first, 1), 1);
    EXPECT_EQ(scanner->SendActivityById(second, 1), 1);
    EXPECT_EQ(target.lines, (Lines{"activity first", "contact Ann", "attends Ann", "wants 4", "history ann-note",
                                   "activity second", "contact Ann", "attends Ann"}));
    target.lines.clear();
    // Both deferred activities were handed over already.
    EXPECT_EQ(scanner->FlushPending(), 1);
    EXPECT_TRUE(target.lines.empty());
}

TEST_F(ChangeScannerTest, ContactReachedThroughALinkOfANonPrimaryCallCountsAsSent) {
    const CVaultId bo = Contact("Bo");
    const CVaultId ann = Contact("Ann");
    const CVaultId meeting = Activity("meeting", {ann});
    scanner->SetOption(SCAN_OWNERS, 0);
    scanner->SetOption(SCAN_HISTORIES, 0);
    scanner->SetOption(SCAN_EMAILS, 0);
    scanner->SetOption(SCAN_ACTIVITIES, 0);

    // Without a primary contact sent, a non-primary activity visits nobody.
    EXPECT_EQ(scanner->SendActivityById(meeting, 0), 1);
    EXPECT_EQ(target.lines, Lines{"activity meeting"});
    target.lines.clear();

    ASSERT_EQ(scanner->SendContactById(bo), 1);
    const CVaultId later = Activity("later", {ann}, 5);
    // This time the attendee is visited, but no "attends Ann" is written. The visit still marks
    // Ann as sent, so the SendContactById call that follows answers 1 and adds no line.
    EXPECT_EQ(scanner->SendActivityById(later, 0), 1);
    EXPECT_EQ(scanner->SendContactById(ann), 1);
    EXPECT_EQ(target.lines, (Lines{"contact Bo", "activity later"}));

    // With option 4 off the link is written and the contact goes as primary.
    target.lines.clear();
    scanner->SetOption(SCAN_ONCE, 0);
    // "later" goes a second time because SCAN_ONCE is off. Ann is linked but not put by this
    // non-primary call, so "contact Ann" comes from the next call.
    EXPECT_EQ(scanner->SendActivityById(later, 0), 1);
    EXPECT_EQ(scanner->SendContactById(ann), 1);
    EXPECT_EQ(target.lines, (Lines{"activity later", "attends Ann", "contact Ann"}));
}

TEST_F(ChangeScannerTest, GroupBringsItsHistoriesAndMembers) {
    const CVaultId ann = Contact("Ann");
    const CVaultId bo = Contact("Bo");
    const CVaultId friends = Group("friends", {ann, bo});
    History("group-note", CVaultId(), friends);
    scanner->SetOption(SCAN_OWNERS, 0);
    scanner->SetOption(SCAN_HISTORIES, 1);
    scanner->SetOption(SCAN_EMAILS, 0);
    scanner->SetOption(SCAN_ACTIVITIES, 0);

    EXPECT_EQ(scanner->SendGroupById(friends, 1), 1);
    // The count is asserted before the list is cut at begin() + 3, since a shorter list would make
    // those iterators invalid. The nine lines are three for the group and its history and three
    // for each of the two members.
    ASSERT_EQ(target.lines.size(), 9u);
    EXPECT_EQ(Lines(target.lines.begin(), target.lines.begin() + 3),
              (Lines{"group friends", "wants 4", "history group-note"}));
    // The members in the list's order (company ascending), each put, linked
    // and followed by its own (empty) notes/histories.
    EXPECT_EQ(Lines(target.lines.begin() + 3, target.lines.end()),
              (Lines{"contact Ann", "member Ann", "wants 4", "contact Bo", "member Bo", "wants 4"}));

    // Sent once per scanner.
    target.lines.clear();
    // A group that was already sent still answers 1: being passed over counts as success, not as a
    // refusal.
    EXPECT_EQ(scanner->SendGroupById(friends, 1), 1);
    EXPECT_TRUE(target.lines.empty());
}

TEST_F(ChangeScannerTest, HistoryOfBothAContactAndAGroupGoesOnceInThePendingPass) {
    const CVaultId ann = Contact("Ann");
    const CVaultId friends = Group("friends", {});
    History("shared", ann, friends);
    scanner->SetOption(SCAN_OWNERS, 0);
    scanner->SetOption(SCAN_EMAILS, 0);
    scanner->SetOption(SCAN_ACTIVITIES, 0);

    EXPECT_EQ(scanner->SendContactById(ann), 1);
    EXPECT_EQ(scanner->SendGroupById(friends, 1), 1);
    // "wants 4" appears under both the contact and the group, so each looked for its histories,
    // yet the shared entry is held back both times.
    EXPECT_EQ(target.lines, (Lines{"contact Ann", "wants 4", "group friends", "wants 4"}));
    target.lines.clear();
    EXPECT_EQ(scanner->FlushPending(), 1);
    EXPECT_EQ(target.lines, Lines{"history shared"});

    // Option 9 off: it goes with the contact at once.
    target.lines.clear();
    scanner->SetOption(SCAN_DEFER_SHARED_HISTORIES, 0);
    // Needed along with the deferral option: Ann and the shared entry have gone already, and with
    // SCAN_ONCE on the repeated contact call would be passed over.
    scanner->SetOption(SCAN_ONCE, 0);
    EXPECT_EQ(scanner->SendContactById(ann), 1);
    EXPECT_EQ(target.lines, (Lines{"contact Ann", "wants 4", "history shared"}));
}

TEST_F(ChangeScannerTest, HistoryLimitCountsPerPrimaryContact) {
    struct Case {
        int limit;
        size_t histories;
    };
    // Three histories per contact: a limit of 2 lets two through, -1 stands for no limit and lets
    // all three through, and 0 lets none through. Each case makes a contact of its own because the
    // scanner is shared and would pass over one it had already sent.
    for (const Case& c : {Case{2, 2}, Case{-1, 3}, Case{0, 0}}) {
        SCOPED_TRACE(c.limit);
        const std::string name = "Contact " + std::to_string(c.limit);
        const CVaultId contact = Contact(name.c_str());
        // The pointer from c_str() belongs to a temporary string that lives until the end of this
        // statement, which is long enough because History copies the label into a std::string.
        for (int day = 1; day <= 3; ++day) History(("note " + std::to_string(day)).c_str(), contact, CVaultId(), day);
        target.lines.clear();
        scanner->SetOption(SCAN_OWNERS, 0);
        scanner->SetOption(SCAN_EMAILS, 0);
        scanner->SetHistoryLimit(c.limit);
        EXPECT_EQ(scanner->SendContactById(contact), 1);
        size_t histories = 0;
        // rfind with position 0 tests only the start of the line, and the comparison adds 1 or 0.
        // A "wants 4" line is therefore not counted.
        for (const std::string& line : target.lines) histories += line.rfind("history ", 0) == 0;
        EXPECT_EQ(histories, c.histories);
    }
}

TEST_F(ChangeScannerTest, LinkedActivitiesGoAtOnceUpToTheActivityLimit) {
    const CVaultId ann = Contact("Ann");
    Activity("first", {ann}, 1);
    Activity("second", {ann}, 2);
    Activity("third", {ann}, 3);
    scanner->SetOption(SCAN_OWNERS, 0);
    scanner->SetOption(SCAN_HISTORIES, 0);
    scanner->SetOption(SCAN_EMAILS, 0);
    scanner->SetOption(SCAN_LINKED_ACTIVITIES, 1);
    scanner->SetActivityLimit(2);
    EXPECT_EQ(scanner->SendContactById(ann), 1);
    // One line for the contact plus an activity and a link for each of the two allowed by the
    // limit: 1 + 2 * 2 = 5. Which two of the three go is left open; the test asks only that they
    // differ.
    ASSERT_EQ(target.lines.size(), 5u);
    EXPECT_EQ(target.lines[0], "contact Ann");
    EXPECT_EQ(target.lines[1].rfind("activity ", 0), 0u);
    EXPECT_EQ(target.lines[2], "attends Ann");
    EXPECT_EQ(target.lines[3].rfind("activity ", 0), 0u);
    EXPECT_EQ(target.lines[4], "attends Ann");
    EXPECT_NE(target.lines[1], target.lines[3]);
    // Nothing was deferred.
    target.lines.clear();
    EXPECT_EQ(scanner->FlushPending(), 1);
    EXPECT_TRUE(target.lines.empty());
}

TEST_F(ChangeScannerTest, ClearedActivitiesArePassedOverWithOption8) {
    const CVaultId ann = Contact("Ann");
    Activity("open", {ann}, 1);
    const CVaultId done = Activity("done", {ann}, 2);
    {
        // The activity is stored open first and then cleared in a second edit. The inner scope
        // ends this record object before the scan begins.
        CActivityRecord record(db.get());
        ASSERT_EQ(record.Init(done.GetText(), nullptr, nullptr), 0);
        ASSERT_EQ(record.Edit(), 0);
        ASSERT_EQ(record.MarkCleared(), 0);
        ASSERT_EQ(record.EndEdit(TRUE), 0);
    }
    scanner->SetOption(SCAN_OWNERS, 0);
    scanner->SetOption(SCAN_HISTORIES, 0);
    scanner->SetOption(SCAN_EMAILS, 0);
    scanner->SetOption(SCAN_SKIP_CLEARED, 1);
    EXPECT_EQ(scanner->SendContactById(ann), 1);
    EXPECT_EQ(scanner->FlushPending(), 1);
    EXPECT_EQ(target.lines, (Lines{"contact Ann", "activity open", "attends Ann"}));
}

TEST_F(ChangeScannerTest, OwnActivitiesOnlyWithOption11) {
    const CVaultId ann = Contact("Ann");
    const CVaultId other = Contact("Other");
    const CVaultId mine = Activity("mine", {ann}, 1);
    const CVaultId theirs = Activity("theirs", {ann}, 2);
    {
        CActivityRecord record(db.get());
        ASSERT_EQ(record.Init(theirs.GetText(), nullptr, nullptr), 0);
        ASSERT_EQ(record.Edit(), 0);
        ASSERT_EQ(record.SetScheduledFor(other), 0);
        ASSERT_EQ(record.EndEdit(TRUE), 0);
    }
    // SCAN_OWNERS is left on so that the output also shows whose activity was accepted: "mine"
    // brings "user Admin", while "theirs", rescheduled for another contact, brings nothing and
    // still answers 1.
    scanner->SetOption(SCAN_OWN_ACTIVITIES, 1);
    scanner->SetOption(SCAN_HISTORIES, 0);
    scanner->SetOption(SCAN_EMAILS, 0);
    scanner->SetOption(SCAN_ACTIVITIES, 0);
    EXPECT_EQ(scanner->SendActivityById(theirs, 1), 1);
    EXPECT_TRUE(target.lines.empty());
    EXPECT_EQ(scanner->SendActivityById(mine, 1), 1);
    // The owners: the scheduled user's own record, then the attendee's owner
    // is already among the user records.
    EXPECT_EQ(target.lines, (Lines{"user Admin", "activity mine", "contact Ann", "attends Ann"}));
}

TEST_F(ChangeScannerTest, RecordFilterByAccessAndStamps) {
    const CVaultId ann = Contact("Ann");
    CContactRecord probe(db.get());
    ASSERT_EQ(probe.Init(ann.GetText()), 0);
    const uint32_t edited = probe.GetEditStamp().GetValue();
    // A stamp of 0 would be useless below, because 0 in a window means that this end is open.
    ASSERT_GT(edited, 0u);
    struct Case {
        const char* name;
        uint32_t since, until;
        bool sent;
    };
    // Both ends of the window are inclusive: a since or until equal to the edit stamp lets the
    // contact through, while a since 60 later or an until 60 earlier keeps it out.
    const Case cases[] = {
        {"no window", 0, 0, true},
        {"since the edit", edited, 0, true},
        {"since after the edit", edited + 60, 0, false},
        {"until the edit", 0, edited, true},
        {"until before the edit", 0, edited - 60, false},
        {"inside", edited - 60, edited + 60, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new scanner for each case, because one that had already sent Ann would pass her over
        // and hide what the window does.
        CChangeScanner scan(*db, &target);
        scan.SetOption(SCAN_OWNERS, 0);
        scan.SetOption(SCAN_HISTORIES, 0);
        scan.SetOption(SCAN_EMAILS, 0);
        scan.SetSince(KIND_CONTACT, c.since);
        scan.SetUntil(KIND_CONTACT, c.until);
        scan.SetSince(3, edited + 3600);           // no such kind: ignored
        // Either of these stamps would shut Ann out if it reached the contact window, since it
        // lies 3600 past her edit. The cases expected to be sent prove that it does not.
        scan.SetSince(KIND_GROUP, edited + 3600);  // another kind's window
        target.lines.clear();
        // The answer is 1 whether or not the contact goes: being filtered out is not a failure.
        EXPECT_EQ(scan.SendContact(probe), 1);
        EXPECT_EQ(target.lines, c.sent ? Lines{"contact Ann"} : Lines{});
    }

    // Option 6 off refuses a contact that is not public.
    ASSERT_EQ(probe.Edit(), 0);
    ASSERT_EQ(probe.SetField(FLD_ACCESS, static_cast<int>(ACCESS_PRIVATE)), 0);
    ASSERT_EQ(probe.EndEdit(TRUE), 0);
    // The edit above moves the stamp on, but these scanners have no window set, so the access
    // setting alone decides.
    for (int includePrivate : {1, 0}) {
        SCOPED_TRACE(includePrivate);
        CChangeScanner scan(*db, &target);
        scan.SetOption(SCAN_OWNERS, 0);
        scan.SetOption(SCAN_HISTORIES, 0);
        scan.SetOption(SCAN_EMAILS, 0);
        scan.SetOption(SCAN_PRIVATE, includePrivate);
        target.lines.clear();
        EXPECT_EQ(scan.SendContact(probe), 1);
        EXPECT_EQ(target.lines, includePrivate ? Lines{"contact Ann"} : Lines{});
    }
}

TEST_F(ChangeScannerTest, RemovedLinksFromTheLogWithOption10) {
    const CVaultId ann = Contact("Ann");
    // A new id with no record behind it, so no helper has labelled it. The log entry for the pair
    // is the sole trace of this link.
    const CVaultId gone = Label(CVaultId(TRUE), "gone");
    ASSERT_EQ(db->GetChangeLog()->LogRelation(BedrockGetCurrentTime(), &ann, &gone), 1);
    scanner->SetOption(SCAN_OWNERS, 0);
    scanner->SetOption(SCAN_HISTORIES, 0);
    scanner->SetOption(SCAN_EMAILS, 0);
    scanner->SetOption(SCAN_REMOVED_LINKS, 1);
    EXPECT_EQ(scanner->SendContactById(ann), 1);
    EXPECT_EQ(target.lines, (Lines{"contact Ann", "unlink gone"}));
}

TEST_F(ChangeScannerTest, RefusalsAndCancelGiveTheDocumentedResults) {
    const CVaultId ann = Contact("Ann");
    const CVaultId bo = Contact("Bo");
    const CVaultId meeting = Activity("meeting", {ann, bo});
    scanner->SetOption(SCAN_OWNERS, 0);
    scanner->SetOption(SCAN_HISTORIES, 0);
    scanner->SetOption(SCAN_EMAILS, 0);
    scanner->SetOption(SCAN_ACTIVITIES, 0);

    target.refuse = "contact Ann";
    EXPECT_EQ(scanner->SendContactById(ann), 0);
    target.refuse = "activity meeting";
    EXPECT_EQ(scanner->SendActivityById(meeting, 1), 0);
    // Unknown ids are passed over.
    EXPECT_EQ(scanner->SendContactById(CVaultId(TRUE)), 1);
    EXPECT_EQ(scanner->SendActivityById(CVaultId(TRUE), 1), 1);
    EXPECT_EQ(scanner->SendGroupById(CVaultId(TRUE), 1), 1);

    // A refused attendee ends the attendee walk, not the activity's result.
    CChangeScanner fresh(*db, &target);
    fresh.SetOption(SCAN_OWNERS, 0);
    fresh.SetOption(SCAN_HISTORIES, 0);
    fresh.SetOption(SCAN_EMAILS, 0);
    fresh.SetOption(SCAN_ACTIVITIES, 0);
    target.lines.clear();
    target.refuse = "contact Ann";
    EXPECT_EQ(fresh.SendActivityById(meeting, 1), 1);
    // The refused put is still recorded, but neither "attends Ann" nor any line for Bo follows,
    // because the walk over the attendees stops there.
    EXPECT_EQ(target.lines, (Lines{"activity meeting", "contact Ann"}));

    // An id-list walk goes on past a refusal.
    CChangeScanner ids(*db, &target);
    ids.SetOption(SCAN_OWNERS, 0);
    ids.SetOption(SCAN_HISTORIES, 0);
    ids.SetOption(SCAN_EMAILS, 0);
    ids.SetOption(SCAN_ACTIVITIES, 0);
    target.lines.clear();
    CVaultIdArray list;
    list.Add(ann);
    list.Add(bo);
    // Unlike the single call, the list answers 1 although Ann was refused, and Bo is still sent.
    EXPECT_EQ(ids.SendContactIds(list), 1);
    EXPECT_EQ(target.lines, (Lines{"contact Ann", "contact Bo"}));

    // A set cancel word: contacts and groups give 0 and nothing is handed over.
    target.refuse.clear();
    target.lines.clear();
    CChangeScanner cancelled(*db, &target);
    // The cancel word belongs to no scanner; free functions set, read and clear it. It has to be
    // reset below, or the last part would run cancelled too.
    CancelTransfer();
    EXPECT_EQ(cancelled.SendContactById(bo), 0);
    EXPECT_EQ(cancelled.SendGroupById(Group("friends", {ann}), 1), 0);
    EXPECT_TRUE(target.lines.empty());
    ResetCancel();

    // Without a target everything succeeds and nothing happens.
    CChangeScanner none(*db);
    EXPECT_EQ(none.SendContactById(ann), 1);
    EXPECT_EQ(none.ScanAll(), 1);
    none.SetTarget(&target);
    none.SetOption(SCAN_OWNERS, 0);
    none.SetOption(SCAN_HISTORIES, 0);
    none.SetOption(SCAN_EMAILS, 0);
    // The calls made without a target must not count Ann as sent: once a target is set, the same
    // scanner hands her over.
    EXPECT_EQ(none.SendContactById(ann), 1);
    EXPECT_EQ(target.lines, Lines{"contact Ann"});
}

TEST_F(ChangeScannerTest, ScanContactsWalksTheIdSetUnderTwoDialogs) {
    const CVaultId ann = Contact("Ann");
    const CVaultId bo = Contact("Bo");
    scanner->SetOption(SCAN_OWNERS, 0);
    scanner->SetOption(SCAN_HISTORIES, 0);
    scanner->SetOption(SCAN_EMAILS, 0);
    scanner->SetOption(SCAN_ACTIVITIES, 0);
    scanner->SetProgressText("Sending $r");
    EXPECT_EQ(scanner->ScanContacts(), 1);
    std::vector<std::string> expected;
    // Admin is a contact as well, so he is part of the scan, and the dialogs count to 3 with only
    // two contacts added.
    for (const std::string& label : InSetOrder({Admin()->GetUniqueId(), ann, bo}))
        expected.push_back("contact " + label);
    EXPECT_EQ(target.lines, expected);
    const std::string contacts(CDalText::GetTableName(KIND_CONTACT, TRUE));
    // The first dialog gathers the ids under "Scanning", the second hands the records over under
    // the progress text. There $r is replaced by the table's plural name.
    EXPECT_EQ(host.calls, (Lines{"start 0 3 '' " + std::to_string(g_bedrockDefault) + " 1 (off)",
                                 "step 1 'Scanning " + contacts + "' (off)", "step 2 'Scanning " + contacts + "' (off)",
                                 "step 3 'Scanning " + contacts + "' (off)", "end (off)",
                                 "start 0 3 '' " + std::to_string(g_bedrockDefault) + " 1 (off)",
                                 "step 1 'Sending " + contacts + "' (off)", "step 2 'Sending " + contacts + "' (off)",
                                 "step 3 'Sending " + contacts + "' (off)", "end (off)"}));
    // Option 4 stays off: a second scan sends every contact again.
    EXPECT_EQ(scanner->GetOption(SCAN_ONCE), 0);
    target.lines.clear();
    EXPECT_EQ(scanner->ScanKind(KIND_CONTACT), 1);
    EXPECT_EQ(target.lines, expected);
    // An unknown kind answers 0 here, whereas SetSince simply ignores it.
    EXPECT_EQ(scanner->ScanKind(3), 0);
}

TEST_F(ChangeScannerTest, CancelAtAProcessingStepEndsTheWalk) {
    Contact("Ann");
    Contact("Bo");
    scanner->SetOption(SCAN_OWNERS, 0);
    scanner->SetOption(SCAN_HISTORIES, 0);
    scanner->SetOption(SCAN_EMAILS, 0);
    scanner->SetOption(SCAN_ACTIVITIES, 0);
    // Three steps of the scanning dialog, then the first processing step.
    host.cancelAtStep = 4;
    // A cancelled scan still answers 1, so a caller has to ask IsCancelled to learn that it ended
    // early. The single-contact call answers 0 instead.
    EXPECT_EQ(scanner->ScanContacts(), 1);
    EXPECT_TRUE(IsCancelled());
    // The contact of the cancelled step still goes; the walk ends before the next.
    EXPECT_EQ(target.lines.size(), 1u);
    ResetCancel();

    // A cancel while scanning hands nothing over.
    target.lines.clear();
    host.cancelAtStep = 2;
    EXPECT_EQ(scanner->ScanContacts(), 1);
    EXPECT_TRUE(target.lines.empty());
}

TEST_F(ChangeScannerTest, ScanActivitiesShowsPercentagesAndHonoursTheLimit) {
    const CVaultId ann = Contact("Ann");
    Activity("first", {ann}, 1);
    Activity("second", {ann}, 2);
    Activity("third", {ann}, 3);
    scanner->SetOption(SCAN_OWNERS, 0);
    scanner->SetOption(SCAN_HISTORIES, 0);
    scanner->SetOption(SCAN_EMAILS, 0);
    scanner->SetOption(SCAN_ACTIVITIES, 0);
    EXPECT_EQ(scanner->ScanActivities(0), 1);
    const std::string title = "Processing " + std::string(CDalText::GetTableName(KIND_ACTIVITY, TRUE));
    // One dialog on a fixed scale of 0 to 100. With three activities the steps are the
    // whole-number percentages: 100 / 3 = 33, 200 / 3 = 66, 300 / 3 = 100.
    EXPECT_EQ(host.calls,
              (Lines{"start 0 100 '' " + std::to_string(g_bedrockDefault) + " 1 (off)", "step 33 '" + title + "' (off)",
                     "step 66 '" + title + "' (off)", "step 100 '" + title + "' (off)", "end (off)"}));
    // Not primary and no contact sent yet: the activities alone.
    ASSERT_EQ(target.lines.size(), 3u);
    for (const std::string& line : target.lines) EXPECT_EQ(line.rfind("activity ", 0), 0u);

    CChangeScanner limited(*db, &target);
    limited.SetOption(SCAN_OWNERS, 0);
    limited.SetOption(SCAN_HISTORIES, 0);
    limited.SetOption(SCAN_EMAILS, 0);
    limited.SetActivityLimit(2);
    target.lines.clear();
    EXPECT_EQ(limited.ScanActivities(1), 1);
    // Primary: each activity brings its attendee, put before the link.
    ASSERT_EQ(target.lines.size(), 6u);
    EXPECT_EQ(target.lines[1], "contact Ann");
    EXPECT_EQ(target.lines[2], "attends Ann");
    EXPECT_EQ(target.lines[4], "contact Ann");
    EXPECT_EQ(target.lines[5], "attends Ann");
}

TEST_F(ChangeScannerTest, ScanAllHistoriesEmailsAndUserRecords) {
    const CVaultId ann = Contact("Ann");
    const CVaultId friends = Group("friends", {ann});
    History("shared", ann, friends);
    Email("ann@example.org", ann);
    Activity("meeting", {ann});
    scanner->SetOption(SCAN_OWNERS, 0);
    scanner->SetOption(SCAN_HISTORIES, 0);
    scanner->SetOption(SCAN_EMAILS, 0);

    // ScanAll: contacts (their activities held back), groups, then the
    // activity table.
    EXPECT_EQ(scanner->ScanAll(), 1);
    std::vector<std::string> expected;
    for (const std::string& label : InSetOrder({Admin()->GetUniqueId(), ann})) expected.push_back("contact " + label);
    // Groups and activities are not primary here: their contacts, sent
    // already, bring only the links (option 4 is off for the whole scan).
    expected.insert(expected.end(), {"group friends", "member Ann", "activity meeting", "attends Ann"});
    EXPECT_EQ(target.lines, expected);
    // The scan holds the contacts' activities back but leaves the option as it found it. Nothing
    // is left for the pending pass, since the meeting went with the activity table.
    EXPECT_EQ(scanner->GetOption(SCAN_ACTIVITIES), 1);
    target.lines.clear();
    EXPECT_EQ(scanner->FlushPending(), 1);
    EXPECT_TRUE(target.lines.empty());

    // The notes/history table goes whole, the shared entry at once.
    target.lines.clear();
    // SCAN_HISTORIES and SCAN_EMAILS are off, yet the whole-table scans still send: those options
    // govern only what a contact or group brings along. Deferring shared entries is likewise on
    // again once the scan is over.
    EXPECT_EQ(scanner->ScanHistories(), 1);
    EXPECT_EQ(target.lines, Lines{"history shared"});
    EXPECT_EQ(scanner->GetOption(SCAN_DEFER_SHARED_HISTORIES), 1);
    target.lines.clear();
    EXPECT_EQ(scanner->ScanKind(KIND_EMAIL), 1);
    EXPECT_EQ(target.lines, Lines{"email ann@example.org"});
    target.lines.clear();
    EXPECT_EQ(scanner->ScanUserRecords(), 1);
    EXPECT_EQ(target.lines, Lines{"user Admin"});
}

TEST_F(ChangeScannerTest, APendingPassEndedByACancelStillEmptiesBothSets) {
    const CVaultId ann = Contact("Ann");
    const CVaultId friends = Group("friends", {});
    Activity("first", {ann}, 1);
    Activity("second", {ann}, 2);
    History("shared", ann, friends);
    scanner->SetOption(SCAN_OWNERS, 0);
    scanner->SetOption(SCAN_EMAILS, 0);
    ASSERT_EQ(scanner->SendContactById(ann), 1);
    target.lines.clear();
    CancelTransfer();
    EXPECT_EQ(scanner->FlushPending(), 1);
    EXPECT_TRUE(target.lines.empty());
    ResetCancel();
    // With the cancel cleared, a pass that had merely been postponed would send the records now.
    // The empty result shows that the cancelled pass dropped them.
    EXPECT_EQ(scanner->FlushPending(), 1);
    EXPECT_TRUE(target.lines.empty());

    // A refused activity does not stop the pass; the histories follow.
    CChangeScanner again(*db, &target);
    again.SetOption(SCAN_OWNERS, 0);
    again.SetOption(SCAN_EMAILS, 0);
    ASSERT_EQ(again.SendContactById(ann), 1);
    target.lines.clear();
    target.refuse = "activity first";
    EXPECT_EQ(again.FlushPending(), 1);
    // The four lines are the refused "activity first", which gets no link, "activity second" with
    // "attends Ann", and the history. The count holds whichever activity comes first.
    ASSERT_EQ(target.lines.size(), 4u);
    EXPECT_EQ(target.lines.back(), "history shared");
}

TEST_F(ChangeScannerTest, ScanGroupsWithThePrimaryFlagSendsTheMembers) {
    const CVaultId ann = Contact("Ann");
    Group("friends", {ann});
    scanner->SetOption(SCAN_OWNERS, 0);
    scanner->SetOption(SCAN_HISTORIES, 0);
    scanner->SetOption(SCAN_EMAILS, 0);
    scanner->SetOption(SCAN_ACTIVITIES, 0);
    EXPECT_EQ(scanner->ScanGroups(1), 1);
    EXPECT_EQ(target.lines, (Lines{"group friends", "contact Ann", "member Ann"}));
    const std::string groups(CDalText::GetTableName(KIND_GROUP, TRUE));
    const std::string start = "start 0 1 '' " + std::to_string(g_bedrockDefault) + " 1 (off)";
    EXPECT_EQ(host.calls, (Lines{start, "step 1 'Scanning " + groups + "' (off)", "end (off)", start,
                                 "step 1 'Processing " + groups + "' (off)", "end (off)"}));
    // Option 4 is off after the scan, and the groups go again.
    target.lines.clear();
    // Without the primary flag the member is linked but not put again, so "contact Ann" is missing
    // this time.
    EXPECT_EQ(scanner->ScanGroups(0), 1);
    EXPECT_EQ(target.lines, (Lines{"group friends", "member Ann"}));
}

}  // namespace

// A copy and an assigned handle share the state they were given: what one
// sent or deferred the other knows, an option set through one holds for the
// other, and the assigned handle's own state is gone.
TEST_F(ChangeScannerTest, CopiesAndAssignedHandlesShareOneState) {
    const CVaultId ann = Contact("Ann");
    const CVaultId bob = Contact("Bob");
    Activity("meeting", {ann});
    // The target that the assigned handle starts with. It must stay empty, because the assignment
    // replaces this target along with the rest of that handle's state.
    RecordingTarget other{labels};
    CChangeScanner assigned(*db, &other);
    assigned.SetOption(SCAN_OWNERS, 0);
    {
        CChangeScanner copy(*scanner);
        EXPECT_EQ(copy.SendContactById(ann), 1);
        assigned = copy;
    }
    // The copy has gone; its state lives on in the two handles.
    EXPECT_EQ(scanner->GetOption(SCAN_OWNERS), 1);
    assigned.SetOption(SCAN_OWNERS, 0);
    EXPECT_EQ(scanner->GetOption(SCAN_OWNERS), 0);
    EXPECT_EQ(scanner->SendContactById(ann), 1);  // sent already
    EXPECT_EQ(assigned.SendContactById(bob), 1);
    EXPECT_EQ(assigned.FlushPending(), 1);  // the activity the copy deferred
    // "user Admin" comes from the copy's call, made while owners were still on. Bob and the
    // meeting, sent through the assigned handle, land in the target of the original scanner.
    EXPECT_EQ(target.lines, (Lines{"user Admin", "contact Ann", "wants 4", "wants 8", "contact Bob", "wants 4",
                                   "wants 8", "activity meeting", "attends Ann"}));
    EXPECT_TRUE(other.lines.empty());
}
