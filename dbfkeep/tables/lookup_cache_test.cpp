// The lookup result cache: one item per kind, queued work when switched off,
// silent re-counts, empty polls, the poll's budget and table removal; under each
// system kind (the budget's timer fires inside the step's timer polls or on the
// win32 timer thread).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "store/system_kind_test_support.h"
#include "tables/index_lookup_test_support.h"
#include "tables/lookup_cache.h"
#include "testkit/manual_clock.h"
#include "testkit/temp_dir.h"

using namespace ilookuptest;

namespace {

class LookupCacheTest : public testkit::TempDirTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        db = std::make_unique<CacheDatabase>(dir.path().string());
        ASSERT_TRUE(db->Create());
        AddContacts(*db, 120, 2);
        table = std::make_unique<IndexTable>(*db);
        CVaultQuery query;
        query.m_sortOrder.Add(F_CITY, VAULT_SORT_ASCENDING);
        query.m_criteria &= Leaf(F_CITY, COND_GREATER_EQUAL, "B");
        (void)table->SetWindowSize(10, nullptr, -1);
        int count = -1;
        ASSERT_EQ(table->Select(&query, &count), 0);
        (void)table->SetOwner(&owner);
    }
    void TearDown() override {
        table.reset();
        db.reset();
    }
    CDbfLookupCache& cache() { return *db->cache; }

    kindtest::ScopedSystemKind kind{GetParam()};
    std::unique_ptr<CacheDatabase> db;
    std::unique_ptr<IndexTable> table;
    LoggingOwner owner;
};

TEST_P(LookupCacheTest, OneItemPerKindAndWindow) {
    cache().SetEnabled(0);
    ASSERT_EQ(cache().Add(table.get(), "", LOOKUP_ITEM_COUNT, -1, 0), 0);
    CDbfLookupCacheItem* first = cache().Find(table.get(), -1, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(cache().Add(table.get(), "", LOOKUP_ITEM_COUNT, -1, 1), 0);
    CDbfLookupCacheItem* second = cache().Find(table.get(), -1, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->mode, 1);
    EXPECT_EQ(cache().GetQueuedCount(), 1);
    ASSERT_EQ(cache().Add(table.get(), "K", 5, 0, 0), 0);
    ASSERT_EQ(cache().Add(table.get(), "K", 6, 0, 0), 0);
    ASSERT_EQ(cache().Add(table.get(), "K", 7, 1, 0), 0);
    EXPECT_EQ(cache().GetQueuedCount(), 3);
    EXPECT_EQ(cache().Find(table.get(), 0, 0)->recordNumber, 6);
    // Positions only: the count item stays.
    (void)cache().RemoveTable(table.get(), 1);
    EXPECT_EQ(cache().GetQueuedCount(), 1);
    EXPECT_NE(cache().Find(table.get(), -1, 1), nullptr);
    (void)cache().RemoveTable(table.get(), 0);
    EXPECT_EQ(cache().GetQueuedCount(), 0);
}

TEST_P(LookupCacheTest, SwitchedOffItOnlyQueuesUntilThePoll) {
    cache().SetEnabled(0);
    owner.calls.clear();
    ASSERT_EQ(table->SetAutoRefresh(1), 0);
    EXPECT_TRUE(owner.calls.empty());
    int count = -1;
    EXPECT_EQ(table->GetCount(&count, 1), DAL_COUNT_UNKNOWN);
    cache().SetEnabled(1);
    ASSERT_EQ(cache().Process(1000), 0);
    EXPECT_EQ(cache().GetQueuedCount(), 0);
    ASSERT_EQ(table->GetCount(&count, 1), 0);
    ASSERT_FALSE(owner.calls.empty());
    EXPECT_EQ(owner.calls.back(), "count " + std::to_string(count) + " 1");
}

TEST_P(LookupCacheTest, ARecountThatFindsNothingChangedIsDroppedSilently) {
    ASSERT_EQ(table->SetAutoRefresh(1), 0);
    int count = -1;
    ASSERT_EQ(table->GetCount(&count, 1), 0);
    cache().SetEnabled(0);
    // A count item and a position item for the window's first row.
    ASSERT_EQ(table->OnTableChangedForTest(), 0);
    EXPECT_EQ(cache().GetQueuedCount(), 2);
    owner.calls.clear();
    cache().SetEnabled(1);
    ASSERT_EQ(cache().Process(1000), 0);
    EXPECT_EQ(cache().GetQueuedCount(), 0);
    EXPECT_TRUE(owner.calls.empty());
}

TEST_P(LookupCacheTest, AnEmptyPollStartsAndStopsItsTimer) {
    EXPECT_EQ(cache().Process(30), 0);
    EXPECT_EQ(cache().GetTimerId(), 0u);
    EXPECT_EQ(cache().GetQueuedCount(), 0);
}

TEST_P(LookupCacheTest, ATableWithoutALookupLosesItsItems) {
    cache().SetEnabled(0);
    (void)cache().Add(table.get(), "", LOOKUP_ITEM_COUNT, -1, 0);
    IndexTable bare(*db);
    (void)cache().Add(&bare, "", LOOKUP_ITEM_COUNT, -1, 0);
    EXPECT_EQ(cache().GetQueuedCount(), 2);
    cache().SetEnabled(1);
    ASSERT_EQ(cache().Process(1000), 0);
    EXPECT_EQ(cache().GetQueuedCount(), 0);
}

TEST_P(LookupCacheTest, APollStopsWhenItsBudgetIsSpent) {
    // The note has no index, so every record of the range is tested, and each
    // test moves the manual clock by 1 ms. The budget's timer stops the step at
    // its next timer poll (kind 1, every 16 entries) or at once (kind 2).
    CVaultQuery query;
    query.m_sortOrder.Add(F_CITY, VAULT_SORT_ASCENDING);
    query.m_criteria &= Leaf(F_CITY, COND_GREATER_EQUAL, "B");
    query.m_criteria &= Leaf(F_NOTE, COND_LESS, "ZZZ");
    int count = -1;
    ASSERT_EQ(table->Select(&query, &count), 0);
    cache().SetEnabled(0);
    ASSERT_EQ(table->SetAutoRefresh(1), 0);
    ASSERT_EQ(cache().GetQueuedCount(), 1);
    cache().SetEnabled(1);

    testkit::ManualClock clock;
    testkit::ScopedManualClock scoped(clock);
    table->clock = &clock;
    int before = table->tested;
    ASSERT_EQ(cache().Process(30), 0);
    EXPECT_GE(table->tested - before, 30);
    EXPECT_LE(table->tested - before, GetParam() == 1 ? 30 + 16 : 30);
    EXPECT_EQ(cache().GetQueuedCount(), 1);
    EXPECT_EQ(table->GetCount(&count, 1), DAL_COUNT_PROVISIONAL);
    // Later polls go on where it stopped, until the count is known.
    for (int polls = 0; polls < 20 && cache().GetQueuedCount() > 0; ++polls) {
        before = table->tested;
        ASSERT_EQ(cache().Process(30), 0);
        EXPECT_LE(table->tested - before, GetParam() == 1 ? 30 + 16 : 30);
    }
    EXPECT_EQ(cache().GetQueuedCount(), 0);
    EXPECT_EQ(table->GetCount(&count, 1), 0);
    EXPECT_EQ(cache().GetTimerId(), 0u);
    table->clock = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Kinds, LookupCacheTest, ::testing::ValuesIn(kindtest::kSystemKinds), kindtest::KindName);

}  // namespace
