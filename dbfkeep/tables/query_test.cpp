#include <gtest/gtest.h>

#include <vector>

#include "tables/recno.h"

namespace {

std::vector<int32_t> Elements(const CDbfRecNoArray& set) { return {set.begin(), set.end()}; }

CDbfRecNoArray Of(std::initializer_list<int32_t> values, int order) {
    CDbfRecNoArray set;
    for (int32_t v : values) set.Add(v);
    set.SetOrder(order);
    return set;
}

}  // namespace

TEST(RecNoArray, SortedOperationsFollowTheOrderWord) {
    CDbfRecNoArray empty;
    empty.SetOrder(RECNO_ORDER_DESCENDING);
    EXPECT_EQ(empty.Sort(RECNO_ORDER_ASCENDING), 0);
    EXPECT_EQ(empty.GetOrder(), RECNO_ORDER_DESCENDING);  // an empty set keeps its word

    CDbfRecNoArray set = Of({5, 1, 9, 5, 3}, RECNO_ORDER_INSERTION);
    EXPECT_EQ(set.Contains(9), 1);  // insertion order scans
    set.Remove(9);                  // no effect in insertion order
    EXPECT_EQ(set.GetSize(), 5);
    set.RemoveDuplicates();
    EXPECT_EQ(Elements(set), (std::vector<int32_t>{1, 3, 5, 9}));
    set.SetOrder(RECNO_ORDER_ASCENDING);
    set.Insert(4);
    set.Insert(5);  // present: nothing added
    set.Insert(12);
    EXPECT_EQ(Elements(set), (std::vector<int32_t>{1, 3, 4, 5, 9, 12}));
    set.Remove(4);
    EXPECT_EQ(set.Contains(4), 0);
    EXPECT_EQ(set.Contains(12), 1);

    set.Sort(RECNO_ORDER_DESCENDING);
    EXPECT_EQ(Elements(set), (std::vector<int32_t>{12, 9, 5, 3, 1}));
    set.Insert(7);
    set.Insert(0);
    EXPECT_EQ(Elements(set), (std::vector<int32_t>{12, 9, 7, 5, 3, 1, 0}));
    EXPECT_EQ(set.Contains(7), 1);
    EXPECT_EQ(set.Contains(8), 0);
    set.SetOrder(7);
    EXPECT_EQ(set.Contains(7), 0);  // an unknown order answers 0

    CDbfRecNoArray copy;
    copy.Assign(set);
    EXPECT_EQ(copy.GetOrder(), 7);
    EXPECT_EQ(Elements(copy), Elements(set));
}

TEST(RecNoArray, IntersectKeepsEachCommonElementOnce) {
    CDbfRecNoArray a = Of({1, 2, 2, 4, 7, 9, 2147483647}, RECNO_ORDER_ASCENDING);
    CDbfRecNoArray b = Of({2, 2, 3, 7, 8, 2147483647}, RECNO_ORDER_ASCENDING);
    CDbfRecNoArray out;
    CDbfRecNoArray::Intersect(out, a, b);
    EXPECT_EQ(Elements(out), (std::vector<int32_t>{2, 7, 2147483647}));
    EXPECT_EQ(out.GetGrowBy(), 10);
}
