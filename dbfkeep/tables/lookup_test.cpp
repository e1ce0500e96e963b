// The lookup base's windows, the table base's choice of lookup and its moves
// that keep an edit, and the id lookup, on real files.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tables/id_lookup.h"
#include "tables/lookup.h"
#include "tables/query_test_support.h"
#include "tables/table_base.h"
#include "testkit/temp_dir.h"

using namespace querytest;

namespace {

// A lookup over a fixed list of record numbers that fills its windows from
// their first snapshot's row: enough of a lookup to exercise the base.
class ListLookup : public CDbfLookup {
public:
    // A null log is allowed and makes Log() do nothing. IndexStandIn relies on this: it passes
    // null here and writes to its own list, so the base's "start" does not land after its "index
    // start".
    ListLookup(CDbfTable* table, std::vector<std::string>* log)
        : CDbfLookup(table, table->GetHandles().data), log_(log) {}
    // Empties the windows while this part of the object still exists; once this body has ended,
    // virtual calls from the base destructor no longer reach the overrides below.
    ~ListLookup() override { m_windows.clear(); }

    int Start(CDbfTable*, int size, int* count) override {
        Log("start");
        return StartWindow(size, count);
    }
    // Opens a window and fills it from row 0, so the status is that of the fill: a window of two
    // over an empty result starts with DAL_PARTIAL and a count of 0. The count is the number of
    // filled rows, not the size of the result.
    int StartWindow(int size, int* count) {
        int window = -1;
        if (int status = AddWindow(&window, size); status != 0) return status;
        int skip = 0;
        return MoveFirst(&skip, count, window);
    }
    // Replaces the fixed list with the records the table worked out itself, and writes them to the
    // log, so a test can check both that this path was taken and which records came with it.
    int StartFromRecords(CDbfTable*, std::vector<int32_t>& records, int size, int* count) override {
        Log("records " + Join(records));
        result = records;
        return StartWindow(size, count);
    }
    // Fills exactly like StartFromRecords; the log text alone tells a test which of the two the
    // table called.
    int StartFromRecordsGrowing(CDbfTable*, std::vector<int32_t>& records, int size, int* count) override {
        Log("growing records " + Join(records));
        result = records;
        return StartWindow(size, count);
    }
    // The subtree belongs to this call once it is passed in, so it is freed here. The result is
    // not narrowed: a test that refines a selection sees the same rows as before, and the log
    // shows that the refinement arrived.
    int Restrict(CDbfTable*, CDbfQueryNode* subtree) override {
        Log("restrict");
        CDbfCriteriaHolder::FreeTree(subtree);
        return 0;
    }
    // Stores the starting row in the window's first snapshot, where FillWindow and GetPosition
    // read it later. The skip is clamped to the rows of the result; with ten records, 12 becomes
    // 9.
    int MoveFirst(int* skip, int* fill, int window) override {
        CDbfLookupWindow* w = FindWindow(window);
        if (w == nullptr) return DAL_NO_RECORD;
        // The inner max matters for an empty result: size - 1 would be -1, and std::clamp is
        // undefined when its upper bound is below its lower one. With it the range is 0 to 0.
        const int first = std::clamp(skip != nullptr ? *skip : 0, 0, std::max(static_cast<int>(result.size()) - 1, 0));
        if (auto* row = dynamic_cast<CDbfRowSnapshot*>(w->first)) row->m_nRow = first;
        return Fill(first, fill, window);
    }
    // Ignores the requested rows and reloads the whole window from the row MoveFirst stored. That
    // row is not clamped again, so if the result has since shrunk to or below it, the window ends
    // up with a fill of 0.
    int FillWindow(int, int, int* fill, int window) override {
        CDbfLookupWindow* w = FindWindow(window);
        if (w == nullptr) return DAL_NO_RECORD;
        auto* row = dynamic_cast<CDbfRowSnapshot*>(w->first);
        return Fill(row != nullptr ? row->m_nRow : 0, fill, window);
    }
    int MoveLast(int*, int*, int) override { return DAL_NOT_SUPPORTED; }
    int MoveNext(int*, int*, int) override { return DAL_NOT_SUPPORTED; }
    int MovePrevious(int*, int*, int) override { return DAL_NOT_SUPPORTED; }
    int MoveToId(const char*, int*, int) override { return DAL_NOT_SUPPORTED; }
    int MoveToRecordNumber(int32_t, int*, int) override { return DAL_NOT_SUPPORTED; }
    int MoveToSnapshot(CDbfSnapshot*, int*, int) override { return DAL_NOT_SUPPORTED; }
    int SetAutoRefresh(int on) override {
        m_nAutoRefresh = on;
        return 0;
    }
    int SetWindowAutoRefresh(int on, int window) override { return SetWindowAutoRefreshFlag(on, window); }
    int GetCount(int* count, int) override {
        *count = static_cast<int>(result.size());
        return 0;
    }
    // Positions are 1-based while m_nRow counts from 0, so a window that starts at the first
    // record answers 1.
    int GetPosition(int* position, int window, int) override {
        CDbfLookupWindow* w = FindWindow(window);
        if (w == nullptr) return DAL_NO_RECORD;
        *position = dynamic_cast<CDbfRowSnapshot*>(w->first)->m_nRow + 1;
        return 0;
    }
    int OnRecordAdded(CDbfCursor*) override { return 0; }
    int OnRecordRemoved(CDbfCursor*) override { return 0; }
    int OnRecordChanged(CDbfCursor*) override { return 0; }
    int ExcludeRecord(CDbfSnapshot*) override { return DAL_NOT_SUPPORTED; }
    // The snapshot is entered in m_snapshots before it is handed out, so the lookup knows it as
    // one of its own; ReleaseSnapshot refuses a snapshot the lookup does not keep.
    int NewSnapshot(CDbfSnapshot** snapshot) override {
        auto* made = new CDbfRowSnapshot(this);
        m_snapshots.Add(made);
        *snapshot = made;
        return 0;
    }
    int SetSnapshotAt(int, CDbfSnapshot*, int) override { return DAL_NOT_SUPPORTED; }
    int NextSnapshot(CDbfSnapshot*, CDbfSnapshot*) override { return DAL_NOT_SUPPORTED; }
    int PreviousSnapshot(CDbfSnapshot*, CDbfSnapshot*) override { return DAL_NOT_SUPPORTED; }

    std::vector<int32_t> result;
    int declineStart = 0;

private:
    // Loads result[first], result[first + 1] and so on into rows 0, 1 and on, until the records or
    // the rows run out. The caller must have checked that the window exists, since FindWindow's
    // answer is used here without a test.
    int Fill(int first, int* fill, int window) {
        CDbfLookupWindow* w = FindWindow(window);
        // Reset first and raised after each loaded row, so a return in the middle leaves the fill
        // at the rows that really hold a record of this pass.
        w->fill = 0;
        int row = 0;
        for (size_t i = static_cast<size_t>(first); i < result.size(); ++i, ++row) {
            CDbfCursor* cursor = nullptr;
            int status = GetWindowEntry(row, &cursor, window);
            // With the fill at 0 the rows of a fixed window lie past it, so DAL_NO_CURRENT_RECORD
            // is the normal answer here and still comes with a usable cursor. Another status, such
            // as DAL_NO_RECORD for a row the window does not have, ends the loop.
            if (status != 0 && status != DAL_NO_CURRENT_RECORD) break;
            if ((status = GoToRecord(cursor, result[i], 0, 1)) != 0) return status;
            w->fill = row + 1;
        }
        if (fill != nullptr) *fill = w->fill;
        // Partial means that a fixed window has rows left over: three rows over {4, 5} give a fill
        // of 2 and DAL_PARTIAL. A growing window adds rows as it needs them, so spare ones at its
        // end do not count as missing records.
        return !w->growing && w->fill < static_cast<int>(w->rows.size()) ? DAL_PARTIAL : 0;
    }
    static std::string Join(const std::vector<int32_t>& v) {
        std::string s;
        for (int32_t x : v) s += (s.empty() ? "" : ",") + std::to_string(x);
        return s;
    }
    void Log(const std::string& s) {
        if (log_ != nullptr) log_->push_back(s);
    }
    std::vector<std::string>* log_;
};

// An index lookup stand-in: settles the table's criteria as the real one
// would, then starts (or declines with 8 when asked to).
class IndexStandIn : public ListLookup {
public:
    using ListLookup::ListLookup;
    // When it declines, it first settles the leaves and the tree of the table's own criteria,
    // because the table goes on with those criteria after DAL_CANCELLED and can then start a query
    // lookup from the records already found.
    int Start(CDbfTable* table, int size, int* count) override {
        log->push_back("index start");
        if (declineStart) {
            CDbfTableHandles handles;
            CDbfSchema* schema = nullptr;
            CDbfCriteriaHolder* criteria = nullptr;
            CVaultSortOrder* order = nullptr;
            table->GetLookupParts(&handles, &schema, &criteria, &order);
            (void)ResolveLeaves(*criteria, *order, handles, *schema, 0, 1);
            ResolveTree(*criteria);
            return DAL_CANCELLED;
        }
        return ListLookup::Start(table, size, count);
    }
    // Separate from the base's log_, which stays null. Start writes through it without a check, so
    // it has to be set before the lookup is started, as NewLookup does.
    std::vector<std::string>* log = nullptr;
};

class TestTable : public PlainTable {
public:
    using PlainTable::PlainTable;
    // Copies `records` and `declineIndex` into the lookup as it is made, so both must be set
    // before a selection. Later changes to them do not reach the running lookup; a test changes
    // List()->result for that.
    CDbfLookup* NewLookup(int kind) override {
        if (kind == TABLE_LOOKUP_QUERY) {
            auto* lookup = new ListLookup(this, &log);
            lookup->result = records;
            return lookup;
        }
        if (kind == TABLE_LOOKUP_INDEX) {
            auto* lookup = new IndexStandIn(this, nullptr);
            lookup->log = &log;
            lookup->declineStart = declineIndex;
            lookup->result = records;
            return lookup;
        }
        log.push_back("id");
        return PlainTable::NewLookup(kind);
    }
    ListLookup* List() { return dynamic_cast<ListLookup*>(GetLookup()); }
    // Counts the notice and then passes it on, so the table still reacts as it would without the
    // counter.
    int NotifyLookup() override {
        ++notified;
        return CDbfTable::NotifyLookup();
    }
    int notified = 0;

    std::vector<std::string> log;
    std::vector<int32_t> records;
    int declineIndex = 0;
};

class LookupTest : public testkit::TempDirTest {
protected:
    // Ten contacts in records 1 to 10. Odd records are SMITH and even ones JONES; 1 to 5 are in
    // PARIS and 6 to 10 in LYON. The expected record lists of the tests follow from this, which is
    // why the record number of each add is asserted.
    void SetUp() override {
        db = std::make_unique<QueryDatabase>(dir.path().string());
        ASSERT_TRUE(db->Create());
        for (int i = 0; i < 10; ++i) {
            Contact c;
            c.id = "ID00000000" + std::to_string(10 + i);
            c.name = i % 2 == 0 ? "SMITH" : "JONES";
            c.city = i < 5 ? "PARIS" : "LYON";
            c.priority = std::to_string(i % 4);
            ASSERT_EQ(AddContact(*db, c), i + 1);
        }
        table = std::make_unique<TestTable>(*db);
        for (int32_t r = 1; r <= 10; ++r) table->records.push_back(r);
    }
    // Reads the filled rows through the table, with -1 for a row that gives no cursor. A negative
    // fill, the answer for a window that does not exist, runs no loop and yields an empty list.
    std::vector<int32_t> WindowRecords(int window) {
        std::vector<int32_t> out;
        for (int row = 0; row < table->GetWindowFill(window); ++row) {
            CDbfCursor* cursor = nullptr;
            (void)table->OpenCursorInWindow(row, &cursor, window);
            out.push_back(cursor != nullptr ? cursor->GetRecordNumber() : -1);
        }
        return out;
    }

    // Declared before the table so that it is destroyed after it: members go in reverse order, and
    // the table was built on this database.
    std::unique_ptr<QueryDatabase> db;
    std::unique_ptr<TestTable> table;
};

}  // namespace

TEST_F(LookupTest, WindowNumbersStayWithTheirWindows) {
    int fill = -1, count = -1;
    EXPECT_EQ(table->SetWindowSize(3, &fill, -1), 0);  // window -1: only the size new windows get
    EXPECT_EQ(table->GetDefaultWindowSize(), 3);
    EXPECT_EQ(table->GetWindowFill(0), -1);  // no lookup yet
    ASSERT_EQ(table->StartQueryLookup(&count), 0);
    // The count is the fill of the first window, three rows out of ten records.
    EXPECT_EQ(count, 3);
    int w = -1;
    EXPECT_EQ(table->OpenWindow(&w, 2, &fill), 0);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(fill, 2);
    EXPECT_EQ(table->OpenWindow(&w, 0, &fill), 0);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(table->GetWindowSize(2), 0);  // a window of size 0 has no rows
    EXPECT_EQ(table->GetWindowFill(2), 0);

    // A middle window's number stays free, and every access to it is refused.
    EXPECT_EQ(table->CloseWindow(1), 0);
    CDbfLookup* lookup = table->GetLookup();
    EXPECT_EQ(table->GetWindowFill(1), DAL_NO_RECORD);
    EXPECT_EQ(table->GetWindowSize(1), DAL_NO_RECORD);
    int skip = 0;
    EXPECT_EQ(table->MoveFirst(&skip, &fill, 1), DAL_NO_RECORD);
    EXPECT_EQ(lookup->SetWindowPosition(4, 1), DAL_NO_RECORD);
    EXPECT_EQ(lookup->GetWindowOffset(1), DAL_NO_RECORD);
    EXPECT_EQ(lookup->SetRefreshPending(1, 1), DAL_NO_RECORD);
    EXPECT_EQ(lookup->SetWindowFill(1, 1), DAL_NO_RECORD);
    EXPECT_EQ(table->CloseWindow(1), DAL_NO_RECORD);
    EXPECT_EQ(table->CloseWindow(7), DAL_NO_RECORD);
    EXPECT_EQ(table->CloseWindow(-1), DAL_NO_RECORD);
    EXPECT_EQ(table->GetWindowFill(0), 3);
    // Slots 0, 1 and 2 exist and slot 1 is empty, but the new window takes number 3. A caller
    // still holding the old number 1 therefore gets a refusal and not someone else's window.
    EXPECT_EQ(table->OpenWindow(&w, 1, &fill), 0);
    EXPECT_EQ(w, 3);
    // Removing the last window trims the list, so its number comes again.
    EXPECT_EQ(table->CloseWindow(3), 0);
    EXPECT_EQ(table->OpenWindow(&w, 1, &fill), 0);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(table->CloseWindow(3), 0);
    // With window 3 gone, closing window 2 leaves two empty slots at the end, 1 and 2. Both are
    // trimmed, so one slot remains and the next window is number 1 again.
    EXPECT_EQ(table->CloseWindow(2), 0);
    EXPECT_EQ(lookup->GetWindowSlotCount(), 1);
    EXPECT_EQ(table->OpenWindow(&w, 1, &fill), 0);
    EXPECT_EQ(w, 1);
    // The first slot is never trimmed.
    EXPECT_EQ(table->CloseWindow(1), 0);
    EXPECT_EQ(table->CloseWindow(0), 0);
    EXPECT_EQ(table->OpenWindow(&w, 1, &fill), 0);
    EXPECT_EQ(w, 1);
    // The database hears of each successful close, in order. The three refused ones, 1 a second
    // time, 7 and -1, leave no entry.
    EXPECT_EQ(db->droppedWindows, (std::vector<int>{1, 3, 3, 2, 1, 0}));
}

TEST_F(LookupTest, RowsFillsAndRowMoves) {
    int fill = -1, count = -1;
    (void)table->SetWindowSize(3, nullptr, -1);
    ASSERT_EQ(table->StartQueryLookup(&count), 0);
    CDbfLookup* lookup = table->GetLookup();
    ListLookup* list = table->List();
    EXPECT_EQ(WindowRecords(0), (std::vector<int32_t>{1, 2, 3}));

    // Rows at or past the fill.
    list->result = {4, 5};
    EXPECT_EQ(table->RefillWindow(&fill, 0), DAL_PARTIAL);
    EXPECT_EQ(fill, 2);
    CDbfCursor* cursor = nullptr;
    // Row 2 exists in a window of three but lies past the fill of 2, so the cursor is handed out
    // together with the status. Row 3 does not exist at all, hence the different answer below.
    EXPECT_EQ(lookup->GetWindowEntry(2, &cursor, 0), DAL_NO_CURRENT_RECORD);
    EXPECT_NE(cursor, nullptr);
    EXPECT_EQ(lookup->GetWindowEntry(3, &cursor, 0), DAL_NO_RECORD);
    EXPECT_EQ(lookup->GetWindowEntry(-1, &cursor, 0), DAL_NO_RECORD);

    // Growing and shrinking a fixed window.
    list->result = table->records;
    EXPECT_EQ(table->SetWindowSize(5, &fill, 0), 0);
    EXPECT_EQ(fill, 5);
    EXPECT_EQ(WindowRecords(0), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(table->SetWindowSize(2, &fill, 0), 0);
    EXPECT_EQ(fill, 2);
    EXPECT_EQ(table->GetWindowSize(0), 2);

    // A growing window adds five rows whenever the row past its end is asked for.
    int g = -1;
    // The ten records run out before row 10 is asked for, so the window stops at ten rows. Asking
    // for row 10 afterwards is what takes it to fifteen.
    EXPECT_EQ(table->OpenWindow(&g, -1, &fill), 0);
    EXPECT_EQ(fill, 10);
    EXPECT_EQ(table->GetWindowSize(g), 10);
    EXPECT_EQ(lookup->IsWindowGrowing(g), 1);
    EXPECT_EQ(lookup->GetWindowEntry(10, &cursor, g), 0);
    EXPECT_EQ(table->GetWindowSize(g), 15);
    // Cut to one record so that a reload would show: the growing window keeps reporting 10 because
    // it is not refilled, while the fixed window 0 drops to 1.
    list->result = {7};
    EXPECT_EQ(table->SetWindowSize(-1, &fill, g), 0);  // already growing: only the fill is reported
    EXPECT_EQ(fill, 10);
    // A negative size on a fixed window reloads it from the first record.
    EXPECT_EQ(lookup->SetWindowSize(-1, &fill, 0), 0);
    EXPECT_EQ(fill, 1);
    EXPECT_EQ(WindowRecords(0), (std::vector<int32_t>{7}));

    // Moving rows inside the filled rows.
    list->result = {1, 2, 3};
    int w = -1;
    ASSERT_EQ(table->OpenWindow(&w, 3, &fill), 0);
    EXPECT_EQ(lookup->MoveWindowEntry(0, 3, w), 0);  // to the fill: the last filled row
    EXPECT_EQ(WindowRecords(w), (std::vector<int32_t>{2, 3, 1}));
    EXPECT_EQ(lookup->MoveWindowEntry(2, 0, w), 0);
    EXPECT_EQ(WindowRecords(w), (std::vector<int32_t>{1, 2, 3}));
    // The target is counted in the order before the move: record 1 goes in front of the row that
    // was number 2, record 3, and so ends in row 1.
    EXPECT_EQ(lookup->MoveWindowEntry(0, 2, w), 0);
    EXPECT_EQ(WindowRecords(w), (std::vector<int32_t>{2, 1, 3}));
    // The row to move must lie below the fill, here 3, while the target may be equal to it but not
    // greater.
    EXPECT_EQ(lookup->MoveWindowEntry(3, 0, w), DAL_NO_RECORD);
    EXPECT_EQ(lookup->MoveWindowEntry(0, 4, w), DAL_NO_RECORD);
    // Record 9 is not in the window and is passed over, so 3 and 2 take the first rows and the
    // fill becomes 2. Record 1 is not lost: its row sits behind the fill and shows again once the
    // fill is raised to 3.
    EXPECT_EQ(lookup->ReorderWindow({3, 9, 2}, w), 0);
    EXPECT_EQ(table->GetWindowFill(w), 2);
    EXPECT_EQ(WindowRecords(w), (std::vector<int32_t>{3, 2}));
    (void)lookup->SetWindowFill(3, w);
    EXPECT_EQ(WindowRecords(w), (std::vector<int32_t>{3, 2, 1}));
    EXPECT_EQ(lookup->ResizeWindowBy(-1, &fill, w), 0);
    EXPECT_EQ(fill, 2);
    EXPECT_EQ(table->GetWindowSize(w), 2);
}

TEST_F(LookupTest, SelectChoosesTheLookup) {
    auto leaf = [](int32_t field, int code, const char* text, uint32_t flags = 0) {
        CVaultValue v;
        v.SetString(text);
        return new CVaultCondition(field, code, flags, v);
    };
    // One selection and its outcome: `expected` is the last line of the log, because a declined
    // index start writes a line of its own before the query lookup's, and `flags` is the lookup
    // kind left active.
    struct Case {
        const char* name;
        std::function<void(CVaultQuery&)> build;
        int prefersQuery;
        int declineIndex;
        const char* expected;
        int flags;
    } cases[] = {
        {"no sort order", [&](CVaultQuery& q) { q.m_criteria &= leaf(F_NAME, COND_EQUAL, "SMITH"); }, 0, 0, "start",
         TABLE_LOOKUP_QUERY},
        {"sort without an index",
         [&](CVaultQuery& q) {
             q.m_sortOrder.Add(F_NOTE, VAULT_SORT_ASCENDING);
             q.m_criteria &= leaf(F_NOTE, COND_EQUAL, "x");
         },
         0, 0, "start", TABLE_LOOKUP_QUERY},
        {"only the private-record tag", [&](CVaultQuery& q) { q.m_sortOrder.Add(FLD_OWNER, VAULT_SORT_ASCENDING); }, 0,
         0, "start", TABLE_LOOKUP_QUERY},
        {"directions mixed",
         [&](CVaultQuery& q) {
             q.m_sortOrder.Add(F_CITY, VAULT_SORT_ASCENDING);
             q.m_sortOrder.Add(F_COMPANY, VAULT_SORT_DESCENDING);
         },
         0, 0, "start", TABLE_LOOKUP_QUERY},
        {"conjunction on the sort field",
         [&](CVaultQuery& q) {
             // One leaf of the conjunction is on the sort field, which is enough for the index
             // lookup; the leaf on the name does not stand in the way.
             q.m_sortOrder.Add(F_CITY, VAULT_SORT_ASCENDING);
             q.m_criteria &= leaf(F_CITY, COND_EQUAL, "PARIS");
             q.m_criteria &= leaf(F_NAME, COND_EQUAL, "SMITH");
         },
         0, 0, "index start", TABLE_LOOKUP_INDEX},
        {"conjunction without the sort field",
         [&](CVaultQuery& q) {
             q.m_sortOrder.Add(F_CITY, VAULT_SORT_ASCENDING);
             q.m_criteria &= leaf(F_NAME, COND_EQUAL, "SMITH");
             q.m_criteria &= leaf(F_PRIORITY, COND_EQUAL, "2");
         },
         0, 0, "start", TABLE_LOOKUP_QUERY},
        {"negated sort field counts as absent",
         [&](CVaultQuery& q) {
             q.m_sortOrder.Add(F_CITY, VAULT_SORT_ASCENDING);
             q.m_criteria &= leaf(F_CITY, COND_EQUAL, "PARIS", COND_NEGATED);
         },
         0, 0, "start", TABLE_LOOKUP_QUERY},
        {"disjunction",
         [&](CVaultQuery& q) {
             // Neither side of the OR is on the city, yet the index lookup is chosen. The demand
             // for a leaf on the sort field applies to the conjunction above and not to this tree.
             q.m_sortOrder.Add(F_CITY, VAULT_SORT_ASCENDING);
             q.m_criteria &= leaf(F_NAME, COND_EQUAL, "SMITH");
             q.m_criteria |= leaf(F_PRIORITY, COND_EQUAL, "2");
         },
         0, 0, "index start", TABLE_LOOKUP_INDEX},
        {"no criteria, sorted", [&](CVaultQuery& q) { q.m_sortOrder.Add(F_CITY, VAULT_SORT_ASCENDING); }, 0, 0,
         "index start", TABLE_LOOKUP_INDEX},
        {"table prefers the query lookup",
         [&](CVaultQuery& q) {
             q.m_sortOrder.Add(F_CITY, VAULT_SORT_ASCENDING);
             q.m_criteria &= leaf(F_CITY, COND_EQUAL, "PARIS");
         },
         1, 0, "start", TABLE_LOOKUP_QUERY},
        {"index declines",
         [&](CVaultQuery& q) {
             q.m_sortOrder.Add(F_CITY, VAULT_SORT_ASCENDING);
             q.m_criteria &= leaf(F_CITY, COND_EQUAL, "LYON");
             q.m_criteria &= leaf(F_NAME, COND_EQUAL, "SMITH");
         },
         0, 1, "records 7,9", TABLE_LOOKUP_QUERY},
    };
    (void)table->SetWindowSize(4, nullptr, -1);
    // The reset is needed in each round: a selection on an active lookup refines it, so without
    // the reset the later cases would log "restrict" and choose nothing.
    for (const Case& c : cases) {
        (void)table->Reset();
        table->log.clear();
        table->prefersQuery = c.prefersQuery;
        table->declineIndex = c.declineIndex;
        CVaultQuery query;
        c.build(query);
        int count = -1;
        (void)table->Select(&query, &count);
        // Has to be an ASSERT, since calling back() on an empty log is undefined.
        ASSERT_FALSE(table->log.empty()) << c.name;
        EXPECT_EQ(table->log.back(), c.expected) << c.name;
        EXPECT_EQ(table->GetFlags() & TABLE_LOOKUP_ACTIVE, c.flags) << c.name;
    }

    // No query: an id lookup, even with a sort order stored before.
    (void)table->Reset();
    table->log.clear();
    int count = -1;
    EXPECT_EQ(table->Select(nullptr, &count), DAL_ABSENT);
    EXPECT_EQ(table->log, (std::vector<std::string>{"id"}));
    EXPECT_EQ(table->GetFlags(), TABLE_LOOKUP_ID);
    EXPECT_NE(dynamic_cast<CDbfIdLookup*>(table->GetLookup()), nullptr);

    // A new id lookup that replaces a list lookup does not inherit its
    // unfiltered mark: it collects what is added.
    (void)table->Reset();
    CVaultIdArray ids;
    CVaultId known;
    known.SetKey("ID0000000010");
    ids.Add(known);
    (void)table->SelectIds(CVaultSortOrder(), ids, &count);
    EXPECT_EQ(table->GetFlags(), TABLE_LOOKUP_QUERY | TABLE_LOOKUP_UNFILTERED);
    (void)table->Select(nullptr, &count);
    EXPECT_EQ(table->GetFlags(), TABLE_LOOKUP_ID);
    Contact added;
    added.id = "ADDED0000001";
    // Added with the table list, through which the tables in it hear of a new record; the contacts
    // of SetUp are added without one.
    ASSERT_GT(AddContact(*db, added, &db->list()), 0);
    EXPECT_EQ(dynamic_cast<CDbfIdLookup*>(table->GetLookup())->GetCursorCount(), 1);

    // A selection on an active lookup refines it and keeps the sort order.
    (void)table->Reset();
    CVaultQuery first;
    first.m_sortOrder.Add(F_NOTE, VAULT_SORT_ASCENDING);
    (void)table->Select(&first, &count);
    CVaultQuery second;
    second.m_sortOrder.Add(F_CITY, VAULT_SORT_ASCENDING);
    second.m_criteria &= leaf(F_NAME, COND_EQUAL, "SMITH");
    table->log.clear();
    EXPECT_EQ(table->Select(&second, &count), 0);
    EXPECT_EQ(table->log, (std::vector<std::string>{"restrict"}));
    EXPECT_EQ(count, 4);
    ASSERT_EQ(table->GetSortOrder().GetSize(), 1);
    EXPECT_EQ(table->GetSortOrder()[0].m_nFieldId, F_NOTE);

    // Without a lookup the forwarding operations answer -496.
    (void)table->Reset();
    // Preset to values no call would leave by chance, so the checks show that a refused call still
    // writes its outputs: the skip goes back to 0 and the window number to -1.
    int fill = 7, window = 7;
    EXPECT_EQ(table->MoveFirst(&count, &fill, 0), DAL_NO_LOOKUP);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(table->OpenWindow(&window, 3, &fill), DAL_NO_LOOKUP);
    EXPECT_EQ(window, -1);
    EXPECT_EQ(table->GetWindowSize(0), -1);
    EXPECT_EQ(table->MoveToFraction(0.5f, 0.5f, &fill, 0), DAL_NO_LOOKUP);
    // Not everything is refused without a lookup: setting a size succeeds, and the two questions
    // below simply answer 0.
    EXPECT_EQ(table->SetWindowSize(5, &fill, 0), 0);
    EXPECT_EQ(table->GetLookupAutoRefresh(), 0);
    EXPECT_EQ(table->AskLookupSkip(3, 0), 0);
}

TEST_F(LookupTest, MoveToFraction) {
    int count = -1, out = -1;
    (void)table->SetWindowSize(2, nullptr, -1);
    table->records.clear();
    ASSERT_EQ(table->StartQueryLookup(&count), DAL_PARTIAL);
    EXPECT_EQ(table->MoveToFraction(0.0f, 0.5f, &out, 0), DAL_PARTIAL);  // empty: 2 with 0
    EXPECT_EQ(out, 0);
    (void)table->Reset();
    table->records = {1, 2, 3, 4};
    ASSERT_EQ(table->StartQueryLookup(&count), 0);
    // Two rows over four records are full from any starting row up to 2, so the 2 that comes back
    // counts rows and is not a position.
    EXPECT_EQ(table->MoveToFraction(0.25f, 0.25f, &out, 0), 0);
    EXPECT_EQ(out, 2);  // the window's fill
}

namespace {

// The length is given without the terminating zero, which is why BlobText builds its string from
// the buffer's length.
CVaultValue BlobValue(const char* text) {
    CVaultValue v;
    v.SetBuffer(text, static_cast<int>(std::strlen(text)), VAL_LARGE_BINARY);
    return v;
}

std::string BlobText(CDbfCursor& cursor) {
    CVaultValue v;
    cursor.GetFieldValue(F_BLOB, v);
    const CBedrockBuffer& b = v.GetBufferRef();
    return std::string(reinterpret_cast<const char*>(b.GetData()), b.GetLength());
}

}  // namespace

// An edit must follow its record when a refill moves that record to another row: state, unsaved
// large value and lock go together.
TEST_F(LookupTest, RefillKeepsAnEditWithItsLargeValues) {
    int count = -1, fill = -1, skip = 0;
    (void)table->SetWindowSize(3, nullptr, -1);
    table->records = {1, 2, 3};
    ASSERT_EQ(table->StartQueryLookup(&count), 0);
    CDbfCursor* edited = nullptr;
    ASSERT_EQ(table->OpenCursorInWindow(0, &edited, 0), 0);
    ASSERT_EQ(edited->Edit(), 0);
    ASSERT_EQ(edited->SetFieldValue(F_BLOB, BlobValue("written in the edit")), 0);
    EXPECT_EQ(CDbfRecordLocks::HoldCount(db->locks(), DBF_TABLE_CONTACT, 1), 1);

    // The same record now shows one row further down.
    table->List()->result = {9, 1, 2};
    EXPECT_EQ(table->MoveFirst(&skip, &fill, 0), 0);
    EXPECT_EQ(WindowRecords(0), (std::vector<int32_t>{9, 1, 2}));
    CDbfCursor* row0 = nullptr;
    CDbfCursor* row1 = nullptr;
    (void)table->OpenCursorInWindow(0, &row0, 0);
    (void)table->OpenCursorInWindow(1, &row1, 0);
    EXPECT_EQ(row0->GetState() & CURSOR_STATE_EDITING, 0u);
    ASSERT_NE(row1->GetState() & CURSOR_STATE_EDITING, 0u);
    EXPECT_EQ(BlobText(*row1), "written in the edit");
    // Still exactly one hold: the lock went along with the edit and was neither taken a second
    // time nor dropped. Ending the edit below brings it to 0.
    EXPECT_EQ(CDbfRecordLocks::HoldCount(db->locks(), DBF_TABLE_CONTACT, 1), 1);
    ASSERT_EQ(row1->EndEdit(1), 0);
    EXPECT_EQ(CDbfRecordLocks::HoldCount(db->locks(), DBF_TABLE_CONTACT, 1), 0);
    // A cursor of its own, so the value is read back from the file and not from the cursor that
    // wrote it.
    auto reader = db->NewCursor();
    ASSERT_EQ(reader->GoToRecord(1, 0), 0);
    EXPECT_EQ(BlobText(*reader), "written in the edit");

    // A refill that leaves the record where it is keeps the edit as it is.
    table->List()->result = {9, 1, 2};
    ASSERT_EQ(row1->Edit(), 0);
    ASSERT_EQ(row1->SetFieldValue(F_BLOB, BlobValue("second edit")), 0);
    EXPECT_EQ(table->RefillWindow(&fill, 0), 0);
    (void)table->OpenCursorInWindow(1, &row1, 0);
    EXPECT_EQ(BlobText(*row1), "second edit");
    ASSERT_EQ(row1->EndEdit(1), 0);
    ASSERT_EQ(reader->GoToRecord(1, 0), 0);
    EXPECT_EQ(BlobText(*reader), "second edit");
}

// The counterpart of the test above: if the edited record is no longer in the window, the edit
// ends and takes its lock and its unsaved value with it.
TEST_F(LookupTest, RefillDropsAnEditWhoseRecordLeftTheWindow) {
    int count = -1, fill = -1, skip = 0;
    (void)table->SetWindowSize(3, nullptr, -1);
    table->records = {1, 2, 3};
    ASSERT_EQ(table->StartQueryLookup(&count), 0);
    for (bool appendAfter : {false, true}) {
        table->List()->result = {1, 2, 3};
        (void)table->RefillWindow(&fill, 0);
        CDbfCursor* edited = nullptr;
        ASSERT_EQ(table->OpenCursorInWindow(0, &edited, 0), 0);
        ASSERT_EQ(edited->Edit(), 0);
        ASSERT_EQ(edited->SetFieldValue(F_BLOB, BlobValue("never saved")), 0);
        // Kept now because the value's number is needed after the edit is gone, to show that the
        // store no longer has it.
        const LONG pending = edited->GetPendingBlob(F_BLOB);
        ASSERT_GT(pending, 0);
        EXPECT_EQ(CDbfRecordLocks::HoldCount(db->locks(), DBF_TABLE_CONTACT, 1), 1);
        // The two ways for the record to leave: {7, 8, 9} reloads all three rows with other
        // records, while {2, 3} leaves the last row without one, and an edit must not survive
        // there either.
        table->List()->result = appendAfter ? std::vector<int32_t>{2, 3} : std::vector<int32_t>{7, 8, 9};
        (void)table->MoveFirst(&skip, &fill, 0);
        // Dropped: its record is unlocked, its new value gone, nothing edits.
        EXPECT_EQ(CDbfRecordLocks::HoldCount(db->locks(), DBF_TABLE_CONTACT, 1), 0);
        CBedrockBuffer buffer;
        EXPECT_FALSE(db->store().Read(pending, buffer));
        // The failed read was expected; its error is cleared so that it does not stay in the store
        // for the steps that follow.
        db->store().ClearError();
        // Runs to the window's size and not its fill, so the unfilled row after {2, 3} is checked
        // as well.
        for (int row = 0; row < table->GetWindowSize(0); ++row) {
            CDbfCursor* cursor = nullptr;
            (void)table->GetLookup()->GetWindowEntry(row, &cursor, 0);
            ASSERT_NE(cursor, nullptr);
            EXPECT_EQ(cursor->GetState() & (CURSOR_STATE_EDITING | CURSOR_STATE_APPENDING), 0u) << row;
        }
        auto reader = db->NewCursor();
        ASSERT_EQ(reader->GoToRecord(1, 0), 0);
        EXPECT_EQ(BlobText(*reader), "");
        // Another user may now edit the record.
        auto other = db->NewCursor();
        ASSERT_EQ(other->GoToRecord(1, 0), 0);
        ASSERT_EQ(other->Edit(), 0);
        // Ends the edit so that the next round can lock record 1 again.
        ASSERT_EQ(other->EndEdit(0), 0);
    }
}

// ------------------------------------------------------------------ the id lookup

TEST_F(LookupTest, IdLookupCollectsAddedRecordsInJoiningOrder) {
    // Free slots that new records reuse, so that the joining order is not
    // the order of record numbers.
    auto free = [&](int32_t r) {
        auto cursor = db->NewCursor();
        ASSERT_EQ(cursor->GoToRecord(r, 0), 0);
        ASSERT_EQ(cursor->Delete(), 0);
    };
    // The first new contact takes slot 9 and, after slot 3 is freed in the loop, the second takes
    // 3. The result must therefore read 9, 3 and not 3, 9.
    free(9);
    // A local that the fixture's table outlives, so the test detaches it from the table at its
    // end.
    LoggingOwner owner;
    (void)table->SetOwner(&owner);
    int count = -1, fill = -1, w = -1;
    (void)table->SetWindowSize(5, nullptr, -1);
    ASSERT_EQ(table->Select(nullptr, &count), DAL_ABSENT);
    EXPECT_EQ(count, 0);
    auto* lookup = dynamic_cast<CDbfIdLookup*>(table->GetLookup());
    ASSERT_NE(lookup, nullptr);
    int total = -1;
    EXPECT_EQ(table->GetCount(&total, 0), 0);
    EXPECT_EQ(total, 0);
    int position = -1;
    EXPECT_EQ(table->GetPosition(&position, 0, 0), DAL_ABSENT);
    EXPECT_EQ(table->OpenWindow(&w, -1, &fill), DAL_ABSENT);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(table->OpenWindow(&w, 2, &fill), DAL_ABSENT);
    EXPECT_EQ(w, 2);
    (void)table->SetAutoRefresh(1);
    owner.calls.clear();

    std::vector<int32_t> joined;
    for (int i = 0; i < 7; ++i) {
        if (i == 1) free(3);
        Contact c;
        c.id = "NEW0000000" + std::to_string(10 + i);
        const int32_t r = AddContact(*db, c, &db->list());
        ASSERT_GT(r, 0);
        joined.push_back(r);
    }
    EXPECT_EQ(joined[0], 9);
    EXPECT_EQ(joined[1], 3);
    ASSERT_EQ(lookup->GetCursorCount(), 7);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(lookup->CursorAt(i)->GetRecordNumber(), joined[static_cast<size_t>(i)]);
    EXPECT_EQ(table->GetWindowFill(0), 5);  // full at five
    EXPECT_EQ(table->GetWindowFill(1), 7);  // grows with the result
    EXPECT_EQ(table->GetWindowFill(2), 2);
    // The owner heard of each row as it appeared, and of the count.
    EXPECT_EQ(std::count(owner.calls.begin(), owner.calls.end(), "add 0 1 0"), 1);
    EXPECT_EQ(std::count(owner.calls.begin(), owner.calls.end(), "add 4 5 0"), 1);
    EXPECT_EQ(std::count(owner.calls.begin(), owner.calls.end(), "add 6 7 1"), 1);
    EXPECT_EQ(std::count(owner.calls.begin(), owner.calls.end(), "add 2 3 2"), 0);
    EXPECT_EQ(owner.calls.back(), "count 7 1");

    // Paging a window of five over seven records.
    int rows = 2;
    // Seven records and five rows: after two steps the window covers entries 2 to 6, just up to
    // the end, so this move is still complete.
    EXPECT_EQ(table->MoveNext(&rows, &fill, 0), 0);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(fill, 5);
    EXPECT_EQ(table->GetPosition(&position, 0, 0), 0);
    EXPECT_EQ(position, 3);  // 1-based
    rows = 0;
    EXPECT_EQ(table->MoveNext(&rows, &fill, 0), DAL_PARTIAL);  // the window reaches the end
    EXPECT_EQ(WindowRecords(0), (std::vector<int32_t>(joined.begin() + 2, joined.end())));
    // The offset is read and written: it goes in as 0 and comes back as 5, so it has to be set to
    // 0 again before each of the next moves.
    int offset = 0;
    EXPECT_EQ(table->MoveToRecordNumber(joined[1], &offset, 0), 0);
    EXPECT_EQ(offset, 5);
    EXPECT_EQ(WindowRecords(0), (std::vector<int32_t>(joined.begin() + 1, joined.begin() + 6)));
    offset = 0;
    // This is the fifth record to join; three remain from there on, too few for five rows.
    EXPECT_EQ(table->MoveToId("NEW000000014", &offset, 0), DAL_PARTIAL);
    EXPECT_EQ(WindowRecords(0), (std::vector<int32_t>(joined.begin() + 4, joined.end())));
    offset = 0;
    EXPECT_EQ(table->MoveToId("ID0000000011", &offset, 0), DAL_NO_RECORD);  // exists, not joined
    offset = 0;
    EXPECT_EQ(table->MoveToId("NOSUCHID0000", &offset, 0), DAL_NO_MATCH);
    int back = 1;
    // One step back from the end: 7 - 5 - 1 = 1, so the window starts at entry 1.
    EXPECT_EQ(table->MoveLast(&back, &fill, 0), 0);
    EXPECT_EQ(WindowRecords(0), (std::vector<int32_t>(joined.begin() + 1, joined.begin() + 6)));
    EXPECT_EQ(back, 1);

    // Snapshots are rows of the result.
    CVaultSnapshot* a = nullptr;
    CVaultSnapshot* b = nullptr;
    ASSERT_EQ(table->NewSnapshot(&a), 0);
    ASSERT_EQ(table->NewSnapshot(&b), 0);
    ASSERT_EQ(table->SetSnapshotAt(0, a, 1), 0);
    ASSERT_EQ(table->NextSnapshot(a, b), 0);
    auto* sa = dynamic_cast<CDbfSnapshot*>(a);
    auto* sb = dynamic_cast<CDbfSnapshot*>(b);
    EXPECT_EQ(sa->GetRecordNumber(), joined[0]);
    EXPECT_EQ(sb->GetRecordNumber(), joined[1]);
    // Order follows the rows of the result: record 9 joined before record 3, so its snapshot
    // compares as smaller.
    EXPECT_EQ(sa->Compare(*sb), -1);
    char id[CVaultId::LENGTH + 1];
    // Twelve characters and the terminating zero, which is also why the array has LENGTH + 1
    // places.
    EXPECT_EQ(sb->GetId(id), 13);
    EXPECT_STREQ(id, "NEW000000011");
    // There is nothing before the first entry, and the target keeps its old place: the move to `b`
    // below still lands on the second record.
    EXPECT_EQ(table->PreviousSnapshot(a, b), DAL_PARTIAL);
    EXPECT_EQ(sa->GetLookupSerial(), lookup->GetSerial());
    offset = 0;
    EXPECT_EQ(table->MoveToEntry(b, &offset, 2), 0);
    EXPECT_EQ(WindowRecords(2), (std::vector<int32_t>{joined[1], joined[2]}));

    // Removing a record before a window shifts it; the owner hears the count.
    auto deleter = db->NewCursor(&db->list());
    // Window 0 started at the second entry and keeps its rows while its start moves up by one;
    // window 1 started at the deleted record and loses its first row.
    ASSERT_EQ(deleter->GoToRecord(joined[0], 0), 0);
    ASSERT_EQ(deleter->Delete(), 0);
    EXPECT_EQ(lookup->GetCursorCount(), 6);
    EXPECT_EQ(WindowRecords(0), (std::vector<int32_t>(joined.begin() + 1, joined.begin() + 6)));
    EXPECT_EQ(WindowRecords(1), (std::vector<int32_t>(joined.begin() + 1, joined.end())));
    EXPECT_EQ(sb->Compare(*sb), 0);
    EXPECT_EQ(owner.calls.back(), "count 6 1");

    // The id lookup keeps window numbers too.
    EXPECT_EQ(table->CloseWindow(1), 0);
    EXPECT_EQ(table->GetWindowFill(1), DAL_NO_RECORD);
    EXPECT_EQ(table->GetWindowFill(2), 2);
    EXPECT_EQ(table->OpenWindow(&w, 1, &fill), 0);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(table->ReleaseSnapshot(a), 0);
    // A snapshot the lookup does not keep is refused.
    CDbfRowSnapshot foreign(nullptr);
    EXPECT_EQ(table->ReleaseSnapshot(&foreign), DAL_NO_RECORD);
    EXPECT_EQ(table->ReleaseSnapshot(nullptr), DAL_NO_RECORD);
    (void)table->SetOwner(nullptr);
}

TEST_F(LookupTest, TableListOrderAndNotices) {
    CDbfTableList& list = db->list();
    TestTable second(*db);
    EXPECT_EQ(list.GetAt(0), &second);  // a new table goes to the head
    EXPECT_EQ(list.GetAt(1), table.get());
    EXPECT_EQ(second.SetNotifyPosition(1), 0);
    EXPECT_EQ(list.GetAt(1), &second);
    EXPECT_EQ(second.SetNotifyPosition(2), 0);  // out of the list: hears nothing
    EXPECT_FALSE(list.Contains(&second));
    TestTable third(*db);
    // `second` is out of the list by now, so this call and the next change nothing and still
    // answer 0.
    EXPECT_EQ(list.MoveTableAfter(&second, &second), 0);
    EXPECT_EQ(list.MoveTableAfter(&third, &second), 0);  // `other` not in the list: nothing changes
    EXPECT_EQ(list.GetAt(0), &third);
    EXPECT_EQ(list.MoveTableAfter(&third, table.get()), 0);
    EXPECT_EQ(list.GetAt(1), &third);
    EXPECT_EQ(list.GetCount(), 2);

    // Only a table whose id lookup is current collects an added record.
    int count = 0;
    (void)table->Select(nullptr, &count);
    (void)second.Select(nullptr, &count);
    Contact c;
    c.id = "LISTED000001";
    ASSERT_GT(AddContact(*db, c, &list), 0);
    EXPECT_EQ(dynamic_cast<CDbfIdLookup*>(table->GetLookup())->GetCursorCount(), 1);
    EXPECT_EQ(dynamic_cast<CDbfIdLookup*>(second.GetLookup())->GetCursorCount(), 0);

    // A moved index change counter reaches every table of the list, once.
    EXPECT_EQ(list.NotifyTables(db->handles().index, 0), 0);
    EXPECT_EQ(table->notified + third.notified, 0);
    EXPECT_EQ(list.NotifyTables(db->handles().index, 1), 0);
    EXPECT_EQ(table->notified, 1);
    EXPECT_EQ(third.notified, 1);
    EXPECT_EQ(list.GetChangeCounter(), db->index().change_counter());
    EXPECT_EQ(list.NotifyTables(db->handles().index, 1), 0);
    EXPECT_EQ(table->notified, 1);
}

// In the id lookup the cursors belong to the lookup and not to the rows, so `edited` stays valid
// after the window moves on, but the edit must not stay open on a record that is no longer shown.
TEST_F(LookupTest, IdLookupWindowMoveDropsAnEditThatLeftIt) {
    int count = 0, fill = 0;
    (void)table->SetWindowSize(1, nullptr, -1);
    (void)table->Select(nullptr, &count);
    for (int i = 0; i < 2; ++i) {
        Contact c;
        c.id = "EDIT00000" + std::to_string(100 + i);
        ASSERT_GT(AddContact(*db, c, &db->list()), 0);
    }
    int skip = 0;
    ASSERT_EQ(table->MoveFirst(&skip, &fill, 0), 0);
    CDbfCursor* edited = nullptr;
    ASSERT_EQ(table->OpenCursorInWindow(0, &edited, 0), 0);
    const int32_t record = edited->GetRecordNumber();
    ASSERT_EQ(edited->Edit(), 0);
    ASSERT_EQ(edited->SetFieldValue(F_BLOB, BlobValue("dropped")), 0);
    const LONG pending = edited->GetPendingBlob(F_BLOB);
    int rows = 1;
    ASSERT_EQ(table->MoveNext(&rows, &fill, 0), 0);
    // The cursor stays the lookup's, but its edit ended with its lock and value.
    EXPECT_EQ(edited->GetState() & CURSOR_STATE_EDITING, 0u);
    EXPECT_EQ(CDbfRecordLocks::HoldCount(db->locks(), DBF_TABLE_CONTACT, record), 0);
    CBedrockBuffer buffer;
    EXPECT_FALSE(db->store().Read(pending, buffer));
    db->store().ClearError();
}

TEST_F(LookupTest, IdLookupWindowsUseTheSharedWindowState) {
    int count = 0, fill = 0;
    (void)table->SetWindowSize(2, nullptr, -1);
    (void)table->Select(nullptr, &count);
    for (int i = 0; i < 3; ++i) {
        Contact c;
        c.id = "SHARED0000" + std::to_string(10 + i);
        ASSERT_GT(AddContact(*db, c, &db->list()), 0);
    }
    CDbfLookup* lookup = table->GetLookup();
    ASSERT_NE(dynamic_cast<CDbfIdLookup*>(lookup), nullptr);
    EXPECT_EQ(table->GetWindowFill(0), 2);
    EXPECT_EQ(lookup->IsWindowGrowing(0), 0);
    // The window is a range without rows of its own: a reorder moves nothing,
    // and a fill the range cannot hold is refused rather than clamped.
    EXPECT_EQ(lookup->ReorderWindow({3, 2}, 0), 0);
    EXPECT_EQ(table->GetWindowFill(0), 2);
    // The refusal is silent: the call answers 0 and the fill stays at 2, so a caller has to read
    // the fill to learn what happened.
    EXPECT_EQ(lookup->SetWindowFill(3, 0), 0);
    EXPECT_EQ(table->GetWindowFill(0), 2);
    EXPECT_EQ(lookup->SetWindowFill(1, 0), 0);
    EXPECT_EQ(table->GetWindowFill(0), 1);
    // A negative size makes the window grow with the result.
    EXPECT_EQ(table->SetWindowSize(-1, &fill, 0), 0);
    EXPECT_EQ(fill, 3);
    EXPECT_EQ(lookup->IsWindowGrowing(0), 1);
    // A growing window of the id lookup reports -1 as its size, unlike the list lookup above,
    // which reports the rows it has at the moment.
    EXPECT_EQ(table->GetWindowSize(0), -1);
    EXPECT_EQ(lookup->SetWindowSize(2, &fill, 0), 0);
    EXPECT_EQ(lookup->IsWindowGrowing(0), 0);
    EXPECT_EQ(fill, 2);
    // Position, offset and flags live in the window's slot.
    EXPECT_EQ(lookup->SetWindowPosition(4, 0), 0);
    EXPECT_EQ(lookup->AddWindowPosition(2, 0), 0);
    EXPECT_EQ(lookup->GetWindowPosition(0), 6);
    EXPECT_EQ(lookup->SetWindowOffset(3, 0), 0);
    EXPECT_EQ(lookup->AddWindowOffset(-1, 0), 0);
    EXPECT_EQ(lookup->GetWindowOffset(0), 2);
    EXPECT_EQ(lookup->SetRefreshPending(1, 0), 0);
    EXPECT_EQ(lookup->GetRefreshPending(0), 1);
    EXPECT_EQ(lookup->SetWindowAutoRefreshFlag(1, 0), 0);
    EXPECT_EQ(lookup->GetWindowAutoRefresh(0), 1);
    EXPECT_EQ(lookup->GetWindowPosition(5), DAL_NO_RECORD);
    EXPECT_EQ(lookup->IsWindowGrowing(5), DAL_NO_RECORD);
}
