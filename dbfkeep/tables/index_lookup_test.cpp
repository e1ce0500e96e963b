// The index lookup on real files: the key range built from the conditions on
// the sort field, the decline rule, windows moved at random against the
// sorted, filtered reference, counts and positions settled in budgeted steps,
// the quick count's limits, and record changes followed without a new scan.
// The tests whose steps run against the budget's timer do so under each system
// kind: kind 1 notices the timer at the step's timer polls (every 16 entries),
// kind 2 as soon as the timer thread has run it (a manual clock runs the timers
// due before its move returns).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "store/collation.h"
#include "store/progress_reporter.h"
#include "store/system_kind_test_support.h"
#include "tables/index_lookup.h"
#include "tables/index_lookup_test_support.h"
#include "tables/qlookup_test_support.h"
#include "testkit/binary_path.h"
#include "testkit/child_process.h"
#include "testkit/manual_clock.h"
#include "testkit/temp_dir.h"

using namespace ilookuptest;

namespace {

int TextCompare(const std::string& a, const std::string& b) { return CollationCompareTexts(a, b); }

class IndexLookupTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        db = std::make_unique<CacheDatabase>(dir.path().string());
        ASSERT_TRUE(db->Create());
        table = std::make_unique<IndexTable>(*db);
    }
    void TearDown() override {
        table.reset();
        db.reset();
    }

    int Select(const CVaultQuery& query, int windowSize, int* count) {
        (void)table->SetWindowSize(windowSize, nullptr, -1);
        return table->Select(&query, count);
    }

    // The records of the lookup's tag in scan order that the predicate keeps.
    std::vector<int32_t> Reference(const std::function<bool(int32_t)>& keep) {
        std::vector<int32_t> order = TagOrder(*db, table->Index()->GetTagName().c_str());
        if (table->Index()->GetDirection() < 0) std::reverse(order.begin(), order.end());
        std::vector<int32_t> kept;
        for (int32_t r : order)
            if (keep(r)) kept.push_back(r);
        return kept;
    }

    std::unique_ptr<CacheDatabase> db;
    std::unique_ptr<IndexTable> table;
};

// The database is made in SetUp and gone in TearDown: the kind is set before
// the first timer and put back after the last.
class IndexLookupKindTest : public IndexLookupTest, public ::testing::WithParamInterface<int> {
protected:
    kindtest::ScopedSystemKind kind{GetParam()};
};

// Where a window's records stand in the reference: the index of the first,
// or -1 when they are not a contiguous slice of it.
int SliceStart(const std::vector<int32_t>& reference, const std::vector<int32_t>& window) {
    if (window.empty()) return -1;
    auto it = std::find(reference.begin(), reference.end(), window[0]);
    if (it == reference.end()) return -1;
    const size_t start = static_cast<size_t>(it - reference.begin());
    if (start + window.size() > reference.size()) return -1;
    for (size_t i = 0; i < window.size(); ++i)
        if (reference[start + i] != window[i]) return -1;
    return static_cast<int>(start);
}

TEST_F(IndexLookupTest, ConditionsOnTheSortFieldNarrowTheRange) {
    const std::vector<Model> contacts = AddContacts(*db, 400, 7);
    std::map<int32_t, Model> byRecord;
    for (const Model& m : contacts) byRecord[m.record] = m;
    const std::string maximal = CollationMaximalKey();
    std::string smitg = "SMIT";
    smitg += static_cast<char>(CollationPredecessor('H'));
    const std::string n12 = std::string("N12") + std::string(17, ' ');
    struct Case {
        const char* name;
        int32_t field;
        int code;
        const char* value;
        std::string low, high;
        std::function<bool(const Model&)> keep;
    } cases[] = {
        {"no condition", 0, 0, "", "", maximal, [](const Model&) { return true; }},
        {"equality on a composite key: the bare value", F_CITY, COND_EQUAL, "Bern", "BERN", "BERN",
         [](const Model& m) { return m.city == "BERN"; }},
        {"equality on a single-part key: padded, high closed by the maximal key", F_NAME, COND_EQUAL, "N12", n12,
         n12 + maximal, [](const Model& m) { return m.name == "N12"; }},
        {"less-than: predecessor character and the maximal key", F_CITY, COND_LESS, "SMITH", "", smitg + maximal,
         [](const Model& m) { return TextCompare(m.city, "SMITH") < 0; }},
        {"less-or-equal", F_CITY, COND_LESS_EQUAL, "BERN", "", "BERN",
         [](const Model& m) { return TextCompare(m.city, "BERN") <= 0; }},
        {"less-or-equal on a single-part key keeps the equal keys", F_NAME, COND_LESS_EQUAL, "N12", "", "N12",
         [](const Model& m) { return TextCompare(m.name, "N12") <= 0; }},
        {"greater-than: the value followed by character 2", F_CITY, COND_GREATER, "BERN", "BERN\x02", maximal,
         [](const Model& m) { return TextCompare(m.city, "BERN") > 0; }},
        {"greater-than on a single-part key drops the equal keys", F_NAME, COND_GREATER, "N12", "N12\x02", maximal,
         [](const Model& m) { return TextCompare(m.name, "N12") > 0; }},
        {"greater-or-equal", F_CITY, COND_GREATER_EQUAL, "PARIS", "PARIS", maximal,
         [](const Model& m) { return TextCompare(m.city, "PARIS") >= 0; }},
        {"begins-with", F_CITY, COND_BEGINS_WITH, "BER", "BER", "BER" + maximal,
         [](const Model& m) { return m.city.rfind("BER", 0) == 0; }},
        {"begins-with on a single-part key", F_NAME, COND_BEGINS_WITH, "N12", "N12", "N12" + maximal,
         [](const Model& m) { return m.name.rfind("N12", 0) == 0; }},
    };
    for (const Case& c : cases) {
        (void)table->Reset();
        CVaultQuery query;
        query.m_sortOrder.Add(c.field != 0 ? c.field : F_CITY, VAULT_SORT_ASCENDING);
        if (c.field != 0) query.m_criteria &= Leaf(c.field, c.code, c.value);
        int count = -1;
        const int status = Select(query, 1000, &count);
        ASSERT_NE(table->Index(), nullptr) << c.name;
        EXPECT_TRUE(status == 0 || status == DAL_PARTIAL || status == DAL_ABSENT) << c.name << " " << status;
        EXPECT_EQ(table->Index()->GetStartSnapshot().m_key, c.low) << c.name;
        EXPECT_EQ(table->Index()->GetEndSnapshot().m_key, c.high) << c.name;
        EXPECT_EQ(table->Index()->GetStartSnapshot().m_nRecordNumber, 0) << c.name;
        EXPECT_EQ(table->Index()->GetEndSnapshot().m_nRecordNumber, INDEX_HIGH_RECORD) << c.name;
        const std::vector<int32_t> expected = Reference([&](int32_t r) { return c.keep(byRecord[r]); });
        EXPECT_EQ(WindowRecords(*table->GetLookup(), 0), expected) << c.name;
        // The whole result fitted: the count is final.
        int known = -1;
        EXPECT_EQ(table->GetCount(&known, 1), 0) << c.name;
        EXPECT_EQ(known, static_cast<int>(expected.size())) << c.name;
    }
}

TEST_F(IndexLookupTest, ALessThanWithoutCharactersLeavesTheHighBound) {
    AddContacts(*db, 20, 3);
    CVaultQuery query;
    query.m_sortOrder.Add(F_CITY, VAULT_SORT_ASCENDING);
    query.m_criteria &= Leaf(F_CITY, COND_LESS, "");
    int count = -1;
    Select(query, 50, &count);
    ASSERT_NE(table->Index(), nullptr);
    EXPECT_EQ(table->Index()->GetEndSnapshot().m_key, CollationMaximalKey());
}

TEST_F(IndexLookupTest, DeclinesForASmallExactSet) {
    // 600 records; priorities 1 (one record), 2 (five), 3 (thirty) and 4
    // (150) form exact sets through the priority tag.
    std::vector<int> sizes = {1, 5, 30, 150};
    int next = 1;
    for (int p = 0; p < 4; ++p)
        for (int i = 0; i < sizes[static_cast<size_t>(p)]; ++i) {
            Contact c;
            c.id = MakeId(next++);
            c.city = "OSLO";
            c.priority = std::to_string(p + 1);
            AddContact(*db, c);
        }
    while (next <= 600) {
        Contact c;
        c.id = MakeId(next++);
        c.city = "ROME";
        c.priority = "0";
        AddContact(*db, c);
    }
    // Priority 7 matches nothing: no set to decline for, the first move
    // finds the result empty.
    struct Case {
        const char* priority;
        int declines;
    } cases[] = {{"1", 1}, {"2", 1}, {"3", 0}, {"4", 0}, {"7", 0}};
    for (const Case& c : cases) {
        CVaultQuery query;
        query.m_sortOrder.Add(F_CITY, VAULT_SORT_ASCENDING);
        query.m_criteria &= Leaf(F_CITY, COND_GREATER_EQUAL, "A");
        query.m_criteria &= Leaf(F_PRIORITY, COND_EQUAL, c.priority);
        (void)table->Reset();
        table->Prepare(query);
        CDbfIndexLookup lookup(*table);
        int count = -1;
        const int status = lookup.Start(table.get(), 10, &count);
        if (c.declines)
            EXPECT_EQ(status, DAL_CANCELLED) << c.priority;
        else
            EXPECT_TRUE(status == 0 || status == DAL_PARTIAL || (status == DAL_ABSENT && c.priority[0] == '7'))
                << c.priority << " " << status;
    }
}

TEST_F(IndexLookupTest, RandomMovesShowSlicesOfTheReference) {
    const std::vector<Model> contacts = AddContacts(*db, 10000, 11);
    std::map<int32_t, Model> byRecord;
    for (const Model& m : contacts) byRecord[m.record] = m;
    for (int direction : {VAULT_SORT_ASCENDING, VAULT_SORT_DESCENDING}) {
        (void)table->Reset();
        CVaultQuery query;
        query.m_sortOrder.Add(F_CITY, direction);
        query.m_criteria &= Leaf(F_CITY, COND_GREATER_EQUAL, "BERN");
        query.m_criteria &= Leaf(F_PRIORITY, COND_EQUAL, "2");
        const int rows = 20;
        int count = -1;
        ASSERT_EQ(Select(query, rows, &count), 0);
        ASSERT_NE(table->Index(), nullptr);
        const std::vector<int32_t> reference = Reference([&](int32_t r) {
            const Model& m = byRecord[r];
            return TextCompare(m.city, "BERN") >= 0 && m.priority == "2";
        });
        const int n = static_cast<int>(reference.size());
        ASSERT_GT(n, 1000);
        std::mt19937 random(static_cast<unsigned>(direction) * 977u);
        int start = 0;
        for (int step = 0; step < 300; ++step) {
            const int kind = static_cast<int>(random() % 7);
            int k = static_cast<int>(random() % 60);
            int fill = 0;
            int status = 0;
            int expectedStart = start;
            int expectedFill = 0;
            switch (kind) {
                case 0:
                    k = static_cast<int>(random() % static_cast<unsigned>(n + 30));
                    status = table->MoveFirst(&k, &fill, 0);
                    expectedStart = std::min(k, n - 1);
                    break;
                case 1:
                    // The last window, moved back by k.
                    status = table->MoveLast(&k, &fill, 0);
                    expectedStart = std::max(n - rows - k, 0);
                    break;
                case 2:
                case 3:
                    k = std::max(k, 1);
                    status = table->MoveNext(&k, &fill, 0);
                    expectedStart = std::min(start + k, n - 1);
                    break;
                case 4:
                case 5:
                    k = std::max(k, 1);
                    status = table->MovePrevious(&k, &fill, 0);
                    expectedStart = std::max(start - k, 0);
                    break;
                default: {
                    const int target = static_cast<int>(random() % static_cast<unsigned>(n));
                    int wanted = 0;
                    status = table->MoveToRecordNumber(reference[static_cast<size_t>(target)], &wanted, 0);
                    expectedStart = target;
                    break;
                }
            }
            ASSERT_GE(status, 0) << "step " << step << " kind " << kind;
            const std::vector<int32_t> shown = WindowRecords(*table->GetLookup(), 0);
            const int at = SliceStart(reference, shown);
            ASSERT_EQ(at, expectedStart) << "step " << step << " kind " << kind << " k " << k;
            // A move past the end shows the last record alone.
            const bool pastEnd = (kind == 0 && k >= n) || ((kind == 2 || kind == 3) && start + k >= n);
            expectedFill = pastEnd ? 1 : std::min(rows, n - expectedStart);
            EXPECT_EQ(static_cast<int>(shown.size()), expectedFill) << "step " << step;
            start = at;
            if (step % 15 == 0) {
                int position = -1;
                ASSERT_EQ(table->GetPosition(&position, 0, 0), 0);
                EXPECT_EQ(position, start + 1) << "step " << step;
            }
        }
        int exact = -1;
        ASSERT_EQ(table->GetCount(&exact, 0), 0);
        EXPECT_EQ(exact, n);
    }
}

TEST_P(IndexLookupKindTest, CountsAndPositionsSettleInBudgetedSteps) {
    const std::vector<Model> contacts = AddContacts(*db, 1500, 5);
    std::map<int32_t, Model> byRecord;
    for (const Model& m : contacts) byRecord[m.record] = m;
    // The note has no index: every record of the range is read and tested.
    CVaultQuery query;
    query.m_sortOrder.Add(F_CITY, VAULT_SORT_ASCENDING);
    query.m_criteria &= Leaf(F_CITY, COND_GREATER_EQUAL, "BERN");
    query.m_criteria &= Leaf(F_NOTE, COND_LESS, "ZZZ");
    int count = -1;
    ASSERT_EQ(Select(query, 10, &count), 0);
    const std::vector<int32_t> reference =
        Reference([&](int32_t r) { return TextCompare(byRecord[r].city, "BERN") >= 0; });
    const int n = static_cast<int>(reference.size());
    int quick = 0;
    EXPECT_EQ(table->GetCount(&quick, 1), DAL_COUNT_UNKNOWN);
    EXPECT_EQ(quick, INDEX_COUNT_UNKNOWN);

    LoggingOwner owner;
    (void)table->SetOwner(&owner);
    testkit::ManualClock clock;
    testkit::ScopedManualClock scoped(clock);
    table->clock = &clock;
    table->tickMs = 1;
    // Each record tested moves the clock by 1 ms, so a step counts at least
    // its budget's records. Under kind 1 it sees the timer only at its next
    // timer poll (every 16 entries), so it may count some more; under kind 2
    // the timer thread has run the timer by the time the clock move returns,
    // and the step stops at its budget exactly.
    const int late = GetParam() == 1 ? 20 : 0;
    // Adding the count item runs one step of about 100 ms at once.
    ASSERT_EQ(table->SetAutoRefresh(1), 0);
    EXPECT_EQ(table->GetCount(&quick, 1), DAL_COUNT_PROVISIONAL);
    EXPECT_GE(quick, 100);
    EXPECT_LE(quick, 100 + late);
    ASSERT_FALSE(owner.calls.empty());
    EXPECT_EQ(owner.calls.back(), "count " + std::to_string(quick) + " 0");
    // Each poll runs within its budget and tells the owner what it knows.
    int polls = 0;
    int before = quick;
    while (table->GetCount(&quick, 1) == DAL_COUNT_PROVISIONAL) {
        owner.calls.clear();
        ASSERT_EQ(db->cache->Process(50), 0);
        (void)table->GetCount(&quick, 1);
        if (quick < n) {
            EXPECT_GE(quick - before, 50);
            EXPECT_LE(quick - before, 50 + late);
        }
        before = quick;
        ASSERT_LT(++polls, 100);
    }
    EXPECT_EQ(quick, n);
    EXPECT_EQ(owner.calls.back(), "count " + std::to_string(n) + " 1");
    EXPECT_GE(polls, (n - 100 - late) / (50 + late));

    // A window moved to a record: its position is open, then settled.
    const int target = n / 2;
    int fill = 0;
    ASSERT_GE(table->MoveToRecordNumber(reference[static_cast<size_t>(target)], &fill, 0), 0);
    ASSERT_EQ(table->SetWindowAutoRefresh(1, 0), 0);
    int position = -1;
    int quickPosition = table->GetPosition(&position, 0, 1);
    EXPECT_TRUE(quickPosition == DAL_POSITION_UNKNOWN || quickPosition == DAL_POSITION_PROVISIONAL);
    for (int i = 0; i < 100 && table->GetPosition(&position, 0, 1) != 0; ++i) (void)db->cache->Process(50);
    EXPECT_EQ(table->GetPosition(&position, 0, 1), 0);
    EXPECT_EQ(position, target + 1);
    EXPECT_EQ(db->cache->GetQueuedCount(), 0);
    table->clock = nullptr;
}

TEST_F(IndexLookupTest, ExactAnswersRunTheirScanToTheEnd) {
    const std::vector<Model> contacts = AddContacts(*db, 600, 9);
    std::map<int32_t, Model> byRecord;
    for (const Model& m : contacts) byRecord[m.record] = m;
    CVaultQuery query;
    query.m_sortOrder.Add(F_CITY, VAULT_SORT_DESCENDING);
    query.m_criteria &= Leaf(F_CITY, COND_LESS, "ROME");
    int count = -1;
    ASSERT_EQ(Select(query, 10, &count), 0);
    const std::vector<int32_t> reference =
        Reference([&](int32_t r) { return TextCompare(byRecord[r].city, "ROME") < 0; });
    int exact = -1;
    EXPECT_EQ(table->GetCount(&exact, 0), 0);
    EXPECT_EQ(exact, static_cast<int>(reference.size()));
    int fill = 0;
    ASSERT_GE(table->MoveToRecordNumber(reference[200], &fill, 0), 0);
    int position = -1;
    EXPECT_EQ(table->GetPosition(&position, 0, 1), DAL_POSITION_UNKNOWN);
    EXPECT_EQ(table->GetPosition(&position, 0, 0), 0);
    EXPECT_EQ(position, 201);
    // Moves from a known position keep it known.
    int k = 7;
    (void)table->MoveNext(&k, &fill, 0);
    EXPECT_EQ(table->GetPosition(&position, 0, 1), 0);
    EXPECT_EQ(position, 208);
    k = 30;
    (void)table->MovePrevious(&k, &fill, 0);
    EXPECT_EQ(table->GetPosition(&position, 0, 1), 0);
    EXPECT_EQ(position, 178);
    k = 0;
    (void)table->MoveLast(&k, &fill, 0);
    EXPECT_EQ(table->GetPosition(&position, 0, 0), 0);
    EXPECT_EQ(position, static_cast<int>(reference.size()) - 9);
    EXPECT_EQ(WindowRecords(*table->GetLookup(), 0), std::vector<int32_t>(reference.end() - 10, reference.end()));
    // An empty result: first answers 3 with a final count of 0.
    (void)table->Reset();
    CVaultQuery none;
    none.m_sortOrder.Add(F_CITY, VAULT_SORT_ASCENDING);
    none.m_criteria &= Leaf(F_CITY, COND_EQUAL, "NOWHERE");
    EXPECT_EQ(Select(none, 10, &count), DAL_ABSENT);
    EXPECT_EQ(table->GetCount(&exact, 1), 0);
    EXPECT_EQ(exact, 0);
}

// A contact with an access status and an owner.
int32_t AddOwned(QueryDatabase& db, int n, const char* city, int access, const std::string& owner) {
    auto cursor = db.NewCursor();
    cursor->Reset();
    cursor->Edit();
    CVaultValue v;
    v.SetId(MakeId(n).c_str());
    cursor->SetFieldValue(FLD_UNIQUE_ID, v);
    v.SetNumber(1, VAL_TIMESTAMP);
    cursor->SetFieldValue(FLD_CTIME, v);
    cursor->SetFieldValue(FLD_ETIME, v);
    v.SetString(std::to_string(access).c_str(), VAL_NUMERIC);
    cursor->SetFieldValue(FLD_ACCESS, v);
    if (!owner.empty()) {
        v.SetId(owner.c_str());
        cursor->SetFieldValue(FLD_OWNER, v);
    }
    v.SetString(city, VAL_CHARACTER);
    cursor->SetFieldValue(F_CITY, v);
    if (cursor->EndEdit(1) != DAL_OK) return -1;
    return cursor->GetRecordNumber();
}

std::map<int32_t, std::string> g_owners;
std::string g_user;
bool HiddenForUser(int32_t record) {
    auto it = g_owners.find(record);
    return it != g_owners.end() && it->second != g_user;
}

TEST_P(IndexLookupKindTest, QuickCountKeepsToItsOwnTableAndItsLimits) {
    const std::string me = "USERME000001";
    const std::string other = "USEROTHER001";
    g_owners.clear();
    g_user = me;
    int n = 1;
    int all = 0;
    for (int i = 0; i < 40; ++i, ++all) AddOwned(*db, n++, i % 2 ? "OSLO" : "BERN", 1, "");
    for (int i = 0; i < 5; ++i, ++all) g_owners[AddOwned(*db, n++, "OSLO", 2, me)] = me;
    for (int i = 0; i < 7; ++i, ++all) g_owners[AddOwned(*db, n++, "BERN", 2, other)] = other;
    db->user = me;
    table->hidden = &HiddenForUser;
    struct Case {
        const char* name;
        int privateFilter;
        int expected;
    } cases[] = {{"filter on: other users' private records left out", 1, all - 7},
                 {"filter off: every record", 0, all}};
    for (const Case& c : cases) {
        (void)table->Reset();
        table->hidden = c.privateFilter ? &HiddenForUser : nullptr;
        CVaultQuery query;
        query.m_sortOrder.Add(F_CITY, VAULT_SORT_ASCENDING);
        int count = -1;
        (void)table->SetWindowSize(5, nullptr, -1);
        table->Prepare(query);
        table->SetPrivateFilter(c.privateFilter);
        ASSERT_EQ(table->StartIndexLookup(&count), 0) << c.name;
        const int tested = table->tested;
        ASSERT_EQ(table->SetAutoRefresh(1), 0);
        int quick = -1;
        EXPECT_EQ(table->GetCount(&quick, 1), 0) << c.name;
        EXPECT_EQ(quick, c.expected) << c.name;
        // Answered from the tags: no record was tested.
        EXPECT_EQ(table->tested, tested) << c.name;
    }
    // A range narrowed by Restrict is counted, not taken from the tag.
    CVaultCondition* bern = Leaf(F_CITY, COND_EQUAL, "BERN");
    int count = -1;
    (void)table->RefineLookup(CopyCriteriaTree(bern), &count);
    delete bern;
    int exact = -1;
    ASSERT_EQ(table->GetCount(&exact, 0), 0);
    EXPECT_EQ(exact, 20 + 7);
    // With the filter on, the other user's private records of the narrowed
    // range stay out of the count.
    (void)table->Reset();
    table->hidden = &HiddenForUser;
    {
        CVaultQuery query;
        query.m_sortOrder.Add(F_CITY, VAULT_SORT_ASCENDING);
        table->Prepare(query);
    }
    table->SetPrivateFilter(1);
    ASSERT_EQ(table->StartIndexLookup(&count), 0);
    bern = Leaf(F_CITY, COND_EQUAL, "BERN");
    (void)table->RefineLookup(CopyCriteriaTree(bern), &count);
    delete bern;
    ASSERT_EQ(table->GetCount(&exact, 0), 0);
    EXPECT_EQ(exact, 20);

    // Excluded records: the count is scanned and leaves them out.
    (void)table->Reset();
    table->hidden = nullptr;
    CVaultQuery query;
    query.m_sortOrder.Add(F_CITY, VAULT_SORT_ASCENDING);
    table->SetPrivateFilter(0);
    table->Prepare(query);
    ASSERT_EQ(table->StartIndexLookup(&count), 0);
    CVaultSnapshot* snapshot = nullptr;
    ASSERT_EQ(table->NewSnapshot(&snapshot), 0);
    ASSERT_EQ(table->SetSnapshotAt(1, snapshot, 0), 0);
    const int32_t excluded = dynamic_cast<CDbfSnapshot*>(snapshot)->GetRecordNumber();
    ASSERT_EQ(table->ExcludeRecord(snapshot), 0);
    const std::vector<int32_t> after = WindowRecords(*table->GetLookup(), 0);
    EXPECT_EQ(std::count(after.begin(), after.end(), excluded), 0);
    ASSERT_EQ(table->SetAutoRefresh(1), 0);
    ASSERT_EQ(table->GetCount(&exact, 0), 0);
    EXPECT_EQ(exact, all - 1);
    int skip = 0;
    int fill = 0;
    (void)table->MoveFirst(&skip, &fill, 0);
    const std::vector<int32_t> shown = WindowRecords(*table->GetLookup(), 0);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), excluded), 0);
    (void)table->ReleaseSnapshot(snapshot);
}

// Edits a contact's city (and company) through a cursor that tells the list.
void EditContact(QueryDatabase& db, int32_t record, const std::string& city, const std::string& company) {
    auto cursor = db.NewCursor(&db.list());
    ASSERT_EQ(cursor->GoToRecord(record, 0), DAL_OK);
    ASSERT_EQ(cursor->Edit(), DAL_OK);
    CVaultValue v;
    v.SetString(city.c_str(), VAL_CHARACTER);
    cursor->SetFieldValue(F_CITY, v);
    v.SetString(company.c_str(), VAL_CHARACTER);
    cursor->SetFieldValue(F_COMPANY, v);
    ASSERT_EQ(cursor->EndEdit(1), DAL_OK);
}

void DeleteContact(QueryDatabase& db, int32_t record) {
    auto cursor = db.NewCursor(&db.list());
    ASSERT_EQ(cursor->GoToRecord(record, 0), DAL_OK);
    ASSERT_EQ(cursor->Delete(), DAL_OK);
}

TEST_F(IndexLookupTest, RandomChangesAreFollowedWithoutANewScan) {
    std::vector<Model> contacts = AddContacts(*db, 400, 21);
    std::map<int32_t, Model> byRecord;
    for (const Model& m : contacts) byRecord[m.record] = m;
    std::map<int32_t, bool> deleted;
    CVaultQuery query;
    query.m_sortOrder.Add(F_CITY, VAULT_SORT_ASCENDING);
    query.m_criteria &= Leaf(F_CITY, COND_GREATER_EQUAL, "BERN");
    int count = -1;
    ASSERT_EQ(Select(query, 10, &count), 0);
    int second = -1;
    int fill = 0;
    ASSERT_EQ(table->OpenWindow(&second, 7, &fill), 0);
    int k = 150;
    (void)table->MoveNext(&k, &fill, second);
    int exact = -1;
    ASSERT_EQ(table->GetCount(&exact, 0), 0);
    auto keep = [&](int32_t r) { return !deleted[r] && TextCompare(byRecord[r].city, "BERN") >= 0; };
    std::mt19937 random(5);
    int next = 10000;
    for (int step = 0; step < 150; ++step) {
        const int kind = static_cast<int>(random() % 4);
        std::vector<int32_t> live;
        for (auto& [r, m] : byRecord)
            if (!deleted[r]) live.push_back(r);
        const int32_t record = live[random() % live.size()];
        const std::string city = Cities()[random() % Cities().size()];
        const std::string company = "CO" + std::to_string(random() % 500);
        const int tested = table->tested;
        if (kind == 0) {
            Contact c;
            c.id = MakeId(next++);
            c.city = city;
            c.company = company;
            const int32_t added = AddContact(*db, c, &db->list());
            ASSERT_GT(added, 0);
            // An append may reuse a deleted record.
            byRecord[added] = {added, city, company, "", ""};
            deleted[added] = false;
        } else if (kind == 1) {
            DeleteContact(*db, record);
            deleted[record] = true;
        } else {
            EditContact(*db, record, city, kind == 2 ? byRecord[record].company : company);
            byRecord[record].city = city;
            if (kind == 3) byRecord[record].company = company;
        }
        // Folding a change in reads far fewer records than a new scan.
        EXPECT_LT(table->tested - tested, 120) << "step " << step;
        const std::vector<int32_t> reference = Reference(keep);
        int quick = -1;
        ASSERT_EQ(table->GetCount(&quick, 1), 0) << "step " << step;
        EXPECT_EQ(quick, static_cast<int>(reference.size())) << "step " << step;
        for (int window : {0, second}) {
            const std::vector<int32_t> shown = WindowRecords(*table->GetLookup(), window);
            const int at = SliceStart(reference, shown);
            ASSERT_GE(at, 0) << "step " << step << " window " << window;
            const int rows = table->GetWindowSize(window);
            EXPECT_EQ(static_cast<int>(shown.size()), std::min(rows, static_cast<int>(reference.size()) - at))
                << "step " << step << " window " << window;
            int position = -1;
            if (table->GetPosition(&position, window, 1) == 0) {
                EXPECT_EQ(position, at + 1) << "step " << step << " window " << window;
            }
        }
    }
}

}  // namespace

namespace {

int32_t AddCity(QueryDatabase& db, int n, const std::string& city, CDbfRecordNotify* list) {
    Contact c;
    c.id = MakeId(n);
    c.city = city;
    c.company = "X";
    return AddContact(db, c, list);
}

bool Logged(const LoggingOwner& owner, const std::string& call) {
    return std::find(owner.calls.begin(), owner.calls.end(), call) != owner.calls.end();
}

TEST_P(IndexLookupKindTest, ChangesTellTheOwnerWhatMoved) {
    std::map<std::string, int32_t> byCity;
    char city[8];
    for (int i = 1; i <= 30; ++i) {
        std::snprintf(city, sizeof(city), "C%02d", 2 * i);
        byCity[city] = AddCity(*db, i, city, nullptr);
    }
    CVaultQuery query;
    query.m_sortOrder.Add(F_CITY, VAULT_SORT_ASCENDING);
    query.m_criteria &= Leaf(F_CITY, COND_GREATER_EQUAL, "C02");
    int count = -1;
    ASSERT_EQ(Select(query, 5, &count), 0);
    LoggingOwner owner;
    (void)table->SetOwner(&owner);
    auto cities = [&](int window) {
        std::vector<std::string> shown;
        for (int32_t r : WindowRecords(*table->GetLookup(), window))
            for (auto& [name, record] : byCity)
                if (record == r) shown.push_back(name);
        return shown;
    };
    using Names = std::vector<std::string>;

    // Added between two rows of a full window: the last row drops out.
    byCity["C05"] = AddCity(*db, 100, "C05", &db->list());
    EXPECT_EQ(cities(0), (Names{"C02", "C04", "C05", "C06", "C08"}));
    EXPECT_TRUE(Logged(owner, "add 2 5 0"));

    // A key that changes within the window moves its row.
    owner.calls.clear();
    EditContact(*db, byCity["C04"], "C07", "X");
    byCity["C07"] = byCity["C04"];
    byCity.erase("C04");
    EXPECT_EQ(cities(0), (Names{"C02", "C05", "C06", "C07", "C08"}));
    EXPECT_TRUE(Logged(owner, "change 1 3 5 0"));

    // Added before the first row: the window's position moves on by one.
    ASSERT_EQ(table->SetWindowAutoRefresh(1, 0), 0);
    int k = 5;
    int fill = 0;
    ASSERT_EQ(table->MoveNext(&k, &fill, 0), 0);
    int position = -1;
    ASSERT_EQ(table->GetPosition(&position, 0, 1), 0);
    EXPECT_EQ(position, 6);
    owner.calls.clear();
    byCity["C03"] = AddCity(*db, 101, "C03", &db->list());
    EXPECT_EQ(table->GetPosition(&position, 0, 1), 0);
    EXPECT_EQ(position, 7);
    EXPECT_TRUE(Logged(owner, "position 7 1 0")) << ::testing::PrintToString(owner.calls);

    // A record outside the result, and a deleted one.
    const int32_t outside = AddCity(*db, 102, "B99", &db->list());
    const Names before = cities(0);
    fill = 0;
    EXPECT_EQ(table->MoveToRecordNumber(outside, &fill, 0), DAL_NO_RECORD);
    EXPECT_EQ(cities(0), before);

    // The only record of a one-row window at the end goes: the new last
    // record is shown.
    int last = -1;
    ASSERT_EQ(table->OpenWindow(&last, 1, &fill), 0);
    k = 0;
    (void)table->MoveLast(&k, &fill, last);
    EXPECT_EQ(cities(last), (Names{"C60"}));
    DeleteContact(*db, byCity["C60"]);
    EXPECT_EQ(cities(last), (Names{"C58"}));
    EXPECT_EQ(table->MoveToRecordNumber(byCity["C60"], &fill, 0), DAL_RECORD_DELETED);
    byCity.erase("C60");

    // No first row: the flag is kept, nothing is queued.
    ASSERT_EQ(table->GetLookup()->SetWindowFill(0, last), 0);
    const int queued = db->cache->GetQueuedCount();
    EXPECT_EQ(table->SetWindowAutoRefresh(1, last), DAL_NO_CURRENT_RECORD);
    EXPECT_EQ(table->GetWindowAutoRefresh(last), 1);
    EXPECT_EQ(db->cache->GetQueuedCount(), queued);

    // Rows 0 only reports the fill; a partly filled window answers 2.
    int wide = -1;
    ASSERT_EQ(table->OpenWindow(&wide, 40, &fill), DAL_PARTIAL);
    int rows = 0;
    EXPECT_EQ(table->MoveNext(&rows, &fill, wide), DAL_PARTIAL);
    EXPECT_EQ(rows, 31);
    EXPECT_EQ(fill, 31);
}

// A fill reads its window's records together, neighbours in one read. Rows
// whose records lie next to each other in the file and rows far apart (with
// deleted records between them) come in the tag's order either way; between
// two windows another process changes two records of the next window and
// deletes a third, and adds one that sorts right after the shown page: the
// next window (after the poll's look at the index) starts with the added
// record, shows the changes and leaves the deleted record out, and the pages
// together are the tag's order.
class IndexLookupFillTest : public testkit::TempDirTest {};

TEST_F(IndexLookupFillTest, WindowsShowTheTagOrderAndWhatAnotherProcessWrote) {
    qltest::QlDatabase db(dir.path().string(), nullptr);
    ASSERT_TRUE(db.Open(true));
    int ids = 0;
    auto add = [&](const std::string& city) {
        const std::string n = std::to_string(++ids);
        const std::string id = "ID" + std::string(10 - n.size(), '0') + n;
        return qltest::AppendPerson(db, {id, "C" + n, "N", city, "1", "note" + n}, &db.list());
    };
    auto two = [](int n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
    // Records 1-16 in file order are the tag's first sixteen; then ten whose
    // tag order jumps about the file, each with more than a shared read's gap
    // of deleted records after it.
    std::map<std::string, int32_t> byCity;
    for (int i = 1; i <= 16; ++i) byCity["A" + two(i)] = add("A" + two(i));
    const int stride = 4096 / db.data().RecordWidth() + 3;
    std::vector<int32_t> fillers;
    for (int j = 0; j < 10; ++j) {
        byCity["B" + two((j * 3) % 10)] = add("B" + two((j * 3) % 10));
        for (int k = 1; k < stride; ++k) fillers.push_back(add("Z"));
    }
    // Deleted once all are added: an append may take a deleted record's place.
    for (const int32_t record : fillers) ASSERT_EQ(qltest::DeletePerson(db, record, &db.list()), 0);
    constexpr int kSize = 6;
    for (const bool descending : {false, true}) {
        SCOPED_TRACE(descending ? "descending" : "ascending");
        std::vector<int32_t> want;
        std::vector<std::string> cities;
        for (const auto& [city, record] : byCity) {
            want.push_back(record);
            cities.push_back(city);
        }
        if (descending) {
            std::reverse(want.begin(), want.end());
            std::reverse(cities.begin(), cities.end());
        }
        qltest::QlTable table(db);
        (void)table.SetWindowSize(kSize, nullptr, -1);
        CVaultQuery query;
        query.GetSortOrder().Add(F_CITY, descending ? VAULT_SORT_DESCENDING : VAULT_SORT_ASCENDING);
        int fill = 0;
        ASSERT_EQ(table.Select(&query, &fill), 0);
        ASSERT_NE(dynamic_cast<CDbfIndexLookup*>(table.GetLookup()), nullptr);
        // The rows and their notes as shown, and as the file holds them.
        std::map<int32_t, std::string> note;
        auto page = [&]() {
            std::vector<int32_t> rows;
            for (int i = 0; i < table.GetWindowFill(0); ++i) {
                CDbfCursor* c = nullptr;
                EXPECT_EQ(table.OpenCursorInWindow(i, &c, 0), 0);
                if (c == nullptr) continue;
                rows.push_back(c->GetRecordNumber());
                CVaultValue shown, held;
                EXPECT_EQ(c->GetFieldValue(F_NOTE, shown), DAL_OK);
                auto alone = db.NewCursor(nullptr);
                EXPECT_EQ(alone->GoToRecord(c->GetRecordNumber(), 0), DAL_OK);
                EXPECT_EQ(alone->GetFieldValue(F_NOTE, held), DAL_OK);
                EXPECT_STREQ(shown.GetTextRef(), held.GetTextRef()) << "record " << c->GetRecordNumber();
                note[c->GetRecordNumber()] = shown.GetTextRef();
            }
            return rows;
        };
        // Page after page as a list reads them; a last page that moved less
        // than a page is read from its first unread row. While the second
        // page shows, the other process writes to records of the third.
        std::vector<int32_t> shown;
        int32_t changed[2] = {0, 0};
        int32_t gone = 0;
        int firstUnread = 0;
        for (int pages = 1;; ++pages) {
            const std::vector<int32_t> rows = page();
            shown.insert(shown.end(), rows.begin() + std::min<size_t>(firstUnread, rows.size()), rows.end());
            if (pages == 2) {
                changed[0] = want[2 * kSize + 1];
                changed[1] = want[2 * kSize + 4];
                gone = want[2 * kSize + 2];
                testkit::ChildProcess other(testkit::BinaryPath("qlookup_child"));
                ASSERT_EQ(other.Send("open " + dir.path().string()), "0");
                for (const int32_t record : changed)
                    ASSERT_EQ(other.Send("note " + std::to_string(record) + " other" + std::to_string(record)), "0");
                ASSERT_EQ(other.Send("delete " + std::to_string(gone)), "0");
                // A record that sorts between the shown page's last row and
                // the entry the tag stands on for the next page.
                const std::string between = cities[2 * kSize + (descending ? 0 : -1)] + "X";
                const int32_t added = std::stoi(
                    other.Send("add IDX00000000" + std::to_string(descending ? 2 : 1) + " Cx N " + between + " 1"));
                ASSERT_GT(added, 0);
                // The new record may take the deleted one's place in the file.
                byCity.erase(cities[2 * kSize + 2]);
                byCity[between] = added;
                want.erase(std::find(want.begin(), want.end(), gone));
                want.insert(want.begin() + 2 * kSize, added);
                // The index as the driver's poll sees it again; the records
                // themselves are read as each window fills.
                ASSERT_EQ(table.RefreshLookup(), 0);
            }
            int moved = -1;
            int filled = 0;
            const int status = table.MoveNext(&moved, &filled, 0);
            ASSERT_TRUE(status == 0 || status == DAL_PARTIAL || status == DAL_ABSENT) << status;
            if (moved <= 0) break;
            const int before = static_cast<int>(rows.size());
            firstUnread = before > moved ? before - moved : 0;
            ASSERT_LT(pages, 100);
        }
        EXPECT_EQ(shown, want);
        for (const int32_t record : changed) EXPECT_EQ(note[record], "other" + std::to_string(record));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, IndexLookupKindTest, ::testing::ValuesIn(kindtest::kSystemKinds), kindtest::KindName);

}  // namespace

// A window told the fields it shows holds only those of its rows' records: a
// shown field reads as it was read; any other field, a key, the record's
// bytes and an edit through the row read the whole record then, so that an
// edit keeps the fields the row did not show. Told no fields, rows hold whole
// records again.
TEST_F(IndexLookupTest, RowsOfShownFieldsReadTheRestFromTheRecord) {
    const std::vector<Model> contacts = AddContacts(*db, 60, 5);
    std::map<int32_t, Model> byRecord;
    for (const Model& m : contacts) byRecord[m.record] = m;
    const int32_t shown[] = {F_COMPANY, 999};  // an id of no field is left out
    EXPECT_EQ(table->SetWindowFields(shown, 2, -1), DAL_NO_RECORD);
    ASSERT_EQ(table->SetWindowFields(shown, 2, 0), 0);
    CVaultQuery query;
    query.m_sortOrder.Add(F_CITY, VAULT_SORT_ASCENDING);
    int count = 0;
    ASSERT_GE(Select(query, 12, &count), 0);
    auto text = [](CDbfCursor* row, int32_t field) {
        CVaultValue v;
        if (row->GetFieldValue(field, v) != DAL_OK) return std::string("?");
        CString s;
        v.GetString(s);
        return std::string(s.GetString());
    };
    auto fresh = [&](int32_t record) {
        auto cursor = db->NewCursor(&db->list());
        EXPECT_EQ(cursor->GoToRecord(record, 0), DAL_OK);
        return cursor;
    };
    CDbfLookup& lookup = *table->GetLookup();
    ASSERT_EQ(lookup.GetWindowFill(0), 12);
    std::vector<CDbfCursor*> rows;
    for (int i = 0; i < 12; ++i) {
        CDbfCursor* row = nullptr;
        ASSERT_EQ(lookup.GetWindowEntry(i, &row, 0), 0);
        ASSERT_TRUE(row->HoldsPart()) << i;
        EXPECT_EQ(text(row, F_COMPANY), byRecord[row->GetRecordNumber()].company) << i;
        EXPECT_EQ(row->IsDeleted(), 0);
        EXPECT_TRUE(row->HoldsPart()) << "a shown field read the record, row " << i;
        rows.push_back(row);
    }
    // Another field: read from the record as it is then (here changed by a
    // cursor that the window does not hear of); the shown one is read again
    // with it.
    const Model& first = byRecord[rows[0]->GetRecordNumber()];
    {
        auto other = db->NewCursor(nullptr);
        ASSERT_EQ(other->GoToRecord(first.record, 0), DAL_OK);
        ASSERT_EQ(other->Edit(), DAL_OK);
        CVaultValue v;
        v.SetString("CHANGED", VAL_CHARACTER);
        ASSERT_EQ(other->SetFieldValue(F_COMPANY, v), DAL_OK);
        ASSERT_EQ(other->EndEdit(1), DAL_OK);
    }
    EXPECT_EQ(text(rows[0], F_COMPANY), first.company);  // as the row read it
    EXPECT_EQ(text(rows[0], F_NAME), first.name);
    EXPECT_FALSE(rows[0]->HoldsPart());
    EXPECT_EQ(text(rows[0], F_COMPANY), "CHANGED");
    // A key and the record's bytes are the whole record's.
    CString key, freshKey;
    ASSERT_EQ(rows[1]->EvaluateTagKey("01CITY", key), DAL_OK);
    ASSERT_EQ(fresh(rows[1]->GetRecordNumber())->EvaluateTagKey("01CITY", freshKey), DAL_OK);
    EXPECT_EQ(std::string(key.GetString()), std::string(freshKey.GetString()));
    EXPECT_EQ(rows[2]->GetRecordBytes(), fresh(rows[2]->GetRecordNumber())->GetRecordBytes());
    // An edit through a row keeps what it did not show.
    CDbfCursor* edited = rows[3];
    const Model& model = byRecord[edited->GetRecordNumber()];
    ASSERT_TRUE(edited->HoldsPart());
    ASSERT_EQ(edited->Edit(), DAL_OK);
    CVaultValue v;
    v.SetString("EDITED", VAL_CHARACTER);
    ASSERT_EQ(edited->SetFieldValue(F_COMPANY, v), DAL_OK);
    ASSERT_EQ(edited->EndEdit(1), DAL_OK);
    auto check = fresh(model.record);
    EXPECT_EQ(text(check.get(), F_COMPANY), "EDITED");
    EXPECT_EQ(text(check.get(), F_NAME), model.name);
    EXPECT_EQ(text(check.get(), F_CITY), model.city);
    EXPECT_EQ(text(check.get(), F_PRIORITY), model.priority);
    EXPECT_EQ(text(check.get(), FLD_UNIQUE_ID), MakeId(model.record));
    // Told no fields: whole records from the next fill on.
    ASSERT_EQ(table->SetWindowFields(nullptr, 0, 0), 0);
    int skip = 0, fill = 0;
    ASSERT_GE(table->MoveLast(&skip, &fill, 0), 0);
    for (int i = 0; i < lookup.GetWindowFill(0); ++i) {
        CDbfCursor* row = nullptr;
        ASSERT_EQ(lookup.GetWindowEntry(i, &row, 0), 0);
        EXPECT_FALSE(row->HoldsPart()) << i;
        EXPECT_EQ(text(row, F_NAME), byRecord[row->GetRecordNumber()].name) << i;
    }
}
