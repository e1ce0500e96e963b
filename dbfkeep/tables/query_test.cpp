// Query evaluation: record-number sets, the index-settled answer of random
// condition trees against the record-by-record answer, key ranges on both key
// forms, the index choosers, sort keys against reference orders, and the
// relation filter cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "store/collation.h"
#include "tables/query.h"
#include "tables/query_test_support.h"
#include "tables/recno.h"
#include "tables/sort_key.h"
#include "tables/write_batch.h"
#include "testkit/temp_dir.h"

using namespace querytest;

namespace {

// Copying into a plain vector lets a test compare contents in stored order, duplicates included,
// and lets gtest print both sides on a mismatch.
std::vector<int32_t> Elements(const CDbfRecNoArray& set) { return {set.begin(), set.end()}; }

// The order word is set after the values have been added one by one, so callers list the values
// already in the order they name. Duplicates are kept, which the RemoveDuplicates and Intersect
// tests depend on.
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
    // This call also orders the elements: 5, 1, 9, 5, 3 comes out as 1, 3, 5, 9. That is what
    // makes it valid to set the ascending word on the next lines and to use the ordered Insert and
    // Remove.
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
    // Under the descending word a new element goes before the first smaller one, so 7 lands
    // between 9 and 5, and 0, smaller than all the others, goes to the end. Zero is stored like
    // any other number.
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

// A set in insertion order is searched by halves only while its elements
// rise: random changes of every kind, each followed by membership tests under
// the insertion order word, against a plain scan of the same elements.
TEST(RecNoArray, MembershipInInsertionOrderMatchesAScan) {
    // A fixed seed and plain modulo in pick give the same sequence of changes on each run, so the
    // round and step in a failure message are enough to reproduce it.
    std::mt19937 rng(11);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (int round = 0; round < 200; ++round) {
        // The argument is 0 or 50 and the set starts without elements either way, as the
        // combined(50) set at the end of this test shows; the rounds cover both starting forms.
        CDbfRecNoArray set(pick(2) * 50);
        for (int step = 0; step < 60; ++step) {
            // About one draw in eight is the end marker, the rest are 0 to 39. The narrow range
            // makes duplicates, hits for Remove and breaks in the rising order frequent.
            const int32_t value = pick(8) == 0 ? RELATION_SET_END : pick(40);
            const int size = set.GetSize();
            switch (pick(11)) {
                case 0:
                case 1:
                case 2:
                    // Mostly rising, as the combination fills its sets.
                    set.Add(size > 0 && set[size - 1] < 1000 && pick(3) != 0 ? set[size - 1] + pick(4) : value);
                    break;
                case 3: set.InsertAt(pick(size + 1), value); break;
                case 4:
                    if (size > 0) set.SetAt(pick(size), value);
                    break;
                case 5:
                    if (size > 0) set.RemoveAt(pick(size));
                    break;
                // The new size runs from 0 to size + 2, so a set of 5 may be emptied, shortened,
                // left alone or grown by one or two elements. The rising mark has to stay right
                // through each of these.
                case 6: set.SetSize(pick(size + 3)); break;
                case 7: (void)set.Sort(pick(2) + RECNO_ORDER_ASCENDING); break;
                case 8:
                    // The order word is changed without sorting, so Insert, and Remove below, may
                    // run on elements that do not follow the word. The resulting positions do not
                    // matter here, only that the rising mark never claims more than the elements
                    // bear out.
                    set.SetOrder(pick(3));
                    set.Insert(value);
                    break;
                case 9:
                    set.SetOrder(pick(3));
                    set.Remove(value);
                    break;
                case 10: set.RemoveDuplicates(); break;
            }
            // The checks run on a copy because they need the insertion order word, while the
            // working set must carry its own word into the next step. Assign has to bring the
            // rising mark along for the check to mean anything.
            CDbfRecNoArray copy;
            copy.Assign(set);
            copy.SetOrder(RECNO_ORDER_INSERTION);
            const std::vector<int32_t> seen = Elements(copy);
            // Rising is judged on the unsigned value, so a negative number would count as larger
            // than any positive one. The strict comparison lets equal neighbours pass: 2, 3, 3, 8
            // is rising.
            const bool rises = std::is_sorted(seen.begin(), seen.end(), [](int32_t a, int32_t b) {
                return static_cast<uint32_t>(a) < static_cast<uint32_t>(b);
            });
            // The rule holds in one direction only. Rising elements that are not marked just cost
            // a full scan, but a mark on elements that do not rise would send Contains into a
            // halving search that can miss an element which is there.
            ASSERT_TRUE(rises || !copy.IsRising()) << "marked rising but not, round " << round << " step " << step;
            for (int32_t probe : seen)
                ASSERT_EQ(copy.Contains(probe), 1) << probe << ", round " << round << " step " << step;
            // The probes start below the smallest drawn value and go past 39, so misses before,
            // between and after the elements are tested as well as hits.
            for (int32_t probe = -1; probe < 60; ++probe) {
                const int expected = std::find(seen.begin(), seen.end(), probe) != seen.end() ? 1 : 0;
                ASSERT_EQ(copy.Contains(probe), expected) << probe << ", round " << round << " step " << step;
            }
        }
    }
    // The combined answer of a tree: a fresh set filled in rising order keeps
    // its insertion order word and its elements as they were added.
    CDbfRecNoArray combined(50);
    for (int32_t v : {2, 3, 3, 8, 40}) combined.Add(v);
    EXPECT_EQ(combined.GetOrder(), RECNO_ORDER_INSERTION);
    EXPECT_TRUE(combined.IsRising());
    EXPECT_EQ(Elements(combined), (std::vector<int32_t>{2, 3, 3, 8, 40}));
    // 1 after 40 breaks the rise, so the mark must drop and the membership test that follows must
    // find the 1 at the end by scanning.
    combined.Add(1);
    EXPECT_FALSE(combined.IsRising());
    EXPECT_EQ(combined.Contains(1), 1);
}

// Both inputs must be ascending. The value 2 stands twice in each of them and comes out once; 7 is
// common too, while 1, 3, 4, 8 and 9 each stand on one side only. The end marker is treated as an
// ordinary common element and is kept.
TEST(RecNoArray, IntersectKeepsEachCommonElementOnce) {
    CDbfRecNoArray a = Of({1, 2, 2, 4, 7, 9, RELATION_SET_END}, RECNO_ORDER_ASCENDING);
    CDbfRecNoArray b = Of({2, 2, 3, 7, 8, RELATION_SET_END}, RECNO_ORDER_ASCENDING);
    CDbfRecNoArray out;
    CDbfRecNoArray::Intersect(out, a, b);
    EXPECT_EQ(Elements(out), (std::vector<int32_t>{2, 7, RELATION_SET_END}));
    EXPECT_EQ(out.GetGrowBy(), 10);
}

// ------------------------------------------------------------------ trees without files

namespace {

// Returns a raw pointer that the caller has to place: the tests put it in a unique_ptr or hand it
// to an interior condition as a child.
CVaultCondition* Leaf(int32_t field, int code, const char* text, uint32_t flags = 0, uint32_t type = VAL_CHARACTER) {
    CVaultValue v;
    v.SetString(text, type);
    return new CVaultCondition(field, code, flags, v);
}

// Builds a leaf whose answer is already known, so that combining can be tested with no database or
// index behind it. The code COND_EQUAL only makes it a leaf; the state and the set carry the
// meaning.
CDbfQueryNode* SettledLeaf(int state, std::initializer_list<int32_t> set) {
    auto* node = new CDbfQueryNode();
    node->m_nCode = COND_EQUAL;
    node->m_nState = state;
    for (int32_t v : set) node->m_set.Add(v);
    node->m_set.SetOrder(RECNO_ORDER_ASCENDING);
    return node;
}

}  // namespace

TEST(QueryTree, CopyNormalisesNegatedRangesOnly) {
    struct Case {
        int code;
        int copiedCode;
        uint32_t copiedFlags;
    } cases[] = {
        {COND_LESS, COND_GREATER_EQUAL, 0},
        {COND_LESS_EQUAL, COND_GREATER, 0},
        {COND_GREATER, COND_LESS_EQUAL, 0},
        {COND_GREATER_EQUAL, COND_LESS, 0},
        {COND_EQUAL, COND_EQUAL, COND_NEGATED},
        {COND_BEGINS_WITH, COND_BEGINS_WITH, COND_NEGATED},
        {COND_ENDS_WITH, COND_ENDS_WITH, COND_NEGATED},
        {COND_CONTAINS, COND_CONTAINS, COND_NEGATED},
        {COND_IS_BLANK, COND_IS_BLANK, COND_NEGATED},
    };
    // A negated range becomes the opposite range with the flag cleared: NOT less than "X" is
    // copied as greater than or equal to "X". Equality, the text tests and the blank test have no
    // opposite code, so they keep COND_NEGATED. The copy also starts undecided with order flag 1,
    // meaning first child first.
    for (const Case& c : cases) {
        std::unique_ptr<CVaultCondition> source(Leaf(F_NAME, c.code, "X", COND_NEGATED));
        CDbfCriteriaHolder holder(CopyCriteriaTree(source.get()));
        EXPECT_EQ(holder.GetRoot()->m_nCode, c.copiedCode) << c.code;
        EXPECT_EQ(holder.GetRoot()->m_nFlags, c.copiedFlags) << c.code;
        EXPECT_EQ(holder.GetRoot()->m_nState, QUERY_STATE_UNDECIDED);
        EXPECT_EQ(holder.GetRoot()->m_nOrderFlag, 1);
    }
    // A tree keeps its shape, with parents linked; the walk is in order.
    CVaultCondition tree(COND_AND, Leaf(F_NAME, COND_EQUAL, "A"),
                         new CVaultCondition(COND_OR, Leaf(F_CITY, COND_EQUAL, "B"), Leaf(F_NOTE, COND_EQUAL, "C")));
    CDbfCriteriaHolder holder(CopyCriteriaTree(&tree));
    CDbfCriteriaWalker walker(holder);
    std::vector<int> order;
    // In-order means left child, node, right child, giving A, AND, B, OR, C. Each step is packed
    // as field id times ten plus code. Interior nodes have field id 0, so the AND shows as 1 and
    // the OR as 2, while an equality leaf adds 3 to its field.
    for (int more = walker.First(); more; more = walker.Next())
        order.push_back(walker.Current()->m_nFieldId * 10 + walker.Current()->m_nCode);
    EXPECT_EQ(order, (std::vector<int>{F_NAME * 10 + 3, 1, F_CITY * 10 + 3, 2, F_NOTE * 10 + 3}));
    EXPECT_EQ(holder.GetRoot()->m_pSecondChild->m_pFirstChild->m_pParent, holder.GetRoot()->m_pSecondChild);
    EXPECT_EQ(IsIndexResolvable(holder), 0);  // an OR
    CVaultSortOrder order1;
    order1.Add(F_NAME, VAULT_SORT_ASCENDING);
    EXPECT_EQ(IsOnSortField(holder, order1), 0);
    // A tree without conditions restricts nothing, so each of these questions is answered with 1.
    // A return of 1 with a null candidate pointer tells the caller that no set narrows the search
    // and that all records have to be looked at.
    CDbfCriteriaHolder empty;
    EXPECT_EQ(IsIndexResolvable(empty), 1);
    EXPECT_EQ(IsOnSortField(empty, order1), 1);
    EXPECT_EQ(ResolveTree(empty), 1);
    const CDbfRecNoArray* candidates = nullptr;
    EXPECT_EQ(FindCandidateSet(empty, &candidates), 1);
    EXPECT_EQ(candidates, nullptr);
}

// States are 0 undecided, 1 in the set, 2 not in the set, 3 all, 4 none. For example, "in 1, 3" OR
// "not in 3, 4" is everything except 4, so state 2 with {4}. Two exclusions under AND merge, {1}
// and {2} giving {1, 2}; under OR only the shared ones remain, {1, 2} and {2, 3} giving {2}. An
// undecided side can still be overruled: AND with none is none.
TEST(QueryTree, CombiningFollowsTheStateTables) {
    // Each case: code, left state and set, right state and set, combined state and set.
    struct Case {
        int code;
        int l;
        std::vector<int32_t> ls;
        int r;
        std::vector<int32_t> rs;
        int state;
        std::vector<int32_t> set;
    } cases[] = {
        {COND_AND, 1, {1, 2, 3}, 1, {2, 3, 4}, 1, {2, 3}},
        {COND_AND, 1, {1, 2, 3}, 2, {2}, 1, {1, 3}},
        {COND_AND, 2, {2}, 1, {1, 2, 3}, 1, {1, 3}},
        {COND_AND, 2, {1}, 2, {2}, 2, {1, 2}},
        {COND_AND, 3, {}, 1, {5}, 1, {5}},
        {COND_AND, 0, {}, 4, {}, 4, {}},
        {COND_AND, 1, {1}, 1, {2}, 4, {}},  // empty IN_SET becomes NONE
        {COND_AND, 0, {}, 1, {2}, 0, {}},
        {COND_OR, 1, {1, 3}, 1, {2, 3}, 1, {1, 2, 3}},
        {COND_OR, 1, {1, 3}, 2, {3, 4}, 2, {4}},
        {COND_OR, 2, {3, 4}, 1, {1, 3}, 2, {4}},
        {COND_OR, 2, {1, 2}, 2, {2, 3}, 2, {2}},
        {COND_OR, 2, {1}, 2, {2}, 3, {}},  // empty NOT_IN_SET becomes ALL
        {COND_OR, 1, {7}, 3, {}, 3, {}},   // a set OR everything is everything, either side
        {COND_OR, 3, {}, 1, {7}, 3, {}},
        {COND_OR, 4, {}, 1, {7}, 1, {7}},
        {COND_OR, 0, {}, 3, {}, 0, {}},
        {COND_OR, 3, {}, 0, {}, 3, {}},
    };
    for (const Case& c : cases) {
        CDbfCriteriaHolder tree;
        // The leaf helper takes an initializer list, which cannot be made from a vector, so the
        // leaf starts empty and the values are added afterwards. They have to be listed in rising
        // order because the leaf already carries the ascending word.
        auto* left = SettledLeaf(c.l, {});
        for (int32_t v : c.ls) left->m_set.Add(v);
        auto* right = SettledLeaf(c.r, {});
        for (int32_t v : c.rs) right->m_set.Add(v);
        // The first graft goes into an empty tree and makes the left leaf the root, so there is
        // nothing to combine. The second joins both under c.code, and its last argument 1 has the
        // states combined at once, which is why the root can be checked without calling
        // ResolveTree.
        AddQueryNode(tree, left, c.code, 0);
        AddQueryNode(tree, right, c.code, 1);
        EXPECT_EQ(tree.GetRoot()->m_nState, c.state) << c.code << " " << c.l << " " << c.r;
        EXPECT_EQ(Elements(tree.GetRoot()->m_set), c.set) << c.code << " " << c.l << " " << c.r;
        // The full recombination agrees with the combine-now graft.
        tree.GetRoot()->m_nState = 0;
        // The return value is 0 only when nothing can match. An undecided root gives 1 as well,
        // because records may still match once they are tested one by one.
        EXPECT_EQ(ResolveTree(tree), c.state == QUERY_STATE_NONE ? 0 : 1);
        EXPECT_EQ(tree.GetRoot()->m_nState, c.state);
    }
}

TEST(QueryTree, CostOrderCandidatesAndRecordChanges) {
    CDbfCriteriaHolder tree;
    auto* undecided = new CDbfQueryNode();
    undecided->m_nCode = COND_EQUAL;
    AddQueryNode(tree, undecided, COND_AND, 0);
    // The last argument 0 leaves the new AND uncombined, as its undecided side would have it. The
    // settled leaf is the second child, so the cost estimate has something to change: the order
    // flag has to go from first child first to second child first.
    AddQueryNode(tree, SettledLeaf(QUERY_STATE_IN_SET, {4, 8}), COND_AND, 0);
    EstimateTreeCost(tree);
    EXPECT_EQ(tree.GetRoot()->m_nOrderFlag, 0);  // the settled side is cheaper: tested first
    const CDbfRecNoArray* candidates = nullptr;
    // The AND itself is undecided, yet a match must satisfy both sides and so can only be record 4
    // or 8. The settled side's set therefore serves as the candidate list, and the undecided side
    // still has to be tested on each of the two.
    EXPECT_EQ(FindCandidateSet(tree, &candidates), 1);
    ASSERT_NE(candidates, nullptr);
    EXPECT_EQ(Elements(*candidates), (std::vector<int32_t>{4, 8}));

    CDbfCriteriaHolder none;
    // With state none there is nothing to scan, and the return of 0 says so. This differs from a
    // return of 1 with a null set, which means that the whole table is to be scanned.
    AddQueryNode(none, SettledLeaf(QUERY_STATE_NONE, {}), COND_AND, 0);
    EXPECT_EQ(FindCandidateSet(none, &candidates), 0);

    // Records joining and leaving keep settled answers current.
    CDbfCriteriaHolder states;
    AddQueryNode(states, SettledLeaf(QUERY_STATE_ALL, {}), COND_AND, 0);
    // The last argument 1 takes the record out of the answer and 0 puts it in. Taking 5 out of
    // "all" gives "all but 5"; putting it back empties the exclusion set, which then excludes
    // nobody.
    ApplyRecordChange(states, 5, 1);
    EXPECT_EQ(states.GetRoot()->m_nState, QUERY_STATE_NOT_IN_SET);
    EXPECT_EQ(Elements(states.GetRoot()->m_set), (std::vector<int32_t>{5}));
    ApplyRecordChange(states, 5, 0);
    EXPECT_TRUE(states.GetRoot()->m_set.IsEmpty());
    CDbfCriteriaHolder nothing;
    AddQueryNode(nothing, SettledLeaf(QUERY_STATE_NONE, {}), COND_AND, 0);
    // The mirror case: putting 9 into "none" turns the state into a set holding 9. Adding 3 and
    // then taking 9 out leaves {3}.
    ApplyRecordChange(nothing, 9, 0);
    EXPECT_EQ(nothing.GetRoot()->m_nState, QUERY_STATE_IN_SET);
    ApplyRecordChange(nothing, 3, 0);
    ApplyRecordChange(nothing, 9, 1);
    EXPECT_EQ(Elements(nothing.GetRoot()->m_set), (std::vector<int32_t>{3}));
}

TEST(RelationFilterCache, HasIdsComparesInOrder) {
    CVaultIdArray ids;
    ids.Add(CVaultId());
    CVaultId other;
    other.SetKey("ABCDEFGHIJKL");
    ids.Add(other);
    CDbfRelationFilterCache cache;
    cache.SetIds(ids);
    EXPECT_EQ(cache.HasIds(ids), 1);
    CVaultIdArray reversed;
    reversed.Add(other);
    reversed.Add(CVaultId());
    EXPECT_EQ(cache.HasIds(reversed), 0);
    // What is left is one empty id, equal to the first cached id. A comparison that stopped at the
    // end of the shorter list would accept it, so the number of ids has to count as well as their
    // order.
    reversed.RemoveAt(0);
    EXPECT_EQ(cache.HasIds(reversed), 0);
}

// ------------------------------------------------------------------ on files

namespace {

// The names share beginnings and differ in case, so that prefix tests, equality and upper-casing
// give different answers on them. The blank entry brings in empty keys.
const char* const kNames[] = {"Smith", "SMITHERS", "Smit",  "JONES", "Jonas",
                              "BROWN", "Browne",   "ADAMS", "",      "van Dyke"};
const char* const kCities[] = {"PARIS", "Parish", "PAR", "LYON", "", "NEW YORK", "Lyons"};
const char* const kCompanies[] = {"ACME", "ACME CORP", "Globex", "", "INITECH"};
const char* const kNotes[] = {"first call", "CALL BACK", "", "no answer", "call"};
// "12.50" and "12.5" are the same number written differently, and there are negative and blank
// entries, so a comparison by text would be told apart from one by value.
const char* const kAmounts[] = {"12.50", "-3.25", "0", "1234.5", "", "12.5", "-12", "99.99"};
const char* const kScores[] = {"-5", "-12", "3", "0", "100000", "", "12", "-100000"};
const char* const kPriorities[] = {"0", "1", "2", "2", "3", "9", ""};

// The array is taken by reference so that its length is deduced. Both bounds of the distribution
// are inclusive, hence N - 1. How it maps generator output is left to the standard library, so the
// same seed can give other records on another platform, and tests must not expect particular
// picks.
template <class T, size_t N>
const T& Pick(std::mt19937& rng, const T (&items)[N]) {
    return items[std::uniform_int_distribution<size_t>(0, N - 1)(rng)];
}

// The ranges are kept small, 36 dates and 6 times of day, so that a few hundred records share
// dates and whole values. Equality tests then find several records, and sorts meet ties.
CBedrockDateTime RandomDateTime(std::mt19937& rng, bool allowEmpty) {
    if (allowEmpty && rng() % 8 == 0) return CBedrockDateTime();
    const int year = 2020 + static_cast<int>(rng() % 4);
    const int month = 1 + static_cast<int>(rng() % 3);
    const int day = 1 + static_cast<int>(rng() % 3);
    return CBedrockDateTime(year, month, day, static_cast<int>(rng() % 3) * 7, static_cast<int>(rng() % 2) * 30, 0);
}

class QueryFilesTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        db = std::make_unique<QueryDatabase>(dir.path().string());
        ASSERT_TRUE(db->Create());
    }
    // The same seed gives the same records on one platform. Each contact is also kept in the
    // contacts member, from which RandomOperand takes its values. The ASSERT in here only leaves
    // this helper; the calling test goes on.
    void AddContacts(int count, unsigned seed) {
        std::mt19937 rng(seed);
        for (int i = 0; i < count; ++i) {
            Contact c;
            char id[16];
            // Two letters and ten digits give twelve characters, the full width of the id key: i =
            // 0 gives "ID0000001000".
            std::snprintf(id, sizeof id, "ID%010d", 1000 + i);
            c.id = id;
            c.name = Pick(rng, kNames);
            c.city = Pick(rng, kCities);
            c.company = Pick(rng, kCompanies);
            c.note = Pick(rng, kNotes);
            c.amount = Pick(rng, kAmounts);
            c.score = Pick(rng, kScores);
            c.priority = Pick(rng, kPriorities);
            c.start = RandomDateTime(rng, true);
            c.day = RandomDateTime(rng, true);
            // Only the time of day matters for this field, so the date is a fixed placeholder.
            // Times fall on quarter hours.
            c.hour = CBedrockDateTime(1, 1, 1, static_cast<int>(rng() % 24), static_cast<int>(rng() % 4) * 15, 0);
            c.stamp = static_cast<int32_t>(rng() % 5000);
            contacts.push_back(c);
            ASSERT_GT(AddContact(*db, c), 0);
        }
    }
    // Record numbers start at 1 and are returned in rising order. Callers rely on that order, both
    // for binary_search and as the order in which equal sort keys must come out. Deleted records
    // and those the cursor cannot reach are left out.
    std::vector<int32_t> LiveRecords() {
        std::vector<int32_t> live;
        auto cursor = db->NewCursor();
        for (int32_t r = 1; r <= db->data().RecordCount(); ++r)
            if (cursor->GoToRecord(r, 0) == DAL_OK && !cursor->IsDeleted()) live.push_back(r);
        return live;
    }

    std::unique_ptr<QueryDatabase> db;
    std::vector<Contact> contacts;
};

// A random operand for a field: a value some record holds, cut, extended, cased
// differently, or empty.
CVaultValue RandomOperand(std::mt19937& rng, int32_t field, const std::vector<Contact>& contacts) {
    const Contact& c = contacts[rng() % contacts.size()];
    CVaultValue v;
    // The text is taken by value, so the contact itself is not changed. Two of the six outcomes
    // fall to the default and keep the text as it is. Cutting "Smith" to "Sm" makes a useful
    // prefix, while adding "A" makes a value just above a stored one.
    auto vary = [&](std::string s) {
        switch (rng() % 6) {
            case 0: return s.substr(0, s.size() / 2);
            case 1: return s + "A";
            case 2: {
                for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                return s;
            }
            case 3: return std::string();
            default: return s;
        }
    };
    switch (field) {
        case F_NAME: v.SetString(vary(c.name).c_str()); break;
        case F_CITY: v.SetString(vary(c.city).c_str()); break;
        case F_NOTE: v.SetString(vary(c.note).c_str()); break;
        case F_COMPANY: v.SetString(vary(c.company).c_str()); break;
        // One time in four the operand is a number that no record holds: 5 lies between the
        // priorities 3 and 9. The next two lines do the same with 12 and -7. Range limits then
        // fall between keys and not only on them.
        case F_PRIORITY: v.SetString(rng() % 4 == 0 ? "5" : c.priority.c_str(), VAL_NUMERIC); break;
        case F_AMOUNT: v.SetString(rng() % 4 == 0 ? "12" : c.amount.c_str(), VAL_NUMERIC); break;
        case F_SCORE: v.SetString(rng() % 4 == 0 ? "-7" : c.score.c_str(), VAL_NUMERIC); break;
        case F_START: v.SetDateTime(rng() % 3 == 0 ? RandomDateTime(rng, false) : c.start, VAL_DATETIME); break;
        case F_DAY: v.SetDateTime(c.day, VAL_DATE); break;
        case F_STAMP: v.SetNumber(c.stamp, VAL_TIMESTAMP); break;
        default: v.SetId(c.id.c_str()); break;
    }
    return v;
}

// Above depth 0 a node is interior two times in three, so depth 3 gives at most eight leaves and
// sometimes a single one. The caller owns the returned root.
CVaultCondition* RandomTree(std::mt19937& rng, const std::vector<Contact>& contacts, int depth) {
    // F_HOUR and F_BLOB are not drawn here; RecordTestByType covers how they are compared.
    static const int32_t fields[] = {F_NAME, F_CITY, F_PRIORITY, F_AMOUNT, F_SCORE,      F_START,
                                     F_DAY,  F_NOTE, F_COMPANY,  F_STAMP,  FLD_UNIQUE_ID};
    if (depth > 0 && rng() % 3 != 0) {
        const int code = rng() % 2 == 0 ? COND_AND : COND_OR;
        return new CVaultCondition(code, RandomTree(rng, contacts, depth - 1), RandomTree(rng, contacts, depth - 1));
    }
    const int32_t field = fields[rng() % (sizeof fields / sizeof fields[0])];
    // Adds 0 to 8 to COND_EQUAL, so the nine leaf codes have to stay consecutive from there. The
    // operand is drawn without regard to the code, which also produces pairs such as a prefix test
    // on a number.
    const int code = COND_EQUAL + static_cast<int>(rng() % 9);
    const uint32_t flags = rng() % 4 == 0 ? COND_NEGATED : 0;
    return new CVaultCondition(field, code, flags, RandomOperand(rng, field, contacts));
}

// Writes the tree as one line for failure messages, with brackets around each interior node and
// leaves as field id, code and operand, preceded by NOT when negated.
std::string Describe(const CVaultCondition* c) {
    if (c == nullptr) return "";
    if (c->IsInterior())
        return "(" + Describe(c->m_pFirst) + (c->m_nCode == COND_AND ? " AND " : " OR ") + Describe(c->m_pSecond) + ")";
    CString text;
    c->m_operand.GetString(text);
    return std::string(c->m_nFlags == COND_NEGATED ? "NOT " : "") + std::to_string(c->m_nFieldId) + " op" +
           std::to_string(c->m_nCode) + " '" + text.GetString() + "'";
}

}  // namespace

TEST_F(QueryFilesTest, IndexSettledAnswersEqualTheRecordTest) {
    AddContacts(300, 17);
    // A few deleted records, which no tag lists and no answer holds.
    for (int32_t r : {5, 77, 150}) {
        auto cursor = db->NewCursor();
        ASSERT_EQ(cursor->GoToRecord(r, 0), DAL_OK);
        ASSERT_EQ(cursor->Delete(), DAL_OK);
    }
    const std::vector<int32_t> live = LiveRecords();
    ASSERT_EQ(live.size(), 297u);
    std::mt19937 rng(4242);
    std::map<int, int> settledByCode;
    auto cursor = db->NewCursor();
    for (int round = 0; round < 400; ++round) {
        std::unique_ptr<CVaultCondition> source(RandomTree(rng, contacts, 3));
        std::set<int32_t> brute, indexed;
        {
            // Each tree is copied twice because settling leaves writes states and sets into the
            // nodes. This copy is never settled and supplies the plain answer: each live record is
            // tested against the conditions themselves.
            CDbfCriteriaHolder tree(CopyCriteriaTree(source.get()));
            for (int32_t r : live)
                if (EvaluateTree(tree, r, *cursor, 1) == 1) brute.insert(r);
        }
        CDbfCriteriaHolder tree(CopyCriteriaTree(source.get()));
        CVaultSortOrder noOrder;
        // The return value is only a status. The answers are left in the leaves, and a leaf that
        // no index can serve stays undecided and is tested record by record later.
        ASSERT_EQ(ResolveLeaves(tree, noOrder, db->handles(), db->schema(), 0, 1), 0);
        CDbfCriteriaWalker walker(tree);
        for (int more = walker.First(); more; more = walker.Next()) {
            const CDbfQueryNode* node = walker.Current();
            if (node->IsLeaf() && node->m_nState != QUERY_STATE_UNDECIDED) ++settledByCode[node->m_nCode];
            // A numeric key laid out unlike the field is never used.
            if (node->IsLeaf() && node->m_nFieldId == F_AMOUNT) {
                EXPECT_EQ(node->m_nState, QUERY_STATE_UNDECIDED);
            }
        }
        // From here the steps follow a fixed order: combine the leaves, estimate cost, find
        // candidates, then test them. If combining or the candidate search answers 0, the indexed
        // set stays empty, and the comparison below then requires that the plain test found
        // nothing either.
        if (ResolveTree(tree)) {
            EstimateTreeCost(tree);
            const CDbfRecNoArray* candidates = nullptr;
            if (FindCandidateSet(tree, &candidates)) {
                // A null set means that no index narrowed the search, so all live records are
                // scanned.
                std::vector<int32_t> scan = candidates != nullptr ? Elements(*candidates) : live;
                for (int32_t r : scan) {
                    // The end marker can stand in a record set as an element but is no record
                    // number, so it must not reach the cursor.
                    if (r == RELATION_SET_END) continue;
                    // A candidate need not be a live record, so it is looked up first. The binary
                    // search depends on LiveRecords returning rising numbers.
                    if (!std::binary_search(live.begin(), live.end(), r)) continue;
                    // Being a candidate is not yet a match: under an AND the set may come from one
                    // side only, so the whole tree still decides.
                    if (EvaluateTree(tree, r, *cursor, 0) == 1) indexed.insert(r);
                }
            }
        }
        ASSERT_EQ(indexed, brute) << "round " << round << " " << Describe(source.get());
    }
    // Every code an index can settle was settled many times over.
    for (int code : {COND_EQUAL, COND_LESS, COND_LESS_EQUAL, COND_GREATER, COND_GREATER_EQUAL, COND_BEGINS_WITH})
        EXPECT_GT(settledByCode[code], 10) << code;
}

TEST_F(QueryFilesTest, KeyBoundsOnBothKeyForms) {
    // Priorities 1, 2, 2, 3 on the fixed-width "+" key; names on the user index
    // joined with "+"; cities on the separator key.
    const char* priorities[] = {"1", "2", "2", "3"};
    // In key order these are SMIT (record 3), SMITH (1 and 4) and SMITHERS (2). Each is a prefix
    // of the next, which is the hard case for a range limit.
    const char* names[] = {"SMITH", "SMITHERS", "SMIT", "SMITH"};
    for (int i = 0; i < 4; ++i) {
        Contact c;
        c.id = "ID00000000" + std::to_string(10 + i);
        c.priority = priorities[i];
        c.name = names[i];
        c.city = names[i];
        c.start = CBedrockDateTime(2024, 1, 1 + i, 9, 0, 0);
        // The expected sets name record numbers, so contact i has to become record i + 1.
        ASSERT_EQ(AddContact(*db, c), i + 1);
    }
    struct Case {
        int32_t field;
        int code;
        const char* operand;
        uint32_t type;
        std::vector<int32_t> expected;
    } cases[] = {
        {F_PRIORITY, COND_GREATER, "2", VAL_NUMERIC, {4}},
        {F_PRIORITY, COND_GREATER_EQUAL, "2", VAL_NUMERIC, {2, 3, 4}},
        {F_PRIORITY, COND_LESS, "2", VAL_NUMERIC, {1}},
        {F_PRIORITY, COND_LESS_EQUAL, "2", VAL_NUMERIC, {1, 2, 3}},
        {F_PRIORITY, COND_EQUAL, "2", VAL_NUMERIC, {2, 3}},
        {F_NAME, COND_GREATER, "SMITH", VAL_CHARACTER, {2}},
        {F_NAME, COND_LESS_EQUAL, "smith", VAL_CHARACTER, {1, 3, 4}},
        {F_NAME, COND_LESS, "SMITH", VAL_CHARACTER, {3}},
        {F_NAME, COND_BEGINS_WITH, "SMITH", VAL_CHARACTER, {1, 2, 4}},
        {F_NAME, COND_EQUAL, "SMITH", VAL_CHARACTER, {1, 4}},
        {F_CITY, COND_GREATER, "SMITH", VAL_CHARACTER, {2}},
        {F_CITY, COND_LESS_EQUAL, "SMITH", VAL_CHARACTER, {1, 3, 4}},
        {F_CITY, COND_LESS, "SMITI", VAL_CHARACTER, {1, 2, 3, 4}},
        {F_CITY, COND_EQUAL, "SMITHERS", VAL_CHARACTER, {2}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CVaultCondition> leaf(Leaf(c.field, c.code, c.operand, 0, c.type));
        CDbfCriteriaHolder tree(CopyCriteriaTree(leaf.get()));
        CVaultSortOrder noOrder;
        ASSERT_EQ(ResolveLeaves(tree, noOrder, db->handles(), db->schema(), 0, 1), 0);
        EXPECT_EQ(tree.GetRoot()->m_nState, QUERY_STATE_IN_SET) << c.field << " " << c.code << " " << c.operand;
        EXPECT_EQ(Elements(tree.GetRoot()->m_set), c.expected) << c.field << " " << c.code << " " << c.operand;
    }
    // A negated settled leaf lists the records that do not match.
    std::unique_ptr<CVaultCondition> negated(Leaf(F_NAME, COND_EQUAL, "SMITH", COND_NEGATED));
    CDbfCriteriaHolder tree(CopyCriteriaTree(negated.get()));
    ASSERT_EQ(ResolveLeaves(tree, CVaultSortOrder(), db->handles(), db->schema(), 0, 1), 0);
    EXPECT_EQ(tree.GetRoot()->m_nState, QUERY_STATE_NOT_IN_SET);
    EXPECT_EQ(Elements(tree.GetRoot()->m_set), (std::vector<int32_t>{1, 4}));
    // An equality nobody holds settles to nothing at all.
    std::unique_ptr<CVaultCondition> absent(Leaf(F_NAME, COND_EQUAL, "NOBODY"));
    CDbfCriteriaHolder none(CopyCriteriaTree(absent.get()));
    ASSERT_EQ(ResolveLeaves(none, CVaultSortOrder(), db->handles(), db->schema(), 0, 1), 0);
    EXPECT_EQ(none.GetRoot()->m_nState, QUERY_STATE_IN_SET);
    EXPECT_TRUE(none.GetRoot()->m_set.IsEmpty());
    // ResolveTree works on a single leaf too: settling left it as an empty "in the set" answer,
    // and this call turns that into "none".
    EXPECT_EQ(ResolveTree(none), 0);
    EXPECT_EQ(none.GetRoot()->m_nState, QUERY_STATE_NONE);
    // Under an AND the empty set means nothing matches.
    std::unique_ptr<CVaultCondition> both(
        new CVaultCondition(COND_AND, Leaf(F_NAME, COND_EQUAL, "NOBODY"), Leaf(F_NOTE, COND_CONTAINS, "x")));
    CDbfCriteriaHolder nothing(CopyCriteriaTree(both.get()));
    // F_NOTE has no index, so the right leaf stays undecided. The empty left set is enough to
    // decide the AND, and no record has to be read.
    ASSERT_EQ(ResolveLeaves(nothing, CVaultSortOrder(), db->handles(), db->schema(), 0, 1), 0);
    EXPECT_EQ(ResolveTree(nothing), 0);
    // A leaf on the first sort field is left to the index walk unless negated.
    CVaultSortOrder byName;
    byName.Add(F_NAME, VAULT_SORT_ASCENDING);
    std::unique_ptr<CVaultCondition> sortLeaf(Leaf(F_NAME, COND_EQUAL, "SMITH"));
    CDbfCriteriaHolder onSort(CopyCriteriaTree(sortLeaf.get()));
    ASSERT_EQ(ResolveLeaves(onSort, byName, db->handles(), db->schema(), 1, 1), 0);
    // The state is "all" because walking the name index applies the condition itself; settling it
    // here too would do the work twice. The last but one argument, 1 here and 0 in the calls
    // above, goes with this treatment.
    EXPECT_EQ(onSort.GetRoot()->m_nState, QUERY_STATE_ALL);
    // The negated source condition can be used again because resolving changed only the earlier
    // copy.
    CDbfCriteriaHolder onSortNegated(CopyCriteriaTree(negated.get()));
    ASSERT_EQ(ResolveLeaves(onSortNegated, byName, db->handles(), db->schema(), 1, 1), 0);
    EXPECT_EQ(onSortNegated.GetRoot()->m_nState, QUERY_STATE_NOT_IN_SET);
}

TEST_F(QueryFilesTest, KeyPartsMatchOnlyTheFieldsOwnLayout) {
    struct Case {
        const char* expression;
        const char* field;
        uint32_t type;
        int length, decimals;
        bool matches;
        int width;
    } cases[] = {
        {"STR(AMOUNT,12,0)+NAME", "AMOUNT", VAL_NUMERIC, 8, 2, false, 12},
        {"STR(SCORE,12,0)", "SCORE", VAL_NUMERIC, 12, 0, true, 12},
        {"STR(PRIORITY,1,0)+START", "PRIORITY", VAL_NUMERIC, 1, 0, true, 1},
        {"STR(PRIORITY,1)", "PRIORITY", VAL_NUMERIC, 2, 0, false, 1},
        {"UPPER(SUBSTR(NAME,1,75))+UPPER(SUBSTR(CITY,1,75))", "NAME", VAL_CHARACTER, 20, 0, true, 20},
        {"UPPER(SUBSTR(NAME,1,70)) -'\x1F'- UPPER(COMPANY)", "NAME", VAL_CHARACTER, 80, 0, false, 70},
        {"NAME", "NAME", VAL_CHARACTER, 20, 0, false, 20},
        {"UNIQUE_ID", "UNIQUE_ID", VAL_UNIQUE_ID, 12, 0, true, 12},
        {"START+STR(PRIORITY,1,0)", "START", VAL_DATETIME, 12, 0, true, 12},
    };
    for (const Case& c : cases) {
        // A part matches only if its key bytes are laid out as the field's own value.
        // STR(AMOUNT,12,0) is 12 wide without decimals while the field is 8 with 2, so it fails.
        // SUBSTR to 75 does not shorten a 20 character name and passes, but SUBSTR to 70 cuts an
        // 80 character one. Plain NAME fails for lack of UPPER. The width is that of the part in
        // the key, matching or not.
        const CDbfKeyPart part = DbfAnalyseKeyPart(c.expression, c.field, c.type, c.length, c.decimals);
        EXPECT_EQ(part.matches, c.matches) << c.expression;
        EXPECT_EQ(part.width, c.width) << c.expression;
    }
    // The first part ends at the separator or at the given width, whichever applies, and trailing
    // blanks are dropped unless the last argument is 1. A hex escape takes in all hex digits that
    // follow it; the L ends this one, whereas a city beginning with A to F would become part of
    // the escape.
    EXPECT_EQ(DbfEntryKeyText("SMITH\x1FLYON", 20, 0), "SMITH");
    EXPECT_EQ(DbfEntryKeyText("SMITH     LYON", 10, 0), "SMITH");
    EXPECT_EQ(DbfEntryKeyText("AB  ", 4, 1), "AB  ");
}

TEST_F(QueryFilesTest, IndexChoosers) {
    int32_t id = 0;
    std::string tag;
    CVaultSortOrder byCity;
    byCity.Add(F_CITY, VAULT_SORT_DESCENDING);
    // The result also gives the walking direction: -1 means that the index fits when read
    // backwards, 0 that no index can be used for this order.
    EXPECT_EQ(FindSortIndex(db->schema(), byCity, &id, &tag), -1);
    EXPECT_EQ(tag, "01CITY");
    byCity.Add(F_COMPANY, VAULT_SORT_DESCENDING);
    EXPECT_EQ(FindSortIndex(db->schema(), byCity, &id, &tag), -1);
    CVaultSortOrder mixed;
    mixed.Add(F_CITY, VAULT_SORT_ASCENDING);
    mixed.Add(F_COMPANY, VAULT_SORT_DESCENDING);
    // One walk through an index has one direction, so city rising with company falling cannot be
    // served, although both falling can.
    EXPECT_EQ(FindSortIndex(db->schema(), mixed, &id, &tag), 0);
    CVaultSortOrder byOwner;
    byOwner.Add(FLD_OWNER, VAULT_SORT_ASCENDING);
    // The tag is cleared so that the name found afterwards must come from this call. Callers have
    // to go by the return value, since a filled tag does not mean that the index may be used.
    tag.clear();
    EXPECT_EQ(FindSortIndex(db->schema(), byOwner, &id, &tag), 0);
    EXPECT_EQ(tag, "09PRIVATE");  // handed back all the same
    CVaultSortOrder byNote;
    byNote.Add(F_NOTE, VAULT_SORT_ASCENDING);
    EXPECT_EQ(FindSortIndex(db->schema(), byNote, &id, &tag), 0);
    EXPECT_EQ(FindFieldIndex(db->schema(), F_PRIORITY, &id, &tag), 1);
    EXPECT_EQ(tag, "02PRIOR");
    EXPECT_EQ(FindFieldIndex(db->schema(), FLD_OWNER, &id, &tag), 0);
    EXPECT_EQ(FindFieldIndex(db->schema(), F_NOTE, &id, &tag), 0);
}

TEST_F(QueryFilesTest, RecordTestByType) {
    Contact c;
    c.id = "ID0000000001";
    c.name = "Smith";
    c.score = "-5";
    c.day = CBedrockDateTime(2024, 3, 4, 0, 0, 0);
    c.hour = CBedrockDateTime(1, 1, 1, 10, 30, 0);
    ASSERT_EQ(AddContact(*db, c), 1);
    auto cursor = db->NewCursor();
    // Tests one condition against record 1, the only record, without building a tree. The result
    // is 1 for a match, 0 for none and negative for an error.
    auto test = [&](int32_t field, int code, const CVaultValue& x, uint32_t flags = 0) {
        CDbfQueryCondition condition;
        condition.m_nFieldId = field;
        condition.m_nCode = code;
        condition.m_nFlags = flags;
        condition.m_operand = x;
        return EvaluateCondition(condition, 1, *cursor);
    };
    CVaultValue v;
    v.SetString("-12", VAL_NUMERIC);
    EXPECT_EQ(test(F_SCORE, COND_GREATER, v), 1);  // -5 > -12
    v.SetString("3", VAL_NUMERIC);
    EXPECT_EQ(test(F_SCORE, COND_LESS, v), 1);
    // A prefix test on a number is not an error; it just does not match.
    EXPECT_EQ(test(F_SCORE, COND_BEGINS_WITH, v), 0);
    // The stored name is "Smith", so this and the "MIT" test below also show that case is ignored.
    v.SetString("SMI");
    EXPECT_EQ(test(F_NAME, COND_BEGINS_WITH, v), 1);
    v.SetString("ith");
    EXPECT_EQ(test(F_NAME, COND_ENDS_WITH, v), 1);
    v.SetString("MIT");
    EXPECT_EQ(test(F_NAME, COND_CONTAINS, v), 1);
    // The note was not filled in. The operand still holds "MIT" from the test before and plays no
    // part in a blank test.
    EXPECT_EQ(test(F_NOTE, COND_IS_BLANK, v), 1);
    EXPECT_EQ(test(F_NAME, COND_IS_BLANK, v, COND_NEGATED), 1);
    v.SetDateTime(CBedrockDateTime(2024, 3, 4, 23, 59, 0), VAL_DATE);
    EXPECT_EQ(test(F_DAY, COND_EQUAL, v), 1);  // the date alone counts
    v.SetDateTime(CBedrockDateTime(2030, 1, 1, 10, 30, 0), VAL_TIME);
    EXPECT_EQ(test(F_HOUR, COND_EQUAL, v), 1);  // the time alone counts
    v.SetBuffer("x", 1);
    EXPECT_EQ(test(F_BLOB, COND_EQUAL, v), 0);
    // The negation turns the 0 of the line before into a match, so a negated test on this field
    // lets the record through.
    EXPECT_EQ(test(F_BLOB, COND_EQUAL, v, COND_NEGATED), 1);
    v.SetString("x");
    // Since an error is nonzero, callers must compare the result with 1 and not treat it as true
    // or false.
    EXPECT_LT(test(999, COND_EQUAL, v), 0);  // the schema's status
}

// ------------------------------------------------------------------ sort keys

namespace {

struct SortCase {
    const char* name;
    std::vector<std::pair<int32_t, int>> keys;  // field, direction
};

}  // namespace

TEST_F(QueryFilesTest, SortedOutputMatchesReferenceOrders) {
    AddContacts(200, 99);
    const std::vector<int32_t> live = LiveRecords();
    auto cursor = db->NewCursor();
    // Reference values of each record, read back through the cursor.
    struct Values {
        std::string name, id;
        double score = 0, amount = 0;
        CBedrockDateTime start, day, hour;
    };
    std::map<int32_t, Values> values;
    for (int32_t r : live) {
        ASSERT_EQ(cursor->GoToRecord(r, 0), DAL_OK);
        Values v;
        CVaultValue x;
        cursor->GetFieldValue(F_NAME, x);
        v.name = x.GetTextRef().GetString();
        // Name keys are upper-cased, so the reference has to be as well: "Smit" and "SMIT" would
        // have to count as equal.
        for (char& ch : v.name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        cursor->GetFieldValue(FLD_UNIQUE_ID, x);
        v.id = x.GetIdRef().GetText();
        cursor->GetFieldValue(F_SCORE, x);
        // A blank score reads as 0 here and so ties with a stored "0"; the same goes for a blank
        // amount below. The sorter has to place blanks in the same way.
        v.score = std::atof(x.GetTextRef().GetString());
        cursor->GetFieldValue(F_AMOUNT, x);
        v.amount = std::atof(x.GetTextRef().GetString());
        cursor->GetFieldValue(F_START, x);
        v.start = x.GetDateTimeRef();
        cursor->GetFieldValue(F_DAY, x);
        v.day = x.GetDateTimeRef();
        cursor->GetFieldValue(F_HOUR, x);
        v.hour = x.GetDateTimeRef();
        values[r] = v;
    }
    // A value without a time counts as midnight, and the division leaves out anything finer than a
    // minute.
    auto minutes = [](const CBedrockDateTime& d) { return d.HasTime() ? d.GetTime() / 60 : 0; };
    auto compareField = [&](int32_t field, const Values& a, const Values& b) -> int {
        auto cmp = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
        switch (field) {
            case F_NAME: return cmp(a.name, b.name);
            case FLD_UNIQUE_ID: return cmp(a.id, b.id);
            case F_SCORE: return cmp(a.score, b.score);
            case F_AMOUNT: return cmp(a.amount, b.amount);
            case F_DAY: return cmp(a.day.GetDate(), b.day.GetDate());
            case F_HOUR: return cmp(minutes(a.hour), minutes(b.hour));
            case F_START:
                if (int c = cmp(a.start.GetDate(), b.start.GetDate())) return c;
                return cmp(minutes(a.start), minutes(b.start));
            default: return 0;
        }
    };
    const SortCase cases[] = {
        {"character", {{F_NAME, VAULT_SORT_ASCENDING}}},
        {"character descending", {{F_NAME, VAULT_SORT_DESCENDING}}},
        {"numeric with negatives", {{F_SCORE, VAULT_SORT_ASCENDING}}},
        {"numeric with decimals descending", {{F_AMOUNT, VAULT_SORT_DESCENDING}}},
        {"id", {{FLD_UNIQUE_ID, VAULT_SORT_DESCENDING}}},
        {"date only", {{F_DAY, VAULT_SORT_ASCENDING}}},
        {"time only", {{F_HOUR, VAULT_SORT_ASCENDING}}},
        {"date and time", {{F_START, VAULT_SORT_DESCENDING}}},
        {"two keys", {{F_NAME, VAULT_SORT_ASCENDING}, {F_SCORE, VAULT_SORT_DESCENDING}}},
    };
    for (const SortCase& c : cases) {
        CVaultSortOrder order;
        for (auto [field, direction] : c.keys) order.Add(field, direction);
        CDbfSortKeys keys;
        ASSERT_EQ(keys.Init(db->schema(), order), 0) << c.name;
        // Init makes this object the current one. After the loop no sorter is current, because the
        // object goes out of scope at the end of each case.
        EXPECT_EQ(CDbfSortKeys::Current(), &keys);
        for (int32_t r : live) {
            ASSERT_EQ(cursor->GoToRecord(r, 0), DAL_OK);
            ASSERT_EQ(keys.PutRecord(*cursor), 0);
        }
        // All records go in first; GetInit then closes the input and prepares the output, after
        // which Get hands out record numbers until it no longer returns 1.
        ASSERT_EQ(keys.GetInit(), 0);
        std::vector<int32_t> sorted;
        int32_t r = 0;
        while (keys.Get(&r) == 1) sorted.push_back(r);
        std::vector<int32_t> expected = live;
        // The live list is in record order and the sort is stable, so equal keys stay in record
        // order, and the sorter must match that. A falling key only swaps the sign of its own
        // comparison, so ties under it still come out with the lower record first.
        std::stable_sort(expected.begin(), expected.end(), [&](int32_t a, int32_t b) {
            for (auto [field, direction] : c.keys) {
                int cmp = compareField(field, values[a], values[b]);
                if (direction == VAULT_SORT_DESCENDING) cmp = -cmp;
                if (cmp != 0) return cmp < 0;
            }
            return false;
        });
        EXPECT_EQ(sorted, expected) << c.name;
    }
    EXPECT_EQ(CDbfSortKeys::Current(), nullptr);
    CVaultSortOrder byStamp;
    byStamp.Add(F_STAMP, VAULT_SORT_ASCENDING);
    CDbfSortKeys keys;
    // A timestamp has no sort key form, and the failure is reported at Init, before any record is
    // put in.
    EXPECT_EQ(keys.Init(db->schema(), byStamp), DAL_BAD_VALUE_TYPE);
}

// A key's text parts are upper-cased twice and its other parts once, under a
// table where a second pass changes nothing and under one where it does.
TEST_F(QueryFilesTest, SortKeyBytesUnderEachUpperTable) {
    AddContacts(20, 5);
    const std::vector<int32_t> live = LiveRecords();
    ASSERT_FALSE(live.empty());
    auto cursor = db->NewCursor();
    CVaultSortOrder order;
    order.Add(F_NAME, VAULT_SORT_ASCENDING);
    order.Add(FLD_UNIQUE_ID, VAULT_SORT_DESCENDING);
    // The collation table is shared by the whole engine, so it has to be put back at the end or
    // the tests after this one would sort under the shifted table.
    const xbase::Collation saved = GetEngineCollation();
    xbase::Collation shifting = xbase::Collation::Identity();
    // Each capital but Z moves to the next one, digits but 9 likewise, and small letters go to
    // their plain capital. A second pass therefore changes the text again: "a" becomes "A" and
    // then "B".
    for (int c = 'A'; c < 'Z'; ++c) shifting.upper[static_cast<size_t>(c)] = static_cast<uint8_t>(c + 1);
    for (int c = '0'; c < '9'; ++c) shifting.upper[static_cast<size_t>(c)] = static_cast<uint8_t>(c + 1);
    for (int c = 'a'; c <= 'z'; ++c) shifting.upper[static_cast<size_t>(c)] = static_cast<uint8_t>(c - 32);
    struct TableCase {
        const char* name;
        xbase::Collation collation;
        bool idempotent;
    };
    const TableCase tables[] = {{"byte order", xbase::Collation::Identity(), true}, {"shifting", shifting, false}};
    for (const TableCase& t : tables) {
        // The table has to be in place before Init and BuildKey, so that the key is made under it.
        RestoreEngineCollation(t.collation);
        EXPECT_EQ(CollationUpperIsIdempotent(), t.idempotent) << t.name;
        auto upper = [&](std::string text) {
            for (char& ch : text) ch = static_cast<char>(t.collation.upper[static_cast<uint8_t>(ch)]);
            return text;
        };
        CDbfSortKeys keys;
        ASSERT_EQ(keys.Init(db->schema(), order), 0) << t.name;
        for (int32_t r : live) {
            ASSERT_EQ(cursor->GoToRecord(r, 0), DAL_OK);
            CVaultValue name, id;
            ASSERT_EQ(cursor->GetFieldValue(F_NAME, name), DAL_OK);
            ASSERT_EQ(cursor->GetFieldValue(FLD_UNIQUE_ID, id), DAL_OK);
            std::string text = name.GetTextRef().GetString();
            // Key parts have a fixed width, 20 for the name and 12 for the id, so shorter values
            // are filled with blanks. Both tables leave a blank unchanged, so padding before
            // upper-casing gives the same bytes.
            text.resize(20, ' ');
            std::string idText = id.GetIdRef().GetText();
            idText.resize(12, ' ');
            std::string key;
            ASSERT_EQ(keys.BuildKey(*cursor, &key), 0);
            // Under the shifting table "Smith" goes to "TMITH" and then "UNJUI", while
            // "ID0000001000" is passed once and gives "JE1111112111". The id sorts descending, yet
            // its bytes are not inverted: the direction is not part of the key.
            EXPECT_EQ(key, upper(upper(text)) + upper(idText)) << t.name << " record " << r;
        }
    }
    RestoreEngineCollation(saved);
}

// ------------------------------------------------------------------ write batch

namespace {

// Stands in for the table that owns a batch. It counts the cursors it makes and takes back, and
// records each change of the bulk flags, so a test can check leaks and the order of flag changes.
class BatchOwner : public CDbfFakeTableServices {
public:
    explicit BatchOwner(QueryDatabase& db) : db_(db) { bulkFlags = BULK_UPDATE_BATCH | BULK_UPDATE_REINDEX; }
    // release() gives the cursor up to the batch, which must return it through ReleaseBatchCursor,
    // where it is deleted.
    int NewBatchCursor(CDbfCursor** cursor) override {
        *cursor = db_.NewCursor().release();
        ++made;
        return 0;
    }
    void ReleaseBatchCursor(CDbfCursor* cursor) override {
        delete cursor;
        ++released;
    }
    void SetBulkUpdateFlags(int value) override {
        CDbfFakeTableServices::SetBulkUpdateFlags(value);
        seen.push_back(value);
    }
    std::vector<int> seen;
    int made = 0, released = 0;

private:
    QueryDatabase& db_;
};

// The cursor comes back still in edit, so the new record exists only in it until something writes
// it. EXPECT is used because a gtest ASSERT cannot stand in a function that returns a value.
std::unique_ptr<CDbfCursor> NewContactInEdit(QueryDatabase& db, const char* id, const char* name) {
    auto cursor = db.NewCursor();
    cursor->Reset();
    EXPECT_EQ(cursor->Edit(), 0);
    CVaultValue v;
    v.SetId(id);
    cursor->SetFieldValue(FLD_UNIQUE_ID, v);
    v.SetString(name);
    cursor->SetFieldValue(F_NAME, v);
    return cursor;
}

}  // namespace

TEST_F(QueryFilesTest, WriteBatchPoolsAndFlushes) {
    // The owner stands outside the inner block so that the batch is destroyed first. Only then can
    // the last line check that each cursor made was also given back.
    BatchOwner owner(*db);
    {
        CDbfWriteBatch batch(&owner);
        EXPECT_EQ(batch.Flush(0), 0);  // nothing pending: only counted
        EXPECT_EQ(batch.GetFlushCount(), 1);
        EXPECT_EQ(batch.GetPoolSize(), 0);
        EXPECT_TRUE(owner.seen.empty());

        auto a = NewContactInEdit(*db, "BATCH0000001", "ALPHA");
        auto b = NewContactInEdit(*db, "BATCH0000002", "BETA");
        // The pool is created by the first Add and not by the constructor: it goes from 0 to 50
        // cursors here.
        ASSERT_EQ(batch.Add(*a), 0);
        EXPECT_EQ(batch.GetPoolSize(), 50);
        ASSERT_EQ(batch.Add(*b), 0);
        EXPECT_EQ(batch.GetPending(), 2);
        EXPECT_EQ(db->data().RecordCount(), 0);  // nothing written yet

        // A key that a pending record holds makes the batch write out first.
        auto probe = NewContactInEdit(*db, "BATCH0000003", "GAMMA");
        // GAMMA matches neither ALPHA nor BETA, so both records stay pending. The probe itself is
        // only compared; it is not added to the batch.
        EXPECT_EQ(batch.FlushIfPending(*probe, F_NAME), 0);
        EXPECT_EQ(batch.GetPending(), 2);
        auto same = NewContactInEdit(*db, "BATCH0000004", "BETA");
        EXPECT_EQ(batch.FlushIfPending(*same, F_NAME), 0);
        EXPECT_EQ(batch.GetPending(), 0);
        EXPECT_EQ(db->data().RecordCount(), 2);
        // The batch flag was off for the writes and is back.
        EXPECT_EQ(owner.seen, (std::vector<int>{BULK_UPDATE_REINDEX, BULK_UPDATE_BATCH | BULK_UPDATE_REINDEX}));
        // Written last first.
        auto reader = db->NewCursor();
        ASSERT_EQ(reader->GoToRecord(1, 0), 0);
        CVaultValue v;
        reader->GetFieldValue(F_NAME, v);
        EXPECT_STREQ(v.GetTextRef().GetString(), "BETA");

        // Cursors still pending at the release are dropped, not written.
        ASSERT_EQ(batch.Add(*probe), 0);
        batch.Release();
        EXPECT_EQ(batch.GetPoolSize(), 0);
        EXPECT_EQ(db->data().RecordCount(), 2);
        EXPECT_EQ(owner.released, 50);

        // Past twenty flushes a small pool grows by fifty.
        ASSERT_EQ(batch.Allocate(10), 0);
        // A flush with nothing pending still counts, so 21 empty ones are enough to pass the
        // limit. The pool goes from 10 to 60 and grows only once.
        for (int i = 0; i < 21; ++i) ASSERT_EQ(batch.Flush(0), 0);
        EXPECT_EQ(batch.GetPoolSize(), 60);
        // A large value written for the record travels into the pool, also
        // when the cursor it was written through moves on.
        {
            auto withBlob = NewContactInEdit(*db, "BATCH0000005", "DELTA");
            CVaultValue blob;
            blob.SetBuffer("batched value", 13, VAL_LARGE_BINARY);
            ASSERT_EQ(withBlob->SetFieldValue(F_BLOB, blob), 0);
            ASSERT_EQ(batch.Add(*withBlob), 0);
            withBlob->EndEdit(0);
        }
        // The argument 1 also gives up the pool after writing, while Flush(0) kept its cursors for
        // further use.
        ASSERT_EQ(batch.Flush(1), 0);
        EXPECT_EQ(batch.GetPoolSize(), 0);
        EXPECT_EQ(db->data().RecordCount(), 3);
        ASSERT_EQ(reader->GoToRecord(3, 0), 0);
        reader->GetFieldValue(F_BLOB, v);
        // The value is binary, so the string is built from pointer and length and does not rely on
        // a closing zero.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.GetBufferRef().GetData()), v.GetBufferRef().GetLength()),
                  "batched value");
    }
    EXPECT_EQ(owner.made, owner.released);
}

TEST_F(QueryFilesTest, WriteBatchFlushesForAKeyOnlyWhenAPendingRecordHasIt) {
    BatchOwner owner(*db);
    CDbfWriteBatch batch(&owner);
    auto a = NewContactInEdit(*db, "BATCH0000001", "ALPHA");
    auto b = NewContactInEdit(*db, "BATCH0000002", "BETA");
    ASSERT_EQ(batch.Add(*a), 0);
    ASSERT_EQ(batch.Add(*b), 0);
    // Keys no pending record begins with leave the batch as it is.
    for (const char* key : {"OTHER0000001", "BATCH0000003", "BATCH00000020"}) {
        EXPECT_EQ(batch.FlushIfKeyPending("45RECID", key), 0) << key;
        EXPECT_EQ(batch.GetPending(), 2) << key;
    }
    EXPECT_EQ(db->data().RecordCount(), 0);
    // A pending record whose key begins with it is written first, with the rest.
    EXPECT_EQ(batch.FlushIfKeyPending("45RECID", "BATCH0000002"), 0);
    EXPECT_EQ(batch.GetPending(), 0);
    EXPECT_EQ(db->data().RecordCount(), 2);
    // A tag the pooled records cannot be keyed by writes rather than miss one.
    auto c = NewContactInEdit(*db, "BATCH0000003", "GAMMA");
    ASSERT_EQ(batch.Add(*c), 0);
    // An unknown tag is not reported as an error. The result is 0, and the pending record is
    // written so that the lookup that follows can find it.
    EXPECT_EQ(batch.FlushIfKeyPending("NOSUCHTAG", "X"), 0);
    EXPECT_EQ(batch.GetPending(), 0);
    EXPECT_EQ(db->data().RecordCount(), 3);
    batch.Release();
}

// The vault interface part forwards every table operation to the driver part.
namespace {

// Supplies the functions that the table template leaves open, mostly as fixed answers, so that the
// forwarding can be tested alone. OpenCursor hands its caller a cursor to own.
class HistoryTable : public CDbfTableT<CVaultHistoryTable> {
public:
    HistoryTable(QueryDatabase& db) : CDbfTableT(&db.files(), DBF_TABLE_CONTACT), db_(db) {}
    int AcceptRecord(int32_t, const char*, CDbfCursor*, int) override { return 1; }
    int PrefersQueryLookup() override { return 0; }
    int GetRelationSet(CDbfRecNoArray**) override { return 0; }
    CDbfCursor* OpenCursor() override { return db_.NewCursor(GetTableList()).release(); }
    int SetNotifyPositionAfter(CVaultHistoryTable*) override { return 0; }
    int OpenCursorAt(int, CVaultHistoryCursor** cursor, int) override {
        *cursor = nullptr;
        return DAL_NOT_SUPPORTED;
    }
    void ClearRelationFilter() override { ++cleared; }
    int cleared = 0;

private:
    QueryDatabase& db_;
};

}  // namespace

TEST_F(QueryFilesTest, InterfacePartForwards) {
    HistoryTable table(*db);
    // Calls go in through the interface type, and their effects are read from the driver object,
    // so a call that is not forwarded shows up.
    CVaultTable& vault = table;
    int count = -1, fill = -1;
    EXPECT_EQ(vault.SetWindowSize(4, &fill, -1), 0);
    // With no criteria given the selection finds nothing in the empty table, yet it leaves the
    // lookup flag set, as the next line checks.
    EXPECT_EQ(vault.Select(nullptr, &count), DAL_ABSENT);
    EXPECT_EQ(table.GetFlags(), TABLE_LOOKUP_ID);
    EXPECT_EQ(vault.GetWindowSize(0), 4);
    Contact c;
    c.id = "VAULT0000001";
    // Passing the table list lets the open table learn of the new record: its window then holds
    // one record without a new selection.
    ASSERT_GT(AddContact(*db, c, &db->list()), 0);
    EXPECT_EQ(vault.GetWindowFill(0), 1);
    EXPECT_EQ(vault.GetCount(&count, 0), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(vault.Reset(), 0);
    EXPECT_EQ(table.cleared, 1);  // the class's relation filter goes first
    EXPECT_EQ(table.GetFlags(), 0);
    // After the reset the fill is -1 and not 0, so a window that has not been filled can be told
    // from an empty one.
    EXPECT_EQ(vault.GetWindowFill(0), -1);
}
