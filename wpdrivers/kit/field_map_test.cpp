// The sorted pointer array's growth, its slots' construction, and where the
// binary search puts and finds field map entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wpkit/field_map.h"

namespace {

// Counts the slots it constructs and destructs; elements are small numbers.
class CountingArray : public CSortedPtrArray {
public:
    // Nulling the slots lets a gap left by InsertAt read back as 0 through Items, while the
    // running total shows how many slots the base class set up.
    void ConstructElements(void** elements, LONG count) override {
        constructed += count;
        for (LONG i = 0; i < count; ++i) elements[i] = nullptr;
    }
    void DestructElements(void** elements, LONG count) override {
        destructed += count;
        for (LONG i = 0; i < count; ++i) elements[i] = nullptr;
    }
    // Elements are compared as signed numbers and never dereferenced. Comparing twice avoids a
    // subtraction whose result might not fit in an int.
    int CompareElements(const void* a, const void* b) const override {
        const auto x = reinterpret_cast<intptr_t>(a);
        const auto y = reinterpret_cast<intptr_t>(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // Virtual calls made from the base destructor no longer reach this class's DestructElements,
    // so the array is emptied while the override is still in force.
    ~CountingArray() override { RemoveAll(); }
    std::vector<intptr_t> Items() const {
        std::vector<intptr_t> out;
        for (LONG i = 0; i < GetSize(); ++i) out.push_back(reinterpret_cast<intptr_t>(GetAt(i)));
        return out;
    }
    LONG constructed = 0;
    LONG destructed = 0;
};

// The number itself becomes the pointer's bits, so the result points at no object and must not be
// dereferenced.
void* P(intptr_t v) { return reinterpret_cast<void*>(v); }

struct GrowthCase {
    LONG size;
    LONG grow_by;  // -1: automatic
    LONG capacity_after_one_more;
};

// The automatic step is the size divided by 8, held between 4 and 1024: 100 gives 12 and a room of
// 112, 16 gives 2 raised to 4 and a room of 20, 20000 gives 2500 cut to 1024. A step given by the
// caller is used as it is, so 10 with step 3 becomes 13.
TEST(SortedPtrArray, GrowsBySizeOverEightBetweenFourAnd1024) {
    const GrowthCase cases[] = {
        {100, -1, 112}, {16, -1, 20}, {20000, -1, 21024}, {1, -1, 5}, {7999, -1, 8998}, {10, 3, 13}, {10, 1, 11},
    };
    for (const GrowthCase& c : cases) {
        SCOPED_TRACE(c.size);
        CountingArray array;
        if (c.grow_by >= 0) {
            array.SetSize(c.size, c.grow_by);
        } else {
            // The table's -1 is not passed on; leaving the argument out is what selects the
            // automatic step.
            array.SetSize(c.size);
        }
        EXPECT_EQ(array.GetCapacity(), c.size);  // the first room is exactly what was asked
        array.SetSize(c.size + 1);
        EXPECT_EQ(array.GetCapacity(), c.capacity_after_one_more);
        // Spare room stays unconstructed: in the first row the capacity is now 112, but 101 slots
        // have been constructed.
        EXPECT_EQ(array.constructed, c.size + 1);
        // A jump past the step takes exactly what is asked.
        array.SetSize(c.capacity_after_one_more + 5000);
        EXPECT_EQ(array.GetCapacity(), c.capacity_after_one_more + 5000);
    }
}

TEST(SortedPtrArray, SetSizeConstructsAndDestructsOnlyTheSlotsItAddsAndRemoves) {
    CountingArray array;
    array.SetSize(8);
    EXPECT_EQ(array.constructed, 8);
    array.SetSize(3);  // within the room
    EXPECT_EQ(array.destructed, 5);
    EXPECT_EQ(array.GetCapacity(), 8);
    array.SetSize(6);
    // Going from 3 to 6 constructs three slots inside the room already held, so the total is 8 + 3
    // = 11.
    EXPECT_EQ(array.constructed, 11);
    EXPECT_EQ(array.GetCapacity(), 8);
    array.SetSize(0);
    EXPECT_EQ(array.destructed, 11);
    // Size 0 gives the room back, unlike the shrink to 3, which kept all 8 slots.
    EXPECT_EQ(array.GetCapacity(), 0);
    EXPECT_EQ(array.GetSize(), 0);
}

TEST(SortedPtrArray, InsertAtMovesTheTailOrGrowsToTheIndex) {
    CountingArray array;
    for (intptr_t v : {10, 20, 30}) array.InsertAt(array.GetSize(), P(v));
    // A count of 2 stores the same pointer in two neighbouring slots, and 20 and 30 move up by
    // two.
    array.InsertAt(1, P(15), 2);
    EXPECT_EQ(array.Items(), (std::vector<intptr_t>{10, 15, 15, 20, 30}));
    array.InsertAt(0, P(5));
    EXPECT_EQ(array.Items(), (std::vector<intptr_t>{5, 10, 15, 15, 20, 30}));
    array.InsertAt(8, P(99));  // past the end: the slots between are constructed empty
    EXPECT_EQ(array.Items(), (std::vector<intptr_t>{5, 10, 15, 15, 20, 30, 0, 0, 99}));
}

TEST(SortedPtrArray, AddAndFindFollowTheBinarySearch) {
    // Every position from first to last, for sizes around the halving points.
    for (intptr_t size = 0; size <= 9; ++size) {
        // The number of elements smaller than the key is also the index at which Add has to place
        // it.
        for (intptr_t before = 0; before <= size; ++before) {
            SCOPED_TRACE(std::to_string(size) + " " + std::to_string(before));
            CountingArray array;
            // Placing elements by index keeps the set-up independent of the binary search under
            // test.
            for (intptr_t v = 0; v < size; ++v) array.InsertAt(v, P(10 * (v + 1)));
            // With size 3 and before 1 the elements are 10, 20 and 30, and the key 15 belongs at
            // index 1.
            const intptr_t key = 10 * before + 5;  // between element before-1 and before
            EXPECT_EQ(array.Find(P(key)), -1);
            EXPECT_EQ(array.Add(P(key)), before);
            void* found = nullptr;
            EXPECT_EQ(array.Find(P(key), &found), before);
            EXPECT_EQ(found, P(key));
            for (intptr_t v = 0; v < size; ++v) {
                // Elements at or above the insertion point have moved up one place.
                const LONG expected = static_cast<LONG>(v < before ? v : v + 1);
                EXPECT_EQ(array.Find(P(10 * (v + 1))), expected);
            }
        }
    }
}

struct AddCase {
    std::vector<std::string> names;  // added in this order
    // These are positions at the moment of each Add, not final ones: Zip, Phone, Company answer 0,
    // 0, 0 but finish at 2, 1, 0.
    std::vector<LONG> indexes;       // what each Add answered
    std::vector<std::string> order;  // the map afterwards
};

TEST(FieldMap, EntriesGoWhereTheirNamesSort) {
    const AddCase cases[] = {
        {{"Phone"}, {0}, {"Phone"}},
        {{"Company", "Phone", "Zip"}, {0, 1, 2}, {"Company", "Phone", "Zip"}},
        {{"Zip", "Phone", "Company"}, {0, 0, 0}, {"Company", "Phone", "Zip"}},
        {{"city", "Address", "ZIP", "company"}, {0, 0, 2, 2}, {"Address", "city", "company", "ZIP"}},
        {{"Name", "Name2", "Nam"}, {0, 1, 0}, {"Nam", "Name", "Name2"}},
        // Only ASCII letters fold; other bytes sort by their value.
        {{"\xC9tat", "etat", "Zone"}, {0, 0, 1}, {"etat", "Zone", "\xC9tat"}},
    };
    for (const AddCase& c : cases) {
        SCOPED_TRACE(c.names[0]);
        CFieldMap map;
        std::vector<LONG> indexes;
        for (size_t i = 0; i < c.names.size(); ++i) {
            indexes.push_back(map.AddEntry(static_cast<LONG>(i + 1), c.names[i], 0));
        }
        EXPECT_EQ(indexes, c.indexes);
        std::vector<std::string> order;
        for (LONG i = 0; i < map.GetSize(); ++i) order.push_back(map.GetEntry(i)->name);
        EXPECT_EQ(order, c.order);
    }
}

TEST(FieldMap, FindsNamesWithoutRegardToCase) {
    CFieldMap map;
    // The entries share id 1, so the searches below depend on the names alone.
    for (const char* name : {"Phone", "Company", "Last Name", "\xE9t\xE9"}) (void)map.AddEntry(1, name, 0);
    EXPECT_EQ(map.FindName("PHONE"), map.FindName("Phone"));
    EXPECT_GE(map.FindName("last name"), 0);
    EXPECT_EQ(map.FindName("Phon"), -1);
    EXPECT_EQ(map.FindName("Phones"), -1);
    EXPECT_EQ(map.FindName("\xC9T\xC9"), -1);  // not an ASCII letter
    EXPECT_GE(map.FindName("\xE9T\xE9"), 0);
    EXPECT_EQ(map.FindName(""), -1);
}

TEST(FieldMap, ComparisonFoldsAsciiLettersOnly) {
    // The "[" row fixes the direction of folding: "[" is 0x5B, which sorts before "a" (0x61) but
    // would sort after "A" (0x41). The 0xE0 row needs bytes compared as unsigned, or it would sort
    // before "z".
    const struct {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"abc", "ABC", 0}, {"a", "B", -1}, {"b", "A", 1},    {"", "a", -1},
        {"ab", "a", 1},    {"[", "a", -1}, {"\xE0", "z", 1}, {"\xC0", "\xE0", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " " + c.b);
        const int r = CompareFieldNames(c.a, c.b);
        // Just the sign of the result is relied on, so it is reduced to -1, 0 or 1 before the
        // comparison.
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
    }
}

}  // namespace
