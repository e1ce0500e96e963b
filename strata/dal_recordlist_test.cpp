// Record lists, list cursors and links on the real driver: selections with
// their fall-back, revert, the page walk and its end, a page and whole-set
// mode following another process's changes, bookmarks; and a list whose
// driver makes no table.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "strata/strata.h"
#include "strata_record_test_support.h"

namespace {

using strata_test::RecordDatabaseTest;

class ListTest : public RecordDatabaseTest {
protected:
    void SetUp() override {
        RecordDatabaseTest::SetUp();
        for (const char* company : {"Alpha", "Bravo", "Charlie", "Delta", "Echo"}) ids.push_back(AddContact(company));
        host.messages.clear();
    }
    static CVaultQuery CompanyIs(const char* company) {
        CVaultQuery query;
        CVaultValue value;
        value.SetString(company);
        query.m_criteria &= CVaultCondition(FLD_CONTACT_COMPANY, COND_EQUAL, 0, value);
        return query;
    }
    static std::string Company(CDalRecord* record) {
        CString text;
        if (!record || !record->HasCursor() || record->GetField(FLD_CONTACT_COMPANY, text) != 0) return "-";
        return std::string(text);
    }
    // The driver reads the shared status record once its poll interval has
    // passed on the real clock.
    void PollOnce() {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        db->PollChanges(200);
    }
    std::vector<CVaultId> ids;
};

// Listens to a list or a cursor and names what it heard.
class Ear : public CDalListener {
public:
    Ear() = default;
    // Also writes "<name> <event>" into a log shared with other ears.
    Ear(const char* name, std::vector<std::string>* log) : name_(name), log_(log) {}
    int OnEvent(int event, int32_t a, int32_t b) override {
        heard.push_back(std::to_string(event) + ":" + std::to_string(a) + "," + std::to_string(b));
        if (log_) log_->push_back(name_ + " " + std::to_string(event));
        return 1;
    }
    std::vector<std::string> heard;

private:
    std::string name_;
    std::vector<std::string>* log_ = nullptr;
};

TEST_F(ListTest, APageWalkVisitsEveryRecordOnceAndEndsWithStatusTwo) {
    CDalTableList list(db.get(), KIND_CONTACT, FALSE, FALSE, 1, 0, 100);
    list.GetSortOrder().Add(FLD_CONTACT_COMPANY, 1);
    ASSERT_EQ(list.Refresh(), 0);
    EXPECT_EQ(list.GetRecordCount(0), 5);
    ASSERT_EQ(list.First(), 0);
    std::vector<std::string> seen{Company(list[0])};
    while (list.Move(-1) != 0) seen.push_back(Company(list[0]));
    EXPECT_EQ(seen, (std::vector<std::string>{"Alpha", "Bravo", "Charlie", "Delta", "Echo"}));
    EXPECT_EQ(CDalObject::s_lastStatus, DAL_PARTIAL);
    // And back.
    EXPECT_EQ(list.MovePrevious(1), 1);
    EXPECT_EQ(Company(list[0]), "Delta");
    // Outside the scroll range nothing is asked.
    EXPECT_EQ(list.MoveToFraction(0, 101), DAL_NO_RECORD);
}

TEST_F(ListTest, APageOfTwoShowsTwoRecordsAndTheLastPageOne) {
    CDalTableList list(db.get(), KIND_CONTACT, FALSE, FALSE, 2, 0, 100);
    list.GetSortOrder().Add(FLD_CONTACT_COMPANY, 1);
    ASSERT_EQ(list.Refresh(), 0);
    CDalCursor* cursor = list.GetMainCursor();
    EXPECT_EQ(cursor->GetCacheSize(), 2);
    EXPECT_EQ(Company((*cursor)[1]), "Bravo");
    EXPECT_EQ(list.Move(-1), 2);
    EXPECT_EQ(Company((*cursor)[0]), "Charlie");
    EXPECT_EQ(list.Move(-1), 2);
    EXPECT_EQ(list.GetCountNow(), 1);
    EXPECT_EQ(Company((*cursor)[0]), "Echo");
    EXPECT_FALSE((*cursor)[1]->HasCursor());
}

TEST_F(ListTest, AnEmptyNarrowingShowsItsMessageAndKeepsTheOldSelection) {
    CDalTableList list(db.get(), KIND_CONTACT, TRUE, FALSE, 10, 0, 100);
    Ear ear;
    list.AddListener(&ear, 1);
    ASSERT_EQ(list.AllRecords(), 0);
    EXPECT_EQ(list.GetCountNow(), 5);
    CVaultTable* table = list.GetTable();
    ear.heard.clear();

    EXPECT_EQ(list.NarrowBy(CompanyIs("Zulu")), 0);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "No records were found that match the specified criteria.");
    EXPECT_EQ(list.GetTable(), table);
    EXPECT_EQ(list.GetCountNow(), 5);
    EXPECT_EQ(ear.heard, (std::vector<std::string>{"101:0,0", "102:0,1"}));
    // The query fell back to the last good one, so the next narrowing starts there.
    EXPECT_EQ(list.NarrowBy(CompanyIs("Charlie")), 0);
    EXPECT_EQ(list.GetCountNow(), 1);
    EXPECT_EQ(Company(list[0]), "Charlie");
    EXPECT_NE(list.GetTable(), table);

    // With keep-empty the empty result is taken and nothing is shown.
    host.messages.clear();
    list.SetKeepEmpty(TRUE);
    EXPECT_EQ(list.NarrowBy(CompanyIs("Zulu")), 0);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(list.IsEmpty());
    list.RemoveListener(&ear);
    EXPECT_EQ(list.RemoveListener(&ear), DAL_ERROR);
}

TEST_F(ListTest, RevertRunsThePreviousQueryAgain) {
    CDalTableList list(db.get(), KIND_CONTACT, TRUE, FALSE, 10, 0, 100);
    EXPECT_EQ(list.Revert(), DAL_FAILED);  // nothing before
    ASSERT_EQ(list.NarrowBy(CompanyIs("Bravo")), 0);
    EXPECT_EQ(list.GetCountNow(), 1);
    CVaultQuery widen = CompanyIs("Delta");
    ASSERT_EQ(list.WidenBy(widen), 0);
    EXPECT_EQ(list.GetCountNow(), 2);
    ASSERT_EQ(list.Revert(), 0);
    EXPECT_EQ(list.GetCountNow(), 1);
    EXPECT_EQ(Company(list[0]), "Bravo");
}

TEST_F(ListTest, SelectedIdsAndATextLookup) {
    CDalTableList list(db.get(), KIND_CONTACT, FALSE, FALSE, 10, 0, 100);
    CVaultIdArray chosen;
    chosen.Add(ids[3]);
    chosen.Add(ids[1]);
    list.GetSortOrder().Add(FLD_CONTACT_COMPANY, 1);
    ASSERT_EQ(list.SelectIds(chosen), 0);
    EXPECT_EQ(list.GetCountNow(), 2);
    EXPECT_EQ(Company(list[0]), "Bravo");
    // An empty text selects everything, sorted by the field.
    ASSERT_EQ(list.LookupText(FLD_CONTACT_COMPANY, "", 0), 0);
    EXPECT_EQ(list.GetCountNow(), 5);
    EXPECT_EQ(Company(list[0]), "Alpha");
    EXPECT_EQ(list.LookupText(FLD_CONTACT_COMPANY, "x", 7), DAL_FAILED);
    // Iterating calls back once per record.
    std::vector<std::string> seen;
    const int answer = list.IterateRecords(&seen, [](void* out, CDalRecord* record) {
        static_cast<std::vector<std::string>*>(out)->push_back(Company(record));
        return 1;
    });
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(seen.size(), 5u);
}

TEST_F(ListTest, WholeSetModeFollowsInsertsAndRemovesOfAnotherProcess) {
    CDalTableList list(db.get(), KIND_CONTACT, FALSE, FALSE, 3, 0, 100);
    list.GetSortOrder().Add(FLD_CONTACT_COMPANY, 1);
    ASSERT_EQ(list.Refresh(), 0);
    ASSERT_TRUE(list.SetAutoRefresh(TRUE));
    ASSERT_TRUE(list.SetWholeSet(TRUE));
    CDalCursor* cursor = list.GetMainCursor();
    EXPECT_EQ(cursor->GetCacheSize(), 5);
    std::vector<std::string> order;
    Ear ear("cursor", &order);
    list.AddCursorListener(&ear, 1);
    Ear listEar("list", &order);
    list.AddListener(&listEar, 1);

    auto other = Child();
    const std::string added = other->Send("add Bingo");
    ASSERT_EQ(added.size(), 12u) << added;
    list.SetNeedsRefresh(0);
    for (int i = 0; i < 50 && cursor->GetCacheSize() == 5; ++i) PollOnce();
    ASSERT_EQ(cursor->GetCacheSize(), 6);
    EXPECT_NE(list.NeedsRefresh(), 0);
    EXPECT_EQ(Company((*cursor)[1]), "Bingo");
    EXPECT_EQ(Company((*cursor)[5]), "Echo");
    // The page load reached the list's listeners first, then the cursor's.
    ASSERT_FALSE(listEar.heard.empty());
    EXPECT_EQ(listEar.heard.back(), "100:6,1");
    EXPECT_EQ(ear.heard, std::vector<std::string>{listEar.heard.back()});
    EXPECT_EQ(order, (std::vector<std::string>{"list 100", "cursor 100"}));

    ASSERT_EQ(other->Send("remove " + std::string(ids[0].GetText())), "0");
    for (int i = 0; i < 50 && cursor->GetCacheSize() == 6; ++i) PollOnce();
    ASSERT_EQ(cursor->GetCacheSize(), 5);
    EXPECT_EQ(Company((*cursor)[0]), "Bingo");
    // An edit that keeps the record in its place is read again too.
    ASSERT_EQ(other->Send("edit " + std::string(ids[2].GetText()) + " Cobra"), "0");
    for (int i = 0; i < 50 && Company((*cursor)[2]) != "Cobra"; ++i) PollOnce();
    EXPECT_EQ(Company((*cursor)[2]), "Cobra");
    EXPECT_EQ(other->Send("close"), "0");
}

TEST_F(ListTest, ABookmarkOutlivesANewSelectionDetached) {
    auto* list = new CDalTableList(db.get(), KIND_CONTACT, FALSE, FALSE, 1, 0, 100);
    list->GetSortOrder().Add(FLD_CONTACT_COMPANY, 1);
    ASSERT_EQ(list->Refresh(), 0);
    CDalListLink* mark = new CDalListLink(list, TRUE);
    ASSERT_NE(mark->GetSnapshot(), nullptr);
    ASSERT_EQ(list->GetTable()->SetSnapshotAt(0, mark->GetSnapshot(), 0), 0);
    const int32_t first = mark->GetRecordNumber();
    EXPECT_NE(first, 0);
    EXPECT_TRUE(list->Contains(*mark));

    // Steps, copies and comparisons of positions.
    CDalListLink* copy = mark->Clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Compare(*mark), 0);
    EXPECT_TRUE(++(*copy));
    EXPECT_GT(copy->Compare(*mark), 0);
    EXPECT_NE(copy->GetRecordNumber(), first);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(++(*copy));
    EXPECT_FALSE(++(*copy));  // at the last record
    mark->Assign(*copy);
    EXPECT_EQ(mark->GetRecordNumber(), copy->GetRecordNumber());
    delete copy;

    // A new selection detaches the bookmark; destroying it later touches nothing.
    ASSERT_EQ(list->NarrowBy(CompanyIs("Alpha")), 0);
    EXPECT_EQ(mark->GetList(), nullptr);
    EXPECT_EQ(mark->GetSnapshot(), nullptr);
    EXPECT_EQ(mark->GetRecordNumber(), 0);
    EXPECT_FALSE(++(*mark));
    delete list;
    delete mark;
}

// Aligning the window marks one of its rows in the cursor's bookmark, which
// a move goes back to; a row the window does not hold leaves the bookmark
// where it was and records the driver's refusal.
TEST_F(ListTest, AlignWindowMarksAWindowRowInTheBookmark) {
    CDalTableList list(db.get(), KIND_CONTACT, FALSE, FALSE, 3, 0, 100);
    list.GetSortOrder().Add(FLD_CONTACT_COMPANY, 1);
    ASSERT_EQ(list.Refresh(), 0);
    ASSERT_EQ(list.Move(1), 1);
    ASSERT_EQ(Company(list[1]), "Charlie");
    CDalListLink* mark = list.AlignWindow(1);
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark, list.GetMainCursor()->GetBookmark());
    EXPECT_EQ(CDalObject::s_lastStatus, 0);
    EXPECT_EQ(mark->GetRecordNumber(), list[1]->GetRecordNumber());

    ASSERT_EQ(list.First(), 0);
    ASSERT_EQ(Company(list[0]), "Alpha");
    ASSERT_EQ(list.MoveToLink(*mark), 0);
    EXPECT_EQ(Company(list[0]), "Charlie");
    // The moves by id and by record number load the window the same way.
    ASSERT_EQ(list.MoveToId(ids[1].GetText()), 0);
    EXPECT_EQ(Company(list[0]), "Bravo");
    ASSERT_EQ(list.MoveToRecordNumber(mark->GetRecordNumber()), 0);
    EXPECT_EQ(Company(list[0]), "Charlie");

    const int32_t marked = mark->GetRecordNumber();
    EXPECT_EQ(list.AlignWindow(7), mark);
    EXPECT_NE(CDalObject::s_lastStatus, 0);
    EXPECT_EQ(mark->GetRecordNumber(), marked);
}

TEST_F(ListTest, ContainsAnswersWithoutChangingTheSelection) {
    CDalTableList list(db.get(), KIND_CONTACT, FALSE, FALSE, 2, 0, 100);
    list.GetSortOrder().Add(FLD_CONTACT_COMPANY, 1);
    ASSERT_EQ(list.NarrowBy(CompanyIs("Bravo")), 0);
    CDalTableList all(db.get(), KIND_CONTACT, FALSE, FALSE, 5, 0, 100);
    all.GetSortOrder().Add(FLD_CONTACT_COMPANY, 1);
    ASSERT_EQ(all.Refresh(), 0);
    CDalListLink outside(&all, TRUE);
    ASSERT_EQ(all.GetTable()->SetSnapshotAt(0, outside.GetSnapshot(), 0), 0);  // Alpha
    CDalListLink inside(&all, TRUE);
    ASSERT_EQ(all.GetTable()->SetSnapshotAt(1, inside.GetSnapshot(), 0), 0);  // Bravo

    // The other list's record numbers, asked of this list's selection.
    CDalListLink probe(&list, TRUE);
    ASSERT_NE(probe.GetSnapshot(), nullptr);
    ASSERT_EQ(list.GetTable()->SetSnapshotAt(0, probe.GetSnapshot(), 0), 0);
    EXPECT_EQ(probe.GetRecordNumber(), inside.GetRecordNumber());
    EXPECT_TRUE(list.Contains(probe));
    EXPECT_TRUE(all.Contains(outside));
    EXPECT_EQ(list.GetRecordCount(0), 1);
    EXPECT_EQ(list.GetCountNow(), 1);
    EXPECT_EQ(Company(list[0]), "Bravo");
}

// The driver makes no table: the selection fails with -3 and the old table
// and its records stay.
class TablelessList : public CDalTableList {
public:
    using CDalTableList::CDalTableList;
    CVaultTable* NewTable() override { return refuse ? nullptr : CDalTableList::NewTable(); }
    bool refuse = false;
};

TEST_F(ListTest, AQueryWithoutATableFromTheDriverKeepsTheOldTable) {
    TablelessList list(db.get(), KIND_CONTACT, FALSE, FALSE, 10, 0, 100);
    ASSERT_EQ(list.AllRecords(), 0);
    CVaultTable* table = list.GetTable();
    db->EnableMessages(FALSE);
    list.refuse = true;
    EXPECT_EQ(list.Refresh(), DAL_NO_MEMORY);
    EXPECT_EQ(list.NarrowBy(CompanyIs("Alpha")), DAL_NO_MEMORY);
    EXPECT_EQ(CDalObject::s_lastStatus, DAL_NO_MEMORY);
    EXPECT_EQ(list.GetTable(), table);
    EXPECT_EQ(list.GetCountNow(), 5);
    list.refuse = false;
    EXPECT_EQ(list.Refresh(), 0);
}

}  // namespace

// A page of a list held open follows another process's add, edit and delete
// once a poll told it the selection changed: the window keeps its place and
// shows the records there now, also when its first record went away.
TEST_F(ListTest, AHeldPageFollowsAnotherProcessesChangesAfterAPoll) {
    CDalTableList list(db.get(), KIND_CONTACT, FALSE, FALSE, 4, 0, 100);
    list.GetSortOrder().Add(FLD_CONTACT_COMPANY, 1);
    ASSERT_EQ(list.Refresh(), 0);
    ASSERT_TRUE(list.SetAutoRefresh(TRUE));
    CDalCursor* cursor = list.GetMainCursor();
    auto page = [&] {
        std::string out;
        for (int i = 0; i < list.GetCountNow(); ++i) out += (i == 0 ? "" : ",") + Company((*cursor)[i]);
        return out;
    };
    ASSERT_EQ(page(), "Alpha,Bravo,Charlie,Delta");
    Ear ear;
    list.AddCursorListener(&ear, 1);

    auto other = Child();
    const std::string bingo = other->Send("add Bingo");
    ASSERT_EQ(bingo.size(), 12u) << bingo;
    struct Step {
        std::string command, page;
    };
    const Step steps[] = {
        {"", "Alpha,Bingo,Bravo,Charlie"},
        {"edit " + std::string(ids[1].GetText()) + " Zulu", "Alpha,Bingo,Charlie,Delta"},
        {"remove " + bingo, "Alpha,Charlie,Delta,Echo"},
        {"remove " + std::string(ids[0].GetText()), "Charlie,Delta,Echo,Zulu"},
        {"edit " + std::string(ids[3].GetText()) + " Dora", "Charlie,Dora,Echo,Zulu"},
    };
    for (const Step& step : steps) {
        if (!step.command.empty()) {
            ASSERT_EQ(other->Send(step.command), "0") << step.command;
        }
        ear.heard.clear();
        list.SetNeedsRefresh(0);
        for (int i = 0; i < 50 && page() != step.page; ++i) PollOnce();
        EXPECT_EQ(page(), step.page) << step.command;
        // The driver's count of the changed selection reached the cursor.
        EXPECT_EQ(list.NeedsRefresh(), 2) << step.command;
        EXPECT_FALSE(ear.heard.empty()) << step.command;
    }
    EXPECT_EQ(other->Send("close"), "0");
}
