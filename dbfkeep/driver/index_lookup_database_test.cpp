// The index lookup behind a real database's contact table: a sorted selection
// is served from the tag, and its queued count is carried on by the
// database's poll, under each system kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "driver/contact_table_test_support.h"
#include "driver/database.h"
#include "driver/entry_points.h"
#include "outside/vault/vault_query.h"
#include "standin/standin_host.h"
#include "store/strings.h"
#include "store/system_kind_test_support.h"
#include "tables/index_lookup.h"
#include "tables/lookup_cache.h"
#include "tables/query_test_support.h"
#include "tables/table_base.h"
#include "testkit/temp_dir.h"
#include "win32/plugin_exports.h"

namespace {

constexpr int32_t FLD_COMPANY = 25;
constexpr int32_t FLD_CITY = 30;

// The database is made in SetUp and closed in TearDown: the kind is set before
// its first timer and put back after its last.
class IndexLookupDatabaseTest : public tabletest::CreatedDatabaseTest, public ::testing::WithParamInterface<int> {
protected:
    kindtest::ScopedSystemKind kind{GetParam()};

    void AddContact(const std::string& company, const std::string& city) {
        CVaultContactCursor* cursor = nullptr;
        ASSERT_EQ(db->NewContactCursor(&cursor), DAL_OK);
        ASSERT_EQ(cursor->Edit(), DAL_OK);
        CVaultValue v;
        v.SetId(CVaultId(1));
        cursor->SetFieldValue(FLD_UNIQUE_ID, v);
        v.SetString(company.c_str());
        cursor->SetFieldValue(FLD_COMPANY, v);
        v.SetString(city.c_str());
        cursor->SetFieldValue(FLD_CITY, v);
        v.SetNumber(ACCESS_PUBLIC);
        cursor->SetFieldValue(FLD_ACCESS, v);
        ASSERT_EQ(cursor->EndEdit(1), DAL_OK);
        ASSERT_EQ(db->ReleaseContactCursor(cursor), DAL_OK);
    }
};

TEST_P(IndexLookupDatabaseTest, ASortedSelectionIsServedFromTheTagAndCountedAtThePoll) {
    std::vector<std::string> expected;
    // 37 and 120 share no factor, so the numbers 100 to 219 each come up once, out of order: i = 1
    // gives CO137 and i = 4 gives CO128. All have three digits, so text order equals number order.
    // A number less 100 divides by 3 exactly when i does, so the expected names are CO100, CO103
    // and so on to CO199, 34 in all.
    for (int i = 0; i < 120; ++i) {
        const std::string company = "CO" + std::to_string((i * 37) % 120 + 100);
        const std::string city = i % 3 == 0 ? "OSLO" : "ROME";
        AddContact(company, city);
        if (company.compare(0, 3, "CO1") == 0 && city == "OSLO") expected.push_back(company);
    }
    std::sort(expected.begin(), expected.end());
    CVaultContactTable* contacts = nullptr;
    ASSERT_EQ(db->NewContactTable(&contacts, 5), DAL_OK);
    CVaultQuery query;
    query.GetSortOrder().Add(FLD_COMPANY, VAULT_SORT_ASCENDING);
    CVaultValue v;
    v.SetString("CO1");
    query.GetCriteria() &= new CVaultCondition(FLD_COMPANY, COND_BEGINS_WITH, 0, v);
    v.SetString("OSLO");
    query.GetCriteria() &= new CVaultCondition(FLD_CITY, COND_EQUAL, 0, v);
    int count = -1;
    ASSERT_EQ(contacts->Select(&query, &count), 0);
    auto* table = dynamic_cast<CDbfTable*>(contacts);
    ASSERT_NE(table, nullptr);
    // Right rows alone would not prove the point, since another lookup could deliver them too; the
    // type shows that the index lookup is serving this selection.
    ASSERT_NE(dynamic_cast<CDbfIndexLookup*>(table->GetLookup()), nullptr);
    for (int row = 0; row < 5; ++row) {
        CDbfCursor* cursor = nullptr;
        ASSERT_EQ(table->OpenCursorInWindow(row, &cursor, 0), 0);
        CVaultValue company;
        cursor->GetFieldValue(FLD_COMPANY, company);
        CString text;
        company.GetString(text);
        // The five characters compared are the whole name, "CO" and three digits; anything the
        // field holds after them is ignored.
        EXPECT_EQ(std::string(text.GetString()).substr(0, 5), expected[static_cast<size_t>(row)]);
    }

    querytest::LoggingOwner owner;
    ASSERT_EQ(contacts->SetOwner(&owner), 0);
    ASSERT_NE(db->GetLookupCache(), nullptr);
    // With the cache disabled the quick count has no answer yet, which the DAL_COUNT_UNKNOWN below
    // confirms. After enabling it, a single poll has to settle the count, so the order of these
    // calls is what the test depends on.
    db->GetLookupCache()->SetEnabled(0);
    ASSERT_EQ(contacts->SetAutoRefresh(1), 0);
    int quick = -1;
    EXPECT_EQ(contacts->GetCount(&quick, 1), DAL_COUNT_UNKNOWN);
    db->GetLookupCache()->SetEnabled(1);
    ASSERT_EQ(db->PollChanges(200), 0);
    EXPECT_EQ(contacts->GetCount(&quick, 1), 0);
    EXPECT_EQ(quick, static_cast<int>(expected.size()));
    ASSERT_FALSE(owner.calls.empty());
    // The owner's last call must carry the same total as the quick count, here "count 34 1".
    EXPECT_EQ(owner.calls.back(), "count " + std::to_string(expected.size()) + " 1");
    // The owner is a local of this test, so the table is detached from it before being released.
    contacts->SetOwner(nullptr);
    EXPECT_EQ(db->ReleaseContactTable(contacts), DAL_OK);
}

INSTANTIATE_TEST_SUITE_P(Kinds, IndexLookupDatabaseTest, ::testing::ValuesIn(kindtest::kSystemKinds),
                         kindtest::KindName);

}  // namespace
