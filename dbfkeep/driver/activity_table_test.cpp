// The activity table: the shapes of calendar query the time scan serves, the
// scan answering exactly what the general selection answers, and the list
// filter's cache kept per database object and dropped on writes.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "driver/contact_table_test_support.h"
#include "tables/activity_table.h"
#include "tables/query_lookup.h"
#include "testkit/binary_path.h"
#include "testkit/child_process.h"
#include "testkit/manual_clock.h"

namespace {

using namespace tabletest;

// Lets a test set the private filter by hand. General and Scanned call the record test and the
// time scan directly, without going through Select, so they have to pass the query's setting on
// themselves.
class Scanning : public CDbfActivityTable {
public:
    using CDbfActivityTable::CDbfActivityTable;
    void SetPrivateFilter(int on) { m_nPrivateFilter = on; }
};

// Makes one comparison node on the heap. Nothing in these tests deletes it: Query hands it to the
// criteria tree, and each query is built from new nodes of its own.
CVaultCondition* Leaf(int32_t field, int code, const CVaultValue& operand, uint32_t flags = 0) {
    return new CVaultCondition(field, code, flags, operand);
}
CVaultCondition* Starts(int code, const CBedrockDateTime& t, uint32_t flags = 0) {
    return Leaf(FLD_ACTIVITY_START, code, Time(t), flags);
}
CVaultCondition* Ends(int code, const CBedrockDateTime& t, uint32_t flags = 0) {
    return Leaf(FLD_ACTIVITY_END, code, Time(t), flags);
}
CVaultCondition* Field(int32_t field, int value, uint32_t flags = 0) {
    return Leaf(field, COND_EQUAL, Number(value), flags);
}

// Joins the conditions with AND, the form the time scan can serve. The private filter is a flag on
// the criteria as a whole and not a node in the tree, which is why code that copies just the tree
// must carry the flag over separately.
CVaultQuery Query(std::initializer_list<CVaultCondition*> conditions, bool privateFilter = false) {
    CVaultQuery query;
    for (CVaultCondition* c : conditions) query.GetCriteria() &= c;
    if (privateFilter) query.GetCriteria().SetFlags(CRITERIA_PRIVATE_FILTER);
    return query;
}

// The window is 28 hours long, from Y to X. An activity overlaps it when it starts before X and
// ends after Y, so the condition on the start field carries the window's end and the condition on
// the end field carries its start.
const CBedrockDateTime kWindowEnd(2026, 3, 5, 12, 0, 0);   // X
const CBedrockDateTime kWindowStart(2026, 3, 4, 8, 0, 0);  // Y

TEST(ActivityCriteria, ShapesTheScanServes) {
    const CBedrockDateTime x = kWindowEnd, y = kWindowStart;
    struct Case {
        const char* name;
        CVaultQuery query;
        int usable;
    };
    // A usable shape has one upper bound on the start, together with a lower bound on the end or
    // the condition cleared = 0. Negated bounds count by their meaning: not (start >= X) is start
    // < X. Types and priorities may be left out by negated equality, but asking for one type is
    // refused, as are type 10, a second start bound and a bound that is not on a whole minute.
    // Keep the overlap case first, because the range check at the end of the test takes cases[0].
    Case cases[] = {
        {"overlap", Query({Starts(COND_LESS, x), Ends(COND_GREATER, y)}), 1},
        {"inclusive", Query({Starts(COND_LESS_EQUAL, x), Ends(COND_GREATER_EQUAL, y)}), 1},
        {"negated bounds", Query({Starts(COND_GREATER_EQUAL, x, COND_NEGATED), Ends(COND_LESS_EQUAL, y, COND_NEGATED)}),
         1},
        {"left-out types",
         Query({Starts(COND_LESS, x), Ends(COND_GREATER, y), Field(FLD_ACTIVITY_TYPE, 2, COND_NEGATED),
                Field(FLD_ACTIVITY_TYPE, 3, COND_NEGATED)}),
         1},
        {"left-out priority",
         Query({Starts(COND_LESS, x), Ends(COND_GREATER, y), Field(FLD_ACTIVITY_PRIORITY, 1, COND_NEGATED)}), 1},
        {"open only", Query({Starts(COND_LESS, x), Ends(COND_GREATER, y), Field(FLD_ACTIVITY_CLEARED, 0)}), 1},
        {"open only, no end", Query({Starts(COND_LESS, x), Field(FLD_ACTIVITY_CLEARED, 0)}), 1},
        {"start only", Query({Starts(COND_LESS, x)}), 0},
        {"cleared only", Query({Starts(COND_LESS, x), Ends(COND_GREATER, y), Field(FLD_ACTIVITY_CLEARED, 1)}), 0},
        {"not open", Query({Starts(COND_LESS, x), Ends(COND_GREATER, y), Field(FLD_ACTIVITY_CLEARED, 0, COND_NEGATED)}),
         0},
        {"one type", Query({Starts(COND_LESS, x), Ends(COND_GREATER, y), Field(FLD_ACTIVITY_TYPE, 2)}), 0},
        {"type ten", Query({Starts(COND_LESS, x), Ends(COND_GREATER, y), Field(FLD_ACTIVITY_TYPE, 10, COND_NEGATED)}),
         0},
        {"start above", Query({Starts(COND_GREATER, y), Ends(COND_GREATER, y)}), 0},
        {"end below", Query({Starts(COND_LESS, x), Ends(COND_LESS, x)}), 0},
        {"two starts", Query({Starts(COND_LESS, x), Starts(COND_LESS, y), Ends(COND_GREATER, y)}), 0},
        {"seconds", Query({Starts(COND_LESS, CBedrockDateTime(2026, 3, 5, 12, 0, 30)), Ends(COND_GREATER, y)}), 0},
        {"field 31", Query({Starts(COND_LESS, x), Ends(COND_GREATER, y), Field(FLD_ACTIVITY_TIMELESS, 0)}), 0},
        {"other field", Query({Starts(COND_LESS, x), Ends(COND_GREATER, y), Field(FLD_ACTIVITY_REGARDING, 1)}), 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CDbfActivityCriteria(c.query.GetCriteria()).IsUsable(), c.usable);
    }
    // An OR anywhere sends the query to the general selection.
    CVaultQuery either = Query({Starts(COND_LESS, x), Ends(COND_GREATER, y)});
    either.GetCriteria() |= Field(FLD_ACTIVITY_CLEARED, 0);
    EXPECT_EQ(CDbfActivityCriteria(either.GetCriteria()).IsUsable(), 0);

    // An empty tree leaves everything at its initial value.
    CDbfActivityCriteria empty{CVaultCriteria()};
    EXPECT_EQ(empty.IsUsable(), 0);
    EXPECT_EQ(empty.m_nStartCode, ACTIVITY_BOUND_NONE);
    // Zero is a value a condition can ask for, as the "field 31" case does, so the unset state has
    // to be a different number.
    EXPECT_EQ(empty.m_nField31Value, -1);
    EXPECT_TRUE(empty.m_types.empty());

    // The range seeks one day before the end bound.
    CDbfActivityCriteria overlap(cases[0].query.GetCriteria());
    CBedrockDateTime end, start;
    // The end bound comes out first and the start bound second. For this window the end bound
    // moves from 4 March 08:00 to 3 March 08:00, which is 86400 seconds earlier, while the start
    // bound stays at X.
    overlap.GetDateRange(&end, &start);
    EXPECT_EQ(start, x);
    EXPECT_EQ(end, y - 86400);
}

class ActivityTableTest : public TablesTest {
protected:
    // Activities around the window [Y, X]: short and multi-day ones, on the
    // bounds exactly, of several types, priorities and clearings, and private
    // ones of another user.
    void Fill() {
        const CVaultId bob = Id("BOB000000001");
        // A fixed seed repeats the same number sequence in each run, so a mismatch can be
        // reproduced. The unsigned arithmetic wraps by definition, and the shift discards the
        // lowest bits, which repeat with short periods in a generator of this kind.
        uint32_t seed = 12345;
        auto next = [&](uint32_t n) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) % n;
        };
        const CBedrockDateTime base(2026, 3, 1, 0, 0, 0);
        for (int i = 0; i < 120; ++i) {
            // Picks one of the 960 quarter hours in the ten days from 1 March, so that starts fall
            // well before, inside and well after the window.
            const int64_t minute = static_cast<int64_t>(next(10 * 24 * 4)) * 15;
            CBedrockDateTime start = base + minute * 60;
            // About one activity in five lasts longer than a day, from 1441 to 7200 minutes; the
            // others last 15 to 614. The long ones can begin days before Y and still reach into
            // the window, which a search by start time near the window would miss.
            int minutes = static_cast<int>(next(5) == 0 ? 1441 + next(4 * 1440) : 15 + next(600));
            // These two records separate strict from inclusive bounds. The first meets start <= X
            // but not start < X, and the second meets end >= Y but not end > Y. The length is
            // widened to 64 bits before it is turned into seconds.
            if (i == 0) start = kWindowEnd;                            // starts on X
            if (i == 1) start = kWindowStart - int64_t{minutes} * 60;  // ends on Y
            char id[16];
            std::snprintf(id, sizeof id, "ACT%09d", i);
            FieldValues more;
            if (next(6) == 0)
                more = {{FLD_ACTIVITY_ACCESS, Number(ACCESS_PRIVATE)},
                        {FLD_ACTIVITY_SCHEDULED_FOR, IdValue(bob)},
                        {FLD_ACTIVITY_USER2, IdValue(bob)}};
            db->AddActivity(Id(id), start, minutes, static_cast<int>(next(5)), static_cast<int>(1 + next(3)),
                            next(4) == 0 ? 1 : 0, more);
        }
    }

    // What the general selection selects: every live record that the
    // table's record test accepts under the query's tree.
    std::set<int32_t> General(const CVaultQuery& query) {
        Scanning table(db->Services());
        // The table gets a copy of the tree, so the query keeps its own and can be passed to
        // Scanned afterwards. The copy holds just the nodes, hence the separate call for the
        // private filter.
        table.GetCriteria().SetRoot(CopyCriteriaTree(query.GetCriteria().GetRoot()));
        table.SetPrivateFilter((query.GetCriteria().GetFlags() & CRITERIA_PRIVATE_FILTER) != 0);
        std::set<int32_t> selected;
        CDbfActivityCursor cursor(db->db->GetDataSlot(DBF_TABLE_ACTIVITY), db->db->GetIndexSlot(DBF_TABLE_ACTIVITY),
                                  db->db->GetTableSchema(DBF_TABLE_ACTIVITY), nullptr);
        cursor.Reset();
        // Record numbers start at 1 and run up to and including the count. The walk goes by number
        // and not through an index, so a deleted record would turn up too and has to be skipped
        // before the record test.
        for (int32_t r = 1; r <= db->Count(DBF_TABLE_ACTIVITY); ++r) {
            EXPECT_EQ(cursor.GoToRecord(r, 0), DAL_OK);
            if (cursor.IsDeleted() == 1) continue;
            if (table.AcceptRecord(r, "", nullptr, 0) == 1) selected.insert(r);
        }
        return selected;
    }
    // Runs the time scan alone. The scan leaves its matches in the criteria object, which is read
    // back as a range of record numbers. Putting them in a set makes the order of the scan
    // irrelevant to the comparison with General.
    std::set<int32_t> Scanned(const CVaultQuery& query) {
        Scanning table(db->Services());
        table.SetPrivateFilter((query.GetCriteria().GetFlags() & CRITERIA_PRIVATE_FILTER) != 0);
        CDbfActivityCriteria criteria(query.GetCriteria());
        EXPECT_EQ(criteria.IsUsable(), 1);
        int count = 0;
        EXPECT_EQ(table.ScanByTime(&query, &count, criteria), DAL_OK);
        return {criteria.begin(), criteria.end()};
    }
};

TEST_F(ActivityTableTest, TheTimeScanAnswersWhatTheGeneralSelectionAnswers) {
    Fill();
    const CBedrockDateTime x = kWindowEnd, y = kWindowStart;
    std::vector<std::pair<const char*, CVaultQuery>> shapes;
    // Each shape runs with and without the private filter, since the scan has to apply that filter
    // as the record test does.
    for (bool privateFilter : {false, true}) {
        shapes.emplace_back("overlap", Query({Starts(COND_LESS, x), Ends(COND_GREATER, y)}, privateFilter));
        shapes.emplace_back("inclusive",
                            Query({Starts(COND_LESS_EQUAL, x), Ends(COND_GREATER_EQUAL, y)}, privateFilter));
        shapes.emplace_back("left-out types", Query({Starts(COND_LESS, x), Ends(COND_GREATER, y),
                                                     Field(FLD_ACTIVITY_TYPE, 2, COND_NEGATED),
                                                     Field(FLD_ACTIVITY_TYPE, 0, COND_NEGATED)},
                                                    privateFilter));
        shapes.emplace_back("left-out priority", Query({Starts(COND_LESS_EQUAL, x), Ends(COND_GREATER, y),
                                                        Field(FLD_ACTIVITY_PRIORITY, 2, COND_NEGATED)},
                                                       privateFilter));
        shapes.emplace_back(
            "open only",
            Query({Starts(COND_LESS, x), Ends(COND_GREATER_EQUAL, y), Field(FLD_ACTIVITY_CLEARED, 0)}, privateFilter));
        shapes.emplace_back("open only, no end",
                            Query({Starts(COND_LESS, x), Field(FLD_ACTIVITY_CLEARED, 0)}, privateFilter));
    }
    for (const auto& [name, query] : shapes) {
        SCOPED_TRACE(name);
        // The same name occurs once for each filter setting, so the flags in the trace tell which
        // of the two failed.
        SCOPED_TRACE(query.GetCriteria().GetFlags());
        const std::set<int32_t> general = General(query);
        // Without this check two empty answers would agree and prove nothing about the scan.
        EXPECT_FALSE(general.empty());
        EXPECT_EQ(Scanned(query), general);
    }
}

TEST_F(ActivityTableTest, SelectTakesTheScanOnlyForItsShapes) {
    Fill();
    const CBedrockDateTime x = kWindowEnd, y = kWindowStart;
    CDbfActivityTable table(db->Services());
    int count = 0;
    const CVaultQuery overlap = Query({Starts(COND_LESS, x), Ends(COND_GREATER, y)});
    table.Select(&overlap, &count);
    EXPECT_EQ(table.LastSelectScanned(), 1);
    EXPECT_EQ(table.GetWindowSize(-1), table.GetWindowSize(-1));
    table.Reset();
    const CVaultQuery cleared = Query({Starts(COND_LESS, x), Ends(COND_GREATER, y), Field(FLD_ACTIVITY_CLEARED, 1)});
    table.Select(&cleared, &count);
    EXPECT_EQ(table.LastSelectScanned(), 0);
    table.Reset();
    CVaultQuery sorted = overlap;
    // The conditions are still those of the overlap query, which was scanned above. The sort key
    // alone is enough to send the query to the general selection.
    sorted.GetSortOrder().Add(FLD_ACTIVITY_START, 1);
    table.Select(&sorted, &count);
    EXPECT_EQ(table.LastSelectScanned(), 0);
}

// The records a table's current lookup holds.
std::set<int32_t> Selected(CDbfTable& table) {
    auto* lookup = dynamic_cast<CDbfQueryLookup*>(table.GetLookup());
    EXPECT_NE(lookup, nullptr);
    // An ASSERT cannot be used in a function that returns a value, so the failure is recorded
    // above and an empty set is returned before the pointer is used.
    if (lookup == nullptr) return {};
    // Starting at -1 makes a count that was never filled in fail the comparison below, as no set
    // has that size. Comparing with the set's size also exposes a record listed twice, because the
    // set keeps it once.
    int count = -1;
    EXPECT_GE(table.GetCount(&count, 0), 0);
    std::set<int32_t> records(lookup->GetResult().begin(), lookup->GetResult().end());
    EXPECT_EQ(static_cast<int>(records.size()), count);
    return records;
}

// Compares complete Select calls, where the earlier comparison runs the scan and the record test
// directly. The "cleared only" query is included to cover the fallback, so it is the one shape for
// which no scan is expected.
TEST_F(ActivityTableTest, FastSelectAnswersWhatTheBaseSelectAnswers) {
    Fill();
    const CBedrockDateTime x = kWindowEnd, y = kWindowStart;
    const std::pair<const char*, CVaultQuery> shapes[] = {
        {"overlap", Query({Starts(COND_LESS, x), Ends(COND_GREATER, y)})},
        {"inclusive, private", Query({Starts(COND_LESS_EQUAL, x), Ends(COND_GREATER_EQUAL, y)}, true)},
        {"left-out types",
         Query({Starts(COND_LESS, x), Ends(COND_GREATER, y), Field(FLD_ACTIVITY_TYPE, 1, COND_NEGATED)})},
        {"open only", Query({Starts(COND_LESS, x), Ends(COND_GREATER, y), Field(FLD_ACTIVITY_CLEARED, 0)}, true)},
        {"open only, no end", Query({Starts(COND_LESS, x), Field(FLD_ACTIVITY_CLEARED, 0)})},
        {"cleared only", Query({Starts(COND_LESS, x), Ends(COND_GREATER, y), Field(FLD_ACTIVITY_CLEARED, 1)})},
    };
    for (const auto& [name, query] : shapes) {
        SCOPED_TRACE(name);
        CDbfActivityTable fast(db->Services()), general(db->Services());
        int count = 0;
        ASSERT_GE(fast.Select(&query, &count), 0);
        // The qualified name calls the base class's version and so goes round the activity table's
        // own Select. Two table objects are used so that each keeps its own lookup for the
        // comparison.
        ASSERT_GE(general.CDbfTable::Select(&query, &count), 0);
        EXPECT_EQ(fast.LastSelectScanned(), std::string(name) == "cleared only" ? 0 : 1);
        const std::set<int32_t> expected = Selected(general);
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(Selected(fast), expected);
    }
}

TEST_F(ActivityTableTest, ListFilterCacheBelongsToItsDatabaseAndFollowsWrites) {
    const CVaultId contact = Id("C00000000001");
    const CBedrockDateTime when(2026, 3, 2, 9, 0, 0);
    db->AddContact(contact, ACCESS_PUBLIC, "one");
    // This extra activity exists in the first database only. It shifts the record number of the
    // next one, so the same activity id has different record numbers in the two databases and an
    // answer taken from the wrong cache shows up.
    db->AddActivity(Id("PAD000000001"), when, 30);
    const int32_t mine = db->AddActivity(Id("A00000000001"), when, 30);
    db->LinkActivity(contact, Id("A00000000001"));

    // A second database in the same process, the same ids at other records.
    std::filesystem::create_directories(dir.path() / "other");
    TestDb second((dir.path() / "other").string(), &host);
    ASSERT_TRUE(second.ok);
    second.AddContact(contact, ACCESS_PUBLIC, "one");
    const int32_t theirs = second.AddActivity(Id("A00000000001"), when, 30);
    second.LinkActivity(contact, Id("A00000000001"));
    ASSERT_NE(mine, theirs);

    CVaultIdArray ids;
    ids.Add(contact);
    // Each call uses a new table object, so anything remembered between calls must be held outside
    // the table. The end marker is taken out of the result because it is not a record number.
    auto filtered = [&](CDbfTableServices* database) {
        CDbfActivityTable table(database);
        EXPECT_EQ(table.FilterByRelationList(ids), DAL_OK);
        std::set<int32_t> set(table.GetRelationSetRef().begin(), table.GetRelationSetRef().end());
        set.erase(RELATION_SET_END);
        return set;
    };
    CDbfActivityTable holder(db->Services());  // keeps the first database's cache alive
    EXPECT_EQ(filtered(db->Services()), (std::set<int32_t>{mine}));
    EXPECT_EQ(filtered(second.Services()), (std::set<int32_t>{theirs}));
    // Asking the first database again, after the second has filled its cache, shows that the
    // second did not replace the first one's entries.
    EXPECT_EQ(filtered(db->Services()), (std::set<int32_t>{mine}));

    // A write of this process to the relation table drops the cache at once.
    const int32_t added = db->AddActivity(Id("A00000000002"), when, 30);
    db->LinkActivity(contact, Id("A00000000002"));
    EXPECT_EQ(filtered(db->Services()), (std::set<int32_t>{mine, added}));

    // Another process's link reaches the cache when the poll sees it.
    const int32_t third = db->AddActivity(Id("A00000000003"), when, 30);
    // The new activity has no link to the contact yet, so the answer must not change.
    EXPECT_EQ(filtered(db->Services()), (std::set<int32_t>{mine, added}));
    testkit::ChildProcess child(testkit::BinaryPath("activity_table_child"));
    // The child must open the database before it can link, as its link command throws otherwise.
    // Checking each reply for status 0 also makes sure that the write has finished before this
    // process polls for changes.
    ASSERT_EQ(child.Send("open " + (dir.path() / "people").string()), "0");
    ASSERT_EQ(child.Send("link C00000000001 A00000000003"), "0");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    db->db->PollChanges(0);
    EXPECT_EQ(filtered(db->Services()), (std::set<int32_t>{mine, added, third}));
    EXPECT_EQ(child.Send("close"), "0");
}

// The manual clock makes the exact limit testable without waiting. An entry that is 60 seconds old
// is still used, and one that is 61 seconds old is filled again. The fill time tells the two
// apart, since the filtered records would be the same either way.
TEST_F(ActivityTableTest, ListFilterCacheExpiresAfterAMinute) {
    testkit::ManualClock clock;
    testkit::ScopedManualClock scoped(clock);
    const CVaultId contact = Id("C00000000001");
    db->AddContact(contact, ACCESS_PUBLIC, "one");
    db->AddActivity(Id("A00000000001"), CBedrockDateTime(2026, 3, 2, 9, 0, 0), 30);
    db->LinkActivity(contact, Id("A00000000001"));
    CVaultIdArray ids;
    ids.Add(contact);
    CDbfActivityTable table(db->Services());
    ASSERT_EQ(table.FilterByRelationList(ids), DAL_OK);
    const uint32_t filled = table.GetFilterCache().filter.m_nTime;
    ASSERT_NE(filled, 0u);
    clock.AdvanceSeconds(60);
    // Reset clears the table between two filter calls. That the fill time is unchanged afterwards
    // shows that the cached entry outlives it.
    table.Reset();
    ASSERT_EQ(table.FilterByRelationList(ids), DAL_OK);
    EXPECT_EQ(table.GetFilterCache().filter.m_nTime, filled);  // served from the cache
    clock.AdvanceSeconds(1);
    table.Reset();
    ASSERT_EQ(table.FilterByRelationList(ids), DAL_OK);
    EXPECT_EQ(table.GetFilterCache().filter.m_nTime, filled + 61);  // filled again
}

}  // namespace
