// The object base's status rule and the collections: archive bytes at the count
// and text-length boundaries, the set's walk order, array growth.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mfc/file.h"
#include "strata_test_support.h"

namespace {

using strata_test::StrataTest;

// Stores through an archive and gives the bytes.
template <class F>
std::string Stored(F write) {
    CMemFile file;
    {
        // CArchive buffers what is written and flushes it when destroyed, so the inner braces must
        // close before the length is taken; otherwise bytes could be missing.
        CArchive ar(&file, CArchive::store);
        write(ar);
    }
    std::string bytes(file.GetLength(), '\0');
    file.SeekToBegin();
    file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
    return bytes;
}

// Loads from bytes through an archive.
template <class F>
void Loaded(const std::string& bytes, F read) {
    CMemFile file;
    file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    file.SeekToBegin();
    // An exception thrown by read passes out of here unchanged, which the short-archive check on
    // the pair array relies on.
    CArchive ar(&file, CArchive::load);
    read(ar);
}

// Low byte first, whatever the machine's own order: 0x01020304 gives 04 03 02 01.
std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
}
// The braces make a string of these two characters; with parentheses std::string would take the
// first value as a repeat count. 0xFFFE gives FE FF.
std::string Le16(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

// GetNextAssoc moves pos on and sets it to null after the last entry, which ends the loop. Only
// the order of the keys is kept, not their bytes.
std::vector<DWORD> Walk(const CDalArray& set) {
    std::vector<DWORD> keys;
    for (POSITION pos = set.GetStartPosition(); pos;) {
        DWORD key = 0;
        BYTE value = 0;
        set.GetNextAssoc(pos, key, value);
        keys.push_back(key);
    }
    return keys;
}

// ------------------------------------------------------------------ status

TEST_F(StrataTest, SetStatusReportsOnlyNegativeStatusesOfAnOwnedObject) {
    strata_test::RecordingHost host;
    strata_test::FakeVaultDatabase driver;
    driver.host = &host;
    strata_test::TestDatabase db(&driver);

    CDalObject loose;  // no owner: recorded, never shown
    EXPECT_EQ(loose.SetStatus(DAL_CANNOT_OPEN), DAL_CANNOT_OPEN);
    EXPECT_EQ(CDalObject::GetLastStatus(), DAL_CANNOT_OPEN);
    EXPECT_TRUE(host.messages.empty());

    EXPECT_EQ(db.SetStatus(DAL_CANCELLED), DAL_CANCELLED);  // positive: never shown
    EXPECT_EQ(CDalObject::GetLastStatus(), DAL_CANCELLED);
    EXPECT_TRUE(host.messages.empty());

    EXPECT_EQ(db.SetStatus(DAL_CANNOT_OPEN), DAL_CANNOT_OPEN);
    // A count of one also shows that the two earlier calls added nothing, and the ASSERT keeps
    // messages[0] from being read out of an empty list.
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "Can't open database.");
    EXPECT_EQ(CDalObject::GetLastStatus(), DAL_CANNOT_OPEN);
}

// ------------------------------------------------------------------ set

TEST_F(StrataTest, SetBucketsByValueShiftedFourNewestFirst) {
    CDalArray set;
    EXPECT_FALSE(set.Contains(0));  // nothing allocated yet
    for (DWORD v = 0; v < 18; ++v) set.Add(v);
    set.Add(3);  // present: nothing changes
    EXPECT_EQ(set.GetCount(), 18);
    EXPECT_EQ(set.GetHashTableSize(), 17u);
    // 0 to 15 share bucket 0, 16 and 17 bucket 1; each bucket newest first.
    std::vector<DWORD> expected = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 17, 16};
    EXPECT_EQ(Walk(set), expected);
    EXPECT_TRUE(set.Contains(17));
    EXPECT_FALSE(set.Contains(18));

    // Bucket (v >> 4) mod 17, shifted as unsigned: 272 >> 4 = 17 shares bucket
    // 0 with 0; 0xFFFFFFFF >> 4 = 0x0FFFFFFF falls in bucket 15.
    CDalArray wide;
    // Key 16 is in bucket 1, and 0 was added after 272, so bucket 0 gives 0 first. A signed shift
    // would leave 0xFFFFFFFF as it is, which is 0 mod 17, and the walk would then begin with that
    // key.
    for (DWORD v : {16u, 272u, 0u, 0xFFFFFFFFu}) wide.Add(v);
    std::vector<DWORD> order = {0, 272, 16, 0xFFFFFFFFu};
    EXPECT_EQ(Walk(wide), order);
}

TEST_F(StrataTest, SetAssignmentCopiesInWalkOrderWithByteZero) {
    CDalArray a, b;
    a.SetAt(5, 9);  // a byte other than 0 is not copied
    a.SetAt(21, 0);
    b.Add(100);
    b = a;
    EXPECT_EQ(b.GetCount(), 2);
    EXPECT_TRUE(b.Contains(5));
    EXPECT_TRUE(b.Contains(21));
    EXPECT_FALSE(b.Contains(100));
    BYTE value = 1;
    ASSERT_TRUE(b.Lookup(5, value));
    EXPECT_EQ(value, 0);
}

TEST_F(StrataTest, SetArchiveFormIsCountThenKeyAndByteInWalkOrder) {
    CDalArray empty;
    EXPECT_EQ(Stored([&](CArchive& ar) { empty.Serialize(ar); }), Le16(0));

    CDalArray set;
    set.Add(1);
    set.SetAt(0x12345678, 7);
    set.Add(2);
    // 1 and 2 in bucket 0 (2 first), 0x12345678 in bucket (0x01234567 mod 17) = 4.
    const std::string bytes = Stored([&](CArchive& ar) { set.Serialize(ar); });
    // The count takes 2 bytes and each entry 5, so three entries make 17. Key 2 precedes key 1
    // because the newer entry of a bucket is walked first.
    EXPECT_EQ(bytes, Le16(3) + Le32(2) + '\0' + Le32(1) + '\0' + Le32(0x12345678) + '\x07');

    CDalArray back;
    back.Add(99);  // loading adds to what is there
    Loaded(bytes, [&](CArchive& ar) { back.Serialize(ar); });
    EXPECT_EQ(back.GetCount(), 4);
    BYTE value = 0;
    ASSERT_TRUE(back.Lookup(0x12345678, value));
    EXPECT_EQ(value, 7);  // the byte read is kept

    CDalArray nothing;
    Loaded(Le16(0), [&](CArchive& ar) { nothing.Serialize(ar); });
    EXPECT_EQ(nothing.GetCount(), 0);
}

// 0xFFFF cannot be a short count, because as a 16-bit value it announces that a 32-bit count
// follows. The test stores 65535 keys, then removes one to get back to the two-byte form.
TEST_F(StrataTest, SetCountSwitchesToLongFormAt0xFFFF) {
    // Keys spread over every bucket (k << 4 walks the buckets in turn).
    CDalArray set;
    // Shifting back by four gives k, so the bucket is k mod 17 and the 65535 keys fill the 17
    // buckets evenly, 3855 in each. The last key is 0xFFFE << 4.
    for (DWORD k = 0; k < 0xFFFF; ++k) set.Add(k << 4);
    const std::string bytes = Stored([&](CArchive& ar) { set.Serialize(ar); });
    EXPECT_EQ(bytes.size(), 6u + 5u * 0xFFFF);
    EXPECT_EQ(bytes.substr(0, 6), Le16(0xFFFF) + Le32(0xFFFF));
    CDalArray back;
    Loaded(bytes, [&](CArchive& ar) { back.Serialize(ar); });
    EXPECT_EQ(back.GetCount(), 0xFFFF);
    EXPECT_TRUE(back.Contains(0xFFFEu << 4));
    // Key 0 is present, from k = 0, so the count falls to 0xFFFE, the largest the short form can
    // hold.
    set.RemoveKey(0);
    EXPECT_EQ(Stored([&](CArchive& ar) { set.Serialize(ar); }).substr(0, 2), Le16(0xFFFE));
}

// ------------------------------------------------------------------ pairs

TEST_F(StrataTest, PairArrayHasTwoArchiveForms) {
    CDalSerialArray pairs;
    pairs.Add({1, -1});
    pairs.Add({0x01020304, 0});
    pairs.Add({-2, 5});
    const std::string body = Le32(1) + Le32(0xFFFFFFFF) + Le32(0x01020304) + Le32(0) + Le32(0xFFFFFFFE) + Le32(5);
    EXPECT_EQ(Stored([&](CArchive& ar) { ar << pairs; }), Le32(3) + body);          // 4 + 3 x 8
    EXPECT_EQ(Stored([&](CArchive& ar) { pairs.Serialize(ar); }), Le16(3) + body);  // 2 + 3 x 8

    CDalSerialArray a, b;
    // Nothing in the bytes tells the two forms apart, so the reader must match the writer. Both
    // start with 03 00: Serialize given the operator's bytes would also find a count of 3, but
    // would then start the pairs two bytes too early.
    Loaded(Le32(3) + body, [&](CArchive& ar) { ar >> a; });
    Loaded(Le16(3) + body, [&](CArchive& ar) { b.Serialize(ar); });
    ASSERT_EQ(a.GetSize(), 3);
    ASSERT_EQ(b.GetSize(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a[i], pairs[i]);
        EXPECT_EQ(b[i], pairs[i]);
    }
    // A short archive fails as every archive load does.
    CDalSerialArray c;
    // After the count, 20 bytes hold two whole pairs and the first half of the third, so the load
    // runs out in the middle of a pair.
    EXPECT_THROW(Loaded(Le32(3) + body.substr(0, 20), [&](CArchive& ar) { ar >> c; }), CArchiveException);
}

TEST_F(StrataTest, PairArrayVirtualFormUsesTheLongCountAt0xFFFF) {
    CDalSerialArray pairs;
    pairs.SetSize(0xFFFF);
    pairs[0xFFFE] = {7, 8};
    const std::string bytes = Stored([&](CArchive& ar) { pairs.Serialize(ar); });
    EXPECT_EQ(bytes.size(), 6u + 8u * 0xFFFF);
    EXPECT_EQ(bytes.substr(0, 6), Le16(0xFFFF) + Le32(0xFFFF));
    CDalSerialArray back;
    Loaded(bytes, [&](CArchive& ar) { back.Serialize(ar); });
    ASSERT_EQ(back.GetSize(), 0xFFFF);
    EXPECT_EQ(back[0xFFFE], (CDalPair{7, 8}));
    EXPECT_EQ(back[0], (CDalPair{0, 0}));
}

TEST_F(StrataTest, ArraysGrowByAnEighthAtLeastFourAtMost1024) {
    struct Step {
        int size;
        int capacity;
    };
    // Each row sets the size after the previous one.
    const Step steps[] = {
        {1, 1},         // the first room is exactly what was asked
        {2, 5},         // 1 + at least 4
        {5, 5},         // fits
        {6, 9},         // 5 + 4 (5 / 8 is 0)
        {80, 80},       // a jump larger than the growth takes the size asked
        {81, 90},       // 80 + 80 / 8
        {3, 90},        // shrinking keeps the room
        {9000, 9000},   //
        {9001, 10024},  // 9000 / 8 = 1125, cut to 1024
    };
    CDalSerialArray pairs;
    // The rows depend on one another, since growth starts from the size and room the previous row
    // left; reordering them changes the expected capacities.
    for (const Step& s : steps) {
        pairs.SetSize(s.size);
        EXPECT_EQ(pairs.GetCapacity(), s.capacity) << s.size;
        EXPECT_EQ(pairs[s.size - 1], (CDalPair{0, 0})) << "new pairs are zero";
    }
    // Size 0 frees the room, unlike the shrink to 3 above, which kept 90.
    pairs.SetSize(0);
    EXPECT_EQ(pairs.GetCapacity(), 0);

    CDalListItemArray items;
    items.SetSize(1);
    items.SetSize(2);
    EXPECT_EQ(items.GetCapacity(), 5);
    EXPECT_TRUE(items[1].GetText().IsEmpty());
    EXPECT_TRUE(items[1].GetDescription().IsEmpty());
}

// ------------------------------------------------------------------ list items

TEST_F(StrataTest, ListItemArrayArchiveFormAtTextLengthBoundaries) {
    struct Case {
        size_t length;
        std::string prefix;  // the framework's length form
    };
    // Up to 254 the length is a single byte. From 255 on, FF comes first and a 16-bit length
    // follows; for 0xFFFF that word is itself a marker and a 32-bit length follows, 7 bytes in
    // all.
    const Case cases[] = {
        {0, "\x00"},
        {254, "\xFE"},
        {255, "\xFF" + Le16(255)},
        {0xFFFE, "\xFF" + Le16(0xFFFE)},
        {0xFFFF, "\xFF" + Le16(0xFFFF) + Le32(0xFFFF)},
    };
    for (const Case& c : cases) {
        // A literal holding just a zero byte ends at once when read as a C string, so the first
        // row's prefix is empty and the byte has to be built by length.
        std::string prefix = c.length == 0 ? std::string(1, '\0') : c.prefix;
        CDalListItemArray items;
        items.Add(CDalListItem(std::string(c.length, 'a').c_str(), "d"));
        const std::string bytes = Stored([&](CArchive& ar) { ar << items; });
        // The description literal is split because a hex escape takes in all hex digits after it:
        // joined, it would be the single byte 0x1D instead of a length of 1 and the letter d.
        EXPECT_EQ(bytes, Le32(1) + prefix + std::string(c.length, 'a') +
                             "\x01"
                             "d")
            << c.length;
        CDalListItemArray back;
        Loaded(bytes, [&](CArchive& ar) { ar >> back; });
        ASSERT_EQ(back.GetSize(), 1);
        EXPECT_EQ(back[0], items[0]);
    }
}

TEST_F(StrataTest, ListItemArrayReadResizesToTheCount) {
    CDalListItemArray items;
    items.Add(CDalListItem("Low", ""));
    items.Add(CDalListItem("Ohio", "OH"));
    const std::string bytes = Stored([&](CArchive& ar) { ar << items; });
    EXPECT_EQ(bytes, Le32(2) + "\x03Low" + std::string(1, '\0') + "\x04Ohio\x02OH");

    CDalListItemArray back;
    for (int i = 0; i < 5; ++i) back.Add(CDalListItem("x", "y"));
    // Five items are already there; the read must cut them to two, not append as the set's
    // Serialize does.
    Loaded(bytes, [&](CArchive& ar) { ar >> back; });
    ASSERT_EQ(back.GetSize(), 2);
    EXPECT_EQ(back[1], items[1]);

    // A count of 0 empties the array and gives its room back.
    Loaded(Le32(0), [&](CArchive& ar) { ar >> back; });
    EXPECT_EQ(back.GetSize(), 0);
    EXPECT_EQ(back.GetCapacity(), 0);
}

TEST_F(StrataTest, ListItemsConstructAndDestroyInPlace) {
    alignas(CDalListItem) unsigned char raw[3 * sizeof(CDalListItem)];
    auto* items = reinterpret_cast<CDalListItem*>(raw);
    CDalListItem::ConstructElements(items, 3);
    items[2].m_strText = "filled";
    EXPECT_TRUE(items[0].GetText().IsEmpty());
    EXPECT_EQ(std::string(items[2].GetText()), "filled");
    CDalListItem copy(items[2]);
    CDalListItem assigned;
    assigned = copy;
    EXPECT_EQ(assigned, items[2]);
    // The count must match ConstructElements. Raw storage runs no destructors of its own, so
    // without this call the strings in the items would stay allocated.
    CDalListItem::DestructElements(items, 3);
}

}  // namespace
