// The query lookup's starts on real files: criteria with and without a sort,
// lists, growing windows, ids, duplicates, refinement, the relation set, the
// failures of a move to an id, and a cancel that leaves no window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "standin/standin_host.h"
#include "tables/qlookup_test_support.h"
#include "tables/query_lookup_sort.h"
#include "tables/sort_key.h"
#include "testkit/binary_path.h"
#include "testkit/child_process.h"
#include "testkit/temp_dir.h"

using namespace qltest;

namespace {

class QueryLookupTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        db = std::make_unique<QlDatabase>(dir.path().string(), &host);
        ASSERT_TRUE(db->Open(true));
        table = std::make_unique<QlTable>(*db);
        (void)table->SetOwner(&owner);
    }
    void TearDown() override {
        table.reset();
        db.reset();
    }

    int32_t Add(const std::string& company, const std::string& name, const std::string& city,
                const std::string& priority = "1") {
        const std::string id = IdOf(++ids);
        return AppendPerson(*db, {id, company, name, city, priority, ""}, &db->list());
    }
    static std::string IdOf(int n) {
        return "ID" + std::string(10 - std::to_string(n).size(), '0') + std::to_string(n);
    }

    static CVaultQuery Query(const char* city, bool sorted) {
        CVaultQuery q;
        if (sorted) q.GetSortOrder().Add(F_COMPANY, VAULT_SORT_ASCENDING);
        if (city != nullptr) q.GetCriteria() &= CVaultCondition(F_CITY, COND_EQUAL, 0, Text(city));
        return q;
    }
    std::vector<int32_t> Result() const {
        const CDbfRecNoArray& r = table->Query()->GetResult();
        return {r.begin(), r.end()};
    }
    std::vector<int32_t> Rows(int window) {
        std::vector<int32_t> rows;
        for (int i = 0; i < table->GetWindowFill(window); ++i) {
            CDbfCursor* c = nullptr;
            EXPECT_EQ(table->OpenCursorInWindow(i, &c, window), 0);
            rows.push_back(c != nullptr ? c->GetRecordNumber() : -1);
        }
        return rows;
    }
    // Walks the pages of `page` rows from where the window stands to the end
    // and answers the rows by the place the window shows them at.
    std::vector<int32_t> PagesByPosition(int page) {
        std::map<int, int32_t> seen;
        for (int rows = page; rows != 0;) {
            int position = 0;
            EXPECT_EQ(table->GetPosition(&position, 0, 1), 0);
            const std::vector<int32_t> shown = Rows(0);
            for (size_t i = 0; i < shown.size(); ++i) seen[position - 1 + static_cast<int>(i)] = shown[i];
            rows = page;
            int fill = 0;
            (void)table->MoveNext(&rows, &fill, 0);
        }
        std::vector<int32_t> all;
        for (const auto& [place, record] : seen) all.push_back(record);
        return all;
    }

    standin::StandinHost host;
    std::unique_ptr<QlDatabase> db;
    std::unique_ptr<QlTable> table;
    RecordingOwner owner;
    int ids = 0;
};

TEST_F(QueryLookupTest, CriteriaStartSortsThroughTheTableAndShowsTheFirstPage) {
    // Records 1..8: companies out of order, half in PARIS.
    const char* companies[] = {"DELTA", "ALPHA", "ECHO", "BRAVO", "ALPHA", "CHARLIE", "FOXTROT", "BRAVO"};
    for (int i = 0; i < 8; ++i) Add(companies[i], "N", i % 2 == 0 ? "PARIS" : "LYON");
    (void)table->SetWindowSize(3, nullptr, -1);
    CVaultQuery q = Query("PARIS", true);
    int fill = -1;
    EXPECT_EQ(table->Select(&q, &fill), 0);
    ASSERT_NE(table->Query(), nullptr) << "the sort field has no index: the query lookup serves it";
    EXPECT_EQ(table->GetFlags() & TABLE_LOOKUP_QUERY, TABLE_LOOKUP_QUERY);
    // PARIS: 1 DELTA, 3 ECHO, 5 ALPHA, 7 FOXTROT.
    EXPECT_EQ(Result(), (std::vector<int32_t>{5, 1, 3, 7}));
    EXPECT_EQ(fill, 3);
    EXPECT_EQ(Rows(0), (std::vector<int32_t>{5, 1, 3}));
    int count = 0;
    EXPECT_EQ(table->GetCount(&count, 1), 0);
    EXPECT_EQ(count, 4);
    int position = 0;
    EXPECT_EQ(table->GetPosition(&position, 0, 1), 0);
    EXPECT_EQ(position, 1);
    // Progress: "Finding records", then the two sort texts.
    const auto starts = host.CallsOf("StartProgress");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].text, "Finding records");
    std::vector<std::string> texts;
    for (const auto& call : host.CallsOf("StepProgress")) texts.push_back(call.text);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Starting sort"), texts.end());
    EXPECT_EQ(texts.back(), "Finishing sort");
    EXPECT_EQ(host.CountOf("EndProgress"), 1);

    // Without a sort the result keeps record order.
    (void)table->Reset();
    CVaultQuery plain = Query("LYON", false);
    EXPECT_EQ(table->Select(&plain, &fill), 0);
    EXPECT_EQ(Result(), (std::vector<int32_t>{2, 4, 6, 8}));
}

// The walk steps a host's report at every candidate, not only where the
// position moves, so that a long walk can be cancelled at any record.
TEST_F(QueryLookupTest, AHostsReportIsSteppedAtEveryCandidate) {
    constexpr int kRecords = 150;  // more candidates than the report's positions
    for (int i = 0; i < kRecords; ++i) Add("C" + std::to_string(i % 7), "N", "PARIS");
    (void)table->SetWindowSize(3, nullptr, -1);
    for (const bool sorted : {true, false}) {
        SCOPED_TRACE(sorted ? "sorted" : "in record order");
        (void)table->Reset();
        (void)table->SetWindowSize(3, nullptr, -1);
        host.ClearLog();
        CVaultQuery q = Query(nullptr, sorted);
        int fill = 0;
        ASSERT_GE(table->Select(&q, &fill), 0);
        std::vector<int> positions;
        for (const auto& call : host.CallsOf("StepProgress"))
            if (call.text == "Finding records" && !call.numbers.empty()) positions.push_back(call.numbers[0]);
        EXPECT_GE(positions.size(), static_cast<size_t>(kRecords));
        EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    }
}

// The walk's quick test on a record's first key byte never passes over a
// record that the whole comparison would keep, and where that byte decides it
// says what the whole comparison says.
TEST_F(QueryLookupTest, TheFirstKeyByteTestAgreesWithTheWholeComparison) {
    xbase::DataFile& file = db->data();
    const xbase::Field* company = file.FieldByName("COMPANY");
    ASSERT_NE(company, nullptr);
    auto record = [&](const std::string& text) {
        std::vector<uint8_t> bytes(static_cast<size_t>(file.RecordWidth()), ' ');
        std::copy(text.begin(), text.end(), bytes.begin() + company->offset());
        return bytes;
    };
    const char* texts[] = {"acme", "ACME 7", "  bolt", "", "b", "Zed", "\tcrest", "9 lives", "x", "\351cole", "ACME"};
    for (const int direction : {VAULT_SORT_ASCENDING, VAULT_SORT_DESCENDING}) {
        SCOPED_TRACE(direction == VAULT_SORT_ASCENDING ? "ascending" : "descending");
        CVaultSortOrder order;
        order.Add(F_COMPANY, direction);
        CDbfSortKeys keys;
        ASSERT_EQ(keys.Init(db->schema(), order), 0);
        query_lookup_detail::StoredKeys stored;
        ASSERT_TRUE(stored.Init(keys, db->schema(), file));
        std::vector<uint8_t> key(static_cast<size_t>(keys.KeyLength()));
        int decided = 0;
        for (const char* a : texts) {
            const std::vector<uint8_t> mine = record(a);
            for (const char* b : texts) {
                SCOPED_TRACE(std::string(a) + " against " + b);
                stored.Build(record(b).data(), key.data());
                const int whole = stored.Compare(mine.data(), key.data());
                const bool quick = stored.AfterByFirstByte(mine.data(), key.data());
                if (quick) {
                    EXPECT_GT(whole, 0);
                }
                // Two different plain letters or digits first (case aside).
                const auto first = [](const char* t) { return static_cast<unsigned char>(t[0]); };
                if (std::isalnum(first(a)) && std::isalnum(first(b)) && first(a) < 0x80 && first(b) < 0x80 &&
                    std::toupper(first(a)) != std::toupper(first(b))) {
                    EXPECT_EQ(quick, whole > 0);
                    ++decided;
                }
            }
        }
        EXPECT_GE(decided, 30);
    }
}

TEST_F(QueryLookupTest, CriteriaThatCannotMatchAnswerAbsentWithoutReadingARecord) {
    for (int i = 0; i < 5; ++i) Add("C" + std::to_string(i), "N", "PARIS");
    (void)table->SetWindowSize(4, nullptr, -1);
    CVaultQuery q = Query("ROME", true);
    table->accepts = 0;
    int fill = -1;
    EXPECT_EQ(table->Select(&q, &fill), DAL_ABSENT);
    EXPECT_EQ(fill, 0);
    EXPECT_EQ(table->accepts, 0);
    ASSERT_NE(table->Query(), nullptr);
    EXPECT_NE(table->Query()->FindWindow(0), nullptr);
    int position = -1;
    EXPECT_EQ(table->GetPosition(&position, 0, 1), DAL_ABSENT);
    EXPECT_EQ(position, 0);
}

TEST_F(QueryLookupTest, CancelAnswersEightAndLeavesNoWindow) {
    for (int i = 0; i < 6; ++i) Add("C" + std::to_string(5 - i), "N", "PARIS");
    (void)table->SetWindowSize(2, nullptr, -1);
    struct Case {
        const char* what;
        int window;
        std::function<int(QlTable&, std::vector<int32_t>&)> start;
    };
    const std::vector<Case> cases = {
        {"criteria", 2,
         [](QlTable& t, std::vector<int32_t>&) {
             CVaultQuery q = Query(nullptr, true);
             int fill = 0;
             return t.Select(&q, &fill);
         }},
        {"list", 2,
         [](QlTable& t, std::vector<int32_t>& list) {
             CVaultSortOrder order;
             order.Add(F_COMPANY, VAULT_SORT_ASCENDING);
             int fill = 0;
             return t.StartListLookup(order, 0, list, &fill);
         }},
        {"growing", -1,
         [](QlTable& t, std::vector<int32_t>& list) {
             CVaultQuery q = Query(nullptr, true);
             int fill = 0;
             return t.StartQueryListLookup(&q, list, &fill);
         }},
    };
    for (const Case& c : cases) {
        for (int steps : {0, 3}) {
            SCOPED_TRACE(std::string(c.what) + " after " + std::to_string(steps) + " steps");
            (void)table->Reset();
            (void)table->SetWindowSize(c.window, nullptr, -1);
            host.CancelAfterSteps(steps);
            std::vector<int32_t> list = {1, 2, 3, 4, 5, 6};
            EXPECT_EQ(c.start(*table, list), DAL_CANCELLED);
            ASSERT_NE(table->Query(), nullptr);
            EXPECT_EQ(table->Query()->FindWindow(0), nullptr);
            host.CancelAfterSteps(-1);
        }
    }
    // Cancelled at the very start.
    (void)table->Reset();
    (void)table->SetWindowSize(2, nullptr, -1);
    host.CancelAtStart(true);
    CVaultQuery q = Query(nullptr, true);
    int fill = 0;
    EXPECT_EQ(table->Select(&q, &fill), DAL_CANCELLED);
    EXPECT_EQ(table->Query()->FindWindow(0), nullptr);
    host.CancelAtStart(false);
}

TEST_F(QueryLookupTest, ListStartsSortSmallWindowsAndGrowLargeOnes) {
    const char* companies[] = {"DELTA", "ALPHA", "ECHO", "BRAVO", "CHARLIE", "FOXTROT"};
    for (int i = 0; i < 6; ++i) Add(companies[i], "N", i < 3 ? "PARIS" : "LYON");
    CVaultSortOrder order;
    order.Add(F_COMPANY, VAULT_SORT_DESCENDING);

    // A window smaller than the list: the list search, sorted.
    (void)table->SetWindowSize(2, nullptr, -1);
    std::vector<int32_t> list = {1, 2, 3, 5};
    int fill = 0;
    EXPECT_EQ(table->StartListLookup(order, 0, list, &fill), 0);
    EXPECT_EQ(Result(), (std::vector<int32_t>{3, 1, 5, 2}));
    EXPECT_EQ(Rows(0), (std::vector<int32_t>{3, 1}));
    EXPECT_EQ(table->GetFlags() & TABLE_LOOKUP_UNFILTERED, TABLE_LOOKUP_UNFILTERED);

    // A window at least as large: every record shown, answer 2.
    (void)table->Reset();
    (void)table->SetWindowSize(10, nullptr, -1);
    list = {6, 4, 2};
    EXPECT_EQ(table->StartListLookup(order, 0, list, &fill), DAL_PARTIAL);
    EXPECT_EQ(fill, 3);
    EXPECT_EQ(Result(), (std::vector<int32_t>{6, 4, 2}));
    EXPECT_EQ(Rows(0), (std::vector<int32_t>{6, 4, 2}));

    // A growing window over a query: refused records leave the caller's list.
    (void)table->Reset();
    (void)table->SetWindowSize(-1, nullptr, -1);
    CVaultQuery q = Query("PARIS", true);
    list = {6, 3, 5, 1, 2};
    EXPECT_EQ(table->StartQueryListLookup(&q, list, &fill), DAL_PARTIAL);
    EXPECT_EQ(list, (std::vector<int32_t>{3, 1, 2}));
    EXPECT_EQ(Result(), (std::vector<int32_t>{2, 1, 3}));
    EXPECT_EQ(Rows(0), (std::vector<int32_t>{2, 1, 3}));
    EXPECT_EQ(table->GetFlags() & TABLE_LOOKUP_UNFILTERED, 0);

    // A deleted record is passed over too.
    ASSERT_EQ(DeletePerson(*db, 1, nullptr), 0);
    (void)table->Reset();
    list = {1, 2};
    EXPECT_EQ(table->StartQueryListLookup(&q, list, &fill), DAL_PARTIAL);
    EXPECT_EQ(list, (std::vector<int32_t>{2}));
}

TEST_F(QueryLookupTest, IdsWithoutAnExactKeyAreLeftOut) {
    for (int i = 0; i < 4; ++i) Add("C" + std::to_string(i), "N", "PARIS");
    (void)table->SetWindowSize(10, nullptr, -1);
    CVaultIdArray list;
    for (const std::string& text : {IdOf(3), std::string("IDNOSUCHONE1"), IdOf(1)}) {
        CVaultId id;
        id.SetKey(text.c_str());
        list.Add(id);
    }
    int fill = 0;
    EXPECT_EQ(table->SelectIds(CVaultSortOrder(), list, &fill), DAL_PARTIAL);
    EXPECT_EQ(Result(), (std::vector<int32_t>{3, 1}));
    // An added record does not join a lookup started without criteria.
    Add("C9", "N", "PARIS");
    EXPECT_EQ(Result(), (std::vector<int32_t>{3, 1}));
}

TEST_F(QueryLookupTest, DuplicatesAreTheRecordsWhoseKeyRepeats) {
    const char* names[] = {"K3", "K1", "K2", "K3", "K1", "K3"};
    for (const char* n : names) Add("C", n, "PARIS");
    (void)table->SetWindowSize(10, nullptr, -1);
    int fill = 0;
    EXPECT_EQ(table->SelectDuplicates(&fill), DAL_PARTIAL);
    EXPECT_EQ(Result(), (std::vector<int32_t>{2, 5, 1, 4, 6}));
    EXPECT_EQ(fill, 5);
}

TEST_F(QueryLookupTest, MovesToIdsAndRecordsOutsideTheResultFail) {
    for (int i = 0; i < 4; ++i) Add("C" + std::to_string(i), "N", i == 2 ? "LYON" : "PARIS");
    (void)table->SetWindowSize(2, nullptr, -1);
    CVaultQuery q = Query("PARIS", true);
    int fill = 0;
    ASSERT_EQ(table->Select(&q, &fill), 0);
    EXPECT_EQ(table->MoveToId(IdOf(3).c_str(), &fill, 0), DAL_NO_RECORD);
    EXPECT_EQ(fill, 2);
    EXPECT_EQ(table->MoveToId("IDNOSUCHONE1", &fill, 0), DAL_NO_MATCH);
    EXPECT_EQ(table->MoveToRecordNumber(3, &fill, 0), DAL_NO_RECORD);
    EXPECT_EQ(table->MoveToId(IdOf(4).c_str(), &fill, 0), DAL_PARTIAL);
    EXPECT_EQ(Rows(0), (std::vector<int32_t>{4}));
}

TEST_F(QueryLookupTest, ASecondSelectionNarrowsTheActiveOne) {
    for (int i = 0; i < 6; ++i) Add("C" + std::to_string(i), i % 2 ? "ODD" : "EVEN", i < 4 ? "PARIS" : "LYON");
    (void)table->SetWindowSize(3, nullptr, -1);
    CVaultQuery q = Query("PARIS", true);
    int fill = 0;
    ASSERT_EQ(table->Select(&q, &fill), 0);
    EXPECT_EQ(Result(), (std::vector<int32_t>{1, 2, 3, 4}));
    CVaultQuery narrower;
    narrower.GetCriteria() &= CVaultCondition(F_NAME, COND_EQUAL, 0, Text("ODD"));
    EXPECT_EQ(table->Select(&narrower, &fill), DAL_PARTIAL);
    EXPECT_EQ(Result(), (std::vector<int32_t>{2, 4}));
    EXPECT_EQ(Rows(0), (std::vector<int32_t>{2, 4}));
    // The grafted condition keeps deciding: a new ODD record in PARIS joins.
    const int32_t added = Add("C9", "ODD", "PARIS");
    const int32_t refused = Add("C8", "EVEN", "PARIS");
    EXPECT_EQ(Result(), (std::vector<int32_t>{2, 4, added}));
    (void)refused;
}

TEST_F(QueryLookupTest, TheRelationSetBoundsTheCandidatesAndPreparesJoiningRecords) {
    for (int i = 0; i < 6; ++i) Add("C" + std::to_string(i), "N", "PARIS");
    for (int32_t r : {2, 4, 5, RELATION_SET_END}) table->relation.Add(r);
    table->relation.SetOrder(RECNO_ORDER_ASCENDING);
    (void)table->SetWindowSize(5, nullptr, -1);
    CVaultQuery q = Query("PARIS", true);
    int fill = 0;
    ASSERT_EQ(table->Select(&q, &fill), DAL_PARTIAL);
    EXPECT_EQ(Result(), (std::vector<int32_t>{2, 4, 5}));
    // A record the relation set allows joins and is prepared.
    table->relation.Insert(7);
    const int32_t added = Add("C0", "N", "PARIS");
    ASSERT_EQ(added, 7);
    EXPECT_EQ(Result(), (std::vector<int32_t>{7, 2, 4, 5}));
    EXPECT_EQ(table->prepared, (std::vector<int32_t>{7}));
}

TEST_F(QueryLookupTest, SnapshotsWalkTheResultAndAnExcludedRecordLeavesIt) {
    for (int i = 0; i < 4; ++i) Add("C" + std::to_string(i), "N", "PARIS");
    (void)table->SetWindowSize(2, nullptr, -1);
    CVaultQuery q = Query("PARIS", true);
    int fill = 0;
    ASSERT_EQ(table->Select(&q, &fill), 0);
    CVaultSnapshot* a = nullptr;
    CVaultSnapshot* b = nullptr;
    ASSERT_EQ(table->NewSnapshot(&a), 0);
    ASSERT_EQ(table->NewSnapshot(&b), 0);
    EXPECT_EQ(table->SetSnapshotAt(1, a, 0), 0);
    auto* sa = dynamic_cast<CDbfRowSnapshot*>(a);
    auto* sb = dynamic_cast<CDbfRowSnapshot*>(b);
    EXPECT_EQ(sa->m_nRow, 1);
    EXPECT_EQ(sa->m_nRecordNumber, 2);
    EXPECT_STREQ(sa->IdText(), IdOf(2).c_str());
    EXPECT_EQ(table->NextSnapshot(a, b), 0);
    EXPECT_EQ(sb->m_nRecordNumber, 3);
    EXPECT_EQ(table->PreviousSnapshot(a, b), 0);
    EXPECT_EQ(sb->m_nRecordNumber, 1);
    EXPECT_EQ(table->PreviousSnapshot(b, a), DAL_PARTIAL);
    sa->m_nRow = 3;
    EXPECT_EQ(table->NextSnapshot(a, b), DAL_PARTIAL);
    // Excluding the record of b (record 1) takes it out and moves a up.
    EXPECT_EQ(table->ExcludeRecord(b), 0);
    EXPECT_EQ(Result(), (std::vector<int32_t>{2, 3, 4}));
    EXPECT_EQ(sa->m_nRow, 2);
    EXPECT_EQ(Rows(0), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(table->ReleaseSnapshot(a), 0);
    // A released snapshot is no longer held (compared, never read).
    EXPECT_EQ(table->Query()->ReleaseSnapshot(sa), DAL_NO_RECORD);
    EXPECT_EQ(table->Query()->GetSnapshotCount(), 1);
}

TEST_F(QueryLookupTest, RecordsPlacedByChangesSortAsAFreshStartWouldForEveryKeyType) {
    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, int>> keys;
    };
    const std::vector<Case> cases = {
        {"id ascending", {{FLD_UNIQUE_ID, VAULT_SORT_ASCENDING}}},
        {"number then text descending", {{F_PRIORITY, VAULT_SORT_ASCENDING}, {F_COMPANY, VAULT_SORT_DESCENDING}}},
        {"text with ties", {{F_CITY, VAULT_SORT_ASCENDING}}},
    };
    const char* companies[] = {"delta", "Alpha", "echo", "Bravo", "alpha", "Charlie"};
    for (int i = 0; i < 6; ++i) Add(companies[i], "N", i % 2 ? "PARIS" : "LYON", std::to_string((i * 7) % 4));
    (void)table->SetWindowSize(3, nullptr, -1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CVaultQuery q;
        for (const auto& [field, order] : c.keys) q.GetSortOrder().Add(field, order);
        // Indexes start with these fields; a condition on another field
        // leaves the selection to the query lookup.
        q.GetCriteria() &= CVaultCondition(F_NAME, COND_EQUAL, 0, Text("N"));
        (void)table->Reset();
        int fill = 0;
        ASSERT_GE(table->Select(&q, &fill), 0);
        ASSERT_NE(table->Query(), nullptr);
        // Records join, one changes, one goes.
        Add("Zulu", "N", "NICE", "0");
        Add("aardvark", "N", "PARIS", "3");
        ASSERT_EQ(ChangePerson(*db, 2, {"", "beta", "N", "AMIENS", "2", ""}, &db->list()), 0);
        ASSERT_EQ(DeletePerson(*db, 3, &db->list()), 0);
        const std::vector<int32_t> kept = Result();
        int skip = 0;
        (void)table->MoveFirst(&skip, &fill, 0);
        const std::vector<int32_t> shown = Rows(0);
        (void)table->Reset();
        ASSERT_GE(table->Select(&q, &fill), 0);
        ASSERT_NE(table->Query(), nullptr);
        EXPECT_EQ(kept, Result());
        EXPECT_EQ(shown, Rows(0));
    }
}

// A sorted start puts only its first rows in order; whatever comes next (the
// later pages, the last page, a move to a record, a count, a record added or
// removed, records another process deletes) must see the order a whole sort
// gives: upper-cased keys, ties by record number.
TEST_F(QueryLookupTest, RowsPastTheFirstSortedOnesFollowTheWholeSort) {
    const char* companies[] = {"acme", "ACME", "Bolt", "crest", "Dune", "ember", "Fjord", "glade", "HARBOR"};
    std::map<int32_t, std::string> company;  // the records in PARIS
    for (int i = 0; i < 60; ++i) {
        const std::string c = std::string(companies[(i * 7) % 9]) + (i % 4 == 0 ? "" : std::to_string(i % 3));
        if (i % 5 == 0)
            Add(c, "N", "LYON");
        else
            company[Add(c, "N", "PARIS")] = c;
    }
    auto upper = [](std::string s) {
        for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return s;
    };
    // The records in PARIS in the order of the sort.
    auto expected = [&](bool descending) {
        std::vector<int32_t> v;
        for (const auto& [record, c] : company) v.push_back(record);
        std::stable_sort(v.begin(), v.end(), [&](int32_t a, int32_t b) {
            const std::string x = upper(company[a]), y = upper(company[b]);
            return descending ? x > y : x < y;
        });
        return v;
    };
    constexpr int kSize = 4;
    struct Case {
        const char* what;
        // Does the step and answers the result the lookup holds afterwards,
        // with the expected one changed as the step changes it.
        std::function<std::vector<int32_t>(std::vector<int32_t>&, bool descending)> step;
    };
    const std::vector<Case> cases = {
        {"every page in turn", [&](std::vector<int32_t>&, bool) { return PagesByPosition(kSize); }},
        {"the last page",
         [&](std::vector<int32_t>& want, bool) {
             int skip = 0;
             int fill = 0;
             (void)table->MoveLast(&skip, &fill, 0);
             want.erase(want.begin(), want.end() - kSize);
             return Rows(0);
         }},
        {"a move to a record far down",
         [&](std::vector<int32_t>& want, bool) {
             int fill = 0;
             EXPECT_EQ(table->MoveToRecordNumber(want[30], &fill, 0), 0);
             want = std::vector<int32_t>(want.begin() + 30, want.begin() + 30 + kSize);
             return Rows(0);
         }},
        {"the count, then the whole result",
         [&](std::vector<int32_t>& want, bool) {
             int count = 0;
             EXPECT_EQ(table->GetCount(&count, 1), 0);
             EXPECT_EQ(count, static_cast<int>(want.size()));
             return Result();
         }},
        {"a record added",
         [&](std::vector<int32_t>& want, bool descending) {
             company[Add("Crest1", "N", "PARIS")] = "Crest1";
             want = expected(descending);
             return Result();
         }},
        {"a record removed from the rows not yet sorted",
         [&](std::vector<int32_t>& want, bool) {
             const int32_t gone = want[want.size() / 2];
             EXPECT_EQ(DeletePerson(*db, gone, &db->list()), 0);
             company.erase(gone);
             want.erase(std::find(want.begin(), want.end(), gone));
             return Result();
         }},
        {"records another process deletes in the next page and among the rows not yet sorted",
         [&](std::vector<int32_t>& want, bool) {
             testkit::ChildProcess other(testkit::BinaryPath("qlookup_child"));
             EXPECT_EQ(other.Send("open " + dir.path().string()), "0");
             for (const int32_t gone : {want[kSize + 1], want[want.size() / 2]}) {
                 EXPECT_EQ(other.Send("delete " + std::to_string(gone)), "0");
                 company.erase(gone);
                 want.erase(std::find(want.begin(), want.end(), gone));
             }
             const std::vector<int32_t> all = PagesByPosition(kSize);
             EXPECT_EQ(Result(), want);
             return all;
         }},
    };
    (void)table->SetWindowSize(kSize, nullptr, -1);
    for (const bool descending : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (descending ? ", descending" : ""));
            CVaultQuery q;
            q.GetSortOrder().Add(F_COMPANY, descending ? VAULT_SORT_DESCENDING : VAULT_SORT_ASCENDING);
            q.GetCriteria() &= CVaultCondition(F_CITY, COND_EQUAL, 0, Text("PARIS"));
            (void)table->Reset();
            int fill = 0;
            ASSERT_EQ(table->Select(&q, &fill), 0);
            ASSERT_NE(table->Query(), nullptr);
            std::vector<int32_t> want = expected(descending);
            EXPECT_EQ(Rows(0), std::vector<int32_t>(want.begin(), want.begin() + kSize));
            EXPECT_EQ(c.step(want, descending), want);
        }
    }
}

// The walk over every record reads the data file in long spans and takes the
// deletion mark and the keys of a sort on text fields from the stored bytes;
// a sorted start keeps only its first rows' keys and makes the others' when a
// row past those is needed. Whatever the path, the count must be the number
// of rows a whole sort gives, and every window after it must show them in
// that sort's order (the keys the cursor gives the engine sort, ties by
// record number), for records this process and another one deleted, and
// with or without a condition that reads the record through the cursor.
TEST_F(QueryLookupTest, TheCountAndEveryWindowMatchTheWholeSortOfTheWalk) {
    const char* companies[] = {"acme 7", "ACME 7", "  bolt", "Crest", "", "dune", "Ember 10", "ember 9", "Fjord", "b"};
    for (int i = 0; i < 45; ++i) {
        const std::string id = IdOf(++ids);
        const Person p{id, companies[(i * 7) % 10], i % 3 == 0 ? "zed" : "Abe", "PARIS", "1", i % 4 ? "KEEP" : "SKIP"};
        ASSERT_GT(AppendPerson(*db, p, &db->list()), 0);
    }
    for (const int32_t gone : {4, 17, 30}) ASSERT_EQ(DeletePerson(*db, gone, &db->list()), 0);
    {
        testkit::ChildProcess other(testkit::BinaryPath("qlookup_child"));
        ASSERT_EQ(other.Send("open " + dir.path().string()), "0");
        ASSERT_EQ(other.Send("delete 9"), "0");
        ASSERT_EQ(other.Send("delete 45"), "0");
    }
    // The records the selection holds, sorted as the engine sort sorts them.
    auto wholeSort = [&](const CVaultSortOrder& order, bool onlyKept) {
        CDbfSortKeys keys;
        EXPECT_EQ(keys.Init(db->schema(), order), 0);
        auto cursor = db->NewCursor(nullptr);
        std::vector<std::pair<std::string, int32_t>> rows;
        for (int32_t r = 1; r <= db->data().RecordCount(); ++r) {
            EXPECT_EQ(cursor->GoToRecord(r, 0), 0);
            if (cursor->IsDeleted()) continue;
            CVaultValue note;
            EXPECT_EQ(cursor->GetFieldValue(F_NOTE, note), 0);
            if (onlyKept && std::string(note.GetTextRef().GetString()) != "KEEP") continue;
            std::string key;
            EXPECT_EQ(keys.BuildKey(*cursor, &key), 0);
            rows.emplace_back(key, r);
        }
        std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
            return keys.Compare(reinterpret_cast<const uint8_t*>(a.first.data()),
                                reinterpret_cast<const uint8_t*>(b.first.data())) < 0;
        });
        std::vector<int32_t> records;
        for (const auto& row : rows) records.push_back(row.second);
        return records;
    };
    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, int>> keys;
        bool condition;
        int window;
    };
    const std::vector<Case> cases = {
        {"text ascending", {{F_COMPANY, VAULT_SORT_ASCENDING}}, false, 4},
        {"text descending, under a condition", {{F_COMPANY, VAULT_SORT_DESCENDING}}, true, 4},
        {"two texts, the second descending",
         {{F_NAME, VAULT_SORT_ASCENDING}, {F_COMPANY, VAULT_SORT_DESCENDING}},
         false,
         3},
        {"a number then a text (keys through the cursor)",
         {{F_PRIORITY, VAULT_SORT_ASCENDING}, {F_COMPANY, VAULT_SORT_ASCENDING}},
         true,
         4},
        {"a window of no rows counts without any key", {{F_COMPANY, VAULT_SORT_ASCENDING}}, false, 0},
        {"a window larger than the result", {{F_COMPANY, VAULT_SORT_ASCENDING}}, true, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CVaultQuery q;
        for (const auto& [field, order] : c.keys) q.GetSortOrder().Add(field, order);
        if (c.condition) q.GetCriteria() &= CVaultCondition(F_NOTE, COND_EQUAL, 0, Text("KEEP"));
        const std::vector<int32_t> want = wholeSort(q.GetSortOrder(), c.condition);
        (void)table->Reset();
        (void)table->SetWindowSize(c.window, nullptr, -1);
        int fill = -1;
        ASSERT_GE(table->Select(&q, &fill), 0);
        ASSERT_NE(table->Query(), nullptr);
        int count = 0;
        EXPECT_EQ(table->GetCount(&count, 0), 0);
        EXPECT_EQ(count, static_cast<int>(want.size()));
        // Every page in turn, by the place the window stands at.
        constexpr int kPage = 4;
        int fillNow = 0;
        (void)table->SetWindowSize(kPage, &fillNow, 0);
        int skip = 0;
        (void)table->MoveFirst(&skip, &fillNow, 0);
        EXPECT_EQ(PagesByPosition(kPage), want);
        EXPECT_EQ(Result(), want);
    }
}

// Records another process adds and deletes while the walk runs: those past
// the count read when the walk began stay out, one deleted ahead of the walk
// is not counted, and the rows kept still come in the whole sort's order.
TEST_F(QueryLookupTest, AWalkLeavesOutRecordsAnotherProcessAddsPastItsCount) {
    class Meddling : public QlTable {
    public:
        using QlTable::QlTable;
        int AcceptRecord(int32_t recordNumber, const char* key, CDbfCursor* cursor, int recheck) override {
            if (meddle) {
                meddle();
                meddle = nullptr;
            }
            return QlTable::AcceptRecord(recordNumber, key, cursor, recheck);
        }
        std::function<void()> meddle;
    };
    const char* companies[] = {"delta", "Alpha", "echo", "Bravo", "alpha", "Charlie", "golf", "Hotel"};
    for (int i = 0; i < 8; ++i) Add(companies[i], "N", "PARIS");
    testkit::ChildProcess other(testkit::BinaryPath("qlookup_child"));
    ASSERT_EQ(other.Send("open " + dir.path().string()), "0");
    for (const bool sorted : {true, false}) {
        SCOPED_TRACE(sorted ? "sorted" : "in record order");
        Meddling meddling(*db);
        const int32_t before = db->data().RecordCount();
        std::string added;
        meddling.meddle = [&] {
            const std::string n = std::to_string(before);
            added = other.Send("add CH" + std::string(10 - n.size(), '0') + n + " aaa N PARIS 1");
            EXPECT_EQ(other.Send("delete " + std::to_string(before)), "0");
        };
        (void)meddling.SetWindowSize(2, nullptr, -1);
        CVaultQuery q;
        if (sorted) q.GetSortOrder().Add(F_COMPANY, VAULT_SORT_ASCENDING);
        int fill = 0;
        ASSERT_GE(meddling.Select(&q, &fill), 0);
        ASSERT_NE(meddling.Query(), nullptr);
        EXPECT_EQ(added, std::to_string(before + 1)) << "the child's record lies past the count of the walk";
        int count = 0;
        EXPECT_EQ(meddling.GetCount(&count, 0), 0);
        const CDbfRecNoArray& result = meddling.Query()->GetResult();
        const std::vector<int32_t> got(result.begin(), result.end());
        EXPECT_EQ(std::find(got.begin(), got.end(), before + 1), got.end());
        EXPECT_EQ(std::find(got.begin(), got.end(), before), got.end());
        // The records before the walk's last one that are not deleted, by
        // their upper-cased companies when sorted.
        std::vector<int32_t> want;
        std::map<int32_t, std::string> company;
        auto cursor = db->NewCursor(nullptr);
        for (int32_t r = 1; r < before; ++r) {
            ASSERT_EQ(cursor->GoToRecord(r, 0), 0);
            if (cursor->IsDeleted()) continue;
            CVaultValue v;
            EXPECT_EQ(cursor->GetFieldValue(F_COMPANY, v), 0);
            std::string text = v.GetTextRef().GetString();
            for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            company[r] = text;
            want.push_back(r);
        }
        if (sorted)
            std::stable_sort(want.begin(), want.end(), [&](int32_t a, int32_t b) { return company[a] < company[b]; });
        EXPECT_EQ(count, static_cast<int>(want.size()));
        EXPECT_EQ(got, want);
        // Appends take the slots of deleted records first: the next round
        // starts with none, so that its record goes past its count.
        EXPECT_EQ(other.Send("add CH0000000000 bbb N PARIS 1"), std::to_string(before));
    }
}

}  // namespace
